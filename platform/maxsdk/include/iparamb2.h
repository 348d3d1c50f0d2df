// ParamBlock2: parameter block descriptors built from tag lists, the blocks themselves (int, float,
// BOOL, Point3 and node-table values; animatable values keep keys and interpolate between them), the
// accessor called after every set, and ClassDesc2, which builds blocks and rollouts automatically.
#pragma once
#include <cstdarg>
#include <string>
#include <vector>
#include "max.h"
#include "iparamm2.h"
#include "plugapi.h"
#include "tab.h"

class INode;
class Interface;
class ClassDesc2;
class PBAccessor;
class ParamDimension;

// Parameter types.
enum ParamType2 {
  TYPE_FLOAT = 0,
  TYPE_INT = 1,
  TYPE_RGBA = 2,
  TYPE_POINT3 = 3,
  TYPE_BOOL = 4,
  TYPE_ANGLE = 5,
  TYPE_PCNT_FRAC = 6,
  TYPE_WORLD = 7,
  TYPE_STRING = 8,
  TYPE_FILENAME = 9,
  TYPE_HSV = 10,
  TYPE_COLOR_CHANNEL = 11,
  TYPE_TIMEVALUE = 12,
  TYPE_RADIOBTN_INDEX = 13,
  TYPE_MTL = 14,
  TYPE_TEXMAP = 15,
  TYPE_BITMAP = 16,
  TYPE_INODE = 17,
  TYPE_REFTARG = 18,
  TYPE_INDEX = 19,
  // Table forms: the base type plus TYPE_TAB.
  TYPE_FLOAT_TAB = 0x800 + 0,
  TYPE_INT_TAB = 0x800 + 1,
  TYPE_POINT3_TAB = 0x800 + 3,
  TYPE_BOOL_TAB = 0x800 + 4,
  TYPE_STRING_TAB = 0x800 + 8,
  TYPE_INODE_TAB = 0x800 + 17,
  TYPE_REFTARG_TAB = 0x800 + 18,
  TYPE_INDEX_TAB = 0x800 + 19,
  TYPE_TYPE_MASK = 0xfff,  // keeps every combination a valid value of the type
};
#define TYPE_TAB 0x800
#define is_tab(t) (((t) & TYPE_TAB) != 0)
#define base_type(t) ((ParamType2)((t) & ~TYPE_TAB))

// Block descriptor flags (the flags argument of ParamBlockDesc2).
#define P_CLASS_PARAMS 0x0001
#define P_AUTO_CONSTRUCT 0x0002
#define P_AUTO_UI 0x0004
#define P_USE_PARAMS 0x0008
#define P_INCLUDE_PARAMS 0x0010
#define P_SCRIPTED_CLASS 0x0020
#define P_TEMPLATE_UI 0x0040
#define P_VERSION 0x0080
#define P_MULTIMAP 0x0100
#define P_CALLSETS_ON_LOAD 0x0200
#define P_HASCATEGORY 0x0400
#define P_TEMPLATE_UI_DEPRECATED P_TEMPLATE_UI

// Parameter flags.
#define P_ANIMATABLE 0x00000001
#define P_TRANSIENT 0x00000002
#define P_NO_INIT 0x00000004
#define P_COMPUTED_NAME 0x00000008
#define P_INVISIBLE 0x00000010
#define P_RESET_DEFAULT 0x00000020
#define P_SUBANIM 0x00000040
#define P_TV_SHOW_ALL 0x00000080
#define P_NO_REF 0x00000100
#define P_OWNERS_REF 0x00000200
#define P_CAN_CONVERT 0x00000400
#define P_SUBTEX 0x00000800
#define P_VARIABLE_SIZE 0x00001000
#define P_NO_AUTO_LABELS 0x00002000
#define P_SHORT_LABELS 0x00004000
#define P_READ_ONLY 0x00008000

// Tags of a parameter's tag list. Negative values far below any parameter id, so that p_end can also
// end the whole descriptor.
enum ParamTags {
  p_end = -0x7ff00000,
  p_default,
  p_ms_default,
  p_range,
  p_ui,
  p_validator,
  p_accessor,
  p_dim,
  p_vals,
  p_tooltip,
  p_enabled,
  p_prompt,
  p_caption,
  p_classID,
  p_sclassID,
  p_refno,
  p_subtexno,
  p_submtlno,
  p_nonLocalizedName,
};

enum tab_changes { tab_insert, tab_append, tab_delete, tab_ref_deleted, tab_setcount, tab_sort };

struct PB2Value {
  union {
    int i;
    float f;
    Point3* p;
    TimeValue t;
    MCHAR* s;
    ReferenceTarget* r;
    INode* n;
  };
  BYTE flags = 0;
  PB2Value() : r(nullptr) {}
};

