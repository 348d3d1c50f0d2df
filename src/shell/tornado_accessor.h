// TornadoAccessor: turns parameter edits into flags on the object that the next simulation request acts on.
#pragma once

#include <max.h>
#include <iparamb2.h>

// What an edit of a parameter asks of the simulation.
enum class ParamEditEffect {
    None,            // storm, lightning, display (but viewportPointsM), export and city destruction settings
    PresetPending,   // the preset: applied by the next simulation request
    ColliderStale,   // collider cell size: rebuild the collider and restart
    Restart,         // everything else: restart from the start frame
};
ParamEditEffect EffectOfParamEdit(ParamID id);

class TornadoAccessor : public PBAccessor {
public:
    // Raises the flags of EffectOfParamEdit on the owner; the value itself is never changed.
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
    // Any change of the targets table: rebuild the collider and restart.
    void TabChanged(tab_changes changeCode, Tab<PB2Value>* tab, ReferenceMaker* owner, ParamID id, int tabIndex,
                    int count) override;
};
