// Windows, dialogs and the recorded user-interface calls of the Win32 stand-in. Windows are plain records
// (a dialog and its controls); nothing is shown, and everything the plug-in asks the user is answered by
// the host from what it queued.
#include <windows.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "bwt/win32_host.h"

namespace bwt::win32 {
namespace {

// Window is one record for a dialog or one of its controls. The handle given out is the record's
// address, and a handle works only while the record is in State::live. `checked` holds the value
// last set by BM_SETCHECK or CheckDlgButton, and `selection` is -1 while no combo item is chosen.
struct Window {
  int id = 0;
  std::wstring cls;
  std::wstring text;
  DWORD style = 0;
  int x = 0, y = 0, w = 0, h = 0;
  bool enabled = true;
  int checked = 0;
  std::vector<std::wstring> items;
  int selection = -1;
  Window* parent = nullptr;
  std::vector<Window*> children;
  DLGPROC proc = nullptr;
  int templateId = 0;
  void* ownerData = nullptr;
};

// All shared state sits behind one recursive mutex, so a thread that already holds it may lock it
// again. `saveAnswers` is a first-in, first-out queue that the file dialogs consume one entry at a
// time, and an empty optional entry means cancel.
struct State {
  std::recursive_mutex mutex;
  std::set<Window*> live;
  std::vector<MessageBoxRecord> boxes;
  std::function<void(const MessageBoxRecord&)> boxSink;
  std::deque<std::optional<std::wstring>> saveAnswers;
  std::vector<SaveDialogRecord> saveDialogs;
  std::vector<ShellExecuteRecord> shellExecutes;
  // A key reads as down only while it is mapped to true; a key that is missing counts as up.
  std::map<int, bool> keys;
  std::map<HINSTANCE, ResourceScript> resources;
  std::map<HINSTANCE, std::wstring> modulePaths;
};

State& S() {
  // The record is created once, on the first call. Initialisation of a function-local static is
  // thread-safe in C++11.
  static State* s = new State();  // never destroyed: dialogs may be closed from static destructors
  return *s;
}

// A handle is turned back into a record only if it is still in `live`. A destroyed or unknown
// handle gives nullptr and is never dereferenced.
Window* W(HWND h) {
  Window* w = reinterpret_cast<Window*>(h);
  return S().live.count(w) ? w : nullptr;
}
// A null Window gives a null HWND, which GetDlgItem relies on for an unknown id.
HWND H(Window* w) { return reinterpret_cast<HWND>(w); }

// Only the dialog's direct children are searched. With duplicate ids, the first control in
// template order wins.
Window* Child(HWND dlg, int id) {
  Window* d = W(dlg);
  if (!d) return nullptr;
  for (Window* c : d->children)
    if (c->id == id) return c;
  return nullptr;
}

std::wstring ClassOf(const ControlTemplate& c) {
  if (!c.windowClass.empty()) return c.windowClass;
  // A control template with no class name becomes a STATIC control.
  return L"STATIC";
}

// Copies text into a caller's buffer of max characters (max > 0), cut to fit; returns the characters copied.
size_t CopyOut(const std::wstring& text, wchar_t* buffer, size_t max) {
  // For example, text "abcdef" with max 4 gives n = 3, so the buffer holds "abc" and its
  // terminator, and the call returns 3.
  size_t n = std::min(text.size(), max - 1);
  std::wmemcpy(buffer, text.c_str(), n);
  buffer[n] = 0;
  return n;
}

// Hands over a record list, leaving it empty.
template <typename T>
std::vector<T> Take(std::vector<T>& records) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  std::vector<T> r;
  // Swapping under the lock means each record pushed by another thread lands either in the
  // returned list or in the next one, never in both.
  r.swap(records);
  return r;
}

// Children are freed before their parent, and each one leaves `live`, so any handle still held to
// them fails W afterwards.
void FreeWindow(Window* w) {
  for (Window* c : w->children) FreeWindow(c);
  S().live.erase(w);
  delete w;
}

}  // namespace

