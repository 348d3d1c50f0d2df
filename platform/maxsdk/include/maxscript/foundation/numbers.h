// Integer and Float: script numbers.
#pragma once
#include "../kernel/value.h"

class ScripterExport Integer : public Value {
 public:
  explicit Integer(int v) : value(v) {}
  // Each call allocates a fresh Integer, so interning the same number twice gives two distinct
  // objects, both owned by the script collector like any Value made with new.
  static Integer* intern(int v) { return new Integer(v); }
  static Value* heap_intern(int v) { return new Integer(v); }
  const MCHAR* class_name() const override { return _M("Integer"); }
  MSTR to_printable() const override;
  // Converting to float can lose precision above 2^24, so 16777217 comes back as 16777216.
  float to_float() override { return (float)value; }
  int to_int() override { return value; }
  BOOL is_number() const override { return TRUE; }
  int value;
};

class ScripterExport Float : public Value {
 public:
  explicit Float(float v) : value(v) {}
  static Value* intern(float v) { return new Float(v); }
  static Value* heap_intern(float v) { return new Float(v); }
  const MCHAR* class_name() const override { return _M("Float"); }
  MSTR to_printable() const override;
  float to_float() override { return value; }
  // The cast truncates toward zero, so 2.7f gives 2 and -2.7f gives -2.
  int to_int() override { return (int)value; }
  BOOL is_number() const override { return TRUE; }
  float value;
};

// Boolean overrides only to_bool and the printing methods, so to_int, to_float and to_string fall
// through to the Value base versions.
class ScripterExport Boolean : public Value {
 public:
  explicit Boolean(bool v) : value(v) {}
  const MCHAR* class_name() const override { return _M("BooleanClass"); }
  MSTR to_printable() const override { return MSTR(value ? _M("true") : _M("false")); }
  BOOL to_bool() override { return value; }
  bool value;
};
