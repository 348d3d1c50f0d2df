// Scene file writer and reader. Layout (chunk ids):
//   0x4200 header: "BWTSCENE" and a uint32 format version
//   0x4201 settings: ticks per frame, animation range, current time, unit type and scale
//   0x4210 the root's children, each a node chunk 0x4300 holding its identity (0x4301, name 0x4302),
//          transform track (0x4303), user properties (0x4304), object (0x4310) and children (0x4320)
//   object chunk 0x4400: class (0x4401); a derived object's base (0x4410) and modifier count (0x4411);
//          otherwise its references (0x4402 of 0x4403, a parameter block in 0x4404) and the object's own
//          Save data (0x4408).
#include "bwt/scene_file.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include <iparamb2.h>
#include <max.h>
#include <modstack.h>

#include "bwt/sdk_host.h"
#include "bwt/win32_host.h"

namespace bwt::host {
namespace {

using sdk::MemoryLoad;
using sdk::MemorySave;
using sdk::SceneNode;

// Written into the header, and must match exactly on load; a file with any other value is refused.
const uint32_t kFormatVersion = 1;

// Nesting the reader accepts: node hierarchies and derived objects are read recursively, so a damaged
// file must not be able to nest them deeply enough to exhaust the stack. Real scenes stay far below.
const int kMaxNodeDepth = 1000;
// Depth 1 is a node's own object; each derived object's base adds one level.
const int kMaxObjectDepth = 32;

// Writes the raw bytes of v in host layout. Reader::Get reads sizeof of its own argument, so both
// sides must use the same type, for example int16_t for block and parameter IDs.
template <class T>
void Put(ISave* s, const T& v) {
  ULONG n;
  s->Write(&v, sizeof(T), &n);
}
// Strings get their own chunk so the reader can take them with ReadWStringChunk.
void PutString(ISave* s, USHORT id, const std::wstring& str) {
  s->BeginChunk(id);
  s->WriteWString(str.c_str());
  s->EndChunk();
}

// Each block is written as an int16 block ID, then one 0x4405 chunk per parameter definition. That
// chunk holds the int16 parameter ID, the int32 full type, and a value shaped by the base type. A
// table is a count plus one entry per index at time 0. A node is its handle, with 0 for none. A
// Point3 is raw. A string sits in a nested 0x4406 chunk. Any other type is a value, a key count,
// then (time, value) pairs.
void WriteBlock(ISave* s, IParamBlock2* pb) {
  s->BeginChunk(0x4404);
  Put<int16_t>(s, pb->ID());
  ParamBlockDesc2* d = pb->GetDesc();
  for (ParamDef& p : d->paramdefs) {
    s->BeginChunk(0x4405);
    Put<int16_t>(s, p.ID);
    Put<int32_t>(s, (int32_t)p.type);
    ParamType2 bt = base_type(p.type);
    // iv only serves as GetValue's validity out-parameter.
    Interval iv = FOREVER;
    if (is_tab(p.type)) {
      int n = pb->Count(p.ID);
      Put<int32_t>(s, n);
      for (int i = 0; i < n; ++i) {
        // Nodes are stored by handle, since a pointer means nothing in the file; the reader turns
        // handles back into nodes.
        if (bt == TYPE_INODE) { INode* node = pb->GetINode(p.ID, 0, i); Put<uint32_t>(s, node ? node->GetHandle() : 0u); }
        else if (bt == TYPE_FLOAT) Put<float>(s, pb->GetFloat(p.ID, 0, i));
        else Put<int32_t>(s, pb->GetInt(p.ID, 0, i));
      }
    } else if (bt == TYPE_INODE) {
      INode* node = pb->GetINode(p.ID, 0);
      Put<uint32_t>(s, node ? node->GetHandle() : 0u);
    } else if (bt == TYPE_POINT3) {
      Point3 v = pb->GetPoint3(p.ID, 0);
      Put(s, v);
    } else if (bt == TYPE_STRING || bt == TYPE_FILENAME) {
      const MCHAR* str = L"";
      pb->GetValue(p.ID, 0, str, iv);
      PutString(s, 0x4406, str ? str : L"");
    } else {
      std::vector<sdk::FloatKey> keys = sdk::GetParamKeys(pb, p.ID);
      if (sdk::IsFloatParamType(bt)) {
        // When the parameter has keys, 0 is written as the static value, because the keys carry
        // its animation.
        Put<float>(s, keys.empty() ? pb->GetFloat(p.ID, 0) : 0.0f);
      } else {
        Put<int32_t>(s, keys.empty() ? pb->GetInt(p.ID, 0) : 0);
      }
      Put<int32_t>(s, (int32_t)keys.size());
      for (auto& k : keys) { Put<int32_t>(s, k.t); Put<float>(s, k.v); }
    }
    s->EndChunk();
  }
  s->EndChunk();
}

// A derived object writes its base object recursively in 0x4410 and only the number of its
// modifiers in 0x4411. Any other object writes each reference slot that holds a parameter block,
// tagged with its slot index, then its own Save output in 0x4408. On failure it returns false with
// chunks still open, and SaveSceneBytes drops the whole buffer.
bool WriteObject(ISave* s, Object* obj, std::string& error) {
  s->BeginChunk(0x4400);
  s->BeginChunk(0x4401);
  Put<uint32_t>(s, obj->SuperClassID());
  Put<uint32_t>(s, obj->ClassID().PartA());
  Put<uint32_t>(s, obj->ClassID().PartB());
  s->EndChunk();
  if (obj->SuperClassID() == GEN_DERIVOB_CLASS_ID) {
    IDerivedObject* d = static_cast<IDerivedObject*>(obj);
    if (d->GetObjRef()) {
      s->BeginChunk(0x4410);
      if (!WriteObject(s, d->GetObjRef(), error)) return false;
      s->EndChunk();
    }
    s->BeginChunk(0x4411);
    Put<int32_t>(s, d->NumModifiers());
    s->EndChunk();
  } else {
    s->BeginChunk(0x4402);
    for (int i = 0; i < obj->NumRefs(); ++i) {
      RefTargetHandle r = obj->GetReference(i);
      // References that are not IParamBlock2 blocks are not written.
      if (!r || r->SuperClassID() != PARAMETER_BLOCK2_CLASS_ID) continue;
      s->BeginChunk(0x4403);
      Put<int32_t>(s, i);
      WriteBlock(s, static_cast<IParamBlock2*>(r));
      s->EndChunk();
    }
    s->EndChunk();
    s->BeginChunk(0x4408);
    IOResult r = obj->Save(s);
    s->EndChunk();
    if (r != IO_OK) {
      MSTR cn;
      obj->GetClassName(cn, false);
      error = "the object " + win32::WideToUtf8(cn.str()) + " failed to save";
      return false;
    }
  }
  s->EndChunk();
  return true;
}

// Writes the handle, name, transform, user properties, the optional object, then every child
// recursively inside 0x4320.
bool WriteNode(ISave* s, SceneNode* n, std::string& error) {
  s->BeginChunk(0x4300);
  s->BeginChunk(0x4301);
  Put<uint32_t>(s, n->GetHandle());
  s->EndChunk();
  PutString(s, 0x4302, n->GetName());
  s->BeginChunk(0x4303);
  Matrix3 rs = n->RotationScale();
  // Only the three rotation/scale rows are written. Translation comes from the position at time 0
  // and the position keys that follow.
  for (int i = 0; i < 3; ++i) Put(s, rs.GetRow(i));
  Put(s, n->PositionAt(0));
  Put<int32_t>(s, (int32_t)n->PositionKeys().size());
  for (auto& k : n->PositionKeys()) { Put<int32_t>(s, k.t); Put(s, k.p); }
  Put(s, n->GetObjOffsetPos());
  // The hidden flag is written as an int32, and the reader treats any nonzero value as hidden.
  Put<int32_t>(s, n->IsHidden());
  s->EndChunk();
  s->BeginChunk(0x4304);
  for (auto& p : n->UserProps()) {
    s->BeginChunk(0x4305);
    PutString(s, 0x4306, p.first);
    PutString(s, 0x4307, p.second);
    s->EndChunk();
  }
  s->EndChunk();
  if (n->GetObjectRef()) {
    s->BeginChunk(0x4310);
    if (!WriteObject(s, n->GetObjectRef(), error)) return false;
    s->EndChunk();
  }
  s->BeginChunk(0x4320);
  for (SceneNode* c : n->Children())
    if (!WriteNode(s, c, error)) return false;
  s->EndChunk();
  s->EndChunk();
  return true;
}

// ---- reading ----
struct Backpatch {
  // A node parameter can name a node that appears later in the file. Each such value is therefore
  // recorded here and set only after every node has been read.
  IParamBlock2* block;
  ParamID id;
  int tabIndex;  // -1: a single node value
  // 0 stands for no node and is loaded as null.
  uint32_t handle;
};

// Reads chunks from in_ into scene_. It collects node backpatches and tracks every node handle, so
// LoadSceneBytes can resolve the backpatches after all nodes are read.
class Reader {
 public:
  Reader(MemoryLoad& in, sdk::Scene& scene) : in_(in), scene_(scene) {}
  std::string error;
  std::vector<Backpatch> patches;

