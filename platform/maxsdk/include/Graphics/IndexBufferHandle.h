// IndexBufferHandle: a device buffer of indices; an uninitialised handle means "not indexed".
#pragma once
#include "SmartHandle.h"

namespace MaxSDK { namespace Graphics {
class GraphicsDriverAPI IndexBufferHandle : public SmartHandle {
 public:
  IndexBufferHandle();
  ~IndexBufferHandle() override;
};
} }  // namespace MaxSDK::Graphics
