// IRenderItemContainer: the render items an object hands to the viewport in one update.
#pragma once
#include "RenderItemHandle.h"

namespace MaxSDK { namespace Graphics {

class GraphicsDriverAPI IRenderItemContainer : public MaxHeapOperators {
 public:
  virtual ~IRenderItemContainer();
  virtual size_t GetNumberOfRenderItems() const = 0;
  virtual RenderItemHandle& GetRenderItem(size_t i) = 0;
  virtual void AddRenderItem(const RenderItemHandle& item) = 0;
  virtual void ClearAllRenderItems() = 0;
};

} }  // namespace MaxSDK::Graphics
