// SimpleObjectBase and SimpleObject2: a procedural geometry object whose mesh is rebuilt by BuildMesh
// whenever its validity interval does not hold the time asked for; SimpleObject2 keeps its parameter
// block as reference 0 (pblock2).
#pragma once
#include "iparamb2.h"
#include "maxapi.h"
#include "triobj.h"

class CoreExport SimpleObjectBase : public GeomObject {
 public:
  Mesh mesh;
  Interval ivalid;  // validity of mesh

  SimpleObjectBase();
  ~SimpleObjectBase() override;
  virtual void BuildMesh(TimeValue t) = 0;
  virtual BOOL OKtoDisplay(TimeValue t) override { (void)t; return TRUE; }
  virtual void InvalidateUI() {}
  // Rebuilds the mesh when its validity interval does not hold t.
  void UpdateMesh(TimeValue t);
  BaseInterface* GetInterface(Interface_ID id) override { return GeomObject::GetInterface(id); }
  void* GetInterface(ULONG id) override { return GeomObject::GetInterface(id); }
  void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
  void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
  int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
  int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
  void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) override;
  void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) override;
  void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr, BOOL useSel = FALSE) override;
  ObjectState Eval(TimeValue t) override;
  Interval ObjectValidity(TimeValue t) override;
  int CanConvertToType(Class_ID obtype) override;
  Object* ConvertToType(TimeValue t, Class_ID obtype) override;
  Mesh* GetRenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) override;
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                             BOOL propagate) override;
};

class CoreExport SimpleObject2 : public SimpleObjectBase {
 public:
  IParamBlock2* pblock2 = nullptr;

  SimpleObject2();
  ~SimpleObject2() override;
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override;
  int NumParamBlocks() override { return 1; }
  IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock2 : nullptr; }
  IParamBlock2* GetParamBlockByID(short id) override;

 protected:
  void SetReference(int i, RefTargetHandle rtarg) override;
};
