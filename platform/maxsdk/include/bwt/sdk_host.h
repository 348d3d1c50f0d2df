// Host side of the SDK stand-in: the concrete scene and nodes, the core interface's state (time, range,
// prompt line, rollup pages, current file), the class registry, chunked scene streams, and the script
// engine's registries. The headless host and the tests drive the SDK through this header; plug-in code
// never includes it.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <iparamb2.h>
#include <max.h>
#include <maxscript/maxscript.h>
#include <simpobj.h>

namespace bwt::sdk {

// ---- scene nodes -----------------------------------------------------------------------------------
struct PositionKey {
  TimeValue t;
  Point3 p;
};

class CoreExport SceneNode : public INode {
 public:
  SceneNode(ULONG handle, const std::wstring& name);
  ~SceneNode() override;
  const MCHAR* GetName() override { return name_.c_str(); }
  void SetName(const MCHAR* s) override { name_ = s ? s : L""; }
  ULONG GetHandle() override { return handle_; }
  int IsRootNode() override { return parent_ == nullptr && isRoot_; }
  INode* GetParentNode() override { return parent_; }
  int NumberOfChildren() override { return (int)children_.size(); }
  INode* GetChildNode(int i) override { return i >= 0 && i < (int)children_.size() ? children_[i] : nullptr; }
  void AttachChild(INode* node, int keepTM = 1) override;
  Object* GetObjectRef() override { return object_; }
  void SetObjectRef(Object* o) override;
  Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr) override;
  void SetNodeTM(TimeValue t, Matrix3& tm) override;
  Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr) override;
  Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = nullptr) override { return GetObjectTM(t, valid); }
  Point3 GetObjOffsetPos() override { return offset_; }
  void SetObjOffsetPos(Point3 p) override { offset_ = p; }
  const ObjectState& EvalWorldState(TimeValue time, BOOL evalHidden = TRUE) override;
  BOOL GetUserPropString(const MSTR& key, MSTR& string) override;
  void SetUserPropString(const MSTR& key, const MSTR& string) override;
  BOOL UserPropExists(const MSTR& key) override;
  int IsHidden(DWORD = 0, BOOL = FALSE) override { return hidden_; }
  void Hide(BOOL onOff) override { hidden_ = onOff != 0; }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override;
  void GetClassName(MSTR& s, bool localized = true) const override;

  // Transform track: position (a constant, or linear keys), rotation and scale fixed.
  Point3 PositionAt(TimeValue t) const;
  void SetPosition(const Point3& p);               // clears the keys
  void SetPositionKey(TimeValue t, const Point3& p);
  const std::vector<PositionKey>& PositionKeys() const { return keys_; }
  void SetRotationScale(const Matrix3& m) { rotScale_ = m; rotScale_.NoTrans(); }
  const Matrix3& RotationScale() const { return rotScale_; }
  const std::map<std::wstring, std::wstring>& UserProps() const { return props_; }
  void MarkRoot() { isRoot_ = true; }
  // Removes a child without deleting it.
  void DetachChild(SceneNode* child);
  std::vector<SceneNode*>& Children() { return children_; }

 protected:
  void SetReference(int i, RefTargetHandle rtarg) override;

 private:
  ULONG handle_;
  std::wstring name_;
  SceneNode* parent_ = nullptr;
  bool isRoot_ = false;
  std::vector<SceneNode*> children_;
  Object* object_ = nullptr;
  Point3 position_;
  std::vector<PositionKey> keys_;
  Matrix3 rotScale_;
  Point3 offset_;
  std::map<std::wstring, std::wstring> props_;  // user properties in insertion-independent key order
  bool hidden_ = false;
  ObjectState state_;
  Object* converted_ = nullptr;  // pipeline result owned by the node (modifier stacks)
};

// Why no node can be made once every handle has been given out.
inline constexpr wchar_t kNoNodeHandleLeft[] =
    L"the scene has given out every node handle (up to 4294967294); no more nodes can be created in it";

