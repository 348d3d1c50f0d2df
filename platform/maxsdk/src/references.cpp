// References between scene objects (dependents, automatic deletion, change messages, cloning through a
// remap directory) and the object classes' default behaviour: Object, TriObject, SimpleObjectBase,
// SimpleObject2 and the derived object that carries modifiers.
#include <algorithm>
#include <map>

#include <max.h>
#include <iparamb2.h>
#include <simpobj.h>

// ---- Animatable ----
Animatable::Animatable() = default;
Animatable::~Animatable() = default;
// Frees the object with delete, so it suits only objects made with new; MaybeAutoDelete and the
// derived object's destructor free objects through this call.
void Animatable::DeleteThis() { delete this; }
void Animatable::GetClassName(MSTR& s, bool) const { s = _M("Animatable"); }
void Animatable::BeginEditParams(IObjParam*, ULONG, Animatable*) {}
void Animatable::EndEditParams(IObjParam*, ULONG, Animatable*) {}

// ---- ReferenceMaker ----
ReferenceMaker::ReferenceMaker() = default;
ReferenceMaker::~ReferenceMaker() = default;

// Points slot which at newtarg and keeps each target's dependents list in step, with one entry for
// each slot that points at the target. An index outside 0..NumRefs()-1 returns REF_FAIL without
// any change, and putting back the target already held succeeds without touching any list.
RefResult ReferenceMaker::ReplaceReference(int which, RefTargetHandle newtarg, BOOL delOld) {
  if (which < 0 || which >= NumRefs()) return REF_FAIL;
  RefTargetHandle old = GetReference(which);
  if (old == newtarg) return REF_SUCCEED;
  // The maker is listed before SetReference runs, so the new target already knows its maker when
  // the slot is filled.
  if (newtarg) newtarg->dependents_.push_back(this);
  SetReference(which, newtarg);
  // Only one entry is removed, matching the one added when this slot took the old target; the same
  // maker stays listed for any other slot that holds the same target.
  if (old) {
    auto& d = old->dependents_;
    auto it = std::find(d.begin(), d.end(), this);
    if (it != d.end()) d.erase(it);
    // With delOld the old target frees itself once no maker lists it; a target still referenced
    // from elsewhere is left alive.
    if (delOld) old->MaybeAutoDelete();
  }
  return REF_SUCCEED;
}

// Clears every slot through ReplaceReference, so each old target drops this maker and may
// auto-delete; the result is success whatever each single call returns.
RefResult ReferenceMaker::DeleteAllRefs() {
  for (int i = 0; i < NumRefs(); ++i) ReplaceReference(i, nullptr);
  return REF_SUCCEED;
}

// The default handler ignores every message and lets the notification go on.
RefResult ReferenceMaker::NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) {
  return REF_SUCCEED;
}
IOResult ReferenceMaker::Save(ISave*) { return IO_OK; }
IOResult ReferenceMaker::Load(ILoad*) { return IO_OK; }

// ---- ReferenceTarget ----
ReferenceTarget::ReferenceTarget() = default;
ReferenceTarget::~ReferenceTarget() {
  // Makers still pointing here lose the reference (they are told, as the host does).
  std::vector<ReferenceMaker*> deps = dependents_;
  // The loop works on a copy because dependents_ is erased inside it. A maker that holds this
  // target in two slots is listed twice, so each pass clears the next slot that still points here.
  for (ReferenceMaker* m : deps) {
    for (int i = 0; i < m->NumRefs(); ++i) {
      if (m->GetReference(i) == this) {
        dependents_.erase(std::find(dependents_.begin(), dependents_.end(), m));
        // The slot is cleared with SetReference, not ReplaceReference, so the lists of this dying
        // target are not edited a second time and nothing is auto-deleted from here.
        m->SetReference(i, nullptr);
        PartID part = PART_ALL;
        m->NotifyRefChanged(FOREVER, nullptr, part, REFMSG_TARGET_DELETED, TRUE);
        break;
      }
    }
  }
}

RefTargetHandle ReferenceTarget::Clone(RemapDir&) { return nullptr; }
void ReferenceTarget::BaseClone(ReferenceTarget*, ReferenceTarget*, RemapDir&) {}

// Acts only when no maker lists this target. It then releases its own references, which can free
// further targets down a chain, and deletes itself, so the caller must not use the pointer after a
// REF_SUCCEED.
RefResult ReferenceTarget::MaybeAutoDelete() {
  if (!dependents_.empty()) return REF_FAIL;
  DeleteAllRefs();
  DeleteThis();
  return REF_SUCCEED;
}

