// TornadoObj's parameter translation, preset and frame cache operations, over the object's parameter
// block.
#include "shell/tornado_obj.h"

#include "sim/frame_cache.h"
#include "sim/param_translation.h"
#include "sim/presets.h"

float TornadoObj::GetUnitsPerMetre(TimeValue t) { return UnitsPerMetreAt(pblock2, t); }

void TornadoObj::FillSimRecords(TimeValue t, INode* node, gale::VortexParams& vp, SimSettings& sim,
                                GridSettings& grid, ViewSettings& view)
{
    FillSimRecordsFrom(pblock2, t, node, vp, sim, grid, view);
}

void TornadoObj::ReadStormSettings(TimeValue t, StormSettings& storm) { ReadStormSettingsFrom(pblock2, t, storm); }

// The preset parameter is read at time t, with kPresetCustom as the fallback. Preset values are
// always written at time 0.
void TornadoObj::ApplyPreset(TimeValue t)
{
    if (!pblock2) return;
    const std::vector<PresetValue> values = PresetValues(ParamAt(pblock2, pb_preset, t, int{kPresetCustom}));
    // An empty value list returns before resetRequested is set, so a reset is requested only after
    // at least one parameter has been written.
    if (values.empty()) return;
    for (const PresetValue& v : values) {
        // Only the parameter whose id equals kPresetIntParamId is stored as an int, with its float
        // value truncated toward zero. Every other value is stored as a float.
        if (v.id == kPresetIntParamId)
            pblock2->SetValue(v.id, 0, static_cast<int>(v.value));
        else
            pblock2->SetValue(v.id, 0, v.value);
    }
    resetRequested = true;
}

void TornadoObj::CacheFrame(int32_t frame, CachedFrame&& data, bool keep)
{
    // The budget is read at time 0, falling back to 3000. The frame map, the order list and the
    // byte count are handed over together so StoreCachedFrame can keep them consistent, and the
    // frame data is moved in.
    const int cacheMB = ParamAt(pblock2, pb_cacheMB, 0, 3000);
    StoreCachedFrame(frameCache, cacheOrder, cacheBytes, FrameCacheBudget(cacheMB), frame, std::move(data), keep);
}