  // Keeps only the first message, so the innermost cause survives when callers fail again with
  // more general text.
  bool Fail(const std::string& what) {
    if (error.empty()) error = what;
    return false;
  }
  template <class T>
  bool Get(T& v) {
    ULONG n = 0;
    if (in_.Read(&v, sizeof(T), &n) != IO_OK) return Fail("the file ends inside a record");
    return true;
  }
  // Returns false both at the end of the parent chunk (IO_END, no error) and on damage (error
  // set). Callers loop with while (Open(...)) and check Ok() afterwards to tell the two apart.
  bool Open(USHORT& id) {
    IOResult r = in_.OpenChunk();
    if (r == IO_END) return false;
    if (r != IO_OK) { Fail("a chunk header is damaged or runs past its parent"); return false; }
    id = in_.CurChunkID();
    return true;
  }
  // The || makes Fail's false the result whenever CloseChunk does not succeed.
  bool Close() { return in_.CloseChunk() == IO_OK || Fail("unbalanced chunks"); }
  // Never fails; a missing string reads as empty.
  bool String(std::wstring& s) {
    MCHAR* buf = nullptr;
    in_.ReadWStringChunk(buf);
    s = buf ? buf : L"";
    return true;
  }
  // Also checks the stream's own Damaged flag, which catches damage that no Reader call reported.
  bool Ok() const { return error.empty() && !in_.Damaged(); }

