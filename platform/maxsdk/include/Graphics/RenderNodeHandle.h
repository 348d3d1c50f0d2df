// RenderNodeHandle: the viewport's node of an update; GetMaxNode gives the scene node (may be null).
#pragma once
#include "../maxheap.h"
class INode;

namespace MaxSDK { namespace Graphics {
class RenderNodeHandle : public MaxHeapOperators {
 public:
  explicit RenderNodeHandle(INode* node = nullptr) : node_(node) {}
  INode* GetMaxNode() const { return node_; }
  void SetMaxNode(INode* node) { node_ = node; }

 private:
  INode* node_;
};
} }  // namespace MaxSDK::Graphics
