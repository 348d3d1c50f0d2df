// The host's own objects: the box (a parameter-block object like any plug-in's) and a stand-in of the
// sibling city plug-in's object (class name "BrimwellCity"), which answers its one script command by
// making building nodes marked with the user property BrimwellCityBuildingIndex.
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <string>

#include <max.h>
#include <iparamb2.h>
#include <simpobj.h>

#include "bwt/sdk_host.h"
#include "bwt/win32_host.h"

namespace bwt::sdk {
namespace {

// ---- box ----
class BoxDesc : public ClassDesc2 {
 public:
  int IsPublic() override { return TRUE; }
  void* Create(BOOL) override;
  const MCHAR* ClassName() override { return _M("Box"); }
  const MCHAR* NonLocalizedClassName() override { return _M("Box"); }
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  Class_ID ClassID() override { return Class_ID(BOXOBJ_CLASS_ID, 0); }
  const MCHAR* Category() override { return _M("Standard Primitives"); }
};
// Global descriptor: the parameter block description below points at it, and BoxObject's
// constructor asks it for its blocks.
BoxDesc boxDesc;
// Block 0 is built automatically for each box. Length and width may not go below 0, but height
// may, which puts the top face below the base at z = 0.
ParamBlockDesc2 boxParams(0, _M("BoxParameters"), 0, &boxDesc, P_AUTO_CONSTRUCT, 0,
                          BOXOBJ_LENGTH, _M("length"), TYPE_FLOAT, P_ANIMATABLE, 0, p_default, 10.0, p_range, 0.0, 1e9, p_end,
                          BOXOBJ_WIDTH, _M("width"), TYPE_FLOAT, P_ANIMATABLE, 0, p_default, 10.0, p_range, 0.0, 1e9, p_end,
                          BOXOBJ_HEIGHT, _M("height"), TYPE_FLOAT, P_ANIMATABLE, 0, p_default, 10.0, p_range, -1e9, 1e9, p_end,
                          p_end);

class BoxCreateCB : public CreateMouseCallBack {
 public:
  // A point press or move with point 0 places the transform at the snapped cursor and keeps
  // creating. Any later point ends creation, so nothing here sets a size and the box keeps its
  // parameter defaults.
  int proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) override {
    // A missing or dead viewport aborts creation before anything is read from it.
    if (!vpt || !vpt->IsAlive()) return CREATE_ABORT;
    if (msg == MOUSE_ABORT) return CREATE_ABORT;
    if (msg != MOUSE_POINT && msg != MOUSE_MOVE) return CREATE_CONTINUE;
    if (point == 0) {
      IPoint2 snapped;
      mat.SetTrans(vpt->SnapPoint(m, snapped));
      return CREATE_CONTINUE;
    }
    return CREATE_STOP;
  }
};
BoxCreateCB boxCreateCB;

class BoxObject : public SimpleObject2 {
 public:
  BoxObject() { boxDesc.MakeAutoParamBlocks(this); }
  Class_ID ClassID() override { return Class_ID(BOXOBJ_CLASS_ID, 0); }
  void GetClassName(MSTR& s, bool) const override { s = _M("Box"); }
  const MCHAR* GetObjectName(bool) const override { return _M("Box"); }
  CreateMouseCallBack* GetCreateMouseCallBack() override { return &boxCreateCB; }
  // ivalid starts at FOREVER and each GetValue narrows it. It ends as the interval over which all
  // three values at t hold.
  void BuildMesh(TimeValue t) override {
    ivalid = FOREVER;
    float l = 10, w = 10, h = 10;
    pblock2->GetValue(BOXOBJ_LENGTH, t, l, ivalid);
    pblock2->GetValue(BOXOBJ_WIDTH, t, w, ivalid);
    pblock2->GetValue(BOXOBJ_HEIGHT, t, h, ivalid);
    // Pivot at the centre of the base, as the host's box has it.
    mesh.setNumVerts(8);
    // Vertex i uses bit 0 for x (width), bit 1 for y (length) and bit 2 for z (0 or height). For
    // example, i = 5 (binary 101) gives (w/2, -l/2, h).
    for (int i = 0; i < 8; ++i)
      mesh.setVert(i, (i & 1) ? w / 2 : -w / 2, (i & 2) ? l / 2 : -l / 2, (i & 4) ? h : 0.0f);
    // Two triangles per side, indexed by the bit layout above: vertices 0 to 3 form the base and 4
    // to 7 the top.
    static const int f[12][3] = {{0, 2, 3}, {3, 1, 0}, {4, 5, 7}, {7, 6, 4}, {0, 1, 5}, {5, 4, 0},
                                 {1, 3, 7}, {7, 5, 1}, {3, 2, 6}, {6, 7, 3}, {2, 0, 4}, {4, 6, 2}};
    mesh.setNumFaces(12);
    for (int i = 0; i < 12; ++i) {
      mesh.faces[i].setVerts(f[i][0], f[i][1], f[i][2]);
      // The third edge of each triangle (c to a) is hidden. That edge is the shared diagonal of
      // each pair, so every side shows as a rectangle.
      mesh.faces[i].setEdgeVisFlags(1, 1, 0);
    }
    // Both caches are dropped because every position and face was replaced.
    mesh.InvalidateGeomCache();
    mesh.InvalidateTopologyCache();
  }
  RefTargetHandle Clone(RemapDir& remap) override {
    // The constructor makes a fresh block, which ReplaceReference then swaps for the remapped
    // clone of this box's block, so the copy takes the source's parameter values.
    BoxObject* b = new BoxObject();
    b->ReplaceReference(0, remap.CloneRef(pblock2));
    BaseClone(this, b, remap);
    return b;
  }
};
void* BoxDesc::Create(BOOL) { return new BoxObject(); }

// ---- city stand-in ----
class CityDesc : public ClassDesc2 {
 public:
  int IsPublic() override { return TRUE; }
  void* Create(BOOL) override;
  const MCHAR* ClassName() override { return _M("BrimwellCity"); }
  const MCHAR* NonLocalizedClassName() override { return _M("BrimwellCity"); }
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  Class_ID ClassID() override { return BWT_CITY_CLASS_ID; }
  const MCHAR* Category() override { return _M("BrimwellFX"); }
};
CityDesc cityDesc;

class CityObject : public GeomObject {
 public:
  // A grid of nx by ny buildings. spacing is the distance between building centres, size is each
  // footprint's side, and height is the tallest a building gets.
  int nx = 3, ny = 3;
  float spacing = 40.0f, size = 20.0f, height = 30.0f;
  Class_ID ClassID() override { return BWT_CITY_CLASS_ID; }
  void GetClassName(MSTR& s, bool) const override { s = _M("BrimwellCity"); }
  const MCHAR* GetObjectName(bool) const override { return _M("BrimwellCity"); }
  // Reuses the box's callback: the first point places the city and the next one ends creation.
  CreateMouseCallBack* GetCreateMouseCallBack() override { return &boxCreateCB; }
  ObjectState Eval(TimeValue) override { return ObjectState(this); }
  // The city itself has no faces: only its buildings collide.
  int CanConvertToType(Class_ID) override { return 0; }
  RefTargetHandle Clone(RemapDir& remap) override {
    // Copy-constructs, so the clone carries the same grid and sizes.
    CityObject* c = new CityObject(*this);
    BaseClone(this, c, remap);
    return c;
  }
  // One chunk 0x0100 holding two 32-bit ints and then three floats, 20 bytes in all. Load reads
  // the same layout back.
  IOResult Save(ISave* isave) override {
    ULONG n;
    isave->BeginChunk(0x0100);
    int32_t ints[2] = {nx, ny};
    float floats[3] = {spacing, size, height};
    isave->Write(ints, sizeof(ints), &n);
    isave->Write(floats, sizeof(floats), &n);
    isave->EndChunk();
    return IO_OK;
  }
  IOResult Load(ILoad* iload) override {
    IOResult r;
    // Walks each chunk at this level; CloseChunk skips chunks with other IDs. A well-formed stream
    // ends with IO_END, which counts as success.
    while ((r = iload->OpenChunk()) == IO_OK) {
      if (iload->CurChunkID() == 0x0100) {
        int32_t ints[2];
        float floats[3];
        ULONG n;
        // A short read of either array fails the load before any field changes.
        if (iload->Read(ints, sizeof(ints), &n) != IO_OK || iload->Read(floats, sizeof(floats), &n) != IO_OK) return IO_ERROR;
        // The grid is checked before anything is stored, so a refused file leaves the object's
        // earlier values in place.
        if (!CityGridFits(ints[0], ints[1])) return Refuse(iload, ints[0], ints[1]);
        nx = ints[0]; ny = ints[1]; spacing = floats[0]; size = floats[1]; height = floats[2];
      }
      iload->CloseChunk();
    }
    // Any OpenChunk error other than reaching the end, such as a damaged header, fails the load.
    return r == IO_END ? IO_OK : IO_ERROR;
  }