  // Reuses the block already in the object's reference slot when its ID matches. Otherwise it
  // builds one from the class's description with that ID and puts it in the slot. Only 0x4405
  // chunks inside are read; others are closed unread.
  bool Block(Object* obj, int refIndex) {
    int16_t bid;
    if (!Get(bid)) return false;
    IParamBlock2* pb = nullptr;
    RefTargetHandle existing = obj->GetReference(refIndex);
    if (existing && existing->SuperClassID() == PARAMETER_BLOCK2_CLASS_ID && static_cast<IParamBlock2*>(existing)->ID() == bid) {
      pb = static_cast<IParamBlock2*>(existing);
    } else {
      ClassDesc* cd = sdk::FindClass(obj->ClassID(), obj->SuperClassID());
      ParamBlockDesc2* d = cd ? cd->GetParamBlockDescByID(bid) : nullptr;
      if (!d) return Fail("a parameter block of an unknown layout");
      pb = CreateParameterBlock2(d, obj);
      if (!pb) return Fail("a parameter block cannot be made");
      obj->ReplaceReference(refIndex, pb);
    }
    USHORT id;
    while (Open(id)) {
      if (id == 0x4405 && !Param(pb)) return false;
      if (!Close()) return false;
    }
    return Ok();
  }

  // A parameter the block no longer defines, or whose stored type differs, is skipped by returning
  // true. That parameter keeps its current value.
  bool Param(IParamBlock2* pb) {
    int16_t pid;
    int32_t type;
    if (!Get(pid) || !Get(type)) return false;
    ParamDef* d = pb->GetDesc()->GetParamDefByID(pid);
    if (!d) return true;                    // a parameter this version no longer has
    if ((int32_t)d->type != type) return true;  // changed type: keep the default
    ParamType2 bt = base_type(d->type);
    if (is_tab(d->type)) {
      int32_t n;
      if (!Get(n)) return false;
      // Counts outside 0..1000000 are refused before any table is sized from them.
      if (n < 0 || n > 1000000) return Fail("a parameter table of " + std::to_string(n) + " entries");
      if (bt == TYPE_INODE) {
        // The table is sized with n null entries now; the backpatches fill them by index later.
        std::vector<INode*> none((size_t)n, nullptr);
        sdk::LoadParamTab(pb, pid, none);
        for (int i = 0; i < n; ++i) {
          uint32_t h;
          if (!Get(h)) return false;
          patches.push_back({pb, pid, i, h});
        }
      } else {
        // The table is resized through null slots first, so LoadParamValue can write each index
        // that follows.
        std::vector<INode*> slots((size_t)n, nullptr);
        sdk::LoadParamTab(pb, pid, slots);
        for (int i = 0; i < n; ++i) {
          PB2Value v;
          if (bt == TYPE_FLOAT) { if (!Get(v.f)) return false; }
          else if (!Get(v.i)) return false;
          sdk::LoadParamValue(pb, pid, v, i);
        }
      }
      return true;
    }
    if (bt == TYPE_INODE) {
      uint32_t h;
      if (!Get(h)) return false;
      patches.push_back({pb, pid, -1, h});
      return true;
    }
    if (bt == TYPE_POINT3) {
      Point3 p;
      if (!Get(p)) return false;
      PB2Value v;
      // v.p points at the local p, so it is valid only during this LoadParamValue call.
      v.p = &p;
      sdk::LoadParamValue(pb, pid, v, 0);
      return true;
    }
    if (bt == TYPE_STRING || bt == TYPE_FILENAME) {
      USHORT id;
      std::wstring s;
      // The string chunk is optional; without it the parameter is set to an empty string.
      if (Open(id)) {
        String(s);
        if (!Close()) return false;
      }
      PB2Value v;
      // v.s points into s, which stays alive until the call below returns.
      v.s = s.data();
      sdk::LoadParamValue(pb, pid, v, 0);
      return Ok();
    }
    // The static value is loaded first; keys are loaded only when there are some, so an unanimated
    // parameter keeps its static value.
    PB2Value v;
    if (sdk::IsFloatParamType(bt)) { if (!Get(v.f)) return false; }
    else if (!Get(v.i)) return false;
    sdk::LoadParamValue(pb, pid, v, 0);
    int32_t nk;
    if (!Get(nk)) return false;
    // Counts outside 0..10000000 are refused before the loop.
    if (nk < 0 || nk > 10000000) return Fail("a key track of " + std::to_string(nk) + " keys");
    std::vector<sdk::FloatKey> keys;
    for (int i = 0; i < nk; ++i) {
      sdk::FloatKey k;
      if (!Get(k.t) || !Get(k.v)) return false;
      keys.push_back(k);
    }
    if (!keys.empty()) sdk::LoadParamKeys(pb, pid, keys);
    return true;
  }

