// The wide-path C runtime calls and the Windows-meaning wide formatting, over glibc.
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <strings.h>
#include <sys/stat.h>
#include <string>

#include "bwt/win32_host.h"

namespace bwt::win32 {

// Encodes each wchar_t value on its own. Values above U+10FFFF and surrogate values become U+FFFD.
// For example, U+00E9 gives the two bytes 0xC3 0xA9.
std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    uint32_t c = (uint32_t)wc;
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += (char)c;
    } else if (c < 0x800) {
      out += (char)(0xC0 | (c >> 6));
      out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += (char)(0xE0 | (c >> 12));
      out += (char)(0x80 | ((c >> 6) & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    } else {
      out += (char)(0xF0 | (c >> 18));
      out += (char)(0x80 | ((c >> 12) & 0x3F));
      out += (char)(0x80 | ((c >> 6) & 0x3F));
      out += (char)(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A lead byte that is not valid, or a sequence that is cut short, gives U+FFFD and advances by one
// byte only. This means each stray continuation byte after it also becomes U+FFFD. For example, C3
// A9 decodes to (3 << 6) | 0x29 = 0xE9.
std::wstring Utf8ToWide(const std::string& text) {
  std::wstring out;
  size_t i = 0, n = text.size();
  while (i < n) {
    unsigned char b = (unsigned char)text[i];
    uint32_t c;
    int extra;
    if (b < 0x80) { c = b; extra = 0; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; extra = 1; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; extra = 2; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; extra = 3; }
    else { out += (wchar_t)0xFFFD; ++i; continue; }
    bool bad = false;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= n || (((unsigned char)text[i + k]) & 0xC0) != 0x80) { bad = true; break; }
      c = (c << 6) | (((unsigned char)text[i + k]) & 0x3F);
    }
    if (bad) { out += (wchar_t)0xFFFD; ++i; continue; }
    out += (wchar_t)c;
    i += extra + 1;
  }
  return out;
}

// A null path gives an empty string. Every backslash becomes '/', so L"dir\\file.txt" gives
// "dir/file.txt".
std::string WidePathToNative(const wchar_t* path) {
  std::string p = WideToUtf8(path ? std::wstring(path) : std::wstring());
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

namespace {

// Rewrites one Windows wide format into glibc's: %s/%c are wide there and narrow here, %S/%C the reverse;
// h and w length prefixes and the I64/I32/I size prefixes are translated too.
std::wstring ToNativeWideFormat(const wchar_t* format) {
  // A null format gives an empty result.
  std::wstring out;
  if (!format) return out;
  const wchar_t* p = format;
  while (*p) {
    if (*p != L'%') { out += *p++; continue; }
    out += *p++;
    // A literal %% is copied through as is.
    if (*p == L'%') { out += *p++; continue; }
    // flags, width, precision
    while (*p && wcschr(L"-+ #0", *p)) out += *p++;
    while (*p && (iswdigit(*p) || *p == L'*')) out += *p++;
    if (*p == L'.') { out += *p++; while (*p && (iswdigit(*p) || *p == L'*')) out += *p++; }
    // length
    std::wstring len;
    if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') { len = L"ll"; p += 3; }
    else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') { p += 3; }
    else if (p[0] == L'I') { len = L"z"; p += 1; }
    else {
      while (*p && wcschr(L"hlLqjzt", *p)) len += *p++;
    }
    // A w prefix marks a wide argument, so it becomes l.
    if (*p == L'w') { len = L"l"; ++p; }
    wchar_t conv = *p ? *p++ : 0;
    // With these rules, %s gives %ls, %hs gives %s, %S gives %s, %lS gives %ls, and %wc gives %lc.
    if (conv == L's' || conv == L'c') {
      if (len == L"h") out += conv;                  // %hs narrow
      else { out += L"l"; out += conv; }             // %s / %ls wide
    } else if (conv == L'S' || conv == L'C') {
      wchar_t lower = conv == L'S' ? L's' : L'c';
      if (len == L"l") { out += L"l"; out += lower; }  // %lS wide
      else out += lower;                               // %S narrow
    } else {
      // All other conversions keep their length prefix as written.
      out += len;
      if (conv) out += conv;
    }
  }
  return out;
}

}  // namespace

int FormatWide(std::wstring& out, const wchar_t* format, va_list args) {
  // out is written only at the end, so an argument may point into it.
  std::wstring f = ToNativeWideFormat(format);
  // glibc's vswprintf reports -1 on overflow without telling the length, so format into a growing buffer;
  // the bound stops an encoding error (also -1) from growing it without end.
  std::wstring buf(256, L'\0');
  for (;;) {
    // Each attempt needs its own copy, because vswprintf consumes the arguments it reads.
    va_list copy;
    va_copy(copy, args);
    int r = std::vswprintf(&buf[0], buf.size(), f.c_str(), copy);
    va_end(copy);
    if (r >= 0) {
      out.assign(buf, 0, (size_t)r);
      return r;
    }
    // Starting at 256 and doubling, the last size tried is 2^25 characters. After a failure at
    // that size, the call gives up.
    if (buf.size() > ((size_t)1 << 24)) {
      out.clear();
      return -1;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace bwt::win32

namespace {

// The bounded copies of both character widths: on failure the target is emptied; _TRUNCATE keeps what fits.
// The count the unbounded copies pass: the whole source, which must fit.
constexpr size_t kWholeSource = _TRUNCATE - 1;

// For example, with a size of 4 and the source "abcdef": _TRUNCATE writes "abc" and returns the
// truncation code, a count of 2 writes "ab" and returns 0, and kWholeSource empties dest and
// returns ERANGE.
template <typename C>
errno_t CopyBounded(C* dest, size_t size, const C* src, size_t count) {
  using Traits = std::char_traits<C>;
  if (!dest || size == 0) return EINVAL;
  if (!src) { dest[0] = 0; return EINVAL; }
  size_t n = Traits::length(src);
  if (count != _TRUNCATE && count < n) n = count;
  if (n >= size) {
    if (count == _TRUNCATE) { Traits::copy(dest, src, size - 1); dest[size - 1] = 0; return 80; }  // STRUNCATE
    dest[0] = 0;
    return ERANGE;
  }
  Traits::copy(dest, src, n);
  dest[n] = 0;
  return 0;
}

}  // namespace

using bwt::win32::WidePathToNative;

extern "C" {

// *file is set to null before any later check, so callers see null on every failure. If fopen
// leaves errno at 0, EIO is reported instead.
errno_t _wfopen_s(FILE** file, const wchar_t* path, const wchar_t* mode) {
  if (!file) return EINVAL;
  *file = nullptr;
  if (!path || !mode) return EINVAL;
  std::string m = bwt::win32::WideToUtf8(mode);
  // Windows-only mode letters (translation modes, ccs=) mean nothing here.
  std::string clean;
  for (char c : m) {
    if (c == ',') break;
    // Mode letters are dropped and everything from the first comma on is cut off. For example,
    // "rt, ccs=UTF-8" becomes "r", while 'b' and '+' are kept.
    if (c == 't' || c == 'N' || c == 'S' || c == 'R' || c == 'T' || c == 'D') continue;
    clean += c;
  }
  FILE* f = std::fopen(WidePathToNative(path).c_str(), clean.c_str());
  if (!f) return errno ? errno : EIO;
  *file = f;
  return 0;
}

// Returns the stream on success and null otherwise, with the error code discarded.
FILE* _wfopen(const wchar_t* path, const wchar_t* mode) {
  FILE* f = nullptr;
  return _wfopen_s(&f, path, mode) == 0 ? f : nullptr;
}

// The narrow path is passed to fopen unchanged, without separator conversion.
errno_t fopen_s(FILE** file, const char* path, const char* mode) {
  if (!file || !path || !mode) return EINVAL;
  *file = std::fopen(path, mode);
  return *file ? 0 : (errno ? errno : EIO);
}

// A null path returns -1 without setting errno.
int _wremove(const wchar_t* path) { return path ? std::remove(WidePathToNative(path).c_str()) : -1; }

// The Windows call refuses an existing target; rename(2) would replace it, so check first.
int _wrename(const wchar_t* from, const wchar_t* to) {
  if (!from || !to) { errno = EINVAL; return -1; }
  std::string t = WidePathToNative(to);
  // A target that can be opened for reading counts as existing and fails with EEXIST. Only then
  // does the call go on to rename.
  FILE* probe = std::fopen(t.c_str(), "rb");
  if (probe) { std::fclose(probe); errno = EEXIST; return -1; }
  return std::rename(WidePathToNative(from).c_str(), t.c_str());
}

int _wmkdir(const wchar_t* path) {
  if (!path) { errno = EINVAL; return -1; }
  // The requested mode is reduced by the process umask.
  return mkdir(WidePathToNative(path).c_str(), 0777);
}

errno_t _wdupenv_s(wchar_t** value, size_t* length, const wchar_t* name) {
  if (!value || !name) return EINVAL;
  *value = nullptr;
  if (length) *length = 0;
  const char* v = std::getenv(bwt::win32::WideToUtf8(name).c_str());
  if (!v) return 0;
  std::wstring w = bwt::win32::Utf8ToWide(v);
  // The value is allocated with malloc, and the caller frees it with free. A missing variable
  // returns 0 and leaves *value null.
  wchar_t* buf = (wchar_t*)std::malloc((w.size() + 1) * sizeof(wchar_t));
  if (!buf) return ENOMEM;
  std::wmemcpy(buf, w.c_str(), w.size() + 1);
  *value = buf;
  // The length includes the terminating null.
  if (length) *length = w.size() + 1;
  return 0;
}

errno_t _dupenv_s(char** value, size_t* length, const char* name) {
  if (!value || !name) return EINVAL;
  *value = nullptr;
  if (length) *length = 0;
  const char* v = std::getenv(name);
  if (!v) return 0;
  *value = strdup(v);
  if (!*value) return ENOMEM;
  if (length) *length = std::strlen(v) + 1;
  return 0;
}

int vswprintf_s(wchar_t* buffer, size_t size, const wchar_t* format, va_list args) {
  if (!buffer || size == 0 || !format) return -1;
  std::wstring f = bwt::win32::ToNativeWideFormat(format);
  // args is used directly and only once, so it cannot be reused after this call.
  int r = std::vswprintf(buffer, size, f.c_str(), args);
  // Output that would be truncated counts as failure, and the buffer is emptied.
  if (r < 0 || (size_t)r >= size) { buffer[0] = 0; return -1; }
  return r;
}

int swprintf_s(wchar_t* buffer, size_t size, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int r = vswprintf_s(buffer, size, format, args);
  va_end(args);
  return r;
}

int _vsnwprintf_s(wchar_t* buffer, size_t size, size_t count, const wchar_t* format, va_list args) {
  if (!buffer || size == 0 || !format) return -1;
  // For example, a size of 10 and a count of 4 give a limit of 5. Text of 7 characters then keeps
  // 4 and returns 4. With _TRUNCATE and 15 characters, 9 are kept and the call returns -1. With a
  // count of 20 and 15 characters, count + 1 exceeds the size, so the buffer is emptied.
  size_t limit = count == _TRUNCATE ? size : (count + 1 < size ? count + 1 : size);
  std::wstring tmp;
  if (bwt::win32::FormatWide(tmp, format, args) < 0) { buffer[0] = 0; return -1; }
  if (tmp.size() < limit) {
    std::wmemcpy(buffer, tmp.c_str(), tmp.size() + 1);
    return (int)tmp.size();
  }
  if (count == _TRUNCATE || count + 1 <= size) {
    // Cut to what fits: a count is a wanted length (its count characters are returned); _TRUNCATE means
    // the text did not fit the buffer, which reports -1.
    size_t keep = limit - 1;
    std::wmemcpy(buffer, tmp.c_str(), keep);
    buffer[keep] = 0;
    return count == _TRUNCATE ? -1 : (int)keep;
  }
  buffer[0] = 0;
  return -1;
}

int _snwprintf_s(wchar_t* buffer, size_t size, size_t count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int r = _vsnwprintf_s(buffer, size, count, format, args);
  va_end(args);
  return r;
}

int vsprintf_s(char* buffer, size_t size, const char* format, va_list args) {
  if (!buffer || size == 0 || !format) return -1;
  // vsnprintf returns the full length, so r >= size detects truncation.
  int r = std::vsnprintf(buffer, size, format, args);
  if (r < 0 || (size_t)r >= size) { buffer[0] = 0; return -1; }
  return r;
}

int sprintf_s(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = vsprintf_s(buffer, size, format, args);
  va_end(args);
  return r;
}

// kWholeSource differs from _TRUNCATE, so a source that does not fit gives ERANGE and an empty
// target rather than a cut copy.
errno_t wcscpy_s(wchar_t* dest, size_t size, const wchar_t* src) { return CopyBounded(dest, size, src, kWholeSource); }
errno_t wcsncpy_s(wchar_t* dest, size_t size, const wchar_t* src, size_t count) {
  return CopyBounded(dest, size, src, count);
}
errno_t strcpy_s(char* dest, size_t size, const char* src) { return CopyBounded(dest, size, src, kWholeSource); }
errno_t strncpy_s(char* dest, size_t size, const char* src, size_t count) {
  return CopyBounded(dest, size, src, count);
}

errno_t wcscat_s(wchar_t* dest, size_t size, const wchar_t* src) {
  if (!dest || size == 0 || !src) return EINVAL;
  size_t d = std::wcslen(dest), n = std::wcslen(src);
  // The existing text and the source, plus the terminator, must fit. For example, with a size of 8
  // and dest "abc", "defg" fits (7 < 8), while "defgh" gives ERANGE and an emptied dest.
  if (d + n >= size) { dest[0] = 0; return ERANGE; }
  std::wmemcpy(dest + d, src, n + 1);
  return 0;
}

// Both compare without regard to case, using the C library's case folding.
int _wcsicmp(const wchar_t* a, const wchar_t* b) { return wcscasecmp(a, b); }
int _stricmp(const char* a, const char* b) { return strcasecmp(a, b); }

}  // extern "C"
