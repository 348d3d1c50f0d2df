// The scene script interpreter of the headless host.
#include "bwt/host_session.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <sstream>

#include <iparamb2.h>
#include <maxscript/maxscript.h>
#include <simpobj.h>

#include "bwt/render_device.h"
#include "bwt/renderer_plugin.h"
#include "bwt/scene_file.h"
#include "bwt/sdk_host.h"
#include "bwt/win32_host.h"

namespace bwt::host {

namespace {

using sdk::SceneNode;
using win32::Utf8ToWide;
using win32::WideToUtf8;

// A token of a script line. quoted is set for a text written in double quotes, so a quoted
// `cancel`, `undefined`, number or `$name` can be told apart from the bare word and is passed on
// as plain text.
struct Tok {
  std::string text;
  bool quoted = false;
};

// Splits a line at blanks, tabs and carriage returns, which also makes CRLF lines work. A `#` ends
// the line only where a token would begin, so `a#b` stays one token. Inside quotes a backslash
// takes the next character literally. For example, `echo "a \"b\"" # x` gives the tokens echo and
// a "b". A `""` gives an empty quoted token.
bool Tokenise(const std::string& line, std::vector<Tok>& out, std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
    if (c == '#') break;
    Tok t;
    if (c == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        // A backslash as the last character of the line is kept as text, and the quote then counts
        // as unclosed.
        if (line[i] == '\\' && i + 1 < line.size()) { t.text += line[i + 1]; i += 2; continue; }
        if (line[i] == '"') { closed = true; ++i; break; }
        t.text += line[i++];
      }
      // Tokens pushed before the bad quote stay in out, but RunLine drops them when false comes
      // back.
      if (!closed) { error = "a quoted text has no closing quote"; return false; }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') t.text += line[i++];
    }
    out.push_back(t);
  }
  return true;
}

// The whole token must be read by strtod. Empty text, trailing characters ("3x") and the inf and
// nan that strtod accepts are all refused. strtod's other forms pass, such as "1e3" or hexadecimal
// "0x10" (16).
bool Number(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return *end == 0 && std::isfinite(v);
}

// Read as a double first, so "3.0" and "1e3" pass as 3 and 1000, while "2.5" and "2147483648" are
// refused.
bool Integer(const std::string& s, int& v) {
  double d;
  // The range test comes before the cast, so the conversion to int never overflows.
  if (!Number(s, d) || d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0) return false;
  v = (int)d;
  return true;
}

// Wraps the text in double quotes for printing. Quotes inside it are not escaped.
std::string Quote(const std::wstring& s) { return "\"" + WideToUtf8(s) + "\""; }

// Masks the icon bits out of the message box type. For example, MB_OKCANCEL | MB_ICONWARNING gives
// "warning", and a type with no icon bits gives "no icon".
std::string IconName(UINT type) {
  switch (type & 0xF0) {
    case MB_ICONINFORMATION: return "information";
    case MB_ICONWARNING: return "warning";
    case MB_ICONERROR: return "error";
    case MB_ICONQUESTION: return "question";
    default: return "no icon";
  }
}

}  // namespace

// The verb handlers for a single line. RunLine builds one per line over that line's tokens, with
// a[0] as the verb. Every handler returns false after writing its reason into error through Fail.
struct HostSession::Impl {
  HostSession& s;
  const std::vector<Tok>& a;
  std::string& error;

  // Lets a handler write `return Fail(...)` and report the reason in one step.
  bool Fail(const std::string& what) {
    error = what;
    return false;
  }
  // n counts the verb too, so Need(2, ...) asks for one argument.
  bool Need(size_t n, const char* usage) {
    if (a.size() < n) return Fail(std::string("too few arguments; usage: ") + usage);
    return true;
  }
  // The message quotes the offending token when there is one, and otherwise names only what was
  // missing.
  bool Num(size_t i, double& v, const char* what) {
    if (i >= a.size() || !Number(a[i].text, v)) return Fail(std::string("expected a number for ") + what + (i < a.size() ? ", got \"" + a[i].text + "\"" : ""));
    return true;
  }
  bool Int(size_t i, int& v, const char* what) {
    if (i >= a.size() || !Integer(a[i].text, v)) return Fail(std::string("expected a whole number for ") + what + (i < a.size() ? ", got \"" + a[i].text + "\"" : ""));
    return true;
  }
  // Frames become ticks in 64 bits, so a huge frame is refused instead of wrapping. At 30 fps (160
  // ticks per frame), frame 20000000 gives 3.2e9 ticks and is refused.
  bool Frame(size_t i, TimeValue& t) {
    int f;
    if (!Int(i, f, "the frame")) return false;
    long long ticks = (long long)f * GetTicksPerFrame();
    if (ticks < -2147483647LL || ticks > 2147483647LL) return Fail("frame " + a[i].text + " is outside the time line");
    t = (TimeValue)ticks;
    return true;
  }
  // A single leading $ is dropped, so `$Box01` and `Box01` name the same node. On null the error
  // is already set.
  SceneNode* Node(size_t i) {
    if (i >= a.size()) { Fail("expected a node name"); return nullptr; }
    std::string n = a[i].text;
    if (!n.empty() && n[0] == '$') n = n.substr(1);
    SceneNode* node = sdk::GetCore().GetScene().FindByName(Utf8ToWide(n));
    if (!node) Fail("there is no node named \"" + n + "\"");
    return node;
  }
  // Reads three consecutive tokens starting at i as x, y and z, narrowed to float.
  bool Point(size_t i, Point3& p) {
    double x, y, z;
    if (!Num(i, x, "x") || !Num(i + 1, y, "y") || !Num(i + 2, z, "z")) return false;
    p = Point3((float)x, (float)y, (float)z);
    return true;
  }
  // A control by number or by its resource.h name in a loaded module's resources.
  bool Control(size_t i, int& id) {
    // A number is taken as the id directly. A name is searched in the modules in load order, and
    // the first resource script that defines it wins.
    if (i >= a.size()) return Fail("expected a control id");
    if (Integer(a[i].text, id)) return true;
    for (const LoadedModule& m : s.modules_) {
      if (const win32::ResourceScript* rs = win32::FindModuleResources(reinterpret_cast<HINSTANCE>(m.handle))) {
        auto it = rs->defines.find(a[i].text);
        if (it != rs->defines.end()) { id = (int)it->second; return true; }
      }
    }
    return Fail("unknown control \"" + a[i].text + "\" (not a number, nor a name in the module's resource.h)");
  }
  // A new node under the root, or null with the error set and the object freed when the scene has no
  // node handle left.
  SceneNode* NewNode(Object* obj, const std::wstring& name) {
    // On failure the object is freed here, so callers only need to return false.
    SceneNode* node = sdk::GetCore().GetScene().CreateNode(obj, name);
    if (!node) {
      if (obj) obj->DeleteThis();
      Fail(WideToUtf8(sdk::kNoNodeHandleLeft));
    }
    return node;
  }
  // Returns the first open rollout page that holds a control with this id. The order of the pages
  // decides when several pages hold the same id.
  HWND PageWith(int id) {
    for (const sdk::RollupPage& p : sdk::GetCore().RollupPages())
      if (p.hwnd && GetDlgItem(p.hwnd, id)) return p.hwnd;
    // When no rollouts are open at all, the message adds a hint to use open.
    Fail("no open rollout has control " + std::to_string(id) + (sdk::GetCore().RollupPages().empty() ? " (no rollouts are open: use open first)" : ""));
    return nullptr;
  }

