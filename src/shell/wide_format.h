// Wide-text formatting with one meaning of %s and %S on every platform (the Windows C library's).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

// The plug-in's texts are written for the Windows wide printf, where %s (and %ls, %ws) takes a wide string and
// %S (and %hs) a narrow one; %c/%lc a wide character, %C/%hc a narrow one. glibc's wide printf reads %s as narrow
// and %S as wide, so passing such a format to swprintf here would read the wrong type. These functions parse the
// format themselves and give it the Windows meaning everywhere.
//
// Narrow strings and characters are widened byte by byte (each byte becomes the wide character of the same value),
// which is exact for ASCII and never fails on other bytes. A null string prints as "(null)". %n is not supported
// and prints nothing. Other conversions (d i u o x X c f F e E g G a A p, flags, width, precision, *, and the length
// modifiers hh h l ll j z t L I32 I64) behave as in the C library.

// Formats into out, which holds capacity wide characters including the terminator. The text is cut to
// capacity - 1 characters when it does not fit, and out is always terminated when capacity > 0.
// Returns the length written, or -1 when the text was cut or capacity is 0.
int FormatWide(wchar_t* out, size_t capacity, const wchar_t* format, ...);
int VFormatWide(wchar_t* out, size_t capacity, const wchar_t* format, va_list args);

// Formats into a string of any length.
std::wstring FormatWideString(const wchar_t* format, ...);
std::wstring VFormatWideString(const wchar_t* format, va_list args);

// Widens a narrow text byte by byte (the same rule as %S).
std::wstring WidenBytes(const char* text);
