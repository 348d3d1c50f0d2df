// ICustomRenderItem: a render item that uploads and draws itself (Realize before drawing, Display to draw).
#pragma once
#include "../baseinterface.h"
#include "DrawContext.h"
#include "IRefObject.h"

namespace MaxSDK { namespace Graphics {

class GraphicsDriverAPI ICustomRenderItem : public ARefObject, public BaseInterfaceServer {
 public:
  ICustomRenderItem() = default;
  ~ICustomRenderItem() override;
  virtual void Realize(DrawContext& drawContext) = 0;
  virtual void Display(DrawContext& drawContext) = 0;
  virtual size_t GetPrimitiveCount() const = 0;
  virtual void HitTest(HitTestContext& hittestContext, DrawContext& drawContext) { (void)hittestContext; Display(drawContext); }
  virtual void OnHit(HitTestContext& hittestContext, DrawContext& drawContext) { (void)hittestContext; (void)drawContext; }
};

} }  // namespace MaxSDK::Graphics