  // ---- verbs ----
  bool Fps() {
    // The rate must divide the ticks per second evenly. For example, 30 gives 160 ticks per frame,
    // while 7 is refused.
    int r;
    if (!Need(2, "fps <frames per second>") || !Int(1, r, "the frame rate")) return false;
    if (r < 1 || r > TIME_TICKSPERSEC || TIME_TICKSPERSEC % r != 0) return Fail("frame rate " + a[1].text + " does not divide 4800 ticks per second");
    SetFrameRate(r);
    return true;
  }
  // A range of a single frame (first equal to last) is allowed.
  bool Range() {
    TimeValue t0, t1;
    if (!Need(3, "range <first frame> <last frame>") || !Frame(1, t0) || !Frame(2, t1)) return false;
    if (t1 < t0) return Fail("the last frame comes before the first");
    sdk::GetCore().SetAnimRange(Interval(t0, t1));
    return true;
  }
  // Unit names are matched exactly and case-sensitively against this table.
  bool Units() {
    static const std::pair<const char*, int> names[] = {{"inches", UNITS_INCHES}, {"feet", UNITS_FEET}, {"miles", UNITS_MILES},
                                                        {"millimeters", UNITS_MILLIMETERS}, {"centimeters", UNITS_CENTIMETERS},
                                                        {"meters", UNITS_METERS}, {"kilometers", UNITS_KILOMETERS}};
    if (!Need(2, "units <inches|feet|miles|millimeters|centimeters|meters|kilometers> [scale]")) return false;
    const auto unit = std::find_if(std::begin(names), std::end(names), [&](const auto& n) { return a[1].text == n.first; });
    if (unit == std::end(names)) return Fail("unknown unit \"" + a[1].text + "\"");
    double scale = 1.0;
    if (a.size() > 2) {
      // Not Num: nan and inf are numbers here, refused below with the reason.
      char* end = nullptr;
      // A missing scale keeps 1.0. An empty token or trailing characters are refused here, before
      // the setting is checked.
      scale = std::strtod(a[2].text.c_str(), &end);
      if (a[2].text.empty() || *end != 0) return Fail("expected a number for the unit scale, got \"" + a[2].text + "\"");
    }
    // An empty problem means the unit and scale are accepted. Otherwise nothing is changed.
    const std::string problem = sdk::UnitSettingProblem(unit->second, scale);
    if (!problem.empty()) return Fail(problem + "; the units stay as they were");
    SetSystemUnitInfo(unit->second, (float)scale);
    return true;
  }
  bool Time() {
    TimeValue t;
    if (!Need(2, "time <frame>") || !Frame(1, t)) return false;
    sdk::GetCore().SetTime(t, FALSE);
    return true;
  }
  bool Create() {
    // Five tokens cover `create <class> at <x> <y>`. With a name clause, missing coordinates are
    // reported by Num instead.
    if (!Need(5, "create <class> [name <name>] at <x> <y>")) return false;
    ClassDesc* cd = sdk::FindClassByName(Utf8ToWide(a[1].text));
    if (!cd) return Fail("no loaded class is called \"" + a[1].text + "\"");
    size_t i = 2;
    std::wstring name;
    // The optional `name <n>` clause must come straight after the class.
    if (a[i].text == "name") { if (i + 1 >= a.size()) return Fail("name needs a value"); name = Utf8ToWide(a[i + 1].text); i += 2; }
    if (i >= a.size() || a[i].text != "at") return Fail("expected at <x> <y>");
    double x, y;
    if (!Num(i + 1, x, "x") || !Num(i + 2, y, "y")) return false;
    // Only an explicit name is checked for clashes. An unnamed object gets a unique name later.
    if (!name.empty() && sdk::GetCore().GetScene().FindByName(name)) return Fail("a node named \"" + WideToUtf8(name) + "\" exists already");
    // Checked before the object is made, so nothing has to be freed when the scene is full.
    if (sdk::GetCore().GetScene().HandlesLeft() == 0) return Fail(WideToUtf8(sdk::kNoNodeHandleLeft));  // before the object is made
    Object* obj = static_cast<Object*>(cd->Create(FALSE));
    if (!obj) return Fail("the class " + a[1].text + " created nothing");
    Matrix3 mat;
    mat.SetTrans(Point3((float)x, (float)y, 0.0f));
    // Without a creation callback, mat keeps the translation x y 0. With one, mat starts as
    // identity and the callback sets it.
    if (CreateMouseCallBack* cb = obj->GetCreateMouseCallBack()) {
      // One click: the press (point 0) and the release (point 1) at the same window point.
      IPoint2 m = s.creationView_.WindowPointOf(Point3((float)x, (float)y, 0.0f));
      mat.IdentityMatrix();
      int r = cb->proc(&s.creationView_, MOUSE_POINT, 0, 0, m, mat);
      // The release is only sent when the press asked to continue. Results other than an abort
      // keep the object.
      if (r == CREATE_CONTINUE) r = cb->proc(&s.creationView_, MOUSE_POINT, 1, 0, m, mat);
      if (r == CREATE_ABORT) {
        obj->DeleteThis();
        return Fail("the creation was aborted by the object's creation callback");
      }
    }
    sdk::Scene& scene = sdk::GetCore().GetScene();
    // An unnamed object is named from its class name, made unique within the scene.
    if (name.empty()) name = scene.UniqueName(cd->ClassName());
    SceneNode* node = NewNode(obj, name);
    if (!node) return false;
    // Animating is suspended so the frame 0 transform is set directly rather than keyed while
    // animate mode is on.
    SuspendAnimate();
    node->SetNodeTM(0, mat);
    ResumeAnimate();
    // The printed position is read back from the node, so it shows what the callback placed.
    Point3 p = node->GetNodeTM(0).GetTrans();
    char buf[160];
    std::snprintf(buf, sizeof(buf), "created %s at %g %g %g", WideToUtf8(name).c_str(), p.x, p.y, p.z);
    s.Print(buf);
    return true;
  }
  bool Box() {
    // Six tokens cover `box <name> at <x> <y> <z>`. The options that follow may appear in any
    // order and more than once, and a later size overrides an earlier one.
    if (!Need(6, "box <name> at <x> <y> <z> [size <width> <length> <height>] [prop <key> <value>]")) return false;
    std::wstring name = Utf8ToWide(a[1].text);
    if (sdk::GetCore().GetScene().FindByName(name)) return Fail("a node named \"" + a[1].text + "\" exists already");
    if (a[2].text != "at") return Fail("expected at <x> <y> <z>");
    Point3 p;
    if (!Point(3, p)) return false;
    // The default box is 10 by 10 by 10. The size clause gives width, length and height, but the
    // box object takes them as length, width and height.
    double w = 10, l = 10, h = 10;
    std::vector<std::pair<std::string, std::string>> props;
    for (size_t i = 6; i < a.size();) {
      if (a[i].text == "size") {
        if (!Num(i + 1, w, "the width") || !Num(i + 2, l, "the length") || !Num(i + 3, h, "the height")) return false;
        i += 4;
      } else if (a[i].text == "prop") {
        if (i + 2 >= a.size()) return Fail("prop needs a key and a value");
        props.push_back({a[i + 1].text, a[i + 2].text});
        i += 3;
      } else {
        return Fail("unexpected \"" + a[i].text + "\"");
      }
    }
    SceneNode* node = NewNode(sdk::CreateBoxObject((float)l, (float)w, (float)h), name);
    if (!node) return false;
    node->SetPosition(p);
    // Properties are applied in the order they were written, after the node is placed.
    for (auto& pr : props) node->SetUserPropString(MSTR(Utf8ToWide(pr.first)), MSTR(Utf8ToWide(pr.second)));
    return true;
  }
  bool City() {
    // The defaults are a 3 by 3 grid with spacing 40, buildings of size 20 and height 30. Each
    // option overrides one of them.
    if (!Need(5, "city <name> at <x> <y> [grid <nx> <ny>] [spacing <m>] [size <m>] [height <m>]")) return false;
    std::wstring name = Utf8ToWide(a[1].text);
    if (sdk::GetCore().GetScene().FindByName(name)) return Fail("a node named \"" + a[1].text + "\" exists already");
    if (a[2].text != "at") return Fail("expected at <x> <y>");
    double x, y, spacing = 40, size = 20, height = 30;
    int nx = 3, ny = 3;
    if (!Num(3, x, "x") || !Num(4, y, "y")) return false;
    for (size_t i = 5; i < a.size();) {
      if (a[i].text == "grid") { if (!Int(i + 1, nx, "the grid width") || !Int(i + 2, ny, "the grid depth")) return false; i += 3; }
      else if (a[i].text == "spacing") { if (!Num(i + 1, spacing, "the spacing")) return false; i += 2; }
      else if (a[i].text == "size") { if (!Num(i + 1, size, "the size")) return false; i += 2; }
      else if (a[i].text == "height") { if (!Num(i + 1, height, "the height")) return false; i += 2; }
      else return Fail("unexpected \"" + a[i].text + "\"");
    }
    // The grid is checked before the object is built, so a refused grid leaves the scene
    // untouched.
    if (!sdk::CityGridFits(nx, ny))
      return Fail("the city grid must hold 0 to " + std::to_string(sdk::kMaxCityBuildings) + " buildings");
    SceneNode* node = NewNode(sdk::CreateCityObject(nx, ny, (float)spacing, (float)size, (float)height), name);
    if (!node) return false;
    node->SetPosition(Point3((float)x, (float)y, 0.0f));
    return true;
  }
  bool Prop() {
    if (!Need(4, "prop <node> <key> <value>")) return false;
    SceneNode* n = Node(1);
    if (!n) return false;
    n->SetUserPropString(MSTR(Utf8ToWide(a[2].text)), MSTR(Utf8ToWide(a[3].text)));
    return true;
  }
  bool Move() {
    if (!Need(5, "move <node> <x> <y> <z>")) return false;
    SceneNode* n = Node(1);
    Point3 p;
    if (!n || !Point(2, p)) return false;
    n->SetPosition(p);
    return true;
  }
  bool Key() {
    if (!Need(6, "key <node> <frame> <x> <y> <z>")) return false;
    SceneNode* n = Node(1);
    TimeValue t;
    Point3 p;
    if (!n || !Frame(2, t) || !Point(3, p)) return false;
    // Sets a position key at the frame, not the node's current position.
    n->SetPositionKey(t, p);
    return true;
  }
  bool Offset() {
    if (!Need(5, "offset <node> <x> <y> <z>")) return false;
    SceneNode* n = Node(1);
    Point3 p;
    if (!n || !Point(2, p)) return false;
    n->SetObjOffsetPos(p);
    return true;
  }
  bool Modifier() {
    if (!Need(2, "modifier <node>")) return false;
    SceneNode* n = Node(1);
    if (!n) return false;
    if (!sdk::AddIdentityModifier(n)) return Fail("the node has no object to modify");
    return true;
  }
  // The new name is checked before anything is cloned. The object is copied through a remap
  // directory that is deleted right after.
  bool Clone() {
    if (!Need(3, "clone <node> <new name>")) return false;
    SceneNode* n = Node(1);
    if (!n) return false;
    std::wstring name = Utf8ToWide(a[2].text);
    if (sdk::GetCore().GetScene().FindByName(name)) return Fail("a node named \"" + a[2].text + "\" exists already");
    if (!n->GetObjectRef()) return Fail("the node has no object");
    RemapDir& remap = NewRemapDir();
    Object* copy = static_cast<Object*>(remap.CloneRef(n->GetObjectRef()));
    remap.DeleteThis();
    if (!copy) return Fail("the object cannot be cloned");
    SceneNode* c = NewNode(copy, name);
    if (!c) return false;
    // The new node takes the original's rotation and scale, its frame 0 position, every position
    // key and its object offset.
    c->SetRotationScale(n->RotationScale());
    c->SetPosition(n->PositionAt(0));
    for (auto& k : n->PositionKeys()) c->SetPositionKey(k.t, k.p);
    c->SetObjOffsetPos(n->GetObjOffsetPos());
    return true;
  }