void SetMessageBoxSink(std::function<void(const MessageBoxRecord&)> sink) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  // The sink is called outside the lock with a copy of the function, so a sink may call back into
  // these functions.
  S().boxSink = std::move(sink);
}
std::vector<MessageBoxRecord> TakeMessageBoxes() { return Take(S().boxes); }
void QueueSaveDialogAnswer(std::optional<std::wstring> path) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  S().saveAnswers.push_back(std::move(path));
}
std::vector<SaveDialogRecord> TakeSaveDialogs() { return Take(S().saveDialogs); }
std::vector<ShellExecuteRecord> TakeShellExecutes() { return Take(S().shellExecutes); }
void SetKeyDown(int key, bool down) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  S().keys[key] = down;
}

void RegisterModuleResources(HINSTANCE instance, ResourceScript script) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  // This replaces any script already registered for the same instance.
  S().resources[instance] = std::move(script);
}
void UnregisterModuleResources(HINSTANCE instance) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  // The module path goes too, so GetModuleFileNameW returns 0 for this instance afterwards.
  S().resources.erase(instance);
  S().modulePaths.erase(instance);
}
const ResourceScript* FindModuleResources(HINSTANCE instance) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  auto it = S().resources.find(instance);
  // The pointer refers to the map entry and is only good while that instance stays registered.
  return it == S().resources.end() ? nullptr : &it->second;
}
void SetModulePath(HINSTANCE instance, const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  S().modulePaths[instance] = path;
}

// The dialog and its controls are built and made live under the lock. WM_INITDIALOG is then sent
// outside the lock, with `param` as lParam, so the procedure can call back in. The template id
// serves as both the window id and the template id. A parent that is not live is stored as null.
HWND CreateDialogFromTemplate(const DialogTemplate& dialog, HWND parent, DLGPROC proc, LPARAM param) {
  Window* d;
  {
    std::lock_guard<std::recursive_mutex> l(S().mutex);
    d = new Window();
    d->id = dialog.id;
    d->templateId = dialog.id;
    d->cls = L"#32770";
    d->text = dialog.caption;
    d->style = dialog.style;
    d->x = dialog.x; d->y = dialog.y; d->w = dialog.width; d->h = dialog.height;
    d->parent = W(parent);
    d->proc = proc;
    S().live.insert(d);
    for (const ControlTemplate& c : dialog.controls) {
      Window* w = new Window();
      w->id = c.id;
      w->cls = ClassOf(c);
      w->text = c.text;
      w->style = c.style;
      w->x = c.x; w->y = c.y; w->w = c.width; w->h = c.height;
      // A control starts enabled unless its template style includes WS_DISABLED.
      w->enabled = (c.style & WS_DISABLED) == 0;
      w->parent = d;
      d->children.push_back(w);
      S().live.insert(w);
    }
  }
  // The procedure's reply to WM_INITDIALOG is not used; the handle is returned either way.
  if (proc) proc(H(d), WM_INITDIALOG, 0, param);
  return H(d);
}

HWND CreateDialogFromResource(HINSTANCE instance, int dialogId, HWND parent, DLGPROC proc, LPARAM param,
                              std::wstring* error) {
  // There are two failures: no script for the module, or no dialog with that id. Either one
  // returns null and, when `error` is given, a reason.
  const ResourceScript* rs = FindModuleResources(instance);
  if (!rs) {
    if (error) *error = L"no resource script is registered for the module";
    return nullptr;
  }
  const DialogTemplate* t = rs->FindDialog(dialogId);
  if (!t) {
    if (error) *error = L"the resource script has no dialog " + std::to_wstring(dialogId);
    return nullptr;
  }
  return CreateDialogFromTemplate(*t, parent, proc, param);
}

void DestroyDialog(HWND dialog) {
  Window* d = W(dialog);
  if (!d) return;
  // WM_DESTROY is sent while the dialog is still live, so the procedure can still read its
  // controls.
  if (d->proc) d->proc(dialog, WM_DESTROY, 0, 0);
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  // Liveness is checked again under the lock, because the procedure may already have destroyed the
  // dialog.
  if (W(dialog)) FreeWindow(d);
}

