// Parameter blocks: descriptors read from their tag lists, blocks with constant or keyed values and node
// tables, accessor calls on every set (never on load), automatic construction, and the parameter maps
// that show a block's rollouts from the module's dialog templates.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include <iparamb2.h>
#include <max.h>
#include <simpobj.h>

#include "bwt/sdk_host.h"
#include "bwt/win32_host.h"
#include "key_span.h"

namespace {

// Base types sorted into the value families the block stores: floats use f, ints use i, nodes n,
// and Point3 and strings their own slot fields; the descriptor refuses any other type.
bool IsFloatType(int t) { return t == TYPE_FLOAT || t == TYPE_ANGLE || t == TYPE_PCNT_FRAC || t == TYPE_WORLD || t == TYPE_COLOR_CHANNEL; }
bool IsIntType(int t) { return t == TYPE_INT || t == TYPE_BOOL || t == TYPE_TIMEVALUE || t == TYPE_RADIOBTN_INDEX || t == TYPE_INDEX; }
bool IsNodeType(int t) { return t == TYPE_INODE; }
bool IsPoint3Type(int t) { return t == TYPE_POINT3; }
bool IsStringType(int t) { return t == TYPE_STRING || t == TYPE_FILENAME; }

// Names a tag by its offset from p_end in this list, for error messages; anything outside the list
// prints as its number.
std::wstring TagName(int tag) {
  static const wchar_t* names[] = {L"p_end", L"p_default", L"p_ms_default", L"p_range", L"p_ui", L"p_validator",
                                   L"p_accessor", L"p_dim", L"p_vals", L"p_tooltip", L"p_enabled", L"p_prompt",
                                   L"p_caption", L"p_classID", L"p_sclassID", L"p_refno", L"p_subtexno",
                                   L"p_submtlno", L"p_nonLocalizedName"};
  int i = tag - p_end;
  if (i >= 0 && i < (int)(sizeof(names) / sizeof(names[0]))) return names[i];
  return L"tag " + std::to_wstring(tag);
}

}  // namespace

