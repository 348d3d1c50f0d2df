// The scene and the core interface: nodes with transforms, user properties and object pipelines; time,
// units and animate mode; the prompt line, rollup pages and the current file; the class registry; the
// built-in box and city objects.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include <max.h>
#include <iparamb2.h>
#include <simpobj.h>

#include "bwt/sdk_host.h"
#include "bwt/view.h"
#include "bwt/win32_host.h"
#include "key_span.h"

// This factory is defined next to the derived object code. AddIdentityModifier uses it.
Modifier* BwtCreateIdentityModifier();

namespace bwt::sdk {

// ---- time, units, animate ----
namespace {
// These are the default animation and unit settings, and ResetHostState sets the same values back.
int g_ticksPerFrame = 160;
int g_unitType = UNITS_METERS;
float g_unitScale = 1.0f;
int g_animate = 0;
// Counts nested SuspendAnimate calls; animation counts as off while the count is above zero.
int g_animateSuspend = 0;

// Gives the length of one unit of the type in metres; an unknown type counts as metres.
double MetresPerUnit(int type) {
  switch (type) {
    case UNITS_INCHES: return 0.0254;
    case UNITS_FEET: return 0.3048;
    case UNITS_MILES: return 1609.344;
    case UNITS_MILLIMETERS: return 0.001;
    case UNITS_CENTIMETERS: return 0.01;
    case UNITS_METERS: return 1.0;
    case UNITS_KILOMETERS: return 1000.0;
    default: return 1.0;
  }
}
}  // namespace

// Returns an empty string when the setting is acceptable. Otherwise it returns a message for the
// first check that fails, in this order: type range, NaN, sign, then the float range of the scale
// and of one unit in metres.
std::string UnitSettingProblem(int type, double scale) {
  if (type < UNITS_INCHES || type > UNITS_KILOMETERS) return "unknown unit type " + std::to_string(type);
  if (std::isnan(scale)) return "the unit scale is not a number";
  char text[160];
  // Written as !(scale > 0.0) so that zero and negative values are caught; positive infinity
  // passes here and is caught by the FLT_MAX test below.
  if (!(scale > 0.0)) {
    std::snprintf(text, sizeof(text), "the unit scale %g is not positive", scale);
    return text;
  }
  // Compared in double first: converting a value past the float range to float is undefined.
  const double metres = scale * MetresPerUnit(type);
  // For example, a scale of 1e36 in miles gives about 1.6e39 metres, which is beyond FLT_MAX, so
  // the setting is refused even though the scale alone fits in a float.
  if (scale > FLT_MAX || metres > FLT_MAX) {
    std::snprintf(text, sizeof(text),
                  "the unit scale %g is too large: the scale and one unit in metres (%g) must be at most %g, the "
                  "largest float", scale, metres, (double)FLT_MAX);
    return text;
  }
  // For example, a scale of 1e-36 in millimetres gives 1e-39 metres, which is below FLT_MIN; that
  // float would not be normal, so the setting is refused.
  if (!std::isnormal((float)scale) || !std::isnormal((float)metres)) {
    std::snprintf(text, sizeof(text),
                  "the unit scale %g is too small: the scale and one unit in metres (%g) must be at least %g, the "
                  "smallest normal float", scale, metres, (double)FLT_MIN);
    return text;
  }
  return std::string();
}

// ---- nodes ----
SceneNode::SceneNode(ULONG handle, const std::wstring& name) : handle_(handle), name_(name) {}
// A node owns its children and deletes them, so deleting the root frees the whole tree. converted_
// is released before the object reference is dropped.
SceneNode::~SceneNode() {
  for (SceneNode* c : children_) delete c;
  children_.clear();
  if (converted_) { converted_->MaybeAutoDelete(); converted_ = nullptr; }
  DeleteAllRefs();
}
void SceneNode::GetClassName(MSTR& s, bool) const { s = _M("Node"); }
RefTargetHandle SceneNode::GetReference(int i) { return i == 0 ? object_ : nullptr; }
void SceneNode::SetReference(int i, RefTargetHandle rtarg) {
  if (i == 0) object_ = static_cast<Object*>(rtarg);
}
void SceneNode::SetObjectRef(Object* o) { ReplaceReference(0, o); }

// Reparents the node: a node already under another parent is detached from it first. A null node
// or the node itself is ignored.
void SceneNode::AttachChild(INode* node, int) {
  SceneNode* c = static_cast<SceneNode*>(node);
  if (!c || c == this) return;
  if (c->parent_) c->parent_->DetachChild(c);
  c->parent_ = this;
  children_.push_back(c);
}
void SceneNode::DetachChild(SceneNode* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it != children_.end()) children_.erase(it);
  child->parent_ = nullptr;
}

