// def_visible_primitive: declares the C function name_cf and the Primitive that registers it.
#pragma once
#include "../kernel/primitives.h"
#undef def_visible_primitive
#undef def_primitive
#define def_visible_primitive(fn, name) \
  Value* fn##_cf(Value** arg_list, int count); \
  Primitive fn##_pf(_M(name), fn##_cf)
#define def_primitive(fn, name) def_visible_primitive(fn, name)
#define def_visible_primitive_debug_ok(fn, name) def_visible_primitive(fn, name)