// ---- descriptor ----
ParamBlockDesc2::ParamBlockDesc2(BlockID id, const MCHAR* name, StringResID localName, ClassDesc2* classDesc, USHORT fl, ...)
    : ID(id), int_name(name ? name : L""), local_name(localName), cd(classDesc), flags(fl) {
  va_list ap;
  va_start(ap, fl);
  // Only the first failure is kept and printed; later checks see a non-empty error and stop
  // reading the argument list.
  auto fail = [&](const std::wstring& what) {
    if (error.empty()) {
      error = L"parameter block \"" + int_name + L"\": " + what;
      std::fprintf(stderr, "%s\n", bwt::win32::WideToUtf8(error).c_str());
    }
  };
  // Header arguments come in a fixed order: version, then the reference number, then the rollout
  // definitions, each only when its flag is set.
  if (flags & P_VERSION) version = va_arg(ap, int);
  if (flags & P_AUTO_CONSTRUCT) ref_no = va_arg(ap, int);
  if (flags & P_AUTO_UI) {
    int count = 1;
    // Without P_MULTIMAP there is exactly one rollout and no map id is read, so it gets map id 0.
    if (flags & P_MULTIMAP) count = va_arg(ap, int);
    // A count outside 0..64 is reported and treated as zero.
    if (count < 0 || count > 64) {
      fail(L"bad rollout count " + std::to_wstring(count));
      count = 0;
    }
    for (int i = 0; i < count; ++i) {
      ParamMapDef m;
      m.map_id = (flags & P_MULTIMAP) ? (MapID)va_arg(ap, int) : 0;
      m.dlg_template = va_arg(ap, int);
      m.title = va_arg(ap, int);
      m.flag_mask = va_arg(ap, int);
      m.rollup_flags = va_arg(ap, int);
      if (flags & P_HASCATEGORY) m.category = va_arg(ap, int);
      m.dlgProc = va_arg(ap, ParamMap2UserDlgProc*);
      for (const ParamMapDef& o : maps)
        if (o.map_id == m.map_id) fail(L"rollout map " + std::to_wstring(m.map_id) + L" defined twice");
      maps.push_back(m);
    }
  }
  // Parameters follow until p_end: id, internal name, type, table size for table types, flags,
  // local name, then tags closed by their own p_end. The guard caps the loop if the list never
  // ends.
  for (int guard = 0; guard < 100000 && error.empty(); ++guard) {
    int pid = va_arg(ap, int);
    if (pid == p_end) break;
    // Ids are limited to 0..0x7fff, so any other value is reported by its tag name.
    if (pid < 0 || pid > 0x7fff) { fail(L"expected a parameter id or p_end, found " + TagName(pid)); break; }
    ParamDef d;
    d.ID = (ParamID)pid;
    const MCHAR* pname = va_arg(ap, const MCHAR*);
    d.int_name = pname ? pname : L"";
    d.type = (ParamType2)va_arg(ap, int);
    if (is_tab(d.type)) d.tab_size = va_arg(ap, int);
    d.flags = va_arg(ap, int);
    d.local_name = va_arg(ap, int);
    std::wstring where = L"parameter " + std::to_wstring(pid) + L" \"" + d.int_name + L"\": ";
    // A parameter that fails any check is not added, and the failure ends the whole parse.
    if (GetParamDefByID(d.ID)) { fail(where + L"id used twice"); break; }
    if (NameToIndex(d.int_name.c_str()) >= 0) { fail(where + L"internal name used twice"); break; }
    ParamType2 bt = base_type(d.type);
    if (!IsFloatType(bt) && !IsIntType(bt) && !IsNodeType(bt) && !IsPoint3Type(bt) && !IsStringType(bt)) {
      fail(where + L"type " + std::to_wstring((int)d.type) + L" is not supported here");
      break;
    }
    // Numeric defaults start at zero before any p_default.
    if (IsFloatType(bt)) d.def.f = 0.0f; else if (IsIntType(bt)) d.def.i = 0;
    for (;;) {
      int tag = va_arg(ap, int);
      if (tag == p_end) break;
      switch (tag) {
        // The Point3 default is copied to the heap and freed in the destructor; string and node
        // defaults are refused.
        case p_default:
        case p_ms_default:
          if (IsFloatType(bt)) d.def.f = (float)va_arg(ap, double);  // floats travel as double through "..."
          else if (IsIntType(bt)) d.def.i = va_arg(ap, int);
          else if (bt == TYPE_POINT3) d.def.p = new Point3(*va_arg(ap, Point3*));
          else { fail(where + TagName(tag) + L" is not supported for this type"); }
          break;
        case p_range:
          d.has_range = true;
          if (IsFloatType(bt)) { d.range_low.f = (float)va_arg(ap, double); d.range_high.f = (float)va_arg(ap, double); }
          else if (IsIntType(bt)) { d.range_low.i = va_arg(ap, int); d.range_high.i = va_arg(ap, int); }
          else fail(where + L"p_range on a type without range");
          break;
        // p_ui reads a map id only with P_MULTIMAP, then the control type and a list of control
        // ids that depends on it.
        case p_ui: {
          d.has_ui = true;
          if (flags & P_MULTIMAP) d.ui_map = (MapID)va_arg(ap, int);
          d.ctrl_type = (ControlType2)va_arg(ap, int);
          switch (d.ctrl_type) {
            // Spinner: edit type, two control ids, then the scale passed as double; UpdateUI
            // writes the text into the first id.
            case TYPE_SPINNER:
              d.edit_type = (EditSpinnerType)va_arg(ap, int);
              d.ctrl_IDs.push_back(va_arg(ap, int));
              d.ctrl_IDs.push_back(va_arg(ap, int));
              d.spin_scale = (float)va_arg(ap, double);
              break;
            case TYPE_SINGLECHEKBOX:
            case TYPE_CHECKBUTTON:
            case TYPE_EDITBOX:
            case TYPE_COLORSWATCH:
            case TYPE_PICKNODEBUTTON:
            case TYPE_FILEOPENBUTTON:
            case TYPE_FILESAVEBUTTON:
              d.ctrl_IDs.push_back(va_arg(ap, int));
              break;
            // A combo box takes its control id, an item count up to 256, then that many string
            // resource ids that FillCombos loads as the item texts.
            case TYPE_INT_COMBOBOX: {
              d.ctrl_IDs.push_back(va_arg(ap, int));
              int n = va_arg(ap, int);
              if (n < 0 || n > 256) { fail(where + L"bad combo item count"); n = 0; }
              for (int k = 0; k < n; ++k) d.combo_items.push_back(va_arg(ap, int));
              break;
            }
            // Radio buttons take a count up to 64 and one control id per button; a button's
            // position becomes the stored int.
            case TYPE_RADIO: {
              int n = va_arg(ap, int);
              if (n < 0 || n > 64) { fail(where + L"bad radio count"); n = 0; }
              for (int k = 0; k < n; ++k) d.ctrl_IDs.push_back(va_arg(ap, int));
              break;
            }
            case TYPE_NODELISTBOX:
              for (int k = 0; k < 4; ++k) d.ctrl_IDs.push_back(va_arg(ap, int));  // list, add, replace, delete
              break;
            default:
              fail(where + L"control type " + std::to_wstring((int)d.ctrl_type) + L" is not supported here");
          }
          // With auto UI every p_ui must name a rollout defined in the header, which is why the
          // maps are read first.
          if (error.empty() && (flags & P_AUTO_UI) && !GetMap(d.ui_map))
            fail(where + L"p_ui names rollout map " + std::to_wstring(d.ui_map) + L", which the block does not have");
          break;
        }
        case p_accessor: d.accessor = va_arg(ap, PBAccessor*); break;
        // Tags that are accepted but not used still have their argument consumed, so the list
        // stays aligned.
        case p_validator: (void)va_arg(ap, void*); break;
        case p_dim: (void)va_arg(ap, ParamDimension*); break;
        // p_vals gives one int per combo item, so it must follow p_ui; the list maps combo
        // positions to stored values.
        case p_vals: {
          size_t n = d.combo_items.size();
          if (n == 0) { fail(where + L"p_vals before the combo box's items"); break; }
          for (size_t k = 0; k < n; ++k) d.vals.push_back(va_arg(ap, int));
          break;
        }
        case p_tooltip: d.tooltip = va_arg(ap, int); break;
        case p_enabled: (void)va_arg(ap, int); break;
        case p_prompt: (void)va_arg(ap, int); break;
        case p_caption: (void)va_arg(ap, int); break;
        case p_sclassID: (void)va_arg(ap, int); break;
        case p_refno: (void)va_arg(ap, int); break;
        case p_nonLocalizedName: (void)va_arg(ap, const MCHAR*); break;
        default:
          // An unknown tag means the list is out of step, so parsing stops here.
          fail(where + L"unknown or unsupported tag " + TagName(tag) + L" (a missing p_end?)");
      }
      if (!error.empty()) break;
    }
    if (error.empty()) paramdefs.push_back(d);
  }
  va_end(ap);
  // A failed descriptor is still added to its class descriptor; CreateParameterBlock2 refuses to
  // make blocks from it.
  if (cd) cd->AddParamBlockDesc(this);
}

ParamBlockDesc2::~ParamBlockDesc2() {
  for (ParamDef& d : paramdefs)
    if (base_type(d.type) == TYPE_POINT3) delete d.def.p;
  if (cd) {
    // Unregister, so a descriptor destroyed at unload leaves no dangling entry.
    for (int i = 0; i < cd->NumParamBlockDescs(); ++i)
      if (cd->GetParamBlockDesc(i) == this) {
        // The class descriptor's list is rebuilt from the other entries, in their order, using
        // only clear and add.
        std::vector<ParamBlockDesc2*> keep;
        for (int k = 0; k < cd->NumParamBlockDescs(); ++k)
          if (k != i) keep.push_back(cd->GetParamBlockDesc(k));
        cd->ClearParamBlockDescs();
        for (ParamBlockDesc2* p : keep) cd->AddParamBlockDesc(p);
        break;
      }
  }
}

