// IObjectDisplay2: the per-node display interface an object serves through GetInterface; the host calls
// UpdatePerNodeItems on it for every redraw of every node showing the object.
#pragma once
#include "../baseinterface.h"
#include "GraphicsEnums.h"
#include "IRenderItemContainer.h"
#include "UpdateDisplayContext.h"
#include "UpdateNodeContext.h"

// The id GetID returns, so the inherited GetInterface hands back this object only when asked for
// exactly this id.
#define IOBJECT_DISPLAY2_INTERFACE_ID Interface_ID(0x471404b6, 0x71ee66a1)

namespace MaxSDK { namespace Graphics {

class GraphicsDriverAPI IObjectDisplay2 : public BaseInterface {
 public:
  ~IObjectDisplay2() override;
  Interface_ID GetID() override { return IOBJECT_DISPLAY2_INTERFACE_ID; }
  // By default no requirement bits are set (0).
  virtual unsigned long GetObjectDisplayRequirement() const { return 0; }
  // The default does nothing and reports success, so an object with no per-frame preparation needs
  // no override.
  virtual bool PrepareDisplay(const UpdateDisplayContext& prepareDisplayContext) { (void)prepareDisplayContext; return true; }
  // The default adds nothing to targetRenderItemContainer and returns false; an override fills the
  // container with the node's render items for the time in updateDisplayContext.
  virtual bool UpdatePerNodeItems(const UpdateDisplayContext& updateDisplayContext, UpdateNodeContext& nodeContext,
                                  IRenderItemContainer& targetRenderItemContainer) {
    (void)updateDisplayContext; (void)nodeContext; (void)targetRenderItemContainer; return false;
  }
  // The per-view counterpart also takes the view's context; by default it likewise adds no items
  // and returns false.
  virtual bool UpdatePerViewItems(const UpdateDisplayContext& updateDisplayContext, UpdateNodeContext& nodeContext,
                                  UpdateViewContext& viewContext, IRenderItemContainer& targetRenderItemContainer) {
    (void)updateDisplayContext; (void)nodeContext; (void)viewContext; (void)targetRenderItemContainer; return false;
  }
};

} }  // namespace MaxSDK::Graphics
