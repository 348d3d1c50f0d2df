// INode: a scene node. Children in order, a handle, a name, user properties, the node transform at a
// time (animated position, fixed rotation and scale), the object offset, and the object reference whose
// pipeline EvalWorldState evaluates.
#pragma once
#include "object.h"

class CoreExport INode : public ReferenceTarget {
 public:
  ~INode() override;
  virtual const MCHAR* GetName() = 0;
  virtual void SetName(const MCHAR* s) = 0;
  virtual ULONG GetHandle() = 0;
  virtual int IsRootNode() = 0;
  virtual INode* GetParentNode() = 0;
  virtual int NumberOfChildren() = 0;
  virtual INode* GetChildNode(int i) = 0;
  virtual void AttachChild(INode* node, int keepTM = 1) = 0;
  virtual Object* GetObjectRef() = 0;
  virtual void SetObjectRef(Object* o) = 0;
  // Node transform (pivot) at t; the object transform adds the object offset to it.
  virtual Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr) = 0;
  virtual void SetNodeTM(TimeValue t, Matrix3& tm) = 0;
  virtual Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) = 0;
  virtual Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = nullptr) = 0;
  virtual Point3 GetObjOffsetPos() = 0;
  virtual void SetObjOffsetPos(Point3 p) = 0;
  virtual const ObjectState& EvalWorldState(TimeValue time, BOOL evalHidden = TRUE) = 0;
  virtual BOOL GetUserPropString(const MSTR& key, MSTR& string) = 0;
  virtual void SetUserPropString(const MSTR& key, const MSTR& string) = 0;
  virtual BOOL UserPropExists(const MSTR& key) = 0;
  virtual int IsHidden(DWORD hflags = 0, BOOL forRenderer = FALSE) = 0;
  virtual void Hide(BOOL onOff) = 0;
  SClass_ID SuperClassID() override { return BASENODE_CLASS_ID; }
};