// Without keys the fixed position holds. Otherwise the position is interpolated linearly across
// the key span that holds t, and the span's first key is used alone when the span has no second
// key.
Point3 SceneNode::PositionAt(TimeValue t) const {
  if (keys_.empty()) return position_;
  const KeySpan<PositionKey> s = SpanAt(keys_, t);
  if (!s.to) return s.from->p;
  return s.from->p + (s.to->p - s.from->p) * (float)s.u;
}
// Setting a fixed position discards all keys.
void SceneNode::SetPosition(const Point3& p) {
  keys_.clear();
  position_ = p;
}
// Keeps keys_ sorted by time. lower_bound finds the first key at or after t; a key at exactly t is
// overwritten, and otherwise the new key goes in front of it. For example, with keys at 0 and 160,
// a key at 80 lands between them.
void SceneNode::SetPositionKey(TimeValue t, const Point3& p) {
  auto it = std::lower_bound(keys_.begin(), keys_.end(), t, [](const PositionKey& k, TimeValue tt) { return k.t < tt; });
  if (it != keys_.end() && it->t == t) it->p = p;
  else keys_.insert(it, PositionKey{t, p});
}

// The node transform: the fixed rotation/scale, then the position; children follow their parent.
Matrix3 SceneNode::GetNodeTM(TimeValue t, Interval* valid) {
  Matrix3 m = rotScale_;
  m.SetTrans(PositionAt(t));
  // The parent's transform is applied after the local matrix; a root parent adds nothing.
  if (parent_ && !parent_->IsRootNode()) m = m * parent_->GetNodeTM(t);
  // With two or more keys the position can change at any tick, so the validity narrows to t alone;
  // zero or one key leaves it unchanged.
  if (valid) *valid &= keys_.size() > 1 ? Interval(t, t) : FOREVER;
  return m;
}
// Turns the world matrix into one relative to the parent, keeps its rotation and scale, and stores
// its translation according to the animate mode.
void SceneNode::SetNodeTM(TimeValue t, Matrix3& tm) {
  Matrix3 local = tm;
  if (parent_ && !parent_->IsRootNode()) local = tm * Inverse(parent_->GetNodeTM(t));
  rotScale_ = local;
  rotScale_.NoTrans();
  if (Animating()) SetPositionKey(t, local.GetTrans());
  else if (!keys_.empty()) {
    Point3 d = local.GetTrans() - PositionAt(t);
    for (PositionKey& k : keys_) k.p += d;
  } else position_ = local.GetTrans();
}
Matrix3 SceneNode::GetObjectTM(TimeValue t, Interval* valid) {
  // The offset translation is applied in the node's own space, before the node transform.
  return TransMatrix(offset_) * GetNodeTM(t, valid);
}

// The state is kept in state_, so the returned reference stays valid until the next call. Any
// converted object from an earlier evaluation is released first.
const ObjectState& SceneNode::EvalWorldState(TimeValue time, BOOL) {
  if (converted_) { converted_->MaybeAutoDelete(); converted_ = nullptr; }
  state_ = object_ ? object_->Eval(time) : ObjectState();
  return state_;
}

// Looks up the key's text by exact match and leaves string untouched when the key is absent.
BOOL SceneNode::GetUserPropString(const MSTR& key, MSTR& string) {
  auto it = props_.find(key.str());
  if (it == props_.end()) return FALSE;
  string = it->second;
  return TRUE;
}
void SceneNode::SetUserPropString(const MSTR& key, const MSTR& string) { props_[key.str()] = string.str(); }
BOOL SceneNode::UserPropExists(const MSTR& key) { return props_.count(key.str()) ? TRUE : FALSE; }

// ---- scene ----
Scene::Scene() {
  // The root takes handle 0, which CreateNodeWithHandle refuses for every other node.
  root_ = new SceneNode(0, L"Scene Root");
  root_->MarkRoot();
}
Scene::~Scene() { delete root_; }

