// Objects: BaseObject (display, hit test, bounds, creation callback), Object (evaluation, conversion,
// base object under modifiers), GeomObject, and the ObjectState a pipeline evaluation yields.
#pragma once
#include "box3.h"
#include "gfx.h"
#include "mesh.h"
#include "mouseman.h"
#include "plugapi.h"
#include "ref.h"

class INode;
class ViewExp;
class Object;
namespace MaxSDK { namespace Graphics {
class UpdateDisplayContext;
class UpdateNodeContext;
class UpdateViewContext;
class IRenderItemContainer;
} }

class CoreExport ObjectState : public MaxHeapOperators {
 public:
  Object* obj = nullptr;
  ObjectState() = default;
  explicit ObjectState(Object* ob) : obj(ob) {}
};

class CoreExport View : public MaxHeapOperators {
 public:
  virtual ~View();
  Matrix3 worldToView;
  int projType = 0;
  float fov = 0.785398f;
  int width = 640, height = 480;
};

class CoreExport BaseObject : public ReferenceTarget {
 public:
  BaseObject();
  ~BaseObject() override;
  virtual int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) { (void)t; (void)inode; (void)vpt; (void)flags; return 0; }
  virtual int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) {
    (void)t; (void)inode; (void)type; (void)crossing; (void)flags; (void)p; (void)vpt; return 0;
  }
  virtual void Snap(TimeValue t, INode* inode, void* snap, IPoint2* p, ViewExp* vpt) { (void)t; (void)inode; (void)snap; (void)p; (void)vpt; }
  virtual void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box);
  virtual void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box);
  virtual CreateMouseCallBack* GetCreateMouseCallBack() = 0;
  virtual const MCHAR* GetObjectName(bool localized = true) const { (void)localized; return _M("Object"); }
  virtual BOOL OKtoDisplay(TimeValue t) { (void)t; return TRUE; }
  // Per-node display entry of the viewport: the host calls it for every node showing the object on every
  // redraw. The base adds nothing.
  virtual unsigned long GetObjectDisplayRequirement() const { return 0; }
  virtual bool PrepareDisplay(const MaxSDK::Graphics::UpdateDisplayContext& prepareDisplayContext) { (void)prepareDisplayContext; return true; }
  virtual bool UpdatePerNodeItems(const MaxSDK::Graphics::UpdateDisplayContext& updateDisplayContext,
                                  MaxSDK::Graphics::UpdateNodeContext& nodeContext,
                                  MaxSDK::Graphics::IRenderItemContainer& targetRenderItemContainer) {
    (void)updateDisplayContext; (void)nodeContext; (void)targetRenderItemContainer; return false;
  }
  virtual bool UpdatePerViewItems(const MaxSDK::Graphics::UpdateDisplayContext& updateDisplayContext,
                                  MaxSDK::Graphics::UpdateNodeContext& nodeContext,
                                  MaxSDK::Graphics::UpdateViewContext& viewContext,
                                  MaxSDK::Graphics::IRenderItemContainer& targetRenderItemContainer) {
    (void)updateDisplayContext; (void)nodeContext; (void)viewContext; (void)targetRenderItemContainer; return false;
  }
};

class CoreExport Object : public BaseObject {
 public:
  Object();
  ~Object() override;
  virtual ObjectState Eval(TimeValue t) = 0;
  // The object at the bottom of a modifier pipeline; an object that is no pipeline is its own base.
  virtual Object* FindBaseObject() { return this; }
  virtual int CanConvertToType(Class_ID obtype) { (void)obtype; return 0; }
  // A new object of the type (the caller deletes it with MaybeAutoDelete when it is not this object), or
  // this object when it is already of the type; null when it cannot convert.
  virtual Object* ConvertToType(TimeValue t, Class_ID obtype) { (void)t; (void)obtype; return nullptr; }
  virtual void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr, BOOL useSel = FALSE);
  virtual Interval ObjectValidity(TimeValue t) { (void)t; return FOREVER; }
  virtual BOOL IsShapeObject() { return FALSE; }
  virtual BOOL IsParticleSystem() { return FALSE; }
  virtual int IsDeformable() { return 0; }
  virtual int NumPoints() { return 0; }
};

class CoreExport GeomObject : public Object {
 public:
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  // The mesh a renderer draws; needDelete tells the caller whether to delete it.
  virtual Mesh* GetRenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) {
    (void)t; (void)inode; (void)view; needDelete = FALSE; return nullptr;
  }
};
