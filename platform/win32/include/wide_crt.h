// The Windows C runtime's wide-path file calls and secure string formatting, as the writers use them.
// Paths are converted to UTF-8 and backslash separators to '/', so Windows-style paths work here.
// swprintf_s and _snwprintf_s follow the Windows wide printf meaning of the conversions: %s and %c take
// wide arguments, %S and %C narrow ones (glibc reads them the other way round).
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cwchar>

#ifndef BWT_W32API
#define BWT_W32API __attribute__((visibility("default")))
#endif
typedef int errno_t;
#ifndef _TRUNCATE
#define _TRUNCATE ((size_t)-1)
#endif

extern "C" {
BWT_W32API errno_t _wfopen_s(FILE** file, const wchar_t* path, const wchar_t* mode);
BWT_W32API FILE* _wfopen(const wchar_t* path, const wchar_t* mode);
BWT_W32API int _wremove(const wchar_t* path);
BWT_W32API int _wrename(const wchar_t* from, const wchar_t* to);
BWT_W32API int _wmkdir(const wchar_t* path);  // <direct.h>: 0, or -1 with errno (EEXIST, ENOENT, ...)
BWT_W32API errno_t _wdupenv_s(wchar_t** value, size_t* length, const wchar_t* name);
BWT_W32API errno_t _dupenv_s(char** value, size_t* length, const char* name);
BWT_W32API errno_t fopen_s(FILE** file, const char* path, const char* mode);

// Windows-semantics wide formatting. Overflow empties the buffer and returns -1 (swprintf_s), or
// truncates and returns -1 when count is _TRUNCATE (_snwprintf_s).
BWT_W32API int vswprintf_s(wchar_t* buffer, size_t size, const wchar_t* format, va_list args);
BWT_W32API int swprintf_s(wchar_t* buffer, size_t size, const wchar_t* format, ...);
BWT_W32API int _vsnwprintf_s(wchar_t* buffer, size_t size, size_t count, const wchar_t* format, va_list args);
BWT_W32API int _snwprintf_s(wchar_t* buffer, size_t size, size_t count, const wchar_t* format, ...);
BWT_W32API int sprintf_s(char* buffer, size_t size, const char* format, ...);
BWT_W32API int vsprintf_s(char* buffer, size_t size, const char* format, va_list args);
BWT_W32API errno_t wcscpy_s(wchar_t* dest, size_t size, const wchar_t* src);
BWT_W32API errno_t wcsncpy_s(wchar_t* dest, size_t size, const wchar_t* src, size_t count);
BWT_W32API errno_t wcscat_s(wchar_t* dest, size_t size, const wchar_t* src);
BWT_W32API errno_t strcpy_s(char* dest, size_t size, const char* src);
BWT_W32API errno_t strncpy_s(char* dest, size_t size, const char* src, size_t count);
BWT_W32API int _wcsicmp(const wchar_t* a, const wchar_t* b);
BWT_W32API int _stricmp(const char* a, const char* b);
}

// Array forms, which take the size from the array as the Windows headers do.
template <size_t N>
inline int swprintf_s(wchar_t (&buffer)[N], const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int r = vswprintf_s(buffer, N, format, args);
  va_end(args);
  return r;
}
template <size_t N>
inline int _snwprintf_s(wchar_t (&buffer)[N], size_t count, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int r = _vsnwprintf_s(buffer, N, count, format, args);
  va_end(args);
  return r;
}
template <size_t N>
inline int sprintf_s(char (&buffer)[N], const char* format, ...) {
  va_list args;
  va_start(args, format);
  int r = vsprintf_s(buffer, N, format, args);
  va_end(args);
  return r;
}
template <size_t N>
inline errno_t wcscpy_s(wchar_t (&dest)[N], const wchar_t* src) { return wcscpy_s(dest, N, src); }
template <size_t N>
inline errno_t wcscat_s(wchar_t (&dest)[N], const wchar_t* src) { return wcscat_s(dest, N, src); }
template <size_t N>
inline errno_t strcpy_s(char (&dest)[N], const char* src) { return strcpy_s(dest, N, src); }
