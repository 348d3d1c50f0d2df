// Host-side controls of the Win32 stand-in: what message boxes, save dialogs and ShellExecuteW recorded,
// the answers the host gives, the Escape key's state, dialog windows built from a resource script, and
// the UTF-8 conversions used by the wide-path calls. Not part of the Win32 API the plug-in sees.
#pragma once
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bwt/resource_script.h"

namespace bwt::win32 {

struct MessageBoxRecord {
  HWND owner = nullptr;
  std::wstring text;
  std::wstring caption;
  UINT type = 0;
};
struct SaveDialogRecord {
  HWND owner = nullptr;
  std::vector<std::wstring> filter;  // description/pattern pairs, flattened
  std::wstring presetFile;
  std::wstring defaultExtension;
  DWORD flags = 0;
  bool answered = false;  // false: cancelled (or nothing queued)
  std::wstring answer;
};
struct ShellExecuteRecord {
  std::wstring operation, file, parameters, directory;
  int show = 0;
};

// Message boxes: recorded, passed to the sink (the host prints them), answered with IDOK (or IDYES).
BWT_W32API void SetMessageBoxSink(std::function<void(const MessageBoxRecord&)> sink);
BWT_W32API std::vector<MessageBoxRecord> TakeMessageBoxes();

// Save dialog: the next GetSaveFileNameW takes the first queued answer; no answer queued means cancel.
BWT_W32API void QueueSaveDialogAnswer(std::optional<std::wstring> path);
BWT_W32API std::vector<SaveDialogRecord> TakeSaveDialogs();

BWT_W32API std::vector<ShellExecuteRecord> TakeShellExecutes();

// Key state as GetAsyncKeyState reports it.
BWT_W32API void SetKeyDown(int virtualKey, bool down);

// Resource scripts registered for a module instance: LoadStringW and dialogs read them.
BWT_W32API void RegisterModuleResources(HINSTANCE instance, ResourceScript script);
BWT_W32API void UnregisterModuleResources(HINSTANCE instance);
BWT_W32API const ResourceScript* FindModuleResources(HINSTANCE instance);
BWT_W32API void SetModulePath(HINSTANCE instance, const std::wstring& path);

// Dialog windows. A dialog is built from a template of the instance's script (its controls become child
// windows), then receives WM_INITDIALOG. DestroyDialog sends WM_DESTROY and frees the windows.
BWT_W32API HWND CreateDialogFromResource(HINSTANCE instance, int dialogId, HWND parent, DLGPROC proc, LPARAM param,
                                         std::wstring* error);
BWT_W32API HWND CreateDialogFromTemplate(const DialogTemplate& dialog, HWND parent, DLGPROC proc, LPARAM param);
BWT_W32API void DestroyDialog(HWND dialog);
BWT_W32API int LiveWindowCount();

// Reading windows from the host side.
struct ControlInfo {
  int id = 0;
  std::wstring windowClass;  // "CustEdit", "SpinnerControl", "BUTTON", "STATIC", ...
  std::wstring text;
  DWORD style = 0;
  int x = 0, y = 0, width = 0, height = 0;
  bool enabled = true;
  int checked = 0;
  std::vector<std::wstring> items;  // combo/list items
  int selection = -1;
};
BWT_W32API std::vector<ControlInfo> ListControls(HWND dialog);
BWT_W32API std::optional<ControlInfo> GetControl(HWND dialog, int id);
BWT_W32API void SetControlItems(HWND control, const std::vector<std::wstring>& items);
BWT_W32API int DialogTemplateId(HWND dialog);
BWT_W32API DLGPROC DialogProcOf(HWND dialog);
// A free slot for whoever owns the dialog (the parameter map stores itself here).
BWT_W32API void SetWindowOwnerData(HWND window, void* data);
BWT_W32API void* GetWindowOwnerData(HWND window);

// Wide <-> UTF-8 (wchar_t is UTF-32 here). WidePathToNative also turns '\' into '/'.
BWT_W32API std::string WideToUtf8(const std::wstring& text);
BWT_W32API std::wstring Utf8ToWide(const std::string& text);
BWT_W32API std::string WidePathToNative(const wchar_t* path);

// Formats with the Windows meaning of the conversions (%s wide, %S narrow, I64, ...) into out; returns its
// length, or -1 (out empty) on a format error. A null format gives an empty text.
BWT_W32API int FormatWide(std::wstring& out, const wchar_t* format, va_list args);

// Clears every record and answer (tests call it between cases).
BWT_W32API void ResetWin32State();

}  // namespace bwt::win32
