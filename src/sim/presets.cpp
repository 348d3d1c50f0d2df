// Shape presets: the base list (the parameters' own defaults) and each tornado type's replacements.
#include "sim/presets.h"

namespace {

// The classic wedge: every listed parameter at its default. The ids and their order never change.
const PresetValue kBaseList[kPresetValueCount] = {
    {31, 600.0f}, {32, 40.0f}, {33, 3.0f}, {34, 0.55f}, {36, 0.0f}, {37, 0.0f}, {38, 1.6f},
    {39, 0.0f},   {40, 0.15f},
    {50, 70.0f},  {51, 1.0f},  {52, 0.7f}, {53, 18.0f}, {54, 900.0f}, {55, 25.0f}, {56, 60.0f},
    {57, 45.0f},  {58, 1.4f},  {59, 0.25f}, {60, 0.0f}, {61, 30.0f}, {62, 0.18f}, {63, 0.8f},
    {64, 8.0f},   {65, 5.0f},  {66, 2.5f}, {67, 120.0f}, {68, 1.0f},
    {70, 400.0f}, {71, 15.0f}, {72, 300.0f}, {73, 14.0f}, {74, 30.0f}, {75, 6.0f}, {76, 3.0f},
};

// Every id in this and the following replacement lists is also in kBaseList, so each entry
// overwrites a base value in place and the result keeps the base order and its 35 entries.
const std::vector<PresetValue> kRope = {
    {31, 700.0f}, {32, 12.0f}, {33, 1.5f}, {34, 0.9f}, {36, 250.0f}, {39, 60.0f},
    {50, 40.0f},  {55, 12.0f}, {57, 25.0f}, {64, 4.0f}, {65, 3.0f}, {66, 1.5f},
    {70, 150.0f}, {71, 3.0f},  {72, 250.0f},
};

const std::vector<PresetValue> kMonsterWedge = {
    {31, 500.0f}, {32, 180.0f}, {33, 1.2f}, {34, 0.75f}, {50, 100.0f}, {53, 25.0f}, {54, 1600.0f},
    {55, 45.0f},  {57, 70.0f},  {60, 5.0f}, {61, 50.0f}, {64, 14.0f}, {65, 8.0f}, {66, 4.0f},
    {67, 250.0f}, {70, 1200.0f}, {71, 40.0f}, {72, 600.0f}, {76, 2.5f},
};

const std::vector<PresetValue> kMultiVortex = {
    {32, 90.0f}, {34, 0.35f}, {50, 75.0f}, {60, 6.0f}, {61, 45.0f}, {62, 0.15f}, {63, 0.85f},
};

const std::vector<PresetValue> kLeaningStovepipe = {
    {32, 30.0f}, {33, 0.8f}, {34, 0.8f}, {36, 300.0f}, {38, 2.2f}, {50, 65.0f},
};

const std::vector<PresetValue> kDustDevil = {
    {31, 60.0f},  {32, 3.0f},  {33, 2.0f},  {34, 0.05f}, {50, 15.0f}, {53, 0.0f}, {54, 50.0f},
    {55, 5.0f},   {56, 3.0f},  {57, 8.0f},  {64, 1.5f},  {65, 1.0f},  {66, 0.5f}, {67, 10.0f},
    {70, 300.0f}, {71, 0.5f},  {72, 0.0f},  {73, 8.0f},  {74, 5.0f},  {76, 4.0f},
};

// The classic wedge and any p above the last preset get null here, so PresetValues returns the
// base list unchanged; Custom never reaches this call.
const std::vector<PresetValue>* Replacements(int p)
{
    switch (p) {
    case kPresetRope: return &kRope;
    case kPresetMonsterWedge: return &kMonsterWedge;
    case kPresetMultiVortex: return &kMultiVortex;
    case kPresetLeaningStovepipe: return &kLeaningStovepipe;
    case kPresetDustDevil: return &kDustDevil;
    default: return nullptr;
    }
}

} // namespace

std::vector<PresetValue> PresetValues(int p)
{
    std::vector<PresetValue> list;
    // Custom (0) and any negative p give an empty list, which writes nothing.
    if (p < kPresetClassicWedge) return list;
    // Copies the base list first so every preset also writes the parameters it does not replace,
    // setting them back to their defaults.
    list.assign(kBaseList, kBaseList + kPresetValueCount);
    if (const std::vector<PresetValue>* repl = Replacements(p)) {
        // Each replacement is found by a linear search of the list; for Rope, {32, 12.0} finds the
        // base {32, 40.0} and sets 12.0, and {36, 250.0} replaces the base 0.
        for (const PresetValue& r : *repl) {
            bool found = false;
            for (PresetValue& v : list) {
                if (v.id == r.id) {
                    v.value = r.value;
                    found = true;
                    break;
                }
            }
            // An id missing from the base list would be appended after the 35 base entries.
            if (!found) list.push_back(r);
        }
    }
    return list;
}