SceneNode* Scene::CreateNodeWithHandle(Object* obj, const std::wstring& name, ULONG handle, SceneNode* parent) {
  if (handle == 0 || handle > kLastNodeHandle) return nullptr;  // so the counter below cannot wrap
  SceneNode* n = new SceneNode(handle, name);
  // Keeps automatic handles above any handle given explicitly. For example, with nextHandle_ at 5,
  // a node made with handle 10 moves it to 11.
  if (handle >= nextHandle_) nextHandle_ = handle + 1;
  (parent ? parent : root_)->AttachChild(n);
  if (obj) n->SetObjectRef(obj);
  return n;
}
// Uses the next automatic handle and returns null once no handle is left.
SceneNode* Scene::CreateNode(Object* obj, const std::wstring& name, SceneNode* parent) {
  if (HandlesLeft() == 0) return nullptr;
  return CreateNodeWithHandle(obj, name, nextHandle_, parent);
}
// Visits the nodes depth first, each parent before its children; the root itself is not passed to
// fn.
void Scene::ForEachNode(const std::function<void(SceneNode*)>& fn) {
  std::function<void(SceneNode*)> walk = [&](SceneNode* n) {
    for (int i = 0; i < n->NumberOfChildren(); ++i) {
      SceneNode* c = static_cast<SceneNode*>(n->GetChildNode(i));
      fn(c);
      walk(c);
    }
  };
  walk(root_);
}
// Returns the first match in walk order, or null when there is none.
SceneNode* Scene::FindByName(const std::wstring& name) {
  SceneNode* r = nullptr;
  ForEachNode([&](SceneNode* n) { if (!r && name == n->GetName()) r = n; });
  return r;
}
// Returns the first match in walk order, or null when there is none.
SceneNode* Scene::FindByHandle(ULONG handle) {
  SceneNode* r = nullptr;
  ForEachNode([&](SceneNode* n) { if (!r && n->GetHandle() == handle) r = n; });
  return r;
}
// Appends a three-digit counter starting at 001. For example, "Box" gives "Box001", or "Box002"
// when that name is taken; past 999 the number simply grows longer.
std::wstring Scene::UniqueName(const std::wstring& base) {
  for (int i = 1;; ++i) {
    wchar_t num[16];
    std::swprintf(num, 16, L"%03d", i);
    std::wstring n = base + num;
    if (!FindByName(n)) return n;
  }
}

// ---- core interface ----
Core::Core() : scene_(new Scene()), range_(0, 100 * 160), mainWindow_(reinterpret_cast<HWND>((intptr_t)0x1000)) {}
Core::~Core() = default;

INode* Core::GetRootNode() { return scene_->Root(); }
void Core::SetTime(TimeValue t, BOOL redraw) {
  time_ = t;
  if (redraw) RedrawViews(t);
}
void Core::RedrawViews(TimeValue t, DWORD, ReferenceTarget*) {
  // The request is counted even when there is no handler or the call is dropped.
  ++redrawRequests_;
  if (redraw_ && !inRedraw_) {
    // A redraw asked for from inside a redraw is dropped, as the host's viewport does.
    inRedraw_ = true;
    redraw_(t);
    inRedraw_ = false;
  }
}
void Core::ForceCompleteRedraw(BOOL) { RedrawViews(time_); }

// A null prompt shows as empty text. Every prompt shown is added to the log, and popping leaves
// the log as it is.
void Core::PushPrompt(const MCHAR* s) {
  prompts_.push_back(s ? s : L"");
  promptLog_.push_back(prompts_.back());
}
void Core::PopPrompt() {
  if (!prompts_.empty()) prompts_.pop_back();
}
// On an empty stack a level is created so that there is a prompt to replace.
void Core::ReplacePrompt(const MCHAR* s) {
  if (prompts_.empty()) prompts_.push_back(L"");
  prompts_.back() = s ? s : L"";
  promptLog_.push_back(prompts_.back());
}
// A temporary prompt only reaches the log; the stack is not touched.
void Core::DisplayTempPrompt(const MCHAR* s, int) {
  promptLog_.push_back(s ? s : L"");
}
std::wstring Core::PromptText() const { return prompts_.empty() ? std::wstring() : prompts_.back(); }

void Core::SetCurFilePath(const std::wstring& path) {
  curFilePath_ = path;
  // For example, "C:\scenes\a.max" gives the name "a.max"; a path without any separator is used
  // whole.
  size_t s = path.find_last_of(L"/\\");
  curFileName_ = s == std::wstring::npos ? path : path.substr(s + 1);
}

INode* Core::GetINodeByHandle(ULONG handle) { return scene_->FindByHandle(handle); }
INode* Core::GetINodeByName(const MCHAR* name) { return name ? scene_->FindByName(name) : nullptr; }
// Names the node after the object's class, so a TriObject node becomes "Editable Mesh001". It
// falls back to "Object" when there is no object or the class name is empty.
INode* Core::CreateObjectNode(Object* obj) {
  std::wstring base = L"Object";
  if (obj) {
    MSTR cn;
    obj->GetClassName(cn, false);
    if (!cn.isNull()) base = cn.str();
  }
  return scene_->CreateNode(obj, scene_->UniqueName(base));  // null when no handle is left
}

