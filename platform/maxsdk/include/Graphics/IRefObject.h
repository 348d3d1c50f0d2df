// Reference counting of the viewport graphics objects: IRefObject and its standard implementation.
#pragma once
#include "../baseinterface.h"

namespace MaxSDK { namespace Graphics {

class GraphicsUtilityAPI IRefObject : public MaxHeapOperators {
 public:
  virtual ~IRefObject();
  virtual long AddRef() = 0;
  virtual long Release() = 0;
  virtual long RefCount() = 0;
  virtual IRefObject* QueryInterface(Interface_ID classID) = 0;
  virtual void DeleteThis() = 0;
};

// Counts references; Release deletes the object when the count reaches zero.
class GraphicsUtilityAPI ARefObject : public IRefObject {
 public:
  ARefObject() = default;
  ~ARefObject() override;
  long AddRef() override { return ++refs_; }
  long Release() override {
    long r = --refs_;
    if (r == 0) DeleteThis();
    return r;
  }
  long RefCount() override { return refs_; }
  IRefObject* QueryInterface(Interface_ID) override { return nullptr; }
  void DeleteThis() override { delete this; }

 private:
  long refs_ = 0;
};

} }  // namespace MaxSDK::Graphics