int LiveWindowCount() {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  // Dialogs and controls are counted alike, so a dialog with three controls adds four.
  return (int)S().live.size();
}

// Info takes a snapshot copy; later changes to the control do not show in it.
static ControlInfo Info(Window* c) {
  ControlInfo i;
  i.id = c->id;
  i.windowClass = c->cls;
  i.text = c->text;
  i.style = c->style;
  i.x = c->x; i.y = c->y; i.width = c->w; i.height = c->h;
  i.enabled = c->enabled;
  i.checked = c->checked;
  i.items = c->items;
  i.selection = c->selection;
  return i;
}

std::vector<ControlInfo> ListControls(HWND dialog) {
  std::vector<ControlInfo> r;
  Window* d = W(dialog);
  if (!d) return r;
  for (Window* c : d->children) r.push_back(Info(c));
  return r;
}

std::optional<ControlInfo> GetControl(HWND dialog, int id) {
  Window* c = Child(dialog, id);
  if (!c) return std::nullopt;
  return Info(c);
}

void SetControlItems(HWND control, const std::vector<std::wstring>& items) {
  if (Window* w = W(control)) {
    w->items = items;
    // The selection is kept if it still fits the new list. For example, selection 4 with a new
    // list of 3 items becomes -1.
    if (w->selection >= (int)items.size()) w->selection = -1;
  }
}
int DialogTemplateId(HWND dialog) {
  Window* d = W(dialog);
  return d ? d->templateId : 0;
}
DLGPROC DialogProcOf(HWND dialog) {
  Window* d = W(dialog);
  return d ? d->proc : nullptr;
}
void SetWindowOwnerData(HWND window, void* data) {
  if (Window* w = W(window)) w->ownerData = data;
}
void* GetWindowOwnerData(HWND window) {
  Window* w = W(window);
  return w ? w->ownerData : nullptr;
}

// Recorded calls, queued answers and key states are cleared. Windows, resources, module paths and
// the message box sink are kept.
void ResetWin32State() {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  S().boxes.clear();
  S().saveAnswers.clear();
  S().saveDialogs.clear();
  S().shellExecutes.clear();
  S().keys.clear();
}

}  // namespace bwt::win32

using namespace bwt::win32;

extern "C" {

// This reports success for any non-null module.
BOOL WINAPI DisableThreadLibraryCalls(HMODULE module) { return module ? TRUE : FALSE; }
HMODULE WINAPI GetModuleHandleW(LPCWSTR) { return nullptr; }
// It returns 0 for an unknown module, a null buffer or a size of 0. Otherwise it copies the path,
// cut to size-1 characters.
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR filename, DWORD size) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  auto it = S().modulePaths.find(module);
  if (it == S().modulePaths.end() || !filename || size == 0) return 0;
  return (DWORD)CopyOut(it->second, filename, size);
}

// The box is recorded and passed to the sink, then answered at once without waiting. A null
// caption is recorded as "Error".
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  MessageBoxRecord r;
  r.owner = owner;
  r.text = text ? text : L"";
  r.caption = caption ? caption : L"Error";
  r.type = type;
  std::function<void(const MessageBoxRecord&)> sink;
  {
    std::lock_guard<std::recursive_mutex> l(S().mutex);
    S().boxes.push_back(r);
    sink = S().boxSink;
  }
  if (sink) sink(r);
  // The low four bits pick the button set. For example, MB_YESNO|MB_ICONWARNING (0x34) leaves 4,
  // which is MB_YESNO, so the call returns IDYES; every other button set returns IDOK.
  UINT buttons = type & 0xF;
  return buttons == MB_YESNO ? IDYES : IDOK;
}

BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  Window* w = W(window);
  if (!w) return FALSE;
  w->text = text ? text : L"";
  return TRUE;
}

int WINAPI GetWindowTextW(HWND window, LPWSTR text, int max) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  Window* w = W(window);
  if (!w || !text || max <= 0) return 0;
  // The count returned leaves out the terminator.
  return (int)CopyOut(w->text, text, (size_t)max);
}