ParamDef* ParamBlockDesc2::GetParamDefByID(ParamID id) {
  for (ParamDef& d : paramdefs)
    if (d.ID == id) return &d;
  return nullptr;
}
int ParamBlockDesc2::IDtoIndex(ParamID id) const {
  for (size_t i = 0; i < paramdefs.size(); ++i)
    if (paramdefs[i].ID == id) return (int)i;
  return -1;
}
// Returns the position in paramdefs cast to ParamID, or -1 when the name is null or absent; the
// constructor uses it to detect duplicate names.
ParamID ParamBlockDesc2::NameToIndex(const MCHAR* name) const {
  for (size_t i = 0; i < paramdefs.size(); ++i)
    if (name && paramdefs[i].int_name == name) return (ParamID)i;
  return -1;
}
// An unknown id returns a shared empty ParamDef rather than null.
ParamDef& ParamBlockDesc2::GetParamDef(ParamID id) {
  static ParamDef none;
  ParamDef* d = GetParamDefByID(id);
  return d ? *d : none;
}
const ParamMapDef* ParamBlockDesc2::GetMap(MapID id) const {
  for (const ParamMapDef& m : maps)
    if (m.map_id == id) return &m;
  return nullptr;
}

// ---- the block ----
namespace bwt::sdk {

// Storage for one parameter; which fields are used depends on its type: value for numbers and
// nodes, p3 for Point3, str for strings, keys once a number is animated, and tab for table
// entries.
struct Slot {
  PB2Value value;
  Point3 p3;
  std::wstring str;
  std::vector<FloatKey> keys;
  Tab<PB2Value> tab;
  std::vector<std::wstring> strTab;
};

class ParamBlock2Impl : public IParamBlock2 {
 public:
  // Each parameter gets a slot seeded with its default; a table starts with tab_size copies of the
  // default.
  ParamBlock2Impl(ParamBlockDesc2* desc, ReferenceMaker* owner) : desc_(desc), owner_(owner) {
    for (ParamDef& d : desc->paramdefs) {
      Slot s;
      s.value = d.def;
      if (base_type(d.type) == TYPE_POINT3 && d.def.p) s.p3 = *d.def.p;
      if (is_tab(d.type)) {
        s.tab.SetCount(d.tab_size);
        for (int i = 0; i < d.tab_size; ++i) s.tab[i] = d.def;
      }
      slots_[d.ID] = s;
    }
  }

  BlockID ID() override { return desc_->ID; }
  ParamBlockDesc2* GetDesc() override { return desc_; }
  // A block with dependents reports its first dependent as owner, otherwise the owner given at
  // creation, which Clone leaves null.
  ReferenceMaker* GetOwner() override { return DependentCount() > 0 ? GetDependent(0) : owner_; }
  int NumParams() override { return desc_->Count(); }
  ParamID IndextoID(int index) override { return desc_->IndextoID(index); }
  int IDtoIndex(ParamID id) override { return desc_->IDtoIndex(id); }
  ParamType2 GetParameterType(ParamID id) override {
    ParamDef* d = desc_->GetParamDefByID(id);
    return d ? d->type : TYPE_TYPE_MASK;  // no such parameter
  }
  const MCHAR* GetLocalName(ParamID id, int) override {
    ParamDef* d = desc_->GetParamDefByID(id);
    return d ? d->int_name.c_str() : _M("");
  }
  void GetClassName(MSTR& s, bool) const override { s = _M("ParamBlock2"); }

  // ---- reads ----
  Slot* Find(ParamID id, ParamDef*& d, bool (*typeOk)(int), int tabIndex, const char* what) {
    // Null for an unknown id, a type outside the caller's family (logged), or a bad index: tables
    // need 0 <= tabIndex < count and other parameters need exactly 0.
    d = desc_->GetParamDefByID(id);
    if (!d) return nullptr;
    if (!typeOk(base_type(d->type))) {
      std::fprintf(stderr, "parameter block \"%s\": %s of parameter \"%s\" with the wrong value type\n",
                   bwt::win32::WideToUtf8(desc_->int_name).c_str(), what, bwt::win32::WideToUtf8(d->int_name).c_str());
      return nullptr;
    }
    Slot& s = slots_[id];
    if (is_tab(d->type) ? (tabIndex < 0 || tabIndex >= s.tab.Count()) : tabIndex != 0) return nullptr;
    return &s;
  }
  // With no following key the value is flat at the span's start; otherwise it blends linearly by
  // s.u, so values 10 and 20 with u 0.25 give 12.5.
  static float KeyedAt(const std::vector<FloatKey>& k, TimeValue t) {
    const bwt::sdk::KeySpan<FloatKey> s = bwt::sdk::SpanAt(k, t);
    if (!s.to) return s.from->v;
    return (float)(s.from->v + (s.to->v - s.from->v) * s.u);
  }
  // How long the read value holds: fewer than two keys never change, before the first or after the
  // last key it is flat up to that key, and between keys it holds only at t.
  Interval KeyValidity(const std::vector<FloatKey>& k, TimeValue t) {
    if (k.size() < 2) return FOREVER;
    if (t < k.front().t) return Interval(TIME_NegInfinity, k.front().t);
    if (t > k.back().t) return Interval(k.back().t, TIME_PosInfinity);
    return Interval(t, t);
  }

  BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& ivalid, int tabIndex) override {
    ParamDef* d;
    Slot* s = Find(id, d, IsFloatType, tabIndex, "a float read");
    if (!s) return FALSE;
    if (is_tab(d->type)) { v = s->tab[tabIndex].f; return TRUE; }
    // Keys take priority over the constant value, and only keyed reads narrow the validity
    // interval.
    if (!s->keys.empty()) { v = KeyedAt(s->keys, t); ivalid &= KeyValidity(s->keys, t); }
    else v = s->value.f;
    return TRUE;
  }
  BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& ivalid, int tabIndex) override {
    ParamDef* d;
    Slot* s = Find(id, d, IsIntType, tabIndex, "an int read");
    if (!s) return FALSE;
    if (is_tab(d->type)) { v = s->tab[tabIndex].i; return TRUE; }
    if (!s->keys.empty()) {
      float f = KeyedAt(s->keys, t);
      // The keyed float is clamped to the int range and rounded half away from zero, so 2.5 reads
      // as 3 and -2.5 as -3.
      v = (int)std::lround(std::fmin(std::fmax((double)f, -2147483648.0), 2147483647.0));
      ivalid &= KeyValidity(s->keys, t);
    } else {
      v = s->value.i;
    }
    return TRUE;
  }
  // Point3 and string parameters keep one value in the slot, so once Find has checked the index it
  // is not used.
  BOOL GetValue(ParamID id, TimeValue, Point3& v, Interval&, int tabIndex) override {
    ParamDef* d;
    Slot* s = Find(id, d, IsPoint3Type, tabIndex, "a Point3 read");
    if (!s) return FALSE;
    v = s->p3;
    return TRUE;
  }
  BOOL GetValue(ParamID id, TimeValue, INode*& v, Interval&, int tabIndex) override {
    ParamDef* d;
    Slot* s = Find(id, d, IsNodeType, tabIndex, "a node read");
    if (!s) return FALSE;
    v = is_tab(d->type) ? s->tab[tabIndex].n : s->value.n;
    return TRUE;
  }
  BOOL GetValue(ParamID id, TimeValue, const MCHAR*& v, Interval&, int tabIndex) override {
    ParamDef* d;
    Slot* s = Find(id, d, IsStringType, tabIndex, "a string read");
    if (!s) return FALSE;
    // The pointer refers to the slot's string and stays valid until the next string write or load.
    v = s->str.c_str();
    return TRUE;
  }

  // ---- writes ----
  template <class Store>
  BOOL Write(ParamID id, TimeValue t, int tabIndex, PB2Value v, bool (*typeOk)(int), const char* what, Store store) {
    ParamDef* d;
    Slot* s = Find(id, d, typeOk, tabIndex, what);
    if (!s) return FALSE;
    // The accessor's Set runs before the slot changes, so the block still holds the old value
    // during it; store gets v after that call.
    if (d->accessor) d->accessor->Set(v, GetOwner(), id, tabIndex, t);
    store(*d, *s, v);
    Changed(id);
    return TRUE;
  }
  // Table entries are set directly and never keyed; elsewhere the number is kept as a float curve
  // once keyed, ints included.
  void StoreNumber(ParamDef& d, Slot& s, TimeValue t, int tabIndex, float f, int i) {
    bool isFloat = IsFloatType(base_type(d.type));
    if (is_tab(d.type)) {
      if (isFloat) s.tab[tabIndex].f = f; else s.tab[tabIndex].i = i;
      return;
    }
    float newValue = isFloat ? f : (float)i;
    // Keys are used only for P_ANIMATABLE parameters, and only once animate mode has made the
    // first one.
    if ((d.flags & P_ANIMATABLE) && (Animating() || !s.keys.empty())) {
      if (Animating()) {
        // The first key set away from time 0 also pins the old constant at 0: value 5, then 8 at
        // t=100, gives keys (0,5) and (100,8).
        if (s.keys.empty() && t != 0) s.keys.push_back({0, isFloat ? s.value.f : (float)s.value.i});
        // Keys stay sorted by time; a key already at t is overwritten rather than duplicated.
        auto it = std::lower_bound(s.keys.begin(), s.keys.end(), t, [](const FloatKey& k, TimeValue tt) { return k.t < tt; });
        if (it != s.keys.end() && it->t == t) it->v = newValue;
        else s.keys.insert(it, FloatKey{t, newValue});
      } else {
        // Outside animate mode a change moves the whole curve by the difference at t.
        float delta = newValue - KeyedAt(s.keys, t);
        // Keys (0,5) and (100,8) set to 10 at t=100 get delta 2 and become (0,7) and (100,10).
        for (FloatKey& k : s.keys) k.v += delta;
      }
      return;
    }
    if (isFloat) s.value.f = f; else s.value.i = i;
  }

  BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex) override {
    PB2Value pv;
    pv.f = v;
    return Write(id, t, tabIndex, pv, IsFloatType, "a float write",
                 [&](ParamDef& d, Slot& s, PB2Value& x) { StoreNumber(d, s, t, tabIndex, x.f, 0); });
  }
  BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex) override {
    PB2Value pv;
    pv.i = v;
    return Write(id, t, tabIndex, pv, IsIntType, "an int write",
                 [&](ParamDef& d, Slot& s, PB2Value& x) { StoreNumber(d, s, t, tabIndex, 0.0f, x.i); });
  }
  BOOL SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex) override {
    PB2Value pv;
    // The local copies keep the pointer handed to the accessor and store valid for the whole Write
    // call.
    Point3 copy = v;
    pv.p = &copy;
    return Write(id, t, tabIndex, pv, IsPoint3Type, "a Point3 write",
                 [&](ParamDef&, Slot& s, PB2Value& x) { s.p3 = *x.p; });
  }
  BOOL SetValue(ParamID id, TimeValue t, INode* v, int tabIndex) override {
    PB2Value pv;
    pv.n = v;
    return Write(id, t, tabIndex, pv, IsNodeType, "a node write", [&](ParamDef& d, Slot& s, PB2Value& x) {
      if (is_tab(d.type)) s.tab[tabIndex].n = x.n; else s.value.n = x.n;
    });
  }
  BOOL SetValue(ParamID id, TimeValue t, const MCHAR* v, int tabIndex) override {
    PB2Value pv;
    std::wstring copy = v ? v : L"";
    pv.s = copy.data();
    return Write(id, t, tabIndex, pv, IsStringType, "a string write",
                 [&](ParamDef&, Slot& s, PB2Value& x) { s.str = x.s ? x.s : L""; });
  }

  // These return 0, null or a default Point3 when the read fails, since GetValue then leaves v
  // untouched.
  float GetFloat(ParamID id, TimeValue t, int tabIndex) override { float v = 0.0f; Interval iv = FOREVER; GetValue(id, t, v, iv, tabIndex); return v; }
  int GetInt(ParamID id, TimeValue t, int tabIndex) override { int v = 0; Interval iv = FOREVER; GetValue(id, t, v, iv, tabIndex); return v; }
  INode* GetINode(ParamID id, TimeValue t, int tabIndex) override { INode* v = nullptr; Interval iv = FOREVER; GetValue(id, t, v, iv, tabIndex); return v; }
  Point3 GetPoint3(ParamID id, TimeValue t, int tabIndex) override { Point3 v; Interval iv = FOREVER; GetValue(id, t, v, iv, tabIndex); return v; }

  // ---- tables ----
  Slot* TabSlot(ParamID id, ParamDef*& d) {
    // Only table parameters have a table slot; for others every table call does nothing and
    // returns 0.
    d = desc_->GetParamDefByID(id);
    if (!d || !is_tab(d->type)) return nullptr;
    return &slots_[id];
  }
  // Accessors hear of each table edit with its code, start and count, before dependents are
  // notified.
  void TabEdited(ParamDef* d, Slot* s, tab_changes code, int index, int count) {
    if (d->accessor) d->accessor->TabChanged(code, &s->tab, GetOwner(), d->ID, index, count);
    Changed(d->ID);
  }
  int Count(ParamID id) override { ParamDef* d; Slot* s = TabSlot(id, d); return s ? s->tab.Count() : 0; }
  void ZeroCount(ParamID id) override { SetCount(id, 0); }
  void SetCount(ParamID id, int n) override {
    ParamDef* d;
    Slot* s = TabSlot(id, d);
    if (!s || n < 0) return;
    int old = s->tab.Count();
    s->tab.SetCount(n);
    // Growing fills new entries with the default; shrinking drops the tail.
    for (int i = old; i < n; ++i) s->tab[i] = d->def;
    TabEdited(d, s, tab_setcount, 0, n);
  }
  int Delete(ParamID id, int start, int num) override {
    ParamDef* d;
    Slot* s = TabSlot(id, d);
    // A range running past the end changes nothing and returns the current count.
    if (!s || start < 0 || num < 0 || start + num > s->tab.Count()) return s ? s->tab.Count() : 0;
    s->tab.Delete(start, num);
    TabEdited(d, s, tab_delete, start, num);
    return s->tab.Count();
  }
  // Appending and inserting accept only node tables; a null array adds null entries.
  int Append(ParamID id, int num, INode** el, int) override {
    ParamDef* d;
    Slot* s = TabSlot(id, d);
    if (!s || num < 0 || !IsNodeType(base_type(d->type))) return 0;
    int at = s->tab.Count();
    for (int i = 0; i < num; ++i) {
      PB2Value v;
      v.n = el ? el[i] : nullptr;
      s->tab.Append(1, &v);
    }
    TabEdited(d, s, tab_append, at, num);
    return s->tab.Count();
  }
  int Insert(ParamID id, int index, int num, INode** el) override {
    ParamDef* d;
    Slot* s = TabSlot(id, d);
    if (!s || num < 0 || index < 0 || index > s->tab.Count() || !IsNodeType(base_type(d->type))) return 0;
    for (int i = 0; i < num; ++i) {
      PB2Value v;
      v.n = el ? el[i] : nullptr;
      // Inserting one at a time at index+i keeps el's order: inserting a,b at 1 into x,y gives
      // x,a,b,y.
      s->tab.Insert(index + i, 1, &v);
    }
    TabEdited(d, s, tab_insert, index, num);
    return s->tab.Count();
  }

  // Only keys count, so table parameters and unkeyed numbers never report as animated.
  int NumKeys(ParamID id) override {
    auto it = slots_.find(id);
    return it == slots_.end() ? 0 : (int)it->second.keys.size();
  }
  BOOL IsAnimated(ParamID id) override { return NumKeys(id) > 0; }

  IParamMap2* GetMap(MapID map_id) override {
    auto it = maps_.find(map_id);
    return it == maps_.end() ? nullptr : it->second;
  }
  void SetMap(IParamMap2* m, MapID map_id) override {
    // A null map unregisters the id.
    if (m) maps_[map_id] = m; else maps_.erase(map_id);
  }
  ParamMap2UserDlgProc* GetMapUserDlgProc(MapID map_id) override {
    IParamMap2* m = GetMap(map_id);
    return m ? m->GetUserDlgProc() : nullptr;
  }

  // The clone copies values, keys and tables but no open maps, and has no owner until something
  // references it.
  RefTargetHandle Clone(RemapDir& remap) override {
    ParamBlock2Impl* c = new ParamBlock2Impl(desc_, nullptr);
    c->slots_ = slots_;
    BaseClone(this, c, remap);
    return c;
  }

  // Tells the owner and refreshes the open rollouts.
  void Changed(ParamID id) {
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    // Invalidate on a map ignores the id and redraws every control of that rollout.
    for (auto& m : maps_) m.second->Invalidate(id);
  }

  // Public so the loading functions below can write slots without accessors or notifications.
  std::map<ParamID, Slot> slots_;

 private:
  ParamBlockDesc2* desc_;
  ReferenceMaker* owner_;
  std::map<MapID, IParamMap2*> maps_;
};

