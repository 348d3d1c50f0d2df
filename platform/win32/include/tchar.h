// Generic-text mappings for a Unicode build: TCHAR is wchar_t and _T("x") is L"x".
#pragma once
#include <cwchar>
#include <cstring>

// TCHAR is wchar_t unconditionally, so every _tcs and _t name below maps to its wide form and
// there is no narrow build.
typedef wchar_t TCHAR;
typedef wchar_t _TCHAR;
#ifndef _T
#define _T(x) L##x
#endif
#ifndef _TEXT
#define _TEXT(x) L##x
#endif
#ifndef TEXT
#define TEXT(x) L##x
#endif
typedef TCHAR* LPTSTR;
typedef const TCHAR* LPCTSTR;
#define _tcslen wcslen
#define _tcscmp wcscmp
#define _tcsicmp wcscasecmp
#define _tcscpy wcscpy
#define _tcsncpy wcsncpy
#define _tcscat wcscat
#define _tcschr wcschr
#define _tcsrchr wcsrchr
#define _tcsstr wcsstr
// tchar.h includes only cwchar and cstring, so these secure names resolve only where wide_crt.h or
// windows.h is also included.
#define _tcscpy_s wcscpy_s
#define _tcsncpy_s wcsncpy_s
#define _tcscat_s wcscat_s
#define _stprintf_s swprintf_s
#define _sntprintf_s _snwprintf_s
#define _tfopen_s _wfopen_s
#define _tremove _wremove
#define _trename _wrename
#define _tdupenv_s _wdupenv_s
