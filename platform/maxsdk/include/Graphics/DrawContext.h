// DrawContext: the state of one draw: the virtual device, the display time and the world transform of
// the node whose items are drawn.
#pragma once
#include "../matrix3.h"
#include "IVirtualDevice.h"

namespace MaxSDK { namespace Graphics {

class GraphicsDriverAPI DrawContext : public MaxHeapOperators {
 public:
  DrawContext(IVirtualDevice& device, TimeValue t, const Matrix3& world) : device_(device), time_(t), world_(world) {}
  virtual ~DrawContext();
  IVirtualDevice& GetVirtualDevice() { return device_; }
  TimeValue GetTime() const { return time_; }
  const Matrix3& GetWorldMatrix() const { return world_; }
  void SetWorldMatrix(const Matrix3& m) { world_ = m; }

 private:
  IVirtualDevice& device_;
  TimeValue time_;
  Matrix3 world_;
};
class GraphicsDriverAPI HitTestContext : public MaxHeapOperators {
 public:
  virtual ~HitTestContext();
};

} }  // namespace MaxSDK::Graphics