bool IsFloatParamType(int baseType) { return IsFloatType(baseType); }

// Loading writes the slot directly, with no accessor and no notify; a non-table load also drops
// any keys, so LoadParamKeys must come after it.
bool LoadParamValue(IParamBlock2* pb, ParamID id, const PB2Value& v, int tabIndex) {
  auto* b = static_cast<ParamBlock2Impl*>(pb);
  ParamDef* d = b->GetDesc()->GetParamDefByID(id);
  if (!d) return false;
  Slot& s = b->slots_[id];
  if (is_tab(d->type)) {
    // The table must already have its size, from the default tab_size or from LoadParamTab.
    if (tabIndex < 0 || tabIndex >= s.tab.Count()) return false;
    s.tab[tabIndex] = v;
  } else {
    // A Point3 load with a null pointer keeps the current value.
    if (IsPoint3Type(base_type(d->type))) { if (v.p) s.p3 = *v.p; }
    else if (IsStringType(base_type(d->type))) s.str = v.s ? v.s : L"";
    else s.value = v;
    s.keys.clear();
  }
  return true;
}
std::vector<FloatKey> GetParamKeys(IParamBlock2* pb, ParamID id) {
  auto* b = static_cast<ParamBlock2Impl*>(pb);
  auto it = b->slots_.find(id);
  return it == b->slots_.end() ? std::vector<FloatKey>() : it->second.keys;
}
void LoadParamKeys(IParamBlock2* pb, ParamID id, const std::vector<FloatKey>& keys) {
  auto* b = static_cast<ParamBlock2Impl*>(pb);
  auto it = b->slots_.find(id);
  if (it == b->slots_.end()) return;
  std::vector<FloatKey> k = keys;
  // Sorted because keyed reads and writes assume keys in time order.
  std::sort(k.begin(), k.end(), [](const FloatKey& a, const FloatKey& c) { return a.t < c.t; });
  it->second.keys = k;
}
// Resizes the table to the node list and sets only the node pointers.
void LoadParamTab(IParamBlock2* pb, ParamID id, const std::vector<INode*>& nodes) {
  auto* b = static_cast<ParamBlock2Impl*>(pb);
  auto it = b->slots_.find(id);
  if (it == b->slots_.end()) return;
  it->second.tab.SetCount((int)nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) it->second.tab[(int)i].n = nodes[i];
}

}  // namespace bwt::sdk

IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* pdesc, ReferenceMaker* iowner) {
  // A descriptor whose tag list failed to parse never yields a block.
  if (!pdesc || !pdesc->error.empty()) return nullptr;
  return new bwt::sdk::ParamBlock2Impl(pdesc, iowner);
}

// ---- parameter maps ----
namespace bwt::sdk {

// Three decimals with trailing zeros removed but one digit kept after the point: 1.5 shows as 1.5,
// 2 as 2.0 and 0.125 as 0.125.
std::wstring FormatSpinnerFloat(float v) {
  wchar_t buf[64];
  std::swprintf(buf, 64, L"%.3f", (double)v);
  std::wstring s = buf;
  while (s.size() > 1 && s.back() == L'0' && s[s.size() - 2] != L'.') s.pop_back();
  return s;
}

class ParamMap2Impl : public IParamMap2 {
 public:
  ParamMap2Impl(IParamBlock2* pb, const ParamMapDef& def, HINSTANCE inst) : pb_(pb), def_(def), inst_(inst), proc_(def.dlgProc) {}
  ~ParamMap2Impl() override = default;
  HWND GetHWnd() override { return hwnd_; }
  MapID GetMapID() override { return def_.map_id; }
  IParamBlock2* GetParamBlock() override { return pb_; }
  ParamBlockDesc2* GetDesc() override { return pb_->GetDesc(); }
  void SetUserDlgProc(ParamMap2UserDlgProc* proc) override { proc_ = proc; }
  ParamMap2UserDlgProc* GetUserDlgProc() override { return proc_; }
  // Any invalidation redraws the whole rollout at the current time.
  void Invalidate() override { UpdateUI(GetCOREInterface()->GetTime()); }
  void Invalidate(ParamID, int) override { Invalidate(); }
  // Enables or disables every control bound to the parameter.
  void Enable(ParamID id, BOOL onOff, int) override {
    ParamDef* d = GetDesc()->GetParamDefByID(id);
    if (!d) return;
    for (int c : d->ctrl_IDs)
      if (HWND h = GetDlgItem(hwnd_, c)) EnableWindow(h, onOff);
  }

  std::wstring LoadTitle(int id) {
    wchar_t buf[256];
    return LoadStringW(inst_, (UINT)id, buf, 256) > 0 ? std::wstring(buf) : std::wstring();
  }

  // Copies each parameter bound to this rollout into its controls; nothing happens before the
  // dialog exists.
  void UpdateUI(TimeValue t) override {
    if (!hwnd_) return;
    for (ParamDef& d : GetDesc()->paramdefs) {
      if (!d.has_ui || d.ui_map != def_.map_id || d.ctrl_IDs.empty()) continue;
      ParamType2 bt = base_type(d.type);
      switch (d.ctrl_type) {
        case TYPE_SPINNER:
        case TYPE_EDITBOX:
          if (IsFloatType(bt)) SetDlgItemTextW(hwnd_, d.ctrl_IDs[0], FormatSpinnerFloat(pb_->GetFloat(d.ID, t)).c_str());
          else if (IsIntType(bt)) SetDlgItemTextW(hwnd_, d.ctrl_IDs[0], std::to_wstring(pb_->GetInt(d.ID, t)).c_str());
          else if (bt == TYPE_STRING) { const MCHAR* s = L""; Interval iv; pb_->GetValue(d.ID, t, s, iv); SetDlgItemTextW(hwnd_, d.ctrl_IDs[0], s); }
          break;
        case TYPE_SINGLECHEKBOX:
        case TYPE_CHECKBUTTON:
          CheckDlgButton(hwnd_, d.ctrl_IDs[0], pb_->GetInt(d.ID, t) ? BST_CHECKED : BST_UNCHECKED);
          break;
        // Button k is checked when the stored value equals k.
        case TYPE_RADIO:
          for (size_t k = 0; k < d.ctrl_IDs.size(); ++k)
            CheckDlgButton(hwnd_, d.ctrl_IDs[k], pb_->GetInt(d.ID, t) == (int)k ? BST_CHECKED : BST_UNCHECKED);
          break;
        case TYPE_INT_COMBOBOX: {
          HWND c = GetDlgItem(hwnd_, d.ctrl_IDs[0]);
          int v = pb_->GetInt(d.ID, t);
          // With a value list the selection is the position of the matching value, so vals
          // 10,20,30 and value 20 select item 1; without one the value is the index, and no match
          // clears the selection.
          int sel = v;
          if (!d.vals.empty()) {
            sel = -1;
            for (size_t k = 0; k < d.vals.size(); ++k)
              if (d.vals[k] == v) sel = (int)k;
          }
          SendMessageW(c, CB_SETCURSEL, (WPARAM)(sel < 0 ? -1 : sel), 0);
          break;
        }
        // The list shows node names in table order, with empty text for null entries.
        case TYPE_NODELISTBOX: {
          std::vector<std::wstring> names;
          for (int k = 0; k < pb_->Count(d.ID); ++k) {
            INode* n = pb_->GetINode(d.ID, t, k);
            names.push_back(n ? n->GetName() : L"");
          }
          win32::SetControlItems(GetDlgItem(hwnd_, d.ctrl_IDs[0]), names);
          break;
        }
        default:
          break;
      }
    }
  }

