// TornadoObj's frame: construction, destruction, cloning, names and interface lookup.
#include "shell/tornado_obj.h"

#include "shell/shell_statics.h"
#include "shell/tornado_class_desc.h"
#include "shell/tornado_create.h"

#include "display/point_item.h"
#include "gpu/gpu_sim.h"

namespace {

void ReleaseItem(PointItem*& item) {
    if (item) item->Release();
    item = nullptr;
}

}  // namespace

TornadoObj::TornadoObj() {
    // Every member already has its initial value; the descriptor now builds the parameter block (reference 0).
    tornadoObjClassDesc.MakeAutoParamBlocks(this);
}

TornadoObj::~TornadoObj() {
    // Render items first (they free themselves once the host holds no reference), then the GPU context;
    // the remaining members go in reverse declaration order after this body.
    ReleaseItem(iconItem);
    ReleaseItem(outlineItem);
    ReleaseItem(particleItem);
    ReleaseItem(stormItem);
    ReleaseItem(lightningItem);
    if (gpuSim) {
        DestroyGpuSim(gpuSim);
        gpuSim = nullptr;
    }
}

BaseInterface* TornadoObj::GetInterface(Interface_ID id) {
    if (id == IOBJECT_DISPLAY2_INTERFACE_ID) return static_cast<MaxSDK::Graphics::IObjectDisplay2*>(this);
    return SimpleObject2::GetInterface(id);
}

void TornadoObj::DeleteThis() { delete this; }

void TornadoObj::GetClassName(MSTR& s, bool /*localized*/) const { s = TORNADO_CLASS_NAME; }

const MCHAR* TornadoObj::GetObjectName(bool /*localized*/) const { return TORNADO_CLASS_NAME; }

CreateMouseCallBack* TornadoObj::GetCreateMouseCallBack() { return &tornadoCreateCB; }

void TornadoObj::InvalidateUI() { ivalid = NEVER; }

RefTargetHandle TornadoObj::Clone(RemapDir& remap) {
    TornadoObj* copy = NewTornadoObj();
    if (!copy) return nullptr;
    // Only the parameter block and the burst schedule carry over: no GPU context, cache, collider grid or
    // render items, and the status is "Ready." again. Replacing reference 0 deletes the block the new
    // object made for itself.
    if (pblock2) copy->ReplaceReference(PBLOCK_REF, remap.CloneRef(pblock2));
    copy->burstSchedule = burstSchedule;
    BaseClone(this, copy, remap);
    return copy;
}