HWND Core::AddRollupPage(HINSTANCE hInst, const MCHAR* dlgTemplate, DLGPROC dlgProc, const MCHAR* title, LPARAM param,
                         DWORD flags, int category) {
  // A template given by name rather than by numeric id is refused.
  if (!IS_INTRESOURCE(dlgTemplate)) {
    std::fprintf(stderr, "AddRollupPage: dialog templates are looked up by numeric id only\n");
    return nullptr;
  }
  return AddRollupPage(hInst, (int)(ULONG_PTR)dlgTemplate, dlgProc, title, param, flags, category);
}
HWND Core::AddRollupPage(HINSTANCE hInst, int dlgTemplateID, DLGPROC dlgProc, const MCHAR* title, LPARAM param, DWORD flags,
                         int category) {
  std::wstring error;
  // The page joins the panel before the dialog initialises, as the panel owns the window first.
  RollupPage page;
  page.title = title ? title : L"";
  page.flags = flags;
  page.category = category;
  size_t at = pages_.size();
  pages_.push_back(page);
  HWND h = win32::CreateDialogFromResource(hInst, dlgTemplateID, mainWindow_, dlgProc, param, &error);
  if (!h) {
    // On failure, the page added above is removed again by its position.
    pages_.erase(pages_.begin() + (long)at);
    std::fprintf(stderr, "AddRollupPage: %s\n", win32::WideToUtf8(error).c_str());
    return nullptr;
  }
  // The handle goes to the first page that still has no window, has this title and has no
  // parameter map.
  for (RollupPage& p : pages_)
    if (!p.hwnd && p.title == page.title && p.map == nullptr) { p.hwnd = h; break; }
  return h;
}
// The page leaves the list before its window is destroyed.
void Core::DeleteRollupPage(HWND hRollup) {
  RemovePage(hRollup);
  win32::DestroyDialog(hRollup);
}
void Core::AddParamMapPage(const RollupPage& page, int position) {
  // A position outside 0..size appends the page.
  if (position < 0 || position > (int)pages_.size()) pages_.push_back(page);
  else pages_.insert(pages_.begin() + position, page);
}
// Removes every page that has this window handle.
void Core::RemovePage(HWND hwnd) {
  pages_.erase(std::remove_if(pages_.begin(), pages_.end(), [&](const RollupPage& p) { return p.hwnd == hwnd; }), pages_.end());
}

ViewExp& Core::GetActiveViewExp() {
  if (activeView_) return *activeView_;
  // Without a viewport the view is one that is no longer alive, which callers must check anyway.
  static HostView* none = [] {
    auto* v = new HostView(TopView(Point3(0.0f, 0.0f, 0.0f), 100.0f, 100, 100));
    v->SetAlive(false);
    return v;
  }();
  return *none;
}

// The new scene is installed before the old one is destroyed, so any code that runs while the old
// scene is torn down sees the new scene.
void Core::SwapScene(std::unique_ptr<Scene> scene) {
  std::unique_ptr<Scene> old = std::move(scene_);
  scene_ = std::move(scene);
  old.reset();
}
void Core::ResetScene() {
  SwapScene(std::make_unique<Scene>());
  curFilePath_ = MSTR();
  curFileName_ = MSTR();
}

Core& GetCore() {
  static Core* core = new Core();  // lives for the process: modules unload after the host's statics
  return *core;
}

// Rollup pages are removed from the back, one at a time, and each window is destroyed; then the
// scene, time, range, prompts, handler and global settings return to their defaults.
void ResetHostState() {
  Core& c = GetCore();
  while (!c.RollupPages().empty()) c.DeleteRollupPage(c.RollupPages().back().hwnd);
  c.ResetScene();
  c.SetTime(0, FALSE);
  c.SetAnimRange(Interval(0, 100 * 160));
  c.ClearPromptLog();
  while (c.PromptDepth() > 0) c.PopPrompt();
  c.SetRedrawHandler(nullptr);
  g_ticksPerFrame = 160;
  g_unitType = UNITS_METERS;
  g_unitScale = 1.0f;
  g_animate = 0;
  g_animateSuspend = 0;
  CollectScriptValues();
  TakeScriptRuns();
}

