// MAXNode: a scene node as a script value.
#pragma once
#include "../kernel/value.h"

class ScripterExport MAXNode : public Value {
 public:
  explicit MAXNode(INode* init_node) : node(init_node) {}
  static Value* intern(INode* init_node) { return new MAXNode(init_node); }
  const MCHAR* class_name() const override { return _M("MAXNode"); }
  MSTR to_printable() const override;
  INode* to_node() override;  // raises a runtime error for a deleted node
  BOOL is_node() const override { return TRUE; }
  INode* node;
};
