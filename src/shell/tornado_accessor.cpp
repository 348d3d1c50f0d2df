// Parameter edits become flags on the object; nothing here touches the simulation directly.
#include "shell/tornado_accessor.h"

#include "shell/tornado_obj.h"
#include "shell/tornado_params.h"

ParamEditEffect EffectOfParamEdit(ParamID id) {
    switch (id) {
        case pb_preset:
            return ParamEditEffect::PresetPending;
        case pb_colliderCell:
            return ParamEditEffect::ColliderStale;
        case pb_damageWind:
        case pb_debrisPerBuilding:
        case pb_volumeRes:
            return ParamEditEffect::None;
        default:
            break;
    }
    // Show flags, cache size and logo size (111-115) and every storm and lightning setting (130-147) leave
    // the simulated frames alone; viewportPointsM (110) changes the cached samples and so restarts.
    if (id >= pb_showDust && id <= pb_logoSize) return ParamEditEffect::None;
    if (id >= pb_stormCloud && id <= pb_lightningMesh) return ParamEditEffect::None;
    return ParamEditEffect::Restart;
}

static void MarkColliderStale(TornadoObj& obj) {
    obj.colliderBuilt = false;
    obj.colliderUploaded = false;
    obj.resetRequested = true;
}

void TornadoAccessor::Set(PB2Value& /*v*/, ReferenceMaker* owner, ParamID id, int /*tabIndex*/, TimeValue /*t*/) {
    TornadoObj* obj = dynamic_cast<TornadoObj*>(owner);
    if (!obj) return;
    switch (EffectOfParamEdit(id)) {
        case ParamEditEffect::None:
            break;
        case ParamEditEffect::PresetPending:
            obj->presetPending = true;
            break;
        case ParamEditEffect::ColliderStale:
            MarkColliderStale(*obj);
            break;
        case ParamEditEffect::Restart:
            obj->resetRequested = true;
            break;
    }
}

void TornadoAccessor::TabChanged(tab_changes /*changeCode*/, Tab<PB2Value>* /*tab*/, ReferenceMaker* owner,
                                 ParamID /*id*/, int /*tabIndex*/, int /*count*/) {
    if (TornadoObj* obj = dynamic_cast<TornadoObj*>(owner)) MarkColliderStale(*obj);
}