  // Combo items are the string resources listed in the parameter's combo_items.
  void FillCombos() {
    for (ParamDef& d : GetDesc()->paramdefs) {
      if (!d.has_ui || d.ui_map != def_.map_id || d.ctrl_type != TYPE_INT_COMBOBOX || d.ctrl_IDs.empty()) continue;
      std::vector<std::wstring> items;
      for (int sid : d.combo_items) items.push_back(LoadTitle(sid));
      win32::SetControlItems(GetDlgItem(hwnd_, d.ctrl_IDs[0]), items);
    }
  }

  // Returns the first parameter of this rollout that owns the control id.
  ParamDef* Bound(int ctrl) {
    for (ParamDef& d : GetDesc()->paramdefs) {
      if (!d.has_ui || d.ui_map != def_.map_id) continue;
      for (int c : d.ctrl_IDs)
        if (c == ctrl) return &d;
    }
    return nullptr;
  }

  INT_PTR Message(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TimeValue t = GetCOREInterface()->GetTime();
    // The window and owner data are set before the combos are filled, since FillCombos uses hwnd_
    // and later messages find the map through the owner data.
    if (msg == WM_INITDIALOG) {
      hwnd_ = hwnd;
      win32::SetWindowOwnerData(hwnd, this);
      FillCombos();
      UpdateUI(t);
    } else if (msg == WM_COMMAND) {
      int ctrl = LOWORD(wParam);
      int code = HIWORD(wParam);
      if (ParamDef* d = Bound(ctrl)) {
        // A click flips the stored int between 0 and 1.
        if ((d->ctrl_type == TYPE_SINGLECHEKBOX || d->ctrl_type == TYPE_CHECKBUTTON) && code == BN_CLICKED) {
          pb_->SetValue(d->ID, t, pb_->GetInt(d->ID, t) ? 0 : 1);
        } else if (d->ctrl_type == TYPE_RADIO && code == BN_CLICKED) {
          for (size_t k = 0; k < d->ctrl_IDs.size(); ++k)
            if (d->ctrl_IDs[k] == ctrl) pb_->SetValue(d->ID, t, (int)k);
        } else if (d->ctrl_type == TYPE_INT_COMBOBOX && code == 1 /* CBN_SELCHANGE */) {
          // The selected position maps through vals when present, so position 2 with vals 10,20,30
          // stores 30.
          int sel = (int)SendDlgItemMessageW(hwnd, ctrl, CB_GETCURSEL, 0, 0);
          if (sel >= 0) pb_->SetValue(d->ID, t, d->vals.empty() ? sel : d->vals[(size_t)sel]);
        }
      }
    }
    INT_PTR r = FALSE;
    // The user dialog proc sees every message after the built-in handling and its result is
    // returned; hwnd_ is cleared only after it has handled WM_DESTROY.
    if (proc_) r = proc_->DlgProc(t, this, hwnd, msg, wParam, lParam);
    if (msg == WM_DESTROY) hwnd_ = nullptr;
    return r;
  }

  static INT_PTR CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The map pointer arrives in lParam with WM_INITDIALOG, passed by Open; messages before that
    // find no owner data and return FALSE.
    ParamMap2Impl* m = msg == WM_INITDIALOG ? reinterpret_cast<ParamMap2Impl*>(lParam)
                                            : static_cast<ParamMap2Impl*>(win32::GetWindowOwnerData(hwnd));
    return m ? m->Message(hwnd, msg, wParam, lParam) : FALSE;
  }

  // hwnd_ is set in WM_INITDIALOG, not from the returned handle.
  bool Open(std::wstring& error) {
    HWND h = win32::CreateDialogFromResource(inst_, def_.dlg_template, GetCOREInterface()->GetMAXHWnd(), Proc,
                                             reinterpret_cast<LPARAM>(this), &error);
    return h != nullptr;
  }
  void Close() {
    if (hwnd_) win32::DestroyDialog(hwnd_);
    hwnd_ = nullptr;
  }

  ParamDef* BoundDef(int ctrl) { return Bound(ctrl); }

 private:
  IParamBlock2* pb_;
  ParamMapDef def_;
  HINSTANCE inst_;
  ParamMap2UserDlgProc* proc_;
  HWND hwnd_ = nullptr;
};

// Checks that the dialog runs ParamMap2Impl::Proc before casting its owner data, so other dialogs
// give null.
static ParamMap2Impl* MapOfWindow(HWND dialog) {
  DLGPROC p = win32::DialogProcOf(dialog);
  if (p != &ParamMap2Impl::Proc) return nullptr;
  return static_cast<ParamMap2Impl*>(win32::GetWindowOwnerData(dialog));
}

// Simulates a click by sending BN_CLICKED to the dialog, the same path Message handles for real
// clicks; disabled controls are refused.
bool PressControl(HWND dialog, int id, std::wstring& error) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) { error = L"no control " + std::to_wstring(id) + L" in the rollout"; return false; }
  if (auto ci = win32::GetControl(dialog, id); ci && !ci->enabled) { error = L"control " + std::to_wstring(id) + L" is disabled"; return false; }
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)c);
  return true;
}

// Sets the selection and then sends CBN_SELCHANGE, written here as 1, so Message stores the new
// value.
bool SelectComboItem(HWND dialog, int id, int index, std::wstring& error) {
  auto info = win32::GetControl(dialog, id);
  if (!info) { error = L"no control " + std::to_wstring(id) + L" in the rollout"; return false; }
  if (index < 0 || index >= (int)info->items.size()) {
    error = L"combo box " + std::to_wstring(id) + L" has no item " + std::to_wstring(index);
    return false;
  }
  SendDlgItemMessageW(dialog, id, CB_SETCURSEL, (WPARAM)index, 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, 1 /* CBN_SELCHANGE */), (LPARAM)GetDlgItem(dialog, id));
  return true;
}