  // Parameters by internal name over the blocks of the node's base object.
  bool FindParam(SceneNode* n, const std::string& pname, IParamBlock2*& pb, ParamDef*& def) {
    // Parameters are looked up on the base object under any modifiers. The first parameter block
    // that knows the name wins, and def points into that block's descriptor.
    Object* obj = n->GetObjectRef() ? n->GetObjectRef()->FindBaseObject() : nullptr;
    if (!obj) return Fail("the node has no object");
    std::wstring w = Utf8ToWide(pname);
    for (int i = 0; i < obj->NumParamBlocks(); ++i) {
      IParamBlock2* b = obj->GetParamBlock(i);
      if (!b) continue;
      int idx = b->GetDesc()->NameToIndex(w.c_str());
      if (idx >= 0) { pb = b; def = &b->GetDesc()->paramdefs[(size_t)idx]; return true; }
    }
    return Fail("the object of " + WideToUtf8(n->GetName()) + " has no parameter \"" + pname + "\"");
  }
  // The parameter types that are held as a float and set through a float spinner.
  static bool IsFloat(ParamType2 t) { return t == TYPE_FLOAT || t == TYPE_ANGLE || t == TYPE_PCNT_FRAC || t == TYPE_WORLD; }

  bool Param() {
    // `at <frame>` is only recognised as the last two tokens, and it then keys the value at that
    // frame instead of the current time.
    if (!Need(4, "param <node> <name> <value...> [at <frame>]")) return false;
    SceneNode* n = Node(1);
    IParamBlock2* pb;
    ParamDef* d;
    if (!n || !FindParam(n, a[2].text, pb, d)) return false;
    size_t end = a.size();
    TimeValue t = sdk::GetCore().GetTime();
    bool keyed = false;
    if (end >= 2 && a[end - 2].text == "at") {
      if (!Frame(end - 1, t)) return false;
      keyed = true;
      end -= 2;
      if (!(d->flags & P_ANIMATABLE)) return Fail("parameter " + a[2].text + " is not animatable");
    }
    ParamType2 bt = base_type(d->type);
    // A node list is replaced as a whole: cleared, then filled with the named nodes. `none`
    // entries are skipped, and a list given only `none` ends up empty. AnimateOn is never called
    // for a list, so it is not keyed.
    if (is_tab(d->type)) {
      if (bt != TYPE_INODE) return Fail("only node lists can be set as tables");
      std::vector<INode*> nodes;
      for (size_t i = 3; i < end; ++i) {
        if (a[i].text == "none") continue;
        SceneNode* m = Node(i);
        if (!m) return false;
        nodes.push_back(m);
      }
      pb->ZeroCount(d->ID);
      if (!nodes.empty()) pb->Append(d->ID, (int)nodes.size(), nodes.data());
      return true;
    }
    // Any type other than a node list takes exactly one value after the name.
    if (end != 4) return Fail("parameter " + a[2].text + " takes one value");
    BOOL ok;
    // With animate mode on, SetValue at t makes a key. Every exit from here on switches it off
    // again.
    if (keyed) AnimateOn();
    if (IsFloat(bt)) {
      double v;
      if (!Num(3, v, "the value")) { AnimateOff(); return false; }
      // The spinner holds a float: compare the value as the float it becomes, so a typed
      // range limit such as 0.1 is accepted rather than refused by its double rounding.
      const float vf = (float)v;
      if (d->has_range && (vf < d->range_low.f || vf > d->range_high.f)) {
        AnimateOff();
        char buf[200];
        std::snprintf(buf, sizeof(buf), "%s is outside the range of %s (%g to %g)", a[3].text.c_str(), a[2].text.c_str(),
                      d->range_low.f, d->range_high.f);
        return Fail(buf);
      }
      ok = pb->SetValue(d->ID, t, vf);
    } else if (bt == TYPE_BOOL || bt == TYPE_INT) {
      int v;
      const std::string& s = a[3].text;
      // A boolean also accepts true/on and false/off. Anything else is read as a whole number.
      if (bt == TYPE_BOOL && (s == "true" || s == "on")) v = 1;
      else if (bt == TYPE_BOOL && (s == "false" || s == "off")) v = 0;
      else if (!Int(3, v, "the value")) { AnimateOff(); return false; }
      if (d->has_range && (v < d->range_low.i || v > d->range_high.i)) {
        AnimateOff();
        return Fail(s + " is outside the range of " + a[2].text + " (" + std::to_string(d->range_low.i) + " to " + std::to_string(d->range_high.i) + ")");
      }
      ok = pb->SetValue(d->ID, t, v);
    } else if (bt == TYPE_INODE) {
      // `none` clears a node parameter. Any other text must name an existing node.
      SceneNode* m = a[3].text == "none" ? nullptr : Node(3);
      if (a[3].text != "none" && !m) { AnimateOff(); return false; }
      ok = pb->SetValue(d->ID, t, (INode*)m);
    } else {
      AnimateOff();
      return Fail("parameter " + a[2].text + " has a type the script cannot set");
    }
    if (keyed) AnimateOff();
    // ok holds the block's own verdict from SetValue.
    if (!ok) return Fail("the parameter block refused the value");
    return true;
  }
  bool Get() {
    // `at <frame>` is read only as the third and fourth arguments. Tokens after it are ignored.
    if (!Need(3, "get <node> <name> [at <frame>]")) return false;
    SceneNode* n = Node(1);
    IParamBlock2* pb;
    ParamDef* d;
    if (!n || !FindParam(n, a[2].text, pb, d)) return false;
    TimeValue t = sdk::GetCore().GetTime();
    if (a.size() >= 5 && a[3].text == "at" && !Frame(4, t)) return false;
    ParamType2 bt = base_type(d->type);
    std::string r;
    // A node list is printed as names joined by blanks, with "none" for an empty slot.
    if (is_tab(d->type) && bt == TYPE_INODE) {
      for (int i = 0; i < pb->Count(d->ID); ++i) {
        INode* m = pb->GetINode(d->ID, t, i);
        r += (i ? " " : "") + (m ? WideToUtf8(m->GetName()) : std::string("none"));
      }
    } else if (IsFloat(bt)) {
      r = WideToUtf8(sdk::FormatSpinnerFloat(pb->GetFloat(d->ID, t)));
    } else if (bt == TYPE_INT || bt == TYPE_BOOL) {
      r = std::to_string(pb->GetInt(d->ID, t));
    } else if (bt == TYPE_INODE) {
      INode* m = pb->GetINode(d->ID, t);
      r = m ? WideToUtf8(m->GetName()) : "none";
    } else {
      return Fail("parameter " + a[2].text + " has a type the script cannot read");
    }
    // The value without the name goes to lastResult_, so expect can test it.
    s.Print(a[2].text + " = " + r);
    s.lastResult_ = r;
    return true;
  }
  bool Open() {
    // Opens the rollouts of the node's base object and prints how many opened, with their titles.
    if (!Need(2, "open <node>")) return false;
    SceneNode* n = Node(1);
    if (!n) return false;
    Object* obj = n->GetObjectRef() ? n->GetObjectRef()->FindBaseObject() : nullptr;
    if (!obj) return Fail("the node has no object");
    Object* prev = s.edited_;
    // The previous object ends its editing before the new one begins. The new object is passed to
    // the old one's EndEditParams and the old one to the new one's BeginEditParams.
    if (prev) {
      prev->EndEditParams(&sdk::GetCore(), END_EDIT_REMOVEUI, obj);
      s.edited_ = nullptr;
    }
    obj->BeginEditParams(&sdk::GetCore(), 0, prev);
    s.edited_ = obj;
    std::string titles;
    for (const sdk::RollupPage& p : sdk::GetCore().RollupPages()) titles += (titles.empty() ? "" : ", ") + Quote(p.title);
    s.Print("opened " + std::to_string(sdk::GetCore().RollupPages().size()) + " rollouts: " + titles);
    return true;
  }
  bool Close() {
    if (!s.edited_) return Fail("no rollouts are open");
    s.CloseRollouts();
    return true;
  }
  bool Press() {
    int id;
    if (!Need(2, "press <control>") || !Control(1, id)) return false;
    // The control is resolved to an id first, and then to the first open page that holds it.
    HWND page = PageWith(id);
    if (!page) return false;
    std::wstring err;
    if (!sdk::PressControl(page, id, err)) return Fail(WideToUtf8(err));
    return true;
  }
  bool Select() {
    int id, index;
    if (!Need(3, "select <control> <item index>") || !Control(1, id) || !Int(2, index, "the item index")) return false;
    HWND page = PageWith(id);
    if (!page) return false;
    std::wstring err;
    if (!sdk::SelectComboItem(page, id, index, err)) return Fail(WideToUtf8(err));
    return true;
  }
  bool Type() {
    int id;
    if (!Need(3, "type <control> <value>") || !Control(1, id)) return false;
    HWND page = PageWith(id);
    if (!page) return false;
    std::wstring err;
    if (!sdk::EnterEditValue(page, id, Utf8ToWide(a[2].text), err)) return Fail(WideToUtf8(err));
    return true;
  }
  bool Text() {
    int id;
    if (!Need(2, "text <control>") || !Control(1, id)) return false;
    HWND page = PageWith(id);
    if (!page) return false;
    // GetControl is not checked for null, because PageWith has already found the control on this
    // page.
    auto c = win32::GetControl(page, id);
    std::string text = WideToUtf8(c->text);
    // A combo box reports its selected item instead of its edit text.
    if (c->windowClass == L"COMBOBOX" && c->selection >= 0 && c->selection < (int)c->items.size())
      text = WideToUtf8(c->items[(size_t)c->selection]);
    // The low four style bits give the button kind. Only an auto checkbox gets its checked state
    // appended.
    if (c->windowClass == L"BUTTON" && (c->style & 0xF) == BS_AUTOCHECKBOX) text += c->checked ? " [checked]" : " [unchecked]";
    s.Print(a[1].text + ": " + text);
    s.lastResult_ = text;
    return true;
  }
  bool Expect() {
    if (!Need(2, "expect \"<text the last result contains>\"")) return false;
    // lastResult_ holds whatever the most recent verb that sets it left there: get, text, call, a
    // refused try-load, prompt, prompts, mesh, mesh-picture, hit, bounds, render or nodes. An
    // empty expected text always matches.
    if (s.lastResult_.find(a[1].text) == std::string::npos)
      return Fail("expected the last result to contain \"" + a[1].text + "\", it was \"" + s.lastResult_ + "\"");
    return true;
  }
  bool AnswerSave() {
    if (!Need(2, "answer-save <path> | answer-save cancel")) return false;
    // Only an unquoted cancel queues a cancelled dialog. A quoted "cancel" is a file of that name
    // in the output folder.
    if (a[1].text == "cancel" && !a[1].quoted) win32::QueueSaveDialogAnswer(std::nullopt);
    else win32::QueueSaveDialogAnswer(Utf8ToWide(s.OutPath(a[1].text)));
    return true;
  }
  bool Call() {
    if (!Need(2, "call <primitive> <arguments...>")) return false;
    Primitive* p = FindPrimitive(Utf8ToWide(a[1].text).c_str());
    if (!p) return Fail("no script primitive is called \"" + a[1].text + "\"");
    std::vector<Value*> args;
    // Argument conversion works like this. An unquoted $name becomes a node and an unquoted
    // undefined becomes undefined. An unquoted number becomes an Integer when it is whole and has
    // no '.', and a Float otherwise. Everything else, including any quoted token, becomes a
    // String. For example, 3 gives Integer 3, 3.0 gives Float, 1e3 gives Integer 1000 and "3"
    // gives a String.
    for (size_t i = 2; i < a.size(); ++i) {
      const Tok& t = a[i];
      double v;
      if (!t.quoted && !t.text.empty() && t.text[0] == '$') {
        SceneNode* n = Node(i);
        if (!n) return false;
        args.push_back(MAXNode::intern(n));
      } else if (!t.quoted && t.text == "undefined") {
        args.push_back(&undefined_value);
      } else if (!t.quoted && Number(t.text, v)) {
        int k;
        if (Integer(t.text, k) && t.text.find('.') == std::string::npos) args.push_back(Integer::intern(k));
        else args.push_back(Float::intern((float)v));
      } else {
        args.push_back(new String(Utf8ToWide(t.text).c_str()));
      }
    }
    std::string result;
    // A script error inside the primitive becomes the printed result instead of failing the line,
    // so expect can check the message.
    try {
      Value* r = p->apply(args.data(), (int)args.size());
      // String results are printed without quotes. Other values are printed in their printable
      // form.
      if (r && r->is_string()) result = WideToUtf8(r->to_string());
      else result = r ? WideToUtf8(r->to_printable().str()) : "undefined";
    } catch (const MAXScriptException& e) {
      result = WideToUtf8(e.Message().str());
    } catch (const std::exception& e) {
      result = std::string("-- Runtime error: ") + e.what();
    }
    s.Print(result);
    s.lastResult_ = result;
    return true;
  }
  bool Escape() {
    if (!Need(2, "escape down|up")) return false;
    if (a[1].text != "down" && a[1].text != "up") return Fail("escape takes down or up");
    // The Escape key stays in the given state until another escape line changes it.
    win32::SetKeyDown(VK_ESCAPE, a[1].text == "down");
    return true;
  }
  bool Redraw() {
    TimeValue t;
    if (!Need(2, "redraw <frame>") || !Frame(1, t)) return false;
    // The scene time is moved to the frame before the redraw, so it stays there afterwards.
    sdk::GetCore().SetTime(t, FALSE);
    RedrawStats st = s.viewport_.Redraw(t);
    s.Print("redraw frame " + a[1].text + ": " + std::to_string(st.items) + " render items, " + std::to_string(st.points) +
            " points, " + std::to_string(st.lines) + " lines");
    return true;
  }
  bool Picture() {
    if (!Need(2, "picture <file.png> [width height]")) return false;
    // The default size is 960 by 720. A size is only read when both width and height are given.
    int w = 960, h = 720;
    if (a.size() >= 4 && (!Int(2, w, "the width") || !Int(3, h, "the height"))) return false;
    // A picture needs a prior redraw, since the viewport only keeps what the last redraw drew.
    if (!s.viewport_.HasRedrawn()) return Fail("nothing has been redrawn yet: use redraw first");
    std::string path = s.OutPath(a[1].text), err;
    if (!s.viewport_.SavePicture(path, w, h, err)) return Fail(err);
    s.Print("wrote " + path);
    return true;
  }
  bool Save() {
    if (!Need(2, "save <file>")) return false;
    std::string path = s.OutPath(a[1].text), err;
    if (!SaveScene(path, err)) return Fail(err);
    s.Print("saved " + path);
    return true;
  }
  bool Load(bool mustSucceed) {
    if (!Need(2, "load <file>")) return false;
    // Open rollouts are closed first, even when the load is then refused.
    s.CloseRollouts();
    std::string path = s.OutPath(a[1].text), err;
    if (!LoadScene(path, err)) {
      if (mustSucceed) return Fail(err);
      // try-load reports a refusal as its result and the script goes on. The message is also kept
      // for expect.
      s.Print("refused: " + err);
      s.lastResult_ = err;
      return true;
    }
    s.Print("loaded " + path);
    return true;
  }
  bool Prompt() {
    std::string p = WideToUtf8(sdk::GetCore().PromptText());
    s.Print("prompt: " + p);
    s.lastResult_ = p;
    return true;
  }
  // Every text the prompt line showed since the last time it was asked.
  bool Prompts() {
    std::string all;
    for (const std::wstring& p : sdk::GetCore().PromptLog()) {
      s.Print("prompt: " + WideToUtf8(p));
      all += WideToUtf8(p) + "\n";
    }
    // The log is cleared once read, so the next prompts shows only newer texts.
    sdk::GetCore().ClearPromptLog();
    s.lastResult_ = all;
    return true;
  }
  bool Echo() {
    std::string t;
    // Tokens are joined by single blanks. Quotes, extra blanks and a trailing comment are
    // therefore lost.
    for (size_t i = 1; i < a.size(); ++i) t += (i > 1 ? " " : "") + a[i].text;
    s.Print(t);
    return true;
  }
  // The geometry a renderer gets: GetRenderMesh of the node named by argument 1 at the frame of
  // argument 2. Null with the error set when there is none; needDelete says who frees it.
  Mesh* NodeRenderMesh(TimeValue& t, SceneNode*& n, BOOL& needDelete) {
    n = Node(1);
    if (!n || !Frame(2, t)) return nullptr;
    const ObjectState& os = n->EvalWorldState(t);
    // Only geometry objects have a render mesh. Other objects and empty nodes are refused.
    if (!os.obj || os.obj->SuperClassID() != GEOMOBJECT_CLASS_ID) {
      Fail("the node's object is no geometry");
      return nullptr;
    }
    View view;
    // needDelete is reset before the call, and GetRenderMesh may set it when the mesh is made for
    // this call.
    needDelete = FALSE;
    Mesh* m = static_cast<GeomObject*>(os.obj)->GetRenderMesh(t, n, view, needDelete);
    if (!m) Fail("the node's object gives no render mesh");
    return m;
  }
  bool RenderMesh() {
    TimeValue t;
    SceneNode* n;
    BOOL needDelete;
    if (!Need(3, "mesh <node> <frame>")) return false;
    Mesh* m = NodeRenderMesh(t, n, needDelete);
    if (!m) return false;
    // The counts are taken before the mesh may be freed.
    std::string r = std::to_string(m->getNumVerts()) + " vertices, " + std::to_string(m->getNumFaces()) + " faces";
    if (needDelete) delete m;
    s.Print("mesh " + a[1].text + ": " + r);
    s.lastResult_ = r;
    return true;
  }
  // The render mesh at a frame as a picture: what a renderer would draw of it.
  bool MeshPicture() {
    TimeValue t;
    SceneNode* n;
    BOOL needDelete;
    // The node is argument 1, the frame argument 2 and the file argument 3. A size is read only
    // when both values are given.
    if (!Need(4, "mesh-picture <node> <frame> <file.png> [width height]")) return false;
    int w = 960, h = 720;
    if (a.size() >= 6 && (!Int(4, w, "the width") || !Int(5, h, "the height"))) return false;
    // The size is checked before the mesh is built, so a refused size costs no evaluation.
    if (w < 16 || h < 16 || w > 8192 || h > 8192)
      return Fail("picture size " + std::to_string(w) + "x" + std::to_string(h) + " is out of range (16 to 8192)");
    Mesh* m = NodeRenderMesh(t, n, needDelete);
    if (!m) return false;
    // The mesh is placed by the node's object transform at t and drawn before the mesh may be
    // freed.
    std::vector<unsigned char> rgb = bwt::host::RenderMesh(*m, n->GetObjectTM(t), w, h);
    const int faces = m->getNumFaces();
    if (needDelete) delete m;
    std::string path = s.OutPath(a[3].text), err;
    if (!WritePng(path, rgb, w, h, err)) return Fail(err);
    s.Print("wrote " + path + " (" + std::to_string(faces) + " faces)");
    s.lastResult_ = std::to_string(faces) + " faces";
    return true;
  }
  // A click in the creation view over a ground point: the object's own hit test.
  bool Hit() {
    TimeValue t;
    if (!Need(6, "hit <node> <frame> <x> <y> <z>")) return false;
    SceneNode* n = Node(1);
    Point3 p;
    if (!n || !Frame(2, t) || !Point(3, p)) return false;
    // The hit test uses the evaluated world-state object at t. A node without an object reference
    // is refused.
    Object* obj = n->GetObjectRef() ? n->EvalWorldState(t).obj : nullptr;
    if (!obj) return Fail("the node has no object");
    IPoint2 m = s.creationView_.WindowPointOf(p);
    // The world point is projected into the creation view, and the object tests that one window
    // point.
    int r = obj->HitTest(t, n, POINT_RGN, TRUE, 0, &m, &s.creationView_);
    s.Print(std::string("hit ") + a[1].text + ": " + (r ? "yes" : "no"));
    s.lastResult_ = r ? "yes" : "no";
    return true;
  }
  bool Bounds() {
    TimeValue t;
    if (!Need(3, "bounds <node> <frame>")) return false;
    SceneNode* n = Node(1);
    if (!n || !Frame(2, t)) return false;
    // The bounds come from the node's object reference at t. An empty box is printed as "empty".
    Object* obj = n->GetObjectRef();
    if (!obj) return Fail("the node has no object");
    Box3 b;
    obj->GetWorldBoundBox(t, n, &s.creationView_, b);
    char buf[200];
    if (b.IsEmpty()) std::snprintf(buf, sizeof(buf), "empty");
    else std::snprintf(buf, sizeof(buf), "%g %g %g to %g %g %g", b.pmin.x, b.pmin.y, b.pmin.z, b.pmax.x, b.pmax.y, b.pmax.z);
    s.Print("bounds " + a[1].text + ": " + buf);
    s.lastResult_ = buf;
    return true;
  }
  // The renderer plug-in renders the scene at a frame: every node is offered, in scene order.
  bool Render() {
    TimeValue t;
    if (!Need(2, "render <frame>") || !Frame(1, t)) return false;
    if (!s.renderEntry_) return Fail("no renderer is loaded (start the host with --renderer <file.so>)");
    auto render = reinterpret_cast<RenderSceneNodeFn>(s.renderEntry_);
    std::string all, failure;
    sdk::GetCore().GetScene().ForEachNode([&](SceneNode* n) {
      // After the first failure the remaining nodes are skipped. Nodes rendered before it have
      // already been printed.
      if (!failure.empty()) return;
      char report[512] = {};
      const int r = render(n, t, report, (int)sizeof(report));
      // The last byte is forced to NUL in case the renderer filled the whole report.
      report[sizeof(report) - 1] = 0;
      const std::string line = "render " + WideToUtf8(n->GetName()) + ": " + report;
      // A return of 0 is silent. Only rendered nodes are printed and collected into the result.
      if (r < 0) failure = line;
      else if (r > 0) { s.Print(line); all += line + "\n"; }
    });
    if (!failure.empty()) return Fail(failure);
    s.lastResult_ = all;
    return true;
  }
  bool Nodes() {
    std::string list;
    sdk::GetCore().GetScene().ForEachNode([&](SceneNode* n) {
      MSTR cn;
      // A node without an object is listed with empty parentheses.
      if (n->GetObjectRef()) n->GetObjectRef()->GetClassName(cn, false);
      list += (list.empty() ? "" : ", ") + WideToUtf8(n->GetName()) + " (" + WideToUtf8(cn.str()) + ")";
    });
    s.Print("nodes: " + list);
    s.lastResult_ = list;
    return true;
  }
};