 private:
  // A grid the city command could not make without exhausting memory: the file is refused, saying why.
  static IOResult Refuse(ILoad* iload, int32_t gx, int32_t gy) {
    // The reason is recorded only when the loader is a MemoryLoad; other loaders just get
    // IO_ERROR.
    if (MemoryLoad* in = dynamic_cast<MemoryLoad*>(iload))
      in->SetRefusal("a BrimwellCity of " + std::to_string(gx) + " x " + std::to_string(gy) +
                     " buildings (a city holds 0 to " + std::to_string(kMaxCityBuildings) + ")");
    return IO_ERROR;
  }
};
void* CityDesc::Create(BOOL) { return new CityObject(); }

// A building's node name: the city's name, "_Bldg" and its index in at least three digits.
std::wstring BuildingName(const MCHAR* city, int index) {
  // Pads to three digits. Index 7 gives "007" and index 1234 stays "1234", so a city named Town
  // yields Town_Bldg007.
  std::wstring digits = std::to_wstring(index);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), L'0');
  // A null city name gives just "_Bldg" followed by the digits.
  return std::wstring(city ? city : L"") + L"_Bldg" + digits;
}

// Looks only at direct children for the building-index user property. CityCommand uses this check
// to build each city's buildings once.
bool HasBuildings(INode* city) {
  for (int i = 0; i < city->NumberOfChildren(); ++i)
    if (city->GetChildNode(i)->UserPropExists(MSTR(_M("BrimwellCityBuildingIndex")))) return true;
  return false;
}