int WINAPI GetWindowTextLengthW(HWND window) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  Window* w = W(window);
  // The length is in characters, without the terminator.
  return w ? (int)w->text.size() : 0;
}

BOOL WINAPI SetDlgItemTextW(HWND dlg, int id, LPCWSTR text) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  Window* c = Child(dlg, id);
  if (!c) return FALSE;
  c->text = text ? text : L"";
  return TRUE;
}

UINT WINAPI GetDlgItemTextW(HWND dlg, int id, LPWSTR text, int max) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  Window* c = Child(dlg, id);
  if (!c || !text || max <= 0) return 0;
  return (UINT)CopyOut(c->text, text, (size_t)max);
}

HWND WINAPI GetDlgItem(HWND dlg, int id) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  return H(Child(dlg, id));
}

int WINAPI GetDlgCtrlID(HWND control) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  Window* w = W(control);
  return w ? w->id : 0;
}

BOOL WINAPI EnableWindow(HWND window, BOOL enable) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  Window* w = W(window);
  if (!w) return FALSE;
  // The call returns nonzero only when the window was disabled before. Disabling an enabled
  // control returns FALSE.
  BOOL wasDisabled = !w->enabled;
  w->enabled = enable != 0;
  return wasDisabled;
}

BOOL WINAPI IsWindow(HWND window) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  return W(window) ? TRUE : FALSE;
}

HWND WINAPI GetParent(HWND window) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  Window* w = W(window);
  // A control returns its dialog. A dialog returns the parent it was created with, or null.
  return w ? H(w->parent) : nullptr;
}

// Dialog windows forward their messages to their procedure; controls answer the few messages of their
// class (check state, combo items and selection, text).
LRESULT WINAPI SendMessageW(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  DLGPROC proc = nullptr;
  {
    std::lock_guard<std::recursive_mutex> l(S().mutex);
    Window* w = W(window);
    if (!w) return 0;
    // These messages are answered under the lock. Every other message goes to the window's
    // procedure after the lock is released, and a control has no procedure, so it returns 0.
    switch (msg) {
      case BM_GETCHECK: return w->checked;
      case BM_SETCHECK: w->checked = (int)wParam; return 0;
      case CB_GETCOUNT: return (LRESULT)w->items.size();
      case CB_GETCURSEL: return w->selection;
      case CB_SETCURSEL:
        // An index out of range clears the selection. For example, with 3 items, wParam 3 sets -1
        // and returns CB_ERR.
        if ((int)wParam < 0 || (size_t)wParam >= w->items.size()) { w->selection = -1; return CB_ERR; }
        w->selection = (int)wParam;
        return w->selection;
      case CB_RESETCONTENT: w->items.clear(); w->selection = -1; return 0;
      // The string is always appended at the end, whatever the style. The reply is its index, so
      // the first add returns 0.
      case CB_ADDSTRING: w->items.push_back(lParam ? (const wchar_t*)lParam : L""); return (LRESULT)w->items.size() - 1;
      case WM_SETTEXT: w->text = lParam ? (const wchar_t*)lParam : L""; return TRUE;
      default: break;
    }
    proc = w->proc;
  }
  return proc ? (LRESULT)proc(window, msg, wParam, lParam) : 0;
}

LRESULT WINAPI SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  // An unknown id or a dead dialog gives a null control, and the call returns 0.
  HWND c = GetDlgItem(dlg, id);
  return c ? SendMessageW(c, msg, wParam, lParam) : 0;
}

BOOL WINAPI CheckDlgButton(HWND dlg, int id, UINT check) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  Window* c = Child(dlg, id);
  if (!c) return FALSE;
  c->checked = (int)check;
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dlg, int id) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  Window* c = Child(dlg, id);
  return c ? (UINT)c->checked : 0;
}

int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int max) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  auto it = S().resources.find(instance);
  if (it == S().resources.end() || !buffer || max <= 0) return 0;
  const std::wstring* s = it->second.FindString((int)id);
  // A known module without the string writes an empty string. An unknown module or a bad buffer
  // returns 0 and writes nothing.
  if (!s) { buffer[0] = 0; return 0; }
  return (int)CopyOut(*s, buffer, (size_t)max);
}

