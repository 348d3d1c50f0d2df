// String: a script string value.
#pragma once
#include "../kernel/value.h"

class ScripterExport String : public Value {
 public:
  explicit String(const MCHAR* init_string);
  ~String() override;
  const MCHAR* class_name() const override { return _M("String"); }
  MSTR to_printable() const override;
  // The returned pointer points into this value's own string buffer. It stays valid only while
  // this String lives and its string is not changed.
  const MCHAR* to_string() override { return string.data(); }
  BOOL is_string() const override { return TRUE; }

  MSTR string;
};