// A scene: the root node and the handle counter. Deleting a scene deletes its nodes and their objects.
// Handles are given out in increasing order from 1 to kLastNodeHandle and never wrap: 0 is the root's,
// and the counter stops one past the last, so a new node can never take a handle already in use.
class CoreExport Scene {
 public:
  static constexpr ULONG kLastNodeHandle = 0xFFFFFFFEu;

  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  SceneNode* Root() { return root_; }
  // Null, with the object left to the caller, when no handle is left (kNoNodeHandleLeft says why).
  SceneNode* CreateNode(Object* obj, const std::wstring& name, SceneNode* parent = nullptr);
  // Null when the handle is 0 or past kLastNodeHandle; the caller makes sure no node has it yet.
  SceneNode* CreateNodeWithHandle(Object* obj, const std::wstring& name, ULONG handle, SceneNode* parent);
  // How many more nodes CreateNode can make.
  ULONG HandlesLeft() const { return kLastNodeHandle + 1 - nextHandle_; }
  SceneNode* FindByName(const std::wstring& name);
  SceneNode* FindByHandle(ULONG handle);
  // A name not used yet: base followed by a three-digit number (Box001, Box002, ...).
  std::wstring UniqueName(const std::wstring& base);
  void ForEachNode(const std::function<void(SceneNode*)>& fn);  // depth-first, root excluded
  ULONG NextHandle() const { return nextHandle_; }

 private:
  SceneNode* root_;
  ULONG nextHandle_ = 1;
};

// ---- the core interface ------------------------------------------------------------------------------
struct RollupPage {
  HWND hwnd = nullptr;
  std::wstring title;
  DWORD flags = 0;
  int category = 0;
  IParamMap2* map = nullptr;  // set for pages built from a parameter block
};

class CoreExport Core : public IObjParam {
 public:
  Core();
  ~Core() override;
  INode* GetRootNode() override;
  TimeValue GetTime() override { return time_; }
  void SetTime(TimeValue t, BOOL redraw = TRUE) override;
  Interval GetAnimRange() override { return range_; }
  void SetAnimRange(Interval range) override { range_ = range; }
  HWND GetMAXHWnd() const override { return mainWindow_; }
  void RedrawViews(TimeValue t, DWORD vpFlags = REDRAW_NORMAL, ReferenceTarget* change = nullptr) override;
  void ForceCompleteRedraw(BOOL doDisabled = TRUE) override;
  void PushPrompt(const MCHAR* s) override;
  void PopPrompt() override;
  void ReplacePrompt(const MCHAR* s) override;
  void DisplayTempPrompt(const MCHAR* s, int msec = 1000) override;
  const MSTR& GetCurFilePath() override { return curFilePath_; }
  const MSTR& GetCurFileName() override { return curFileName_; }
  INode* GetINodeByHandle(ULONG handle) override;
  INode* GetINodeByName(const MCHAR* name) override;
  INode* CreateObjectNode(Object* obj) override;
  HWND AddRollupPage(HINSTANCE hInst, const MCHAR* dlgTemplate, DLGPROC dlgProc, const MCHAR* title, LPARAM param = 0,
                     DWORD flags = 0, int category = ROLLUP_CAT_STANDARD) override;
  HWND AddRollupPage(HINSTANCE hInst, int dlgTemplateID, DLGPROC dlgProc, const MCHAR* title, LPARAM param = 0,
                     DWORD flags = 0, int category = ROLLUP_CAT_STANDARD) override;
  void DeleteRollupPage(HWND hRollup) override;
  ViewExp& GetActiveViewExp() override;