SHORT WINAPI GetAsyncKeyState(int key) {
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  auto it = S().keys.find(key);
  // Only the high bit, meaning "down now", is ever set.
  return (it != S().keys.end() && it->second) ? (SHORT)0x8000 : (SHORT)0;
}

DWORD WINAPI GetTickCount(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // These are milliseconds from the monotonic clock. The DWORD cast keeps the low 32 bits, so the
  // count wraps.
  return (DWORD)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// The host answers with the queued path (written into the caller's buffer, the default extension added
// when the answer has none) or cancels when nothing is queued.
BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW ofn) {
  // A null structure, a null buffer or a zero size returns FALSE here, before any queued answer is
  // consumed or anything is recorded.
  if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
  SaveDialogRecord rec;
  rec.owner = ofn->hwndOwner;
  // The filter is a list of strings ended by an empty one. For example, "Text\0*.txt\0\0" is
  // recorded as {"Text", "*.txt"}.
  if (const wchar_t* f = ofn->lpstrFilter) {
    while (*f) {
      rec.filter.push_back(f);
      f += std::wcslen(f) + 1;
    }
  }
  // presetFile is what the caller's buffer held before the answer.
  rec.presetFile = ofn->lpstrFile;
  rec.defaultExtension = ofn->lpstrDefExt ? ofn->lpstrDefExt : L"";
  rec.flags = ofn->Flags;
  std::optional<std::wstring> answer;
  {
    std::lock_guard<std::recursive_mutex> l(S().mutex);
    if (!S().saveAnswers.empty()) {
      answer = S().saveAnswers.front();
      S().saveAnswers.pop_front();
    }
  }
  BOOL result = FALSE;
  // An empty queue, or a queued empty optional, leaves the result FALSE, and the record keeps
  // `answered` false.
  if (answer) {
    std::wstring path = *answer;
    size_t slash = path.find_last_of(L"/\\");
    size_t dot = path.find_last_of(L'.');
    // The extension is added only when the last path part has no dot. With "txt", "C:\a.b\out"
    // becomes "C:\a.b\out.txt", while "out.csv" is left as it is.
    if (!rec.defaultExtension.empty() && (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)))
      path += L"." + rec.defaultExtension;
    // The path and its terminator must fit in nMaxFile. A longer answer is consumed but returns
    // FALSE, and the buffer is left untouched.
    if (path.size() < ofn->nMaxFile) {
      std::wmemcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
      size_t sl = path.find_last_of(L"/\\");
      // For "C:\d\f.txt", nFileOffset is 5 and nFileExtension is 7. A name without a dot gets 0.
      ofn->nFileOffset = (WORD)(sl == std::wstring::npos ? 0 : sl + 1);
      size_t d = path.find_last_of(L'.');
      ofn->nFileExtension = (WORD)(d == std::wstring::npos || d < ofn->nFileOffset ? 0 : d + 1);
      rec.answered = true;
      rec.answer = path;
      result = TRUE;
    }
  }
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  // The call is recorded whether it was answered or not.
  S().saveDialogs.push_back(rec);
  return result;
}

// The open dialog shares the save dialog's answer queue and record list.
BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW ofn) { return GetSaveFileNameW(ofn); }
// This always returns 0, so a FALSE from either dialog reads as the user cancelling.
DWORD WINAPI CommDlgExtendedError(void) { return 0; }

HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show) {
  ShellExecuteRecord r;
  r.operation = operation ? operation : L"";
  r.file = file ? file : L"";
  r.parameters = parameters ? parameters : L"";
  r.directory = directory ? directory : L"";
  r.show = show;
  std::lock_guard<std::recursive_mutex> l(S().mutex);
  S().shellExecutes.push_back(r);
  // Any value above 32 means success to callers of ShellExecuteW. The owner window is not
  // recorded.
  return reinterpret_cast<HINSTANCE>((intptr_t)42);  // above 32: success
}

}  // extern "C"
