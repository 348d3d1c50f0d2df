// UpdateNodeContext: the node of a per-node display update.
#pragma once
#include "RenderNodeHandle.h"

namespace MaxSDK { namespace Graphics {
class UpdateNodeContext : public MaxHeapOperators {
 public:
  explicit UpdateNodeContext(INode* node = nullptr) : node_(node) {}
  RenderNodeHandle& GetRenderNode() { return node_; }
  const RenderNodeHandle& GetRenderNode() const { return node_; }

 private:
  RenderNodeHandle node_;
};
class UpdateViewContext : public MaxHeapOperators {};
} }  // namespace MaxSDK::Graphics
