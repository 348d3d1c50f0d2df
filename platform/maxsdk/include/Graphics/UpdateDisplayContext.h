// UpdateDisplayContext: the time a display update is for.
#pragma once
#include "../maxtypes.h"

namespace MaxSDK { namespace Graphics {
class UpdateDisplayContext : public MaxHeapOperators {
 public:
  explicit UpdateDisplayContext(TimeValue t = 0) : t_(t) {}
  TimeValue GetDisplayTime() const { return t_; }
  void SetDisplayTime(TimeValue t) { t_ = t; }
  unsigned long GetRequiredComponents() const { return 0; }

 private:
  TimeValue t_;
};
} }  // namespace MaxSDK::Graphics
