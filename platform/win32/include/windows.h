// Win32 subset the plug-in calls, implemented by bwt_win32: base types, dialog item texts, message boxes
// (recorded, never blocking), the save dialog (answered by the host), key state, ShellExecuteW (recorded),
// module calls, and the wide-path C runtime file calls that take UTF-8 paths here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>

// The SDK's export decorations. Plug-in code writes __declspec(dllexport) on its entry points; here that
// becomes default ELF visibility so the module exports them although it is built with hidden visibility.
#ifndef __declspec
#define __declspec(x) BWT_DECLSPEC_##x
// The token after __declspec is pasted onto BWT_DECLSPEC_. A spelling with no matching macro here
// stays an undeclared identifier and fails to compile. dllimport and dllexport both get default
// visibility.
#define BWT_DECLSPEC_dllexport __attribute__((visibility("default")))
#define BWT_DECLSPEC_dllimport __attribute__((visibility("default")))
#define BWT_DECLSPEC_noinline __attribute__((noinline))
#define BWT_DECLSPEC_novtable
// Weak linkage lets identical definitions from several translation units link into one, which is
// what selectany asks for.
#define BWT_DECLSPEC_selectany __attribute__((weak))
#endif
// This is defined unconditionally, while resource_script.h and wide_crt.h define it only under
// #ifndef. All three must keep the same replacement text or the redefinition is an error.
#define BWT_W32API __attribute__((visibility("default")))

#define WINAPI
#define CALLBACK
#define APIENTRY
#define WINAPIV

// BOOL is int, not bool, so any nonzero value counts as true. Compare results with != FALSE, not
// == TRUE.
typedef int BOOL;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
typedef unsigned char BYTE;
typedef unsigned short WORD;
// Fixed 32-bit widths keep DWORD and LONG at their Windows sizes, because long is 64 bits on LP64
// Linux.
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef int INT;
typedef short SHORT;
typedef unsigned short USHORT;
typedef uint32_t ULONG;   // 32 bits as on Windows (LLP64)
typedef int32_t LONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
// Pointer-sized types follow intptr_t, so WPARAM and LPARAM can carry a pointer on a 64-bit build.
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef ULONG_PTR DWORD_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
// WCHAR is wchar_t, which is 32 bits here. Buffer sizes given in WCHARs therefore count UTF-32
// code points, not UTF-16 units.
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef float FLOAT;
typedef int errno_t;

// Each handle points to its own incomplete struct, so passing an HWND where an HINSTANCE is
// expected fails to compile. HMODULE is the same type as HINSTANCE.
struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HICON__;
typedef HICON__* HICON;
struct HFONT__;
typedef HFONT__* HFONT;
struct HDC__;
typedef HDC__* HDC;
typedef DWORD COLORREF;

typedef struct tagPOINT { LONG x; LONG y; } POINT;
typedef struct tagRECT { LONG left; LONG top; LONG right; LONG bottom; } RECT;

// For example, MAKEWPARAM(5, 3) packs 5 | 3 << 16 = 0x30005, and LOWORD gives back 5 while HIWORD
// gives back 3. A WM_COMMAND wParam splits the same way into control id and notification code.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
// Red goes in the low byte: RGB(255, 128, 0) = 0xFF | 0x80 << 8 = 0x000080FF.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
// The id is cut to 16 bits before the cast, so 0x10065 becomes 0x65. IS_INTRESOURCE accepts any
// value whose bits above 15 are zero.
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#ifndef _countof
// Works only on true arrays. Given a pointer, it divides the pointer's size by the element size.
#define _countof(a) (sizeof(a) / sizeof((a)[0]))
#endif
// wide_crt.h, included at the end of this header, skips its own guarded definition because this
// one already exists.
#define _TRUNCATE ((size_t)-1)
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// Dialog procedures return nonzero when they handled the message.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Module attach/detach reasons passed to DllMain.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Window messages and notifications the dialog procedures handle.
#define WM_DESTROY 0x0002
// Per win32_host.h, WM_INITDIALOG follows the creation of a dialog's child controls, and
// DestroyDialog sends WM_DESTROY.
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_CLOSE 0x0010
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_USER 0x0400
#define BN_CLICKED 0
// These are the states taken by CheckDlgButton and BM_SETCHECK and returned by IsDlgButtonChecked
// and BM_GETCHECK.
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define CB_ADDSTRING 0x0143
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
// CB_GETCURSEL returns CB_ERR when nothing is selected. This matches ControlInfo::selection's
// default of -1.
#define CB_ERR (-1)

