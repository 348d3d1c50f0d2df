// The save-file dialog: GetSaveFileNameW, answered by the host (a path, or cancel) instead of a window.
#pragma once
#include "windows.h"

// Single-bit flags, OR-ed into OPENFILENAMEW::Flags. The host keeps the value it was passed in
// SaveDialogRecord::flags, so tests can check which options the plug-in asked for.
#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_EXPLORER 0x00080000

// The caller owns lpstrFile and gives its capacity in WCHARs in nMaxFile, following the Win32
// convention.
typedef struct tagOFNW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPWSTR lpstrFile;
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;
  LPCWSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
} OPENFILENAMEW, *LPOPENFILENAMEW;
// Only the wide structure exists, so OPENFILENAME always means OPENFILENAMEW, as in a Unicode
// build.
typedef OPENFILENAMEW OPENFILENAME;

extern "C" {
// Takes the first answer queued with QueueSaveDialogAnswer. When no answer is queued, it returns
// as if the user cancelled.
BWT_W32API BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW ofn);
BWT_W32API BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW ofn);
BWT_W32API DWORD WINAPI CommDlgExtendedError(void);
}
#define GetSaveFileName GetSaveFileNameW
#define GetOpenFileName GetOpenFileNameW