class CoreExport PBAccessor : public MaxHeapOperators {
 public:
  virtual ~PBAccessor();
  virtual void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) {
    (void)v; (void)owner; (void)id; (void)tabIndex; (void)t; (void)valid;
  }
  // Called on every set of a value (from a rollout, a script, a key edit or code), never while loading.
  virtual void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) {
    (void)v; (void)owner; (void)id; (void)tabIndex; (void)t;
  }
  // Called after a table parameter gained, lost or replaced entries.
  virtual void TabChanged(tab_changes changeCode, Tab<PB2Value>* tab, ReferenceMaker* owner, ParamID id, int tabIndex,
                          int count) {
    (void)changeCode; (void)tab; (void)owner; (void)id; (void)tabIndex; (void)count;
  }
  virtual void DeleteThis() {}
};

// One parameter as the descriptor's tag list defined it.
struct CoreExport ParamDef {
  ParamID ID = -1;
  std::wstring int_name;
  ParamType2 type = TYPE_FLOAT;
  int flags = 0;
  StringResID local_name = 0;
  int tab_size = 0;
  PB2Value def;              // default (int, float or BOOL value)
  bool has_range = false;
  PB2Value range_low, range_high;
  PBAccessor* accessor = nullptr;
  // Rollout control.
  bool has_ui = false;
  MapID ui_map = 0;
  ControlType2 ctrl_type = TYPE_SPINNER;
  EditSpinnerType edit_type = EDITTYPE_FLOAT;
  std::vector<int> ctrl_IDs;        // edit+spinner, check box, combo, list box+add+replace+delete ids
  float spin_scale = 0.0f;
  std::vector<int> combo_items;     // string ids of a combo box's items
  std::vector<int> vals;            // p_vals
  StringResID tooltip = 0;
};

struct CoreExport ParamMapDef {
  MapID map_id = 0;
  int dlg_template = 0;
  StringResID title = 0;
  int flag_mask = 0;
  int rollup_flags = 0;
  int category = 4000;  // ROLLUP_CAT_STANDARD
  ParamMap2UserDlgProc* dlgProc = nullptr;
};

class CoreExport ParamBlockDesc2 : public MaxHeapOperators {
 public:
  // Tag-list constructor: ID, internal name, localized name, class descriptor, flags, then by flags the
  // version (P_VERSION), the reference number (P_AUTO_CONSTRUCT), the rollouts (P_AUTO_UI; with
  // P_MULTIMAP a count and per map: map id, dialog, title, flag mask, rollup flags, user procedure),
  // then the parameters, each ended by p_end, and a final p_end.
  ParamBlockDesc2(BlockID ID, const MCHAR* int_name, StringResID local_name, ClassDesc2* cd, USHORT flags, ...);
  virtual ~ParamBlockDesc2();

  BlockID ID;
  std::wstring int_name;
  StringResID local_name = 0;
  ClassDesc2* cd = nullptr;
  USHORT flags = 0;
  int version = 0;
  int ref_no = 0;
  std::vector<ParamMapDef> maps;
  std::vector<ParamDef> paramdefs;
  // A tag list the descriptor could not read (unknown tag, duplicate id, wrong order): what and where.
  std::wstring error;

  int Count() const { return (int)paramdefs.size(); }
  ParamDef* GetParamDefByID(ParamID id);
  int IDtoIndex(ParamID id) const;
  ParamID IndextoID(int i) const { return i >= 0 && i < (int)paramdefs.size() ? paramdefs[i].ID : -1; }
  ParamID NameToIndex(const MCHAR* name) const;  // index of the internal name, -1 when unknown
  ParamDef& GetParamDef(ParamID id);
  const ParamMapDef* GetMap(MapID id) const;
};