// ---- class registry ----
namespace {
std::vector<ClassDesc*>& Classes() {
  // Kept on the heap and never freed, like the core.
  static std::vector<ClassDesc*>* v = new std::vector<ClassDesc*>();
  return *v;
}
}  // namespace
// Null and an already registered descriptor are ignored.
void RegisterClass(ClassDesc* cd) {
  if (cd && std::find(Classes().begin(), Classes().end(), cd) == Classes().end()) Classes().push_back(cd);
}
void UnregisterClass(ClassDesc* cd) {
  auto& v = Classes();
  v.erase(std::remove(v.begin(), v.end(), cd), v.end());
}
// A super of 0 matches any superclass; the first registered match is returned.
ClassDesc* FindClass(const Class_ID& id, SClass_ID super) {
  for (ClassDesc* cd : Classes())
    if (cd->ClassID() == id && (super == 0 || cd->SuperClassID() == super)) return cd;
  return nullptr;
}
// Matches either the localized or the non-localized class name.
ClassDesc* FindClassByName(const std::wstring& name) {
  for (ClassDesc* cd : Classes()) {
    const MCHAR* a = cd->ClassName();
    const MCHAR* b = cd->NonLocalizedClassName();
    if ((a && name == a) || (b && name == b)) return cd;
  }
  return nullptr;
}
std::vector<ClassDesc*> RegisteredClasses() { return Classes(); }

// Puts an identity modifier on top of the node's stack, first wrapping the object in a derived
// object when it is not one already. Returns false when there is no node or no object.
bool AddIdentityModifier(INode* node) {
  if (!node || !node->GetObjectRef()) return false;
  Object* obj = node->GetObjectRef();
  IDerivedObject* d;
  if (obj->SuperClassID() == GEN_DERIVOB_CLASS_ID) {
    d = static_cast<IDerivedObject*>(obj);
  } else {
    // The derived object takes its reference before the node lets go of the object, so the object
    // still has a dependent and MaybeAutoDelete leaves it alive.
    d = CreateDerivedObject(obj);
    node->SetObjectRef(d);
  }
  d->AddModifier(BwtCreateIdentityModifier(), 0);
  return true;
}

}  // namespace bwt::sdk

// ---- SDK globals ----
Interface* GetCOREInterface() { return &bwt::sdk::GetCore(); }
int GetTicksPerFrame() { return bwt::sdk::g_ticksPerFrame; }
// Values of zero or less are ignored.
void SetTicksPerFrame(int ticks) {
  if (ticks > 0) bwt::sdk::g_ticksPerFrame = ticks;
}
// Integer division, so any remainder of ticks per second is dropped.
int GetFrameRate() { return TIME_TICKSPERSEC / bwt::sdk::g_ticksPerFrame; }
void SetFrameRate(int rate) {
  // Accepts rates from 1 to TIME_TICKSPERSEC; the division truncates when the rate does not divide
  // evenly.
  if (rate > 0 && rate <= TIME_TICKSPERSEC) bwt::sdk::g_ticksPerFrame = TIME_TICKSPERSEC / rate;
}
// True only while animate mode is on and no suspension is active.
BOOL Animating() { return bwt::sdk::g_animate && !bwt::sdk::g_animateSuspend; }
void AnimateOn() { bwt::sdk::g_animate = 1; }
void AnimateOff() { bwt::sdk::g_animate = 0; }
void SuspendAnimate() { ++bwt::sdk::g_animateSuspend; }
// The count never goes below zero.
void ResumeAnimate() {
  if (bwt::sdk::g_animateSuspend > 0) --bwt::sdk::g_animateSuspend;
}

// Gives the size of one system unit in units of type. For example, with centimetres as the system
// unit and a scale of 2.54, asking in inches gives 2.54 × 0.01 / 0.0254 = 1.
double GetSystemUnitScale(int type) {
  return bwt::sdk::g_unitScale * bwt::sdk::MetresPerUnit(bwt::sdk::g_unitType) / bwt::sdk::MetresPerUnit(type);
}
double GetMasterScale(int type) { return GetSystemUnitScale(type); }
void GetSystemUnitInfo(int* type, float* scale) {
  if (type) *type = bwt::sdk::g_unitType;
  if (scale) *scale = bwt::sdk::g_unitScale;
}
void SetSystemUnitInfo(int type, float scale) {
  // A refused setting is dropped without notice.
  if (!bwt::sdk::UnitSettingProblem(type, scale).empty()) return;  // the setting in force stays
  bwt::sdk::g_unitType = type;
  bwt::sdk::g_unitScale = scale;
}
