// Character type of the SDK: MCHAR is wchar_t (a Unicode build), _M("x") is L"x".
#pragma once
#include <windows.h>
#include <tchar.h>
typedef wchar_t MCHAR;
typedef MCHAR* LPMSTR;
typedef const MCHAR* LPCMSTR;
#ifndef _M
#define _M(x) L##x
#endif
