// Value: the script engine's value base. Values made with new belong to the script collector, which the
// host empties after each script statement; conversions that do not apply raise ConversionError.
#pragma once
#include "../../max.h"

class Value;
typedef Value* (*value_cf)(Value** arg_list, int count);

class ScripterExport Value : public MaxHeapOperators {
 public:
  Value();
  virtual ~Value();
  static void* operator new(size_t size);  // registered with the collector
  static void operator delete(void* p) noexcept;
  virtual const MCHAR* class_name() const { return _M("Value"); }
  // Text of the value as the listener prints it.
  virtual MSTR to_printable() const { return MSTR(_M("<value>")); }
  virtual const MCHAR* to_string();
  virtual INode* to_node();
  virtual float to_float();
  virtual int to_int();
  virtual BOOL to_bool();
  virtual BOOL is_node() const { return FALSE; }
  virtual BOOL is_string() const { return FALSE; }
  virtual BOOL is_number() const { return FALSE; }
  // Calls a function value with arguments; other values cannot be called.
  virtual Value* apply(Value** arg_list, int count);
};

class ScripterExport UndefinedValue : public Value {
 public:
  const MCHAR* class_name() const override { return _M("UndefinedClass"); }
  MSTR to_printable() const override { return MSTR(_M("undefined")); }
};
class ScripterExport OkValue : public Value {
 public:
  const MCHAR* class_name() const override { return _M("OkClass"); }
  MSTR to_printable() const override { return MSTR(_M("OK")); }
};
ScripterExport extern UndefinedValue undefined_value;
ScripterExport extern OkValue ok_value;
// The script constants are &undefined_value and &ok_value (no short macros: "ok" is too common a name).