// Reads a script text in one pass, as the script language's reader would: no backtracking, so a text of
// any length costs one look at each character.
class ScriptScanner {
 public:
  // Keeps a reference, not a copy, so the text must outlive the scanner.
  explicit ScriptScanner(const std::wstring& text) : s_(text) {}
  // Skips blanks; true when there was at least one.
  bool Blanks() {
    size_t from = i_;
    while (i_ < s_.size() && std::iswspace(s_[i_])) ++i_;
    return i_ > from;
  }
  // Matches w exactly at the current position and moves past it. On a mismatch the position stays
  // put, so a failed Word consumes nothing.
  bool Word(const wchar_t* w) {
    size_t n = std::wcslen(w);
    if (s_.compare(i_, n, w) != 0) return false;
    i_ += n;
    return true;
  }
  // Takes the longest run of ASCII digits. out is set even when empty, and the result says whether
  // any digit was taken.
  bool Digits(std::wstring& out) {
    size_t from = i_;
    while (i_ < s_.size() && s_[i_] >= L'0' && s_[i_] <= L'9') ++i_;
    out = s_.substr(from, i_ - from);
    return i_ > from;
  }
  bool AtEnd() const { return i_ == s_.size(); }

 private:
  const std::wstring& s_;
  size_t i_ = 0;
};

// "BrimwellCityTool.cityCommand (maxOps.getNodeByHandle <handle>) <command>", blanks allowed where the
// script language allows them; the two numbers are handed out as their digits.
bool ParseCityCall(const std::wstring& script, std::wstring& handle, std::wstring& command) {
  ScriptScanner in(script);
  // Blanks are optional everywhere except after the node-lookup name and after ')'. There at least
  // one is required, so "getNodeByHandle12" is rejected.
  in.Blanks();
  if (!in.Word(L"BrimwellCityTool.cityCommand")) return false;
  in.Blanks();
  if (!in.Word(L"(")) return false;
  in.Blanks();
  if (!in.Word(L"maxOps.getNodeByHandle") || !in.Blanks() || !in.Digits(handle)) return false;
  in.Blanks();
  if (!in.Word(L")") || !in.Blanks() || !in.Digits(command)) return false;
  in.Blanks();
  // Anything but blanks after the command number means the text is not a city call.
  return in.AtEnd();
}

// The value of a digit string, or false when it exceeds `limit`.
bool DigitsValue(const std::wstring& digits, unsigned long long limit, unsigned long long& value) {
  // The bound is tested before multiplying: value*10 + d stays within limit exactly when value <=
  // (limit - d) / 10. With limit 4294967295, value 429496729 and d 6, the bound is 429496728, so
  // the text is refused. With d 5 it is accepted as 4294967295. Empty digits give 0.
  value = 0;
  for (wchar_t ch : digits) {
    unsigned long long d = (unsigned long long)(ch - L'0');
    if (value > (limit - d) / 10) return false;
    value = value * 10 + d;
  }
  return true;
}

