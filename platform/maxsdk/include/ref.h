// Animatable, ReferenceMaker, ReferenceTarget and RemapDir: references between scene objects, their
// change messages, cloning through a remap directory and Save/Load hooks.
#pragma once
#include <vector>
#include "baseinterface.h"
#include "interval.h"
#include "ioapi.h"
#include "strclass.h"

class IObjParam;
class IParamBlock2;
class ReferenceTarget;
class ReferenceMaker;
class RemapDir;
typedef ReferenceTarget* RefTargetHandle;
typedef ReferenceMaker* RefMakerHandle;

enum RefResult { REF_FAIL = 0, REF_SUCCEED = 1, REF_DONTCARE = 2, REF_STOP = 3, REF_INVALID = 4 };

#define PART_GEOM (1 << 0)
#define PART_TOPO (1 << 1)
#define PART_ALL 0xffffffff
#define REFMSG_CHANGE 0x00000004
#define REFMSG_TARGET_DELETED 0x00000002
#define REFMSG_SUBANIM_STRUCTURE_CHANGED 0x00000111

// Extra interface ids of Animatable::GetInterface(ULONG).
#define I_OBJECT_DISPLAY2_ID 0x00004000

class CoreExport Animatable : public BaseInterfaceServer {
 public:
  Animatable();
  virtual ~Animatable();
  virtual void DeleteThis();
  virtual Class_ID ClassID() { return Class_ID(0, 0); }
  virtual SClass_ID SuperClassID() { return 0; }
  virtual void GetClassName(MSTR& s, bool localized = true) const;
  BaseInterface* GetInterface(Interface_ID id) override { return BaseInterfaceServer::GetInterface(id); }
  virtual void* GetInterface(ULONG id) { (void)id; return nullptr; }
  virtual void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr);
  virtual void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr);
  virtual int NumParamBlocks() { return 0; }
  virtual IParamBlock2* GetParamBlock(int i) { (void)i; return nullptr; }
  virtual IParamBlock2* GetParamBlockByID(short id) { (void)id; return nullptr; }
};

class CoreExport ReferenceMaker : public Animatable {
 public:
  ReferenceMaker();
  ~ReferenceMaker() override;
  virtual int NumRefs() { return 0; }
  virtual RefTargetHandle GetReference(int i) { (void)i; return nullptr; }
  // Points reference i at a target (or none): the old target loses this maker as a dependent and is
  // deleted when nothing refers to it any more.
  RefResult ReplaceReference(int which, RefTargetHandle newtarg, BOOL delOld = TRUE);
  RefResult DeleteReference(int which) { return ReplaceReference(which, nullptr); }
  RefResult DeleteAllRefs();
  virtual RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                     RefMessage message, BOOL propagate);
  // The reference data of this maker itself; the host saves the targets and the reference links.
  virtual IOResult Save(ISave* isave);
  virtual IOResult Load(ILoad* iload);
  virtual BOOL IsRefTarget() { return FALSE; }

 protected:
  friend class ReferenceTarget;
  virtual void SetReference(int i, RefTargetHandle rtarg) { (void)i; (void)rtarg; }
};

class CoreExport ReferenceTarget : public ReferenceMaker {
 public:
  ReferenceTarget();
  ~ReferenceTarget() override;
  BOOL IsRefTarget() override { return TRUE; }
  virtual RefTargetHandle Clone(RemapDir& remap);
  void BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap);
  // Deletes the target when no maker refers to it.
  RefResult MaybeAutoDelete();
  RefResult NotifyDependents(const Interval& changeInt, PartID partID, RefMessage message, BOOL propagate = TRUE);
  int DependentCount() const { return (int)dependents_.size(); }
  ReferenceMaker* GetDependent(int i) const { return i >= 0 && i < (int)dependents_.size() ? dependents_[i] : nullptr; }

 private:
  friend class ReferenceMaker;
  std::vector<ReferenceMaker*> dependents_;
};

class CoreExport RemapDir : public MaxHeapOperators {
 public:
  virtual ~RemapDir();
  virtual RefTargetHandle FindMapping(RefTargetHandle from) = 0;
  virtual void AddEntry(RefTargetHandle hfrom, RefTargetHandle hto) = 0;
  // Clone of a target, made once per directory: asking twice gives the same clone.
  virtual RefTargetHandle CloneRef(RefTargetHandle oldTarg) = 0;
  virtual void DeleteThis() = 0;
};
CoreExport RemapDir& NewRemapDir(BOOL use_A_WORK2_flag = FALSE);
