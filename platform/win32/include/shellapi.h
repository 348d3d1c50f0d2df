// ShellExecuteW: recorded by the host and never launches anything.
#pragma once
#include "windows.h"

extern "C" BWT_W32API HINSTANCE WINAPI ShellExecuteW(HWND owner, LPCWSTR operation, LPCWSTR file,
                                                   LPCWSTR parameters, LPCWSTR directory, INT show);
#define ShellExecute ShellExecuteW
