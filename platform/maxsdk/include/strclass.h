// MSTR (TSTR, WStr): the SDK's wide string class, a thin wrapper of std::wstring here.
#pragma once
#include <string>
#include "maxheap.h"
#include "strbasic.h"

class CoreExport WStr : public MaxHeapOperators {
 public:
  WStr() = default;
  // A null pointer becomes the empty string rather than being passed to std::wstring; assignment
  // from a pointer at 773 does the same.
  WStr(const MCHAR* s) : s_(s ? s : L"") {}
  WStr(const std::wstring& s) : s_(s) {}
  WStr(const WStr&) = default;
  WStr& operator=(const WStr&) = default;
  WStr& operator=(const MCHAR* s) { s_ = s ? s : L""; return *this; }
  const MCHAR* data() const { return s_.c_str(); }
  MCHAR* dataForWrite() { return s_.data(); }
  // The pointer is valid only until this WStr is changed or destroyed.
  operator const MCHAR*() const { return s_.c_str(); }
  // Counts wchar_t units, which are UTF-16 on Windows, so a character outside the Basic
  // Multilingual Plane counts as 2.
  int Length() const { return (int)s_.size(); }
  int length() const { return (int)s_.size(); }
  // True for any empty string, so a WStr built from null and one built from L"" cannot be told
  // apart.
  bool isNull() const { return s_.empty(); }
  // A negative size is clamped to 0, and growing pads with L'\0'.
  void Resize(int n) { s_.resize(n < 0 ? 0 : (size_t)n); }
  WStr& operator+=(const WStr& o) { s_ += o.s_; return *this; }
  WStr operator+(const WStr& o) const { return WStr(s_ + o.s_); }
  bool operator==(const WStr& o) const { return s_ == o.s_; }
  bool operator!=(const WStr& o) const { return s_ != o.s_; }
  bool operator<(const WStr& o) const { return s_ < o.s_; }
  // No bounds check is made on i.
  MCHAR& operator[](int i) { return s_[i]; }
  MCHAR operator[](int i) const { return s_[i]; }
  // Windows meaning of the conversions (%s wide, %S narrow).
  int printf(const MCHAR* format, ...);
  const std::wstring& str() const { return s_; }

 private:
  std::wstring s_;
};
typedef WStr MSTR;
typedef WStr TSTR;