// Sends the message to each dependent. With propagate set, the message also passes up through
// every dependent that is itself a target, depth first. The list is copied because a handler may
// add or drop references while it runs. A REF_STOP from any handler ends the whole walk and is
// returned; otherwise the result is success.
RefResult ReferenceTarget::NotifyDependents(const Interval& changeInt, PartID partID, RefMessage message, BOOL propagate) {
  std::vector<ReferenceMaker*> deps = dependents_;
  for (ReferenceMaker* m : deps) {
    // Each dependent gets its own copy of the part ID, and the value its handler leaves there is
    // what that dependent's own dependents receive.
    PartID p = partID;
    RefResult r = m->NotifyRefChanged(changeInt, this, p, message, propagate);
    if (r == REF_STOP) return REF_STOP;
    if (propagate && r != REF_STOP && m->IsRefTarget()) static_cast<ReferenceTarget*>(m)->NotifyDependents(changeInt, p, message, propagate);
  }
  return REF_SUCCEED;
}

// ---- RemapDir ----
namespace {
// Cloning directory backed by a map from each original target to its copy.
class MapRemapDir : public RemapDir {
 public:
  RefTargetHandle FindMapping(RefTargetHandle from) override {
    auto it = map_.find(from);
    return it == map_.end() ? nullptr : it->second;
  }
  void AddEntry(RefTargetHandle hfrom, RefTargetHandle hto) override { map_[hfrom] = hto; }
  // Clones a target at most once per directory, because a second request for the same original
  // returns the first copy. For example, two makers that share one mesh and are cloned through the
  // same directory end up sharing one copied mesh. A null target stays null, and a failed Clone is
  // not recorded.
  RefTargetHandle CloneRef(RefTargetHandle oldTarg) override {
    if (!oldTarg) return nullptr;
    if (RefTargetHandle m = FindMapping(oldTarg)) return m;
    RefTargetHandle c = oldTarg->Clone(*this);
    if (c) AddEntry(oldTarg, c);
    return c;
  }
  void DeleteThis() override { delete this; }

 private:
  std::map<RefTargetHandle, RefTargetHandle> map_;
};
}  // namespace
// The directory is allocated with new, and the caller releases it with DeleteThis.
RemapDir& NewRemapDir(BOOL) { return *new MapRemapDir(); }

// ---- objects ----
BaseObject::BaseObject() = default;
BaseObject::~BaseObject() = default;
void BaseObject::GetWorldBoundBox(TimeValue, INode*, ViewExp*, Box3& box) { box.Init(); }
void BaseObject::GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) { box.Init(); }
Object::Object() = default;
Object::~Object() = default;
// Takes the box from GetLocalBoundBox and transforms it by tm when one is given; without tm the
// local box is returned unchanged.
void Object::GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm, BOOL) {
  box.Init();
  Box3 local;
  GetLocalBoundBox(t, nullptr, nullptr, local);
  box = tm ? local * *tm : local;
}

// ---- TriObject ----
TriObject::TriObject() = default;
TriObject::~TriObject() = default;
void TriObject::GetClassName(MSTR& s, bool) const { s = _M("Editable Mesh"); }
ObjectState TriObject::Eval(TimeValue) { return ObjectState(this); }
// Only a request for the triangle-mesh class succeeds, and it returns this object itself rather
// than a copy.
Object* TriObject::ConvertToType(TimeValue, Class_ID obtype) { return obtype == triObjectClassID ? this : nullptr; }
// The bounds come straight from the stored mesh and are transformed by tm when one is given.
void TriObject::GetDeformBBox(TimeValue, Box3& box, Matrix3* tm, BOOL) { box = mesh.getBoundingBox(tm); }
RefTargetHandle TriObject::Clone(RemapDir& remap) {
  TriObject* t = new TriObject();
  t->mesh = mesh;
  BaseClone(this, t, remap);
  return t;
}
// The returned mesh belongs to this object, which is why needDelete is FALSE; the caller must not
// free it.
Mesh* TriObject::GetRenderMesh(TimeValue, INode*, View&, BOOL& needDelete) {
  needDelete = FALSE;
  return &mesh;
}
TriObject* CreateNewTriObject() { return new TriObject(); }

// ---- SimpleObjectBase / SimpleObject2 ----
SimpleObjectBase::SimpleObjectBase() { ivalid.SetEmpty(); }
SimpleObjectBase::~SimpleObjectBase() = default;

