// CustomRenderItemHandle: a render item handle backed by the plug-in's ICustomRenderItem; the handle holds
// its own reference to the item.
#pragma once
#include "ICustomRenderItem.h"
#include "RenderItemHandle.h"

namespace MaxSDK { namespace Graphics {

class GraphicsDriverAPI CustomRenderItemHandle : public RenderItemHandle {
 public:
  CustomRenderItemHandle();
  ~CustomRenderItemHandle() override;
  bool Initialize();
  void SetCustomImplementation(ICustomRenderItem* impl);
  ICustomRenderItem* GetCustomeImplementation() const { return GetCustomImplementation(); }
};

} }  // namespace MaxSDK::Graphics