  // Reads an object chunk's content; the object is handed to attach as soon as it exists, so that a
  // failure later in the file still frees it with the scene.
  bool ObjectChunk(const std::function<void(Object*)>& attach, int depth = 1) {
    // The 0x4401 class chunk must come before any other chunk; anything earlier fails with "an
    // object without its class".
    if (depth > kMaxObjectDepth) return Fail("objects nested deeper than " + std::to_string(kMaxObjectDepth) + " levels");
    USHORT id;
    Object* obj = nullptr;
    while (Open(id)) {
      if (id == 0x4401) {
        uint32_t super, a, b;
        if (!Get(super) || !Get(a) || !Get(b)) return false;
        if (super == GEN_DERIVOB_CLASS_ID) {
          // A derived object starts with no base; a following 0x4410 chunk supplies it.
          obj = CreateDerivedObject(nullptr);
        } else {
          ClassDesc* cd = sdk::FindClass(Class_ID(a, b), super);
          if (!cd) {
            char buf[64];
            std::snprintf(buf, sizeof(buf), "(0x%08x, 0x%08x)", a, b);
            return Fail(std::string("the scene uses the class ") + buf + ", which no loaded module provides");
          }
          obj = static_cast<Object*>(cd->Create(TRUE));
          if (!obj) return Fail("the class " + win32::WideToUtf8(cd->ClassName()) + " could not create an object");
        }
        attach(obj);
      } else if (!obj) {
        return Fail("an object without its class");
      } else if ((id == 0x4410 || id == 0x4411) && obj->SuperClassID() != GEN_DERIVOB_CLASS_ID) {
        // Only a derived object has a base and a modifier stack.
        return Fail("a modifier stack on an object that is not a derived object");
      } else if (id == 0x4410) {
        IDerivedObject* d = static_cast<IDerivedObject*>(obj);
        USHORT oid;
        if (Open(oid)) {
          // A 0x4410 chunk may be empty, but if it holds a chunk, that chunk must be an object
          // record.
          if (oid != 0x4400) return Fail("a derived object without its base");
          // The base is read one level deeper, and the derived object references it as soon as it
          // exists.
          if (!ObjectChunk([&](Object* base) { d->ReferenceObject(base); }, depth + 1)) return false;
          if (!Close()) return false;
        }
      } else if (id == 0x4411) {
        int32_t n;
        if (!Get(n)) return false;
        // One entry is queued per modifier. The node whose object is being read adds that many
        // identity modifiers once ObjectChunk returns; for example, n = 2 gives two.
        if (n < 0 || n > 1000) return Fail("a modifier stack of " + std::to_string(n));
        IDerivedObject* d = static_cast<IDerivedObject*>(obj);
        for (int i = 0; i < n; ++i) {
          // Only the host's identity modifier exists here; it is re-made by putting the node under one.
          pendingModifiers_.push_back(d);
        }
      } else if (id == 0x4402) {
        USHORT rid;
        while (Open(rid)) {
          if (rid == 0x4403) {
            int32_t index;
            if (!Get(index)) return false;
            // The index is checked against the new object's reference count before Block touches
            // that slot.
            if (index < 0 || index >= obj->NumRefs()) return Fail("a reference index out of range");
            USHORT bid;
            // Only a 0x4404 block inside a reference record is read; other chunks are closed
            // unread.
            if (Open(bid)) {
              if (bid == 0x4404 && !Block(obj, index)) return false;
              if (!Close()) return false;
            }
          }
          // Closes the child chunk of 0x4402 that this loop opened, whatever its id.
          if (!Close()) return false;
        }
      } else if (id == 0x4408) {
        int depth = in_.Depth();
        // The object reads its own data straight from the stream. Its refusal message, when it
        // gave one, is reported in place of the generic one.
        if (obj->Load(&in_) != IO_OK) return Fail(in_.Refusal().empty() ? "the object's own data is damaged" : in_.Refusal());
        if (!Ok()) return false;
        // An object that left chunks open must not make the reader lose its place.
        while (in_.Depth() > depth) in_.CloseChunk();
      }
      // Closes the chunk opened at the top of the loop for every branch, so unknown ids are
      // skipped.
      if (!Close()) return false;
    }
    return Ok();
  }