// "BrimwellCityTool.cityCommand (maxOps.getNodeByHandle <handle>) 46": make the city's building nodes.
bool CityCommand(const std::wstring& script, std::wstring& error) {
  std::wstring handleText, commandText;
  // Text that is not this call returns false, so it is declined. Every later outcome returns true,
  // with error set when the command fails.
  if (!ParseCityCall(script, handleText, commandText)) return false;
  unsigned long long handle = 0, command = 0;
  // A handle past 32 bits cannot be passed to GetINodeByHandle, so it gets the same message as an
  // unknown handle.
  if (!DigitsValue(handleText, 0xFFFFFFFFull, handle)) {
    error = L"-- Runtime error: no node with handle " + handleText;
    return true;
  }
  // The command's range is only noted here, so node errors are reported before an over-long
  // command number.
  const bool commandFits = DigitsValue(commandText, 0x7FFFFFFFull, command);
  INode* node = GetCOREInterface()->GetINodeByHandle((ULONG)handle);
  if (!node) { error = L"-- Runtime error: no node with handle " + handleText; return true; }
  // The class is checked on the node's base object, found through its object reference rather than
  // the reference itself.
  Object* base = node->GetObjectRef() ? node->GetObjectRef()->FindBaseObject() : nullptr;
  if (!base || base->ClassID() != BWT_CITY_CLASS_ID) { error = L"-- Runtime error: not a BrimwellCity node"; return true; }
  // 46 is the only command accepted.
  if (!commandFits || command != 46) { error = L"-- Runtime error: unknown city command " + commandText; return true; }
  // A city that already has buildings is left alone, and the call reports success with no error.
  if (HasBuildings(node)) return true;
  CityObject* city = static_cast<CityObject*>(base);
  Scene& scene = GetCore().GetScene();
  // All the buildings or none: a city is never left half built.
  const long long buildings = (long long)city->nx * city->ny;
  // Checked before any node is made; a 3 x 3 city needs 9 free handles.
  if (buildings > (long long)scene.HandlesLeft()) {
    error = L"-- Runtime error: the city needs " + std::to_wstring(buildings) + L" building nodes; the scene can make " +
            std::to_wstring(scene.HandlesLeft()) + L" more before it runs out of node handles";
    return true;
  }
  int index = 0;
  for (int iy = 0; iy < city->ny; ++iy) {
    for (int ix = 0; ix < city->nx; ++ix, ++index) {
      // (index*37) % 10 runs through 0..9 and is scaled into 0.5 to 1.0 of the city height. Index
      // 1 gives 7, so h = height * (0.5 + 0.5*7/9), about 0.889 * height.
      float h = city->height * (0.5f + 0.5f * (float)((index * 37) % 10) / 9.0f);
      Object* box = CreateBoxObject(city->size, city->size, h);
      // Each building is made a child of the city node and named from the city's name and the
      // building's index.
      SceneNode* b = scene.CreateNode(box, BuildingName(node->GetName(), index), static_cast<SceneNode*>(node));
      // Centred on the city's pivot: with nx = 3 and spacing 40, ix = 0, 1, 2 give x = -40, 0 and
      // 40.
      b->SetPosition(Point3(((float)ix - (city->nx - 1) * 0.5f) * city->spacing, ((float)iy - (city->ny - 1) * 0.5f) * city->spacing, 0.0f));
      // This property is what HasBuildings looks for, so running the command a second time adds
      // nothing.
      b->SetUserPropString(MSTR(_M("BrimwellCityBuildingIndex")), MSTR(std::to_wstring(index)));
    }
  }
  return true;
}

// A namespace-scope object whose constructor registers both classes and the script handler when
// this file's statics are initialised.
struct Registration {
  Registration() {
    RegisterClass(&boxDesc);
    RegisterClass(&cityDesc);
    RegisterScriptHandler(L"BrimwellCity", CityCommand);
  }
} registration;

}  // namespace

// Values are set at time 0 with animation suspended, so they become plain values rather than keys.
Object* CreateBoxObject(float length, float width, float height) {
  BoxObject* b = new BoxObject();
  SuspendAnimate();
  b->pblock2->SetValue(BOXOBJ_LENGTH, 0, length);
  b->pblock2->SetValue(BOXOBJ_WIDTH, 0, width);
  b->pblock2->SetValue(BOXOBJ_HEIGHT, 0, height);
  ResumeAnimate();
  return b;
}
Object* CreateCityObject(int buildingsX, int buildingsY, float spacing, float size, float height) {
  CityObject* c = new CityObject();
  // Negative counts are clamped to 0, giving a city with no buildings; the sizes are taken as
  // given.
  c->nx = buildingsX < 0 ? 0 : buildingsX;
  c->ny = buildingsY < 0 ? 0 : buildingsY;
  c->spacing = spacing;
  c->size = size;
  c->height = height;
  return c;
}
ClassDesc* GetBoxDesc() { return &boxDesc; }
ClassDesc* GetCityDesc() { return &cityDesc; }

}  // namespace bwt::sdk
