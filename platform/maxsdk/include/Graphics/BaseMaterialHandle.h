// BaseMaterialHandle: a device material: Activate, passes, Terminate.
#pragma once
#include "DrawContext.h"
#include "SmartHandle.h"

namespace MaxSDK { namespace Graphics {

// Every method except Terminate takes the DrawContext of the draw in progress. ActivatePass also
// takes a pass number alongside it.
class GraphicsDriverAPI BaseMaterialHandle : public SmartHandle {
 public:
  ~BaseMaterialHandle() override;
  void Activate(DrawContext& dc);
  unsigned int GetPassCount(DrawContext& dc) const;
  void ActivatePass(DrawContext& dc, unsigned int pass);
  void PassesFinished(DrawContext& dc);
  void Terminate();
};

} }  // namespace MaxSDK::Graphics