// The creation view is a top view centred on the origin. It becomes the core's active view, and
// core redraw requests and message boxes are routed into this session.
HostSession::HostSession(std::ostream& out, std::string outDir)
    : out_(out), outDir_(std::move(outDir)), creationView_(sdk::TopView(Point3(0.0f, 0.0f, 0.0f), 4000.0f, 4000000, 4000000)) {
  sdk::GetCore().SetActiveView(&creationView_);
  sdk::GetCore().SetRedrawHandler([this](TimeValue t) { viewport_.Redraw(t); });
  win32::SetMessageBoxSink([this](const win32::MessageBoxRecord& r) {
    Print("message box " + Quote(r.caption) + " (" + IconName(r.type) + "): " + WideToUtf8(r.text));
  });
}

// Teardown runs in a fixed order: the rollouts close, the scene is reset and script values are
// collected, then the hooks set up in the constructor are removed. The renderer is closed next,
// and finally the modules are unloaded in the reverse order of loading.
HostSession::~HostSession() {
  CloseRollouts();
  // Objects of a module must go before the module's code does.
  sdk::GetCore().ResetScene();
  sdk::CollectScriptValues();
  sdk::GetCore().SetRedrawHandler(nullptr);
  sdk::GetCore().SetActiveView(nullptr);
  win32::SetMessageBoxSink(nullptr);
  if (renderer_) dlclose(renderer_);
  for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) UnloadModule(*it);
}