// Rebuilds only when t lies outside the cached validity. Every query below calls this first so
// that the mesh matches t.
void SimpleObjectBase::UpdateMesh(TimeValue t) {
  if (!ivalid.InInterval(t)) BuildMesh(t);
}
void SimpleObjectBase::BeginEditParams(IObjParam*, ULONG, Animatable*) {}
void SimpleObjectBase::EndEditParams(IObjParam*, ULONG, Animatable*) {}
// Brings the mesh up to date and draws nothing; the result is always 0.
int SimpleObjectBase::Display(TimeValue t, INode*, ViewExp*, int) {
  UpdateMesh(t);
  return 0;
}
// No hit is ever reported.
int SimpleObjectBase::HitTest(TimeValue, INode*, int, int, int, IPoint2*, ViewExp*) { return 0; }
void SimpleObjectBase::GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box) {
  UpdateMesh(t);
  box = mesh.getBoundingBox();
}
// Transforms the eight corners of the local box by the node's object transform and grows an
// axis-aligned box around them. Without a node, or when the local box is empty, the result is the
// empty box.
void SimpleObjectBase::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) {
  Box3 local;
  GetLocalBoundBox(t, inode, vp, local);
  box.Init();
  if (!inode || local.IsEmpty()) return;
  Matrix3 tm = inode->GetObjectTM(t);
  for (int i = 0; i < 8; ++i) box += local[i] * tm;
}
void SimpleObjectBase::GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm, BOOL) {
  UpdateMesh(t);
  box = mesh.getBoundingBox(tm);
}
ObjectState SimpleObjectBase::Eval(TimeValue t) {
  UpdateMesh(t);
  return ObjectState(this);
}
Interval SimpleObjectBase::ObjectValidity(TimeValue t) {
  UpdateMesh(t);
  return ivalid;
}
int SimpleObjectBase::CanConvertToType(Class_ID obtype) { return obtype == triObjectClassID ? 1 : 0; }
// Returns a new triangle object that holds a copy of the current mesh, which the caller then owns.
// Only the triangle-mesh class is supported; any other class gives null.
Object* SimpleObjectBase::ConvertToType(TimeValue t, Class_ID obtype) {
  if (obtype != triObjectClassID) return nullptr;
  UpdateMesh(t);
  TriObject* tri = CreateNewTriObject();
  tri->mesh = mesh;
  return tri;
}
// Like the triangle object, it hands out its own mesh, so needDelete stays FALSE.
Mesh* SimpleObjectBase::GetRenderMesh(TimeValue t, INode*, View&, BOOL& needDelete) {
  UpdateMesh(t);
  needDelete = FALSE;
  return &mesh;
}
RefResult SimpleObjectBase::NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage message, BOOL) {
  // A parameter change makes the mesh stale.
  if (message == REFMSG_CHANGE) {
    ivalid.SetEmpty();
    InvalidateUI();
  }
  return REF_SUCCEED;
}

SimpleObject2::SimpleObject2() = default;
// Releases the parameter block reference, so the block drops this object from its dependents and
// may delete itself.
SimpleObject2::~SimpleObject2() { DeleteAllRefs(); }
// Reference 0 is the parameter block; every other index holds nothing.
RefTargetHandle SimpleObject2::GetReference(int i) { return i == 0 ? pblock2 : nullptr; }
void SimpleObject2::SetReference(int i, RefTargetHandle rtarg) {
  if (i != 0) return;
  // Only parameter blocks are ever installed as reference 0.
  pblock2 = (rtarg && rtarg->SuperClassID() == PARAMETER_BLOCK2_CLASS_ID) ? static_cast<IParamBlock2*>(rtarg) : nullptr;
}
// Returns the block only when its ID equals id; a missing block or another ID gives null.
IParamBlock2* SimpleObject2::GetParamBlockByID(short id) { return pblock2 && pblock2->ID() == id ? pblock2 : nullptr; }