  // ---- host controls ----
  Scene& GetScene() { return *scene_; }
  // Replaces the scene (the old one is deleted) and returns nothing; used by load and reset.
  void SwapScene(std::unique_ptr<Scene> scene);
  void ResetScene();
  void SetCurFilePath(const std::wstring& path);
  // Prompt line: its current text (top of the stack, empty when none) and every text shown, in order.
  std::wstring PromptText() const;
  int PromptDepth() const { return (int)prompts_.size(); }
  const std::vector<std::wstring>& PromptLog() const { return promptLog_; }
  void ClearPromptLog() { promptLog_.clear(); }
  // Rollup pages open in the command panel, in panel order.
  const std::vector<RollupPage>& RollupPages() const { return pages_; }
  void AddParamMapPage(const RollupPage& page, int position = -1);
  void RemovePage(HWND hwnd);
  // What RedrawViews does: the host installs its viewport redraw here (none: only counted).
  void SetRedrawHandler(std::function<void(TimeValue)> handler) { redraw_ = std::move(handler); }
  int RedrawRequests() const { return redrawRequests_; }
  void SetActiveView(ViewExp* view) { activeView_ = view; }

 private:
  std::unique_ptr<Scene> scene_;
  TimeValue time_ = 0;
  Interval range_;
  HWND mainWindow_;
  MSTR curFilePath_, curFileName_;
  std::vector<std::wstring> prompts_;
  std::vector<std::wstring> promptLog_;
  std::vector<RollupPage> pages_;
  std::function<void(TimeValue)> redraw_;
  int redrawRequests_ = 0;
  bool inRedraw_ = false;
  ViewExp* activeView_ = nullptr;
};
CoreExport Core& GetCore();

// Restores time, units, animate mode, the scene and the registries' per-test state (tests call it).
CoreExport void ResetHostState();

// Why a unit setting cannot be used, or an empty text when it can: the unit type must be one of the
// UNITS_* values, and both the scale and the length of one scene unit in metres must be finite, positive,
// normal floats, since the plug-in computes with them in float.
CoreExport std::string UnitSettingProblem(int type, double scale);

// ---- classes ------------------------------------------------------------------------------------------
// Every class the host can create: the built-in ones and those the loaded modules contribute.
CoreExport void RegisterClass(ClassDesc* cd);
CoreExport void UnregisterClass(ClassDesc* cd);
CoreExport ClassDesc* FindClass(const Class_ID& id, SClass_ID super);
CoreExport ClassDesc* FindClassByName(const std::wstring& name);
CoreExport std::vector<ClassDesc*> RegisteredClasses();

// Built-in objects.
#define BWT_CITY_CLASS_ID Class_ID(0x6b1c0e21, 0x3d5a7f02)
// The most buildings one city makes (its grid's nx × ny), whether the city verb or a scene file sets it.
constexpr long long kMaxCityBuildings = 100000;
inline bool CityGridFits(long long nx, long long ny) { return nx >= 0 && ny >= 0 && nx * ny <= kMaxCityBuildings; }
CoreExport Object* CreateBoxObject(float length, float width, float height);
CoreExport Object* CreateCityObject(int buildingsX, int buildingsY, float spacing, float size, float height);
CoreExport ClassDesc* GetBoxDesc();
CoreExport ClassDesc* GetCityDesc();
// Puts the object of a node under a modifier that changes nothing, so the node's object reference is a
// derived object whose base is the original.
CoreExport bool AddIdentityModifier(INode* node);

// ---- parameter blocks ---------------------------------------------------------------------------------
// Whether a (base) parameter type holds a float value: float, angle, percent, world unit, colour channel.
CoreExport bool IsFloatParamType(int baseType);
// Loading writes values without calling the accessor (a scene load never calls Set).
CoreExport bool LoadParamValue(IParamBlock2* pb, ParamID id, const PB2Value& v, int tabIndex);
struct FloatKey {
  TimeValue t;
  float v;
};
CoreExport std::vector<FloatKey> GetParamKeys(IParamBlock2* pb, ParamID id);
CoreExport void LoadParamKeys(IParamBlock2* pb, ParamID id, const std::vector<FloatKey>& keys);
CoreExport void LoadParamTab(IParamBlock2* pb, ParamID id, const std::vector<INode*>& nodes);