bool HostSession::AddRenderer(const std::string& path, std::string& error) {
  // RTLD_NOW resolves every symbol at load time, so a renderer with unresolved symbols is refused
  // here. RTLD_LOCAL keeps its symbols out of the global namespace.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* why = dlerror();
    error = "cannot load the renderer " + path + ": " + (why ? why : "unknown error");
    return false;
  }
  void* entry = dlsym(h, BWT_RENDERER_ENTRY);
  if (!entry) {
    dlclose(h);
    error = "the renderer " + path + " exports no " BWT_RENDERER_ENTRY;
    return false;
  }
  // The previous renderer is closed only after the new one has loaded and exported its entry
  // point. A failed load keeps the old one.
  if (renderer_) dlclose(renderer_);
  renderer_ = h;
  renderEntry_ = entry;
  Print("loaded renderer " + path);
  return true;
}

bool HostSession::AddModule(const std::string& path, const std::string& resourceScript, std::string& error) {
  LoadedModule m;
  // The module is kept only when LoadModule succeeded.
  if (!LoadModule(path, resourceScript, m, error)) return false;
  Print("loaded module " + path + ": " + WideToUtf8(m.description));
  modules_.push_back(m);
  return true;
}

void HostSession::Print(const std::string& s) {
  out_ << s << "\n";
  // Flushing makes each line visible at once. output_ keeps the same lines for Output().
  out_.flush();
  output_.push_back(s);
}

