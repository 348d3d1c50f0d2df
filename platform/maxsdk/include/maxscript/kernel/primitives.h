// Primitive: a named script function implemented in C++; constructing one registers it by name.
#pragma once
#include "value.h"

class ScripterExport Primitive : public Value {
 public:
  Primitive(const MCHAR* name, value_cf fn, short init_flags = 0);
  ~Primitive() override;
  const MCHAR* class_name() const override { return _M("Primitive"); }
  MSTR to_printable() const override;
  Value* apply(Value** arg_list, int count) override { return fn_ptr(arg_list, count); }
  MSTR name;
  value_cf fn_ptr;
  short flags;
};
// Registered primitive of a name, null when none.
ScripterExport Primitive* FindPrimitive(const MCHAR* name);
