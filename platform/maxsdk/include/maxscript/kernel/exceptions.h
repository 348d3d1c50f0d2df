// Script errors: the argument-count error, the conversion error and the runtime error the host catches and
// shows. Raised with throw inside primitives, as the script engine does.
#pragma once
#include "value.h"

class ScripterExport MAXScriptException : public MaxHeapOperators {
 public:
  MAXScriptException() = default;
  virtual ~MAXScriptException();
  // Message as the listener shows it.
  virtual MSTR Message() const { return MSTR(_M("MAXScript exception")); }
};

class ScripterExport ArgCountError : public MAXScriptException {
 public:
  ArgCountError(const MCHAR* fn_name, int wanted, int got, Value* keyArgs = nullptr);
  ~ArgCountError() override;
  MSTR Message() const override;
  MSTR fn_name;
  int wanted, got;
};

class ScripterExport ConversionError : public MAXScriptException {
 public:
  ConversionError(Value* val, const MCHAR* type);
  ~ConversionError() override;
  MSTR Message() const override;
  MSTR value_text;
  MSTR target_type;
};

class ScripterExport RuntimeError : public MAXScriptException {
 public:
  explicit RuntimeError(const MCHAR* s1, Value* val = nullptr);
  ~RuntimeError() override;
  MSTR Message() const override;
  MSTR text;
};

#define check_arg_count(fn, w, g) \
  if ((w) != (g)) throw ArgCountError(_M(#fn), w, g)
#define check_arg_count_with_keys(fn, w, g) check_arg_count(fn, w, g)