// Text for a control not bound to a spinner or edit box of a parameter map is simply placed in the
// control.
bool EnterEditValue(HWND dialog, int id, const std::wstring& text, std::wstring& error) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) { error = L"no control " + std::to_wstring(id) + L" in the rollout"; return false; }
  ParamMap2Impl* m = MapOfWindow(dialog);
  ParamDef* d = m ? m->BoundDef(id) : nullptr;
  if (!d || (d->ctrl_type != TYPE_SPINNER && d->ctrl_type != TYPE_EDITBOX)) {
    SetWindowTextW(c, text.c_str());
    return true;
  }
  wchar_t* end = nullptr;
  double v = std::wcstod(text.c_str(), &end);
  // The whole text must parse as a finite number, so 3.5x and inf are refused.
  if (end == text.c_str() || *end != 0 || !std::isfinite(v)) { error = L"\"" + text + L"\" is not a number"; return false; }
  IParamBlock2* pb = m->GetParamBlock();
  TimeValue t = GetCOREInterface()->GetTime();
  ParamType2 bt = base_type(d->type);
  if (IsFloatType(bt)) {
    float f = (float)v;
    if (d->has_range) f = std::fmin(std::fmax(f, d->range_low.f), d->range_high.f);
    pb->SetValue(d->ID, t, f);
  } else {
    // Ints clamp to the parameter's range, or else to the int limits, then round: 7.6 with range
    // 0..5 stores 5, and 2.5 stores 3.
    double lo = d->has_range ? d->range_low.i : -2147483648.0, hi = d->has_range ? d->range_high.i : 2147483647.0;
    pb->SetValue(d->ID, t, (int)std::lround(std::fmin(std::fmax(v, lo), hi)));
  }
  // Redraws so the control shows the value actually stored after clamping.
  m->UpdateUI(t);
  return true;
}

}  // namespace bwt::sdk

// ---- ClassDesc2 ----
ClassDesc2::ClassDesc2() = default;
ClassDesc2::~ClassDesc2() = default;

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id) {
  for (ParamBlockDesc2* d : pbDescs)
    if (d->ID == id) return d;
  return nullptr;
}
// Null and repeated descriptors are ignored.
void ClassDesc2::AddParamBlockDesc(ParamBlockDesc2* pbd) {
  if (pbd && std::find(pbDescs.begin(), pbDescs.end(), pbd) == pbDescs.end()) pbDescs.push_back(pbd);
}

// Creates a block for each auto-constructed descriptor and puts it at the descriptor's reference
// number; descriptors that failed to parse get no block and are skipped.
void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner) {
  if (!owner) return;
  for (ParamBlockDesc2* d : pbDescs) {
    if (!(d->flags & P_AUTO_CONSTRUCT)) continue;
    IParamBlock2* pb = CreateParameterBlock2(d, owner);
    if (pb) owner->ReplaceReference(d->ref_no, pb);
  }
}

// Returns the owner's block for this descriptor only when the reference at ref_no is a ParamBlock2
// made from it.
static IParamBlock2* BlockOf(ReferenceMaker* obj, ParamBlockDesc2* d) {
  RefTargetHandle r = obj->GetReference(d->ref_no);
  if (!r || r->SuperClassID() != PARAMETER_BLOCK2_CLASS_ID) return nullptr;
  IParamBlock2* pb = static_cast<IParamBlock2*>(r);
  return pb->GetDesc() == d ? pb : nullptr;
}

int ClassDesc2::BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG, Animatable*) {
  if (!obj) return 0;
  auto& core = bwt::sdk::GetCore();
  for (ParamBlockDesc2* d : pbDescs) {
    if (!(d->flags & P_AUTO_UI)) continue;
    IParamBlock2* pb = BlockOf(obj, d);
    if (!pb) continue;
    for (const ParamMapDef& md : d->maps) {
      // A map already open for this block is left as it is.
      if (pb->GetMap(md.map_id)) continue;
      auto* m = new bwt::sdk::ParamMap2Impl(pb, md, HInstance());
      pb->SetMap(m, md.map_id);
      std::wstring error;
      // When the dialog cannot open, the map is unregistered and deleted, and the remaining
      // rollouts still open.
      if (!m->Open(error)) {
        std::fprintf(stderr, "rollout %d of \"%s\" cannot open: %s\n", md.dlg_template,
                     bwt::win32::WideToUtf8(d->int_name).c_str(), bwt::win32::WideToUtf8(error).c_str());
        pb->SetMap(nullptr, md.map_id);
        delete m;
        continue;
      }
      // The page carries the title resource text, rollup flags and category of the rollout.
      bwt::sdk::RollupPage page;
      page.hwnd = m->GetHWnd();
      page.title = m->LoadTitle(md.title);
      page.flags = (DWORD)md.rollup_flags;
      page.category = md.category;
      page.map = m;
      core.AddParamMapPage(page);
    }
  }
  (void)ip;
  return 1;
}

int ClassDesc2::EndEditParams(IObjParam*, ReferenceMaker* obj, ULONG, Animatable*) {
  if (!obj) return 1;
  auto& core = bwt::sdk::GetCore();
  for (ParamBlockDesc2* d : pbDescs) {
    if (!(d->flags & P_AUTO_UI)) continue;
    IParamBlock2* pb = BlockOf(obj, d);
    if (!pb) continue;
    for (const ParamMapDef& md : d->maps) {
      auto* m = static_cast<bwt::sdk::ParamMap2Impl*>(pb->GetMap(md.map_id));
      if (!m) continue;
      // Each page is removed from the panel before its window is destroyed, then the map is
      // unregistered and deleted.
      core.RemovePage(m->GetHWnd());
      m->Close();
      pb->SetMap(nullptr, md.map_id);
      delete m;
    }
  }
  return 1;
}

IParamMap2* ClassDesc2::GetParamMap(ParamBlockDesc2*, MapID) { return nullptr; }