// ---- chunked streams ----------------------------------------------------------------------------------
// Chunk layout: a 2-byte id, an 8-byte payload length, the payload (data or nested chunks), little-endian.
class CoreExport MemorySave : public ISave {
 public:
  void BeginChunk(USHORT id) override;
  void EndChunk() override;
  IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit) override;
  IOResult WriteWString(const MCHAR* str) override;
  IOResult WriteCString(const char* str) override;
  int CurChunkDepth() override { return (int)open_.size(); }
  const std::vector<unsigned char>& Bytes() const { return bytes_; }
  bool Balanced() const { return open_.empty(); }

 private:
  std::vector<unsigned char> bytes_;
  std::vector<size_t> open_;
};

class CoreExport MemoryLoad : public ILoad {
 public:
  explicit MemoryLoad(std::vector<unsigned char> bytes);
  ~MemoryLoad() override;
  IOResult OpenChunk() override;
  USHORT CurChunkID() override;
  ULONGLONG CurChunkLength() override;
  IOResult CloseChunk() override;
  USHORT PeekNextChunkID() override;
  IOResult Read(void* buf, ULONG nbytes, ULONG* nread) override;
  IOResult ReadWStringChunk(MCHAR*& buf) override;
  IOResult ReadCStringChunk(char*& buf) override;
  // Set once a chunk header was found damaged or running past its parent.
  bool Damaged() const { return damaged_; }
  // Why an object's Load refused its data (its IO_ERROR alone says nothing); empty when none said.
  void SetRefusal(const std::string& why) { refusal_ = why; }
  const std::string& Refusal() const { return refusal_; }
  size_t Position() const { return pos_; }
  // Number of chunks open; the host closes back to a depth after an object's Load.
  int Depth() const { return (int)open_.size(); }

 private:
  struct Open { USHORT id; size_t start; size_t end; };
  std::vector<unsigned char> bytes_;
  size_t pos_ = 0;
  std::vector<Open> open_;
  bool damaged_ = false;
  std::string refusal_;
  std::vector<std::unique_ptr<MCHAR[]>> wstrings_;
  std::vector<std::unique_ptr<char[]>> cstrings_;
  size_t Limit() const { return open_.empty() ? bytes_.size() : open_.back().end; }
};

// ---- script engine --------------------------------------------------------------------------------
// Frees every value made with new since the engine started (or since the last collection).
CoreExport void CollectScriptValues();
CoreExport size_t LiveScriptValues();
// ExecuteMAXScriptScript runs a script through the first handler that accepts it (returns true); a script
// no handler accepts fails.
typedef std::function<bool(const std::wstring& script, std::wstring& error)> ScriptHandler;
CoreExport void RegisterScriptHandler(const std::wstring& name, ScriptHandler handler);
CoreExport void ClearScriptHandlers();
// Every script run, with its outcome, in order.
struct ScriptRun {
  std::wstring script;
  int source;
  bool quiet;
  bool ok;
  std::wstring error;
};
CoreExport std::vector<ScriptRun> TakeScriptRuns();
CoreExport std::vector<Primitive*> RegisteredPrimitives();

}  // namespace bwt::sdk

namespace bwt::sdk {
// Rollout controls as the user works them: pressing a button (WM_COMMAND to the rollout), choosing a combo
// item, typing a value into an edit field (a spinner's edit clamps to the parameter's range).
CoreExport bool PressControl(HWND dialog, int id, std::wstring& error);
CoreExport bool SelectComboItem(HWND dialog, int id, int index, std::wstring& error);
CoreExport bool EnterEditValue(HWND dialog, int id, const std::wstring& text, std::wstring& error);
// Formats a float as a spinner shows it.
CoreExport std::wstring FormatSpinnerFloat(float v);
}  // namespace bwt::sdk
