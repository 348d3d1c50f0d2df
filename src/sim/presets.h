// Shape presets: the parameter values each tornado type in the Shape rollout writes.
#pragma once

#include <vector>

// Values of the `preset` combo box.
enum TornadoPreset {
    kPresetCustom = 0,
    kPresetClassicWedge = 1,
    kPresetRope = 2,
    kPresetMonsterWedge = 3,
    kPresetMultiVortex = 4,
    kPresetLeaningStovepipe = 5,
    kPresetDustDevil = 6,
};

// One parameter write of a preset: parameter id and value (held as a float; written in int form for
// integer parameters).
struct PresetValue {
    int id;
    float value;
};

// Number of parameters every preset writes.
constexpr int kPresetValueCount = 35;

// The parameter id written in int form (suction vortex count); every other id is a float parameter.
constexpr int kPresetIntParamId = 60;

// The writes of preset p, in parameter list order. "Custom" (p < 1) writes nothing; any p above the
// last preset behaves as the classic wedge.
std::vector<PresetValue> PresetValues(int p);