// Window and control styles the resource script uses (values as in the platform headers).
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_TRANSPARENT 0x00000020L
#define DS_SETFONT 0x40L
#define DS_FIXEDSYS 0x0008L
#define DS_CONTROL 0x0400L
#define DS_3DLOOK 0x0004L
// SS_LEFT, BS_PUSHBUTTON and ES_LEFT are zero, so a bit test cannot detect them. BS_AUTOCHECKBOX
// (3) contains the bits of BS_DEFPUSHBUTTON (1) and BS_CHECKBOX (2), and CBS_DROPDOWNLIST (3)
// contains CBS_DROPDOWN (2).
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_NOTIFY 0x00000100L
#define SS_SUNKEN 0x00001000L
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_GROUPBOX 0x00000007L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_LEFTTEXT 0x00000020L
#define ES_LEFT 0x0000L
#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L
#define ES_MULTILINE 0x0004L
#define ES_NUMBER 0x2000L
#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_SORT 0x0100L
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_HASSTRINGS 0x0040L

// Message boxes.
#define MB_OK 0x00000000L
// The button set occupies the low values and the icon the 0x10 to 0x40 values; both are OR-ed into
// the type argument.
#define MB_OKCANCEL 0x00000001L
#define MB_YESNO 0x00000004L
#define MB_ICONHAND 0x00000010L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7
// Matches ControlTemplate::id's default of -1 for statements written without an id.
#define IDC_STATIC (-1)

// Keys and show commands.
#define VK_ESCAPE 0x1B
// GetAsyncKeyState reports whatever the host last set with SetKeyDown.
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

extern "C" {
// These are declared extern "C" so the exported names are unmangled.
BWT_W32API BOOL WINAPI DisableThreadLibraryCalls(HMODULE module);
BWT_W32API HMODULE WINAPI GetModuleHandleW(LPCWSTR name);
BWT_W32API DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR filename, DWORD size);

// The call is recorded and passed to the host's sink, never blocks, and answers IDOK or IDYES.
BWT_W32API int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
BWT_W32API BOOL WINAPI SetDlgItemTextW(HWND dlg, int id, LPCWSTR text);
BWT_W32API UINT WINAPI GetDlgItemTextW(HWND dlg, int id, LPWSTR text, int max);
BWT_W32API HWND WINAPI GetDlgItem(HWND dlg, int id);
BWT_W32API int WINAPI GetDlgCtrlID(HWND control);
BWT_W32API BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text);
BWT_W32API int WINAPI GetWindowTextW(HWND window, LPWSTR text, int max);
BWT_W32API int WINAPI GetWindowTextLengthW(HWND window);
BWT_W32API BOOL WINAPI EnableWindow(HWND window, BOOL enable);
BWT_W32API BOOL WINAPI IsWindow(HWND window);
BWT_W32API HWND WINAPI GetParent(HWND window);
BWT_W32API LRESULT WINAPI SendMessageW(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
BWT_W32API LRESULT WINAPI SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BWT_W32API BOOL WINAPI CheckDlgButton(HWND dlg, int id, UINT check);
BWT_W32API UINT WINAPI IsDlgButtonChecked(HWND dlg, int id);
// Reads the STRINGTABLE of the script registered for the instance with RegisterModuleResources.
BWT_W32API int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int max);
BWT_W32API SHORT WINAPI GetAsyncKeyState(int key);
BWT_W32API DWORD WINAPI GetTickCount(void);
}

// Only the W forms exist, so these generic names always resolve to the wide calls.
#define MessageBox MessageBoxW
#define SetDlgItemText SetDlgItemTextW
#define GetDlgItemText GetDlgItemTextW
#define SetWindowText SetWindowTextW
#define GetWindowText GetWindowTextW
#define SendMessage SendMessageW
#define SendDlgItemMessage SendDlgItemMessageW
#define LoadString LoadStringW
#define GetModuleHandle GetModuleHandleW
#define GetModuleFileName GetModuleFileNameW

#include "commdlg.h"
#include "shellapi.h"
#include "wide_crt.h"