std::string HostSession::OutPath(const std::string& name) const {
  // Empty and absolute names pass through unchanged, and so does any name when there is no output
  // folder. For example, "a.png" with the output folder "/tmp/o" gives "/tmp/o/a.png".
  if (name.empty() || name[0] == '/' || outDir_.empty()) return name;
  return outDir_ + "/" + name;
}

void HostSession::CloseRollouts() {
  if (!edited_) return;
  Object* o = edited_;
  // edited_ is cleared before EndEditParams, so anything that calls back into the session during
  // it finds no open rollouts.
  edited_ = nullptr;
  o->EndEditParams(&sdk::GetCore(), END_EDIT_REMOVEUI, nullptr);
}

bool HostSession::RunLine(const std::string& line, std::string& error) {
  std::vector<Tok> a;
  if (!Tokenise(line, a, error)) return false;
  // A blank or comment-only line succeeds and does nothing.
  if (a.empty()) return true;
  Impl v{*this, a, error};
  const std::string& verb = a[0].text;
  bool ok = false;
  // Exceptions must not cross the plug-in boundary; one that does is reported as the line's failure.
  try {
  if (verb == "fps") ok = v.Fps();
  else if (verb == "range") ok = v.Range();
  else if (verb == "units") ok = v.Units();
  else if (verb == "time") ok = v.Time();
  else if (verb == "create") ok = v.Create();
  else if (verb == "box") ok = v.Box();
  else if (verb == "city") ok = v.City();
  else if (verb == "prop") ok = v.Prop();
  else if (verb == "move") ok = v.Move();
  else if (verb == "key") ok = v.Key();
  else if (verb == "offset") ok = v.Offset();
  else if (verb == "modifier") ok = v.Modifier();
  else if (verb == "clone") ok = v.Clone();
  else if (verb == "param") ok = v.Param();
  else if (verb == "get") ok = v.Get();
  else if (verb == "open") ok = v.Open();
  else if (verb == "close") ok = v.Close();
  else if (verb == "press") ok = v.Press();
  else if (verb == "select") ok = v.Select();
  else if (verb == "type") ok = v.Type();
  else if (verb == "text") ok = v.Text();
  else if (verb == "expect") ok = v.Expect();
  else if (verb == "answer-save") ok = v.AnswerSave();
  else if (verb == "call") ok = v.Call();
  else if (verb == "escape") ok = v.Escape();
  else if (verb == "redraw") ok = v.Redraw();
  else if (verb == "picture") ok = v.Picture();
  else if (verb == "save") ok = v.Save();
  else if (verb == "load") ok = v.Load(true);
  else if (verb == "try-load") ok = v.Load(false);
  else if (verb == "prompt") ok = v.Prompt();
  else if (verb == "prompts") ok = v.Prompts();
  else if (verb == "echo") ok = v.Echo();
  else if (verb == "nodes") ok = v.Nodes();
  else if (verb == "mesh") ok = v.RenderMesh();
  else if (verb == "mesh-picture") ok = v.MeshPicture();
  else if (verb == "hit") ok = v.Hit();
  else if (verb == "bounds") ok = v.Bounds();
  else if (verb == "render") ok = v.Render();
  else { error = "unknown verb \"" + verb + "\""; ok = false; }
  } catch (const MAXScriptException& e) {
    // An escaped script error fails the line with its message instead of ending the host.
    error = "a script error escaped the plug-in: " + WideToUtf8(e.Message().str());
    ok = false;
  } catch (const std::exception& e) {
    error = std::string("the plug-in raised an exception: ") + e.what();
    ok = false;
  }
  // Runs after every line, whether it failed or not.
  sdk::CollectScriptValues();
  return ok;
}

int HostSession::RunScript(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  // Lines are numbered from 1. The first failing line stops the script, but the lines before it
  // keep their effects.
  while (std::getline(in, line)) {
    ++lineNo;
    std::string error;
    if (!RunLine(line, error)) {
      Print(name + ":" + std::to_string(lineNo) + ": " + error);
      return 2;
    }
  }
  return 0;
}

}  // namespace bwt::host
