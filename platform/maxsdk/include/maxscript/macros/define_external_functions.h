// def_visible_primitive in its declaring form: only the C function's prototype.
#pragma once
#include "../kernel/primitives.h"
#undef def_visible_primitive
#undef def_primitive
#define def_visible_primitive(fn, name) Value* fn##_cf(Value** arg_list, int count)
#define def_primitive(fn, name) def_visible_primitive(fn, name)