  // The node made for a handle read so far, or null.
  SceneNode* NodeWithHandle(uint32_t handle) const {
    auto it = byHandle_.find(handle);
    return it == byHandle_.end() ? nullptr : it->second;
  }

  // The 0x4301 handle must come first; it creates the node under parent with an empty name and
  // records its handle. Other chunks then fill the node in, and 0x4320 reads its children one
  // level deeper.
  bool Node(SceneNode* parent, int depth = 1) {
    if (depth > kMaxNodeDepth) return Fail("nodes nested deeper than " + std::to_string(kMaxNodeDepth) + " levels");
    USHORT id;
    SceneNode* node = nullptr;
    while (Open(id)) {
      if (id == 0x4301) {
        uint32_t handle;
        if (!Get(handle)) return false;
        // Handle 0 is refused because backpatches use 0 for "no node".
        if (handle == 0) return Fail("a node with the handle 0");
        // No scene gives out this handle: a node after it would have none left, or take a used one.
        if (handle > sdk::Scene::kLastNodeHandle) return Fail("a node with the handle " + std::to_string(handle) + ", past the last handle a scene gives out");
        // Handles must be unique within the file, since backpatches find nodes by handle.
        if (NodeWithHandle(handle)) return Fail("two nodes with the handle " + std::to_string(handle));
        node = scene_.CreateNodeWithHandle(nullptr, L"", handle, parent);
        if (!node) return Fail("a node the scene cannot make with the handle " + std::to_string(handle));
        byHandle_[handle] = node;
      } else if (!node) {
        return Fail("a node without its handle");
      } else if (id == 0x4302) {
        std::wstring name;
        String(name);
        node->SetName(name.c_str());
      } else if (id == 0x4303) {
        Point3 rows[3], pos, offset;
        int32_t nk, hidden;
        for (auto& r : rows)
          if (!Get(r)) return false;
        if (!Get(pos) || !Get(nk)) return false;
        if (nk < 0 || nk > 10000000) return Fail("a position track of " + std::to_string(nk) + " keys");
        // The translation row is zero; the position is set separately from pos and the keys.
        node->SetRotationScale(Matrix3(rows[0], rows[1], rows[2], Point3(0.0f, 0.0f, 0.0f)));
        node->SetPosition(pos);
        for (int i = 0; i < nk; ++i) {
          int32_t t;
          Point3 p;
          if (!Get(t) || !Get(p)) return false;
          node->SetPositionKey(t, p);
        }
        if (!Get(offset) || !Get(hidden)) return false;
        node->SetObjOffsetPos(offset);
        node->Hide(hidden != 0);
      } else if (id == 0x4304) {
        USHORT pid;
        while (Open(pid)) {
          std::wstring key, value;
          USHORT sid;
          // Key and value chunks can come in any order; one that is missing leaves its string
          // empty.
          while (Open(sid)) {
            if (sid == 0x4306) String(key);
            else if (sid == 0x4307) String(value);
            if (!Close()) return false;
          }
          if (!Ok()) return false;
          // The property is set even when its key or value chunk was missing.
          node->SetUserPropString(MSTR(key), MSTR(value));
          if (!Close()) return false;
        }
      } else if (id == 0x4310) {
        USHORT oid;
        if (Open(oid)) {
          if (oid != 0x4400) return Fail("a node's object chunk is damaged");
          // The queue size is recorded first, so only the entries queued by this node's object,
          // nested bases included, become modifiers. For example, before = 2 and a size of 5
          // afterwards gives three identity modifiers, and the queue is cut back to 2.
          size_t before = pendingModifiers_.size();
          if (!ObjectChunk([&](Object* o) { node->SetObjectRef(o); })) return false;
          for (size_t i = before; i < pendingModifiers_.size(); ++i) sdk::AddIdentityModifier(node);
          pendingModifiers_.resize(before);
          if (!Close()) return false;
        }
      } else if (id == 0x4320) {
        USHORT cid;
        while (Open(cid)) {
          if (cid == 0x4300 && !Node(node, depth + 1)) return false;
          if (!Close()) return false;
        }
      }
      if (!Close()) return false;
    }
    // A node chunk that never gave a handle is refused.
    if (!node) return Fail("an empty node record");
    return Ok();
  }

