// Modifiers and the derived object that stacks them over a base object.
#pragma once
#include "object.h"

class CoreExport Modifier : public BaseObject {
 public:
  SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
  CreateMouseCallBack* GetCreateMouseCallBack() override { return nullptr; }
  // What the modifier does to the object state flowing up the pipeline (the base leaves it as it is).
  virtual void ModifyObject(TimeValue t, ObjectState& os, INode* node) { (void)t; (void)os; (void)node; }
};

class CoreExport IDerivedObject : public Object {
 public:
  virtual int NumModifiers() = 0;
  virtual Modifier* GetModifier(int index) = 0;
  virtual void AddModifier(Modifier* mod, int index = 0) = 0;
  virtual Object* GetObjRef() = 0;
  virtual RefResult ReferenceObject(Object* pob) = 0;
};
CoreExport IDerivedObject* CreateDerivedObject(Object* pob = nullptr);
