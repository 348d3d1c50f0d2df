// The script engine's values, primitives and errors, the value collector, and ExecuteMAXScriptScript,
// which hands a script to the handler registered for it (the host has no script language of its own).
#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include <maxscript/maxscript.h>

#include "bwt/sdk_host.h"
#include "bwt/win32_host.h"

namespace bwt::sdk {
namespace {
// Process-wide script engine state: the collector's heap, the registered primitives, the script
// handlers as name and callback pairs, and the log of runs. The collecting flag is raised only
// while CollectScriptValues deletes values.
struct Engine {
  std::set<Value*> heap;         // values made with new, owned by the collector
  std::vector<Primitive*> primitives;
  std::vector<std::pair<std::wstring, ScriptHandler>> handlers;
  std::vector<ScriptRun> runs;
  bool collecting = false;
};
// Created with new and never destroyed, so Primitive destructors and Value deletes that run during
// static teardown still find it.
Engine& E() {
  static Engine* e = new Engine();
  return *e;
}
}  // namespace

// The tracked set is swapped out before deleting, so operator delete sees collecting set and skips
// erasing from the set being walked; values made by destructors land in the fresh, empty heap.
void CollectScriptValues() {
  Engine& e = E();
  e.collecting = true;
  std::set<Value*> all;
  all.swap(e.heap);
  for (Value* v : all) delete v;
  e.collecting = false;
}
size_t LiveScriptValues() { return E().heap.size(); }
// A name registered again replaces the earlier handler in place, keeping its position in the order
// ExecuteMAXScriptScript tries them.
void RegisterScriptHandler(const std::wstring& name, ScriptHandler handler) {
  for (auto& h : E().handlers)
    if (h.first == name) { h.second = std::move(handler); return; }
  E().handlers.emplace_back(name, std::move(handler));
}
// Removes every handler except the one whose name the lambda tests for.
void ClearScriptHandlers() {
  auto& h = E().handlers;
  h.erase(std::remove_if(h.begin(), h.end(), [](auto& p) { return p.first != L"BrimwellCity"; }), h.end());
}
// Hands over the recorded runs and leaves the log empty, so each run is returned once.
std::vector<ScriptRun> TakeScriptRuns() {
  std::vector<ScriptRun> r;
  r.swap(E().runs);
  return r;
}
std::vector<Primitive*> RegisteredPrimitives() { return E().primitives; }

}  // namespace bwt::sdk

using bwt::sdk::E;

// ---- values ----
UndefinedValue undefined_value;
// Both global values are static objects, not made by operator new, so they never enter the
// collector's heap.
OkValue ok_value;

Value::Value() = default;
Value::~Value() = default;
// Every Value made with new is recorded so CollectScriptValues can delete it later; stack and
// static values are never tracked.
void* Value::operator new(size_t size) {
  void* p = MaxHeapOperators::operator new(size);
  E().heap.insert(static_cast<Value*>(p));
  return p;
}
void Value::operator delete(void* p) noexcept {
  if (!E().collecting) E().heap.erase(static_cast<Value*>(p));
  MaxHeapOperators::operator delete(p);
}
// The base conversions all fail with a ConversionError naming the target type.
const MCHAR* Value::to_string() { throw ConversionError(this, _M("String")); }
INode* Value::to_node() { throw ConversionError(this, _M("MAXNode")); }
float Value::to_float() { throw ConversionError(this, _M("Float")); }
int Value::to_int() { throw ConversionError(this, _M("Integer")); }
BOOL Value::to_bool() { throw ConversionError(this, _M("Boolean")); }
Value* Value::apply(Value**, int) {
  MSTR s = MSTR(_M("Call needs function or class, got: ")) + to_printable();
  throw RuntimeError(s.data());
}

String::String(const MCHAR* init_string) : string(init_string ? init_string : _M("")) {}
String::~String() = default;
MSTR String::to_printable() const { return MSTR(_M("\"")) + string + MSTR(_M("\"")); }

