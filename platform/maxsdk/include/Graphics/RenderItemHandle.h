// RenderItemHandle: a handle to an item the viewport draws, with its visibility group.
#pragma once
#include "GraphicsEnums.h"
#include "SmartHandle.h"

namespace MaxSDK { namespace Graphics {

class ICustomRenderItem;

class GraphicsDriverAPI RenderItemHandle : public SmartHandle {
 public:
  RenderItemHandle();
  ~RenderItemHandle() override;
  void SetVisibilityGroup(RenderItemVisibilityGroup group);
  RenderItemVisibilityGroup GetVisibilityGroup() const;
  // The custom implementation behind the handle (null for other items).
  ICustomRenderItem* GetCustomImplementation() const;
};

} }  // namespace MaxSDK::Graphics