 private:
  MemoryLoad& in_;
  sdk::Scene& scene_;
  std::vector<IDerivedObject*> pendingModifiers_;
  std::unordered_map<uint32_t, SceneNode*> byHandle_;  // every node read so far
};

// Reads the whole file into bytes; a read error after opening is reported separately from failing
// to open.
bool ReadFile(const std::string& path, std::vector<unsigned char>& bytes, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) { error = "cannot open the scene file " + path; return false; }
  bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  if (f.bad()) { error = "cannot read the scene file " + path; return false; }
  return true;
}

}  // namespace

// Builds the header, settings and node tree in memory. Bytes is filled only when every object
// saved and every chunk was closed.
bool SaveSceneBytes(std::vector<unsigned char>& bytes, std::string& error) {
  sdk::Core& core = sdk::GetCore();
  MemorySave s;
  s.BeginChunk(0x4200);
  ULONG n;
  s.Write("BWTSCENE", 8, &n);
  Put<uint32_t>(&s, kFormatVersion);
  s.EndChunk();
  s.BeginChunk(0x4201);
  Put<int32_t>(&s, GetTicksPerFrame());
  Put<int32_t>(&s, core.GetAnimRange().Start());
  Put<int32_t>(&s, core.GetAnimRange().End());
  Put<int32_t>(&s, core.GetTime());
  int unitType;
  float unitScale;
  GetSystemUnitInfo(&unitType, &unitScale);
  Put<int32_t>(&s, unitType);
  Put<float>(&s, unitScale);
  s.EndChunk();
  s.BeginChunk(0x4210);
  for (SceneNode* c : core.GetScene().Root()->Children())
    if (!WriteNode(&s, c, error)) return false;
  s.EndChunk();
  // Catches an object's Save that left a chunk open, which would make the file unreadable.
  if (!s.Balanced()) { error = "an object left a chunk open while saving"; return false; }
  bytes = s.Bytes();
  return true;
}