MSTR Integer::to_printable() const { return MSTR(std::to_wstring(value)); }
MSTR Float::to_printable() const {
  MSTR s;
  s.printf(_M("%g"), (double)value);
  return s;
}

// A null node means the scene node is gone; to_node reports the same case as a runtime error.
MSTR MAXNode::to_printable() const {
  if (!node) return MSTR(_M("<Deleted scene node>"));
  return MSTR(_M("$")) + MSTR(node->GetName());
}
INode* MAXNode::to_node() {
  if (!node) throw RuntimeError(_M("Attempt to access deleted scene object"));
  return node;
}

// ---- primitives ----
Primitive::Primitive(const MCHAR* n, value_cf fn, short init_flags) : name(n ? n : _M("")), fn_ptr(fn), flags(init_flags) {
  E().primitives.push_back(this);
}
Primitive::~Primitive() {
  auto& v = E().primitives;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}
MSTR Primitive::to_printable() const { return MSTR(_M("tornado primitive ")) + name; }

Primitive* FindPrimitive(const MCHAR* name) {
  if (!name) return nullptr;
  for (Primitive* p : E().primitives)
    if (p->name == MSTR(name)) return p;
  return nullptr;
}

// ---- errors ----
MAXScriptException::~MAXScriptException() = default;
ArgCountError::ArgCountError(const MCHAR* fn, int w, int g, Value*) : fn_name(fn ? fn : _M("")), wanted(w), got(g) {}
ArgCountError::~ArgCountError() = default;
MSTR ArgCountError::Message() const {
  MSTR s;
  s.printf(_M("-- Argument count error: %s wanted %d, got %d"), fn_name.data(), wanted, got);
  return s;
}
// The printable text is taken now, so the message stays valid after the value is collected; a null
// value prints as undefined.
ConversionError::ConversionError(Value* val, const MCHAR* type)
    : value_text(val ? val->to_printable() : MSTR(_M("undefined"))), target_type(type ? type : _M("")) {}
ConversionError::~ConversionError() = default;
MSTR ConversionError::Message() const {
  return MSTR(_M("-- Unable to convert: ")) + value_text + MSTR(_M(" to type: ")) + target_type;
}
RuntimeError::RuntimeError(const MCHAR* s1, Value* val) : text(s1 ? s1 : _M("")) {
  if (val) text += MSTR(_M(" ")) + val->to_printable();
}
RuntimeError::~RuntimeError() = default;
MSTR RuntimeError::Message() const { return MSTR(_M("-- Runtime error: ")) + text; }

// ---- script execution ----
BOOL ExecuteMAXScriptScript(const MCHAR* s, MAXScript::ScriptSource scriptSource, BOOL quietErrors, FPValue*, BOOL logQuietErrors) {
  // ok starts false and is set only when a handler claims the script without reporting an error.
  bwt::sdk::ScriptRun run{s ? s : L"", (int)scriptSource, quietErrors != 0, false, L""};
  bool handled = false;
  // Copied so a handler that registers or clears handlers cannot disturb this loop.
  std::vector<std::pair<std::wstring, bwt::sdk::ScriptHandler>> handlers = E().handlers;
  for (auto& h : handlers) {
    std::wstring error;
    try {
      // A handler returns true to claim the script, and an empty error string then marks success;
      // one that returns false lets the next handler try.
      if (h.second(run.script, error)) {
        handled = true;
        run.ok = error.empty();
        run.error = error;
        break;
      }
    } catch (const MAXScriptException& ex) {
      // A thrown script error still counts as handled, so no syntax error replaces its message,
      // and ok stays false.
      handled = true;
      run.error = ex.Message().str();
      break;
    }
  }
  if (!handled) run.error = L"-- Syntax error: no script handler understands \"" + run.script + L"\"";
  // Failures go to stderr unless quiet; logQuietErrors prints quiet failures as well.
  if (!run.ok && (!quietErrors || logQuietErrors)) std::fprintf(stderr, "%s\n", bwt::win32::WideToUtf8(run.error).c_str());
  E().runs.push_back(run);
  return run.ok ? TRUE : FALSE;
}