class CoreExport IParamBlock2 : public ReferenceTarget {
 public:
  SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(PARAMETER_BLOCK2_CLASS_ID, 0); }
  virtual BlockID ID() = 0;
  virtual ParamBlockDesc2* GetDesc() = 0;
  virtual ReferenceMaker* GetOwner() = 0;
  virtual int NumParams() = 0;
  virtual ParamID IndextoID(int index) = 0;
  virtual int IDtoIndex(ParamID id) = 0;
  virtual ParamType2 GetParameterType(ParamID id) = 0;
  virtual const MCHAR* GetLocalName(ParamID id, int tabIndex = -1) = 0;

  // Reads: FALSE (and v untouched) for an unknown id, a type mismatch or a table index out of range.
  virtual BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& ivalid, int tabIndex = 0) = 0;
  virtual BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& ivalid, int tabIndex = 0) = 0;
  virtual BOOL GetValue(ParamID id, TimeValue t, Point3& v, Interval& ivalid, int tabIndex = 0) = 0;
  virtual BOOL GetValue(ParamID id, TimeValue t, INode*& v, Interval& ivalid, int tabIndex = 0) = 0;
  virtual BOOL GetValue(ParamID id, TimeValue t, const MCHAR*& v, Interval& ivalid, int tabIndex = 0) = 0;
  // Writes call the parameter's accessor (Set) and tell the owner. An animatable value gets a key at t
  // while animate mode is on (or when it already has keys).
  virtual BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0) = 0;
  virtual BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0) = 0;
  virtual BOOL SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex = 0) = 0;
  virtual BOOL SetValue(ParamID id, TimeValue t, INode* v, int tabIndex = 0) = 0;
  virtual BOOL SetValue(ParamID id, TimeValue t, const MCHAR* v, int tabIndex = 0) = 0;

  virtual float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0) = 0;
  virtual int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0) = 0;
  virtual INode* GetINode(ParamID id, TimeValue t = 0, int tabIndex = 0) = 0;
  virtual Point3 GetPoint3(ParamID id, TimeValue t = 0, int tabIndex = 0) = 0;

  // Tables (TabChanged goes to the accessor after every edit).
  virtual int Count(ParamID id) = 0;
  virtual void ZeroCount(ParamID id) = 0;
  virtual void SetCount(ParamID id, int n) = 0;
  virtual int Delete(ParamID id, int start, int num) = 0;
  virtual int Append(ParamID id, int num, INode** el, int allocExtra = 0) = 0;
  virtual int Insert(ParamID id, int index, int num, INode** el) = 0;

  // Keys of an animatable value (times in ticks).
  virtual int NumKeys(ParamID id) = 0;
  virtual BOOL IsAnimated(ParamID id) = 0;

  virtual IParamMap2* GetMap(MapID map_id = 0) = 0;
  virtual void SetMap(IParamMap2* m, MapID map_id = 0) = 0;
  virtual ParamMap2UserDlgProc* GetMapUserDlgProc(MapID map_id = 0) = 0;
};

CoreExport IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* pdesc, ReferenceMaker* iowner);

class CoreExport ClassDesc : public MaxHeapOperators {
 public:
  virtual ~ClassDesc();
  virtual int IsPublic() = 0;
  virtual void* Create(BOOL loading = FALSE) = 0;
  virtual const MCHAR* ClassName() = 0;
  virtual const MCHAR* NonLocalizedClassName() = 0;
  virtual SClass_ID SuperClassID() = 0;
  virtual Class_ID ClassID() = 0;
  virtual const MCHAR* Category() = 0;
  virtual const MCHAR* InternalName() { return nullptr; }
  virtual HINSTANCE HInstance() { return nullptr; }
  virtual BOOL OkToCreate(Interface* i) { (void)i; return TRUE; }
  virtual int BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* prev) {
    (void)ip; (void)obj; (void)flags; (void)prev; return 0;
  }
  virtual int EndEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next) {
    (void)ip; (void)obj; (void)flags; (void)next; return 1;
  }
  virtual void ResetClassParams(BOOL fileReset) { (void)fileReset; }
  virtual int NumParamBlockDescs() { return 0; }
  virtual ParamBlockDesc2* GetParamBlockDesc(int i) { (void)i; return nullptr; }
  virtual ParamBlockDesc2* GetParamBlockDescByID(BlockID id) { (void)id; return nullptr; }
  virtual void AddParamBlockDesc(ParamBlockDesc2* pbd) { (void)pbd; }
  virtual void MakeAutoParamBlocks(ReferenceMaker* owner) { (void)owner; }
};

class CoreExport ClassDesc2 : public ClassDesc {
 public:
  ClassDesc2();
  ~ClassDesc2() override;
  // Builds the rollouts of every P_AUTO_UI descriptor for the object's blocks (one parameter map per
  // rollout, from the module's dialog templates) and removes them again.
  int BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* prev) override;
  int EndEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG flags, Animatable* next) override;
  int NumParamBlockDescs() override { return (int)pbDescs.size(); }
  ParamBlockDesc2* GetParamBlockDesc(int i) override { return i >= 0 && i < (int)pbDescs.size() ? pbDescs[i] : nullptr; }
  ParamBlockDesc2* GetParamBlockDescByID(BlockID id) override;
  void AddParamBlockDesc(ParamBlockDesc2* pbd) override;
  void ClearParamBlockDescs() { pbDescs.clear(); }
  // Creates a block for every P_AUTO_CONSTRUCT descriptor and installs it as the owner's reference ref_no.
  void MakeAutoParamBlocks(ReferenceMaker* owner) override;
  IParamMap2* GetParamMap(ParamBlockDesc2* pbd, MapID map_id = 0);

 private:
  std::vector<ParamBlockDesc2*> pbDescs;
};