bool SaveScene(const std::string& path, std::string& error) {
  std::vector<unsigned char> bytes;
  if (!SaveSceneBytes(bytes, error)) return false;
  // Written beside the target and renamed into place: a failed write never replaces a good file.
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) { error = "cannot write " + path; return false; }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The flush and close results are both checked, and ok stays false once any step fails.
  ok = (std::fflush(f) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    error = "cannot write " + path;
    return false;
  }
  // The current file path changes only after the rename succeeded.
  sdk::GetCore().SetCurFilePath(win32::Utf8ToWide(path));
  return true;
}

bool LoadScene(const std::string& path, std::string& error) {
  std::vector<unsigned char> bytes;
  if (!ReadFile(path, bytes, error)) return false;
  return LoadSceneBytes(std::move(bytes), path, error);
}

// Reads into a new Scene while the current scene stays untouched. The swap and the settings happen
// only after every chunk and backpatch has been accepted, so a refused file changes nothing.
bool LoadSceneBytes(std::vector<unsigned char> bytes, const std::string& path, std::string& error) {
  MemoryLoad in(std::move(bytes));
  auto scene = std::make_unique<sdk::Scene>();
  Reader r(in, *scene);
  auto refuse = [&](const std::string& why) {
    error = "the scene file " + path + " is damaged and was not loaded: " + why;
    return false;  // the new scene (and every object made for it) goes with unique_ptr
  };
  USHORT id;
  if (!r.Open(id) || id != 0x4200) return refuse(r.error.empty() ? "it does not start with a scene header" : r.error);
  char magic[8];
  uint32_t version;
  if (!r.Get(magic) || std::memcmp(magic, "BWTSCENE", 8) != 0) return refuse("it is not a scene file");
  if (!r.Get(version) || version != kFormatVersion) return refuse("unknown format version");
  r.Close();
  // Defaults used when the file has no 0x4201 chunk: 160 ticks per frame, range 0 to 0, time 0,
  // meters at scale 1.
  int32_t tpf = 160, start = 0, end = 0, time = 0, unitType = UNITS_METERS;
  float unitScale = 1.0f;
  bool haveNodes = false;
  while (r.Open(id)) {
    if (id == 0x4201) {
      if (!r.Get(tpf) || !r.Get(start) || !r.Get(end) || !r.Get(time) || !r.Get(unitType) || !r.Get(unitScale))
        return refuse(r.error);
      // For example, tpf 0, or start 100 with end 50, is refused.
      if (tpf <= 0 || tpf > TIME_TICKSPERSEC || start > end) return refuse("impossible time settings");
      const std::string units = sdk::UnitSettingProblem(unitType, unitScale);
      if (!units.empty()) return refuse(units);
    } else if (id == 0x4210) {
      haveNodes = true;
      USHORT nid;
      while (r.Open(nid)) {
        // Each top-level node becomes a child of the new root. Chunk ids other than 0x4300 are
        // closed unread.
        if (nid == 0x4300 && !r.Node(scene->Root())) return refuse(r.error);
        if (!r.Close()) return refuse(r.error);
      }
      if (!r.Ok()) return refuse(r.error.empty() ? "a chunk header is damaged" : r.error);
    }
    if (!r.Close()) return refuse(r.error);
  }
  if (!r.Ok()) return refuse(r.error.empty() ? "a chunk header is damaged or the file is cut short" : r.error);
  if (!haveNodes) return refuse("the node list is missing");
  // Handles are resolved only now, so a parameter may name a node written after it. Handle 0
  // becomes null; a nonzero handle with no node refuses the file. Table entries use their own
  // index, and single values use index 0.
  for (const Backpatch& p : r.patches) {
    INode* n = r.NodeWithHandle(p.handle);
    if (p.handle != 0 && !n) return refuse("a parameter names node " + std::to_string(p.handle) + ", which is missing");
    PB2Value v;
    v.n = n;
    sdk::LoadParamValue(p.block, p.id, v, p.tabIndex < 0 ? 0 : p.tabIndex);
  }
  // Everything was read: the new scene and its settings take over.
  sdk::Core& core = sdk::GetCore();
  // The time and unit settings are applied only after the swap, so a refused file never changes
  // them.
  core.SwapScene(std::move(scene));
  SetTicksPerFrame(tpf);
  core.SetAnimRange(Interval(start, end));
  core.SetTime(time, FALSE);
  SetSystemUnitInfo(unitType, unitScale);
  core.SetCurFilePath(win32::Utf8ToWide(path));
  return true;
}

}  // namespace bwt::host