// ---- derived objects ----
namespace {
// This modifier defines no ModifyObject of its own. AddIdentityModifier places it on a node's
// stack.
class IdentityModifier : public Modifier {
 public:
  Class_ID ClassID() override { return Class_ID(0x7a3e0001, 0x11d0b0b0); }
  void GetClassName(MSTR& s, bool) const override { s = _M("Identity"); }
  // A copy carries no state, so a clone is a fresh instance and the remap directory is not used.
  RefTargetHandle Clone(RemapDir&) override { return new IdentityModifier(); }
};

// Holds a base object through reference 0 and owns a stack of modifiers in mods_. The modifiers
// are plain owned pointers, not references.
class DerivedObject : public IDerivedObject {
 public:
  // ReplaceReference makes this object a dependent of base, so base is not auto-deleted while this
  // object holds it.
  explicit DerivedObject(Object* base) { if (base) ReplaceReference(0, base); }
  // The base reference is dropped first, which can free the base when nothing else refers to it;
  // then each owned modifier is deleted.
  ~DerivedObject() override {
    DeleteAllRefs();
    for (Modifier* m : mods_) m->DeleteThis();
  }
  Class_ID ClassID() override { return Class_ID(GEN_DERIVOB_CLASS_ID, 0); }
  SClass_ID SuperClassID() override { return GEN_DERIVOB_CLASS_ID; }
  void GetClassName(MSTR& s, bool) const override { s = _M("Derived Object"); }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? base_ : nullptr; }
  int NumModifiers() override { return (int)mods_.size(); }
  Modifier* GetModifier(int index) override { return index >= 0 && index < (int)mods_.size() ? mods_[index] : nullptr; }
  // Index 0 is the top of the stack, since Eval applies the modifiers from the last index down. An
  // index outside 0..size puts the modifier on top; with two modifiers, for example, index 5
  // becomes 0. A null modifier is ignored.
  void AddModifier(Modifier* mod, int index) override {
    if (!mod) return;
    if (index < 0 || index > (int)mods_.size()) index = 0;
    mods_.insert(mods_.begin() + index, mod);
  }
  Object* GetObjRef() override { return base_; }
  RefResult ReferenceObject(Object* pob) override { return ReplaceReference(0, pob); }
  // Walks down through nested derived objects to the object at the bottom.
  Object* FindBaseObject() override { return base_ ? base_->FindBaseObject() : nullptr; }
  // The pipeline: the base's state, then each modifier from the bottom of the stack up.
  ObjectState Eval(TimeValue t) override {
    ObjectState os = base_ ? base_->Eval(t) : ObjectState();
    // For mods_ = [A, B], B modifies the state first and A last.
    for (int i = (int)mods_.size() - 1; i >= 0; --i) mods_[i]->ModifyObject(t, os, nullptr);
    return os;
  }
  // Conversion looks only at the base object; the modifiers play no part.
  int CanConvertToType(Class_ID obtype) override { return base_ ? base_->CanConvertToType(obtype) : 0; }
  Object* ConvertToType(TimeValue t, Class_ID obtype) override { return base_ ? base_->ConvertToType(t, obtype) : nullptr; }
  CreateMouseCallBack* GetCreateMouseCallBack() override { return nullptr; }
  // Display, picking and bounds are those of the pipeline's result.
  void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) override {
    ObjectState os = Eval(t);
    // When the pipeline yields no object, or yields this object, the box is empty, which keeps the
    // call from coming back here.
    if (os.obj && os.obj != this) os.obj->GetWorldBoundBox(t, inode, vp, box); else box.Init();
  }
  void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) override {
    ObjectState os = Eval(t);
    if (os.obj && os.obj != this) os.obj->GetLocalBoundBox(t, inode, vp, box); else box.Init();
  }
  int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override {
    ObjectState os = Eval(t);
    // In the same case no hit is reported.
    return os.obj && os.obj != this ? os.obj->HitTest(t, inode, type, crossing, flags, p, vpt) : 0;
  }
  void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm, BOOL useSel) override {
    // The deformation bounds are the base object's, taken before any modifier applies.
    if (base_) base_->GetDeformBBox(t, box, tm, useSel); else box.Init();
  }
  // The base is cloned through remap, so a base shared by several cloned objects is copied only
  // once. Each modifier is cloned directly into its own copy.
  RefTargetHandle Clone(RemapDir& remap) override {
    DerivedObject* d = new DerivedObject(static_cast<Object*>(remap.CloneRef(base_)));
    for (Modifier* m : mods_) d->mods_.push_back(static_cast<Modifier*>(m->Clone(remap)));
    return d;
  }

 protected:
  void SetReference(int i, RefTargetHandle rtarg) override {
    // Plain assignment only; the dependents lists are kept up by ReplaceReference, which callers
    // go through.
    if (i == 0) base_ = static_cast<Object*>(rtarg);
  }

 private:
  Object* base_ = nullptr;
  std::vector<Modifier*> mods_;
};
}  // namespace

// Both factories return new heap objects.
IDerivedObject* CreateDerivedObject(Object* pob) { return new DerivedObject(pob); }
Modifier* BwtCreateIdentityModifier() { return new IdentityModifier(); }
