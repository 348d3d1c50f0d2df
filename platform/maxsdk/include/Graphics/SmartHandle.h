// SmartHandle: base of the graphics handles; copies share one device object, which lives until the last
// handle to it is released or destroyed.
#pragma once
#include <memory>
#include "../maxexport.h"
#include "../maxheap.h"

namespace MaxSDK { namespace Graphics {

struct DeviceObject;  // defined by the device

class GraphicsDriverAPI SmartHandle : public MaxHeapOperators {
 public:
  SmartHandle() = default;
  virtual ~SmartHandle();
  bool IsValid() const { return (bool)object_; }
  void Release() { object_.reset(); }
  bool operator==(const SmartHandle& o) const { return object_ == o.object_; }
  // Device-side object of this handle (null when uninitialised); for the device and the host only.
  DeviceObject* GetDeviceObject() const { return object_.get(); }

 protected:
  std::shared_ptr<DeviceObject> object_;
};

} }  // namespace MaxSDK::Graphics
