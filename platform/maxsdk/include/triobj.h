// TriObject: a triangle-mesh object; triObjectClassID is what other objects convert to.
#pragma once
#include "mouseman.h"
#include "object.h"

#define TRIOBJ_CLASS_ID 0x0009
// CanConvertToType answers true only for this ID, so a TriObject claims conversion to its own
// class alone.
#define triObjectClassID Class_ID(TRIOBJ_CLASS_ID, 0)

class CoreExport TriObject : public GeomObject {
 public:
  // The triangle mesh the object holds; GetMesh returns a reference to this member, so edits
  // through it change the object directly.
  Mesh mesh;
  TriObject();
  ~TriObject() override;
  Mesh& GetMesh() { return mesh; }
  Class_ID ClassID() override { return triObjectClassID; }
  void GetClassName(MSTR& s, bool localized = true) const override;
  ObjectState Eval(TimeValue t) override;
  int CanConvertToType(Class_ID obtype) override { return obtype == triObjectClassID; }
  Object* ConvertToType(TimeValue t, Class_ID obtype) override;
  void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr, BOOL useSel = FALSE) override;
  CreateMouseCallBack* GetCreateMouseCallBack() override { return nullptr; }
  RefTargetHandle Clone(RemapDir& remap) override;
  Mesh* GetRenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) override;
};
CoreExport TriObject* CreateNewTriObject();
