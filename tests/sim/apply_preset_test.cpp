// Presets on the object: written at time 0 through the parameter block, the suction count as an int,
// "Custom" writing nothing and requesting no restart.
#include "sim_scene.h"

#include "sim/presets.h"

namespace {

// The tests use the SimScene fixture's obj, pb and node.
class ApplyPresetTest : public SimScene {};

TEST_F(ApplyPresetTest, CustomWritesNothingAndKeepsTheSimulation)
{
    SetFloat(pb_cloudBase, 1234.0f);
    // Writing the preset parameter alone marks the preset pending; nothing is applied yet.
    SetInt(pb_preset, kPresetCustom);
    EXPECT_TRUE(obj->presetPending);
    // Cleared so that only ApplyPreset could set it again.
    obj->resetRequested = false;
    obj->ApplyPreset(0);
    EXPECT_EQ(pb->GetFloat(pb_cloudBase, 0), 1234.0f);
    EXPECT_FALSE(obj->resetRequested);
}

TEST_F(ApplyPresetTest, MultiVortexOverridesEarlierEdits)
{
    SetFloat(pb_cloudBase, 1234.0f);
    SetInt(pb_preset, kPresetMultiVortex);
    obj->resetRequested = false;
    obj->ApplyPreset(0);
    // The suction count is written as an int and the parameter keeps its int type.
    EXPECT_EQ(pb->GetInt(pb_suctionCount, 0), 6);
    EXPECT_EQ(pb->GetParameterType(pb_suctionCount), TYPE_INT);
    EXPECT_EQ(pb->GetFloat(pb_coreRadius, 0), 90.0f);
    EXPECT_EQ(pb->GetFloat(pb_cloudBase, 0), 600.0f);
    EXPECT_TRUE(obj->resetRequested);
}

// Values read before any preset is applied are the block's defaults; after Dust Devil and then
// Classic Wedge, each written parameter must equal both its default and Classic Wedge's value.
TEST_F(ApplyPresetTest, ClassicWedgeAfterDustDevilRestoresEveryDefault)
{
    // The defaults as the block was built, for every parameter a preset writes.
    const std::vector<PresetValue> list = PresetValues(kPresetClassicWedge);
    std::vector<float> defaults;
    for (const PresetValue& v : list)
        defaults.push_back(v.id == kPresetIntParamId ? static_cast<float>(pb->GetInt(v.id, 0)) : pb->GetFloat(v.id, 0));

    SetInt(pb_preset, kPresetDustDevil);
    obj->ApplyPreset(0);
    EXPECT_EQ(pb->GetFloat(pb_coreRadius, 0), 3.0f);
    SetInt(pb_preset, kPresetClassicWedge);
    obj->ApplyPreset(0);
    for (size_t i = 0; i < list.size(); ++i) {
        const float now = list[i].id == kPresetIntParamId ? static_cast<float>(pb->GetInt(list[i].id, 0))
                                                          : pb->GetFloat(list[i].id, 0);
        EXPECT_EQ(now, defaults[i]) << "parameter " << list[i].id;
        EXPECT_EQ(now, list[i].value) << "parameter " << list[i].id;
    }
}

TEST_F(ApplyPresetTest, ValuesAreWrittenAtTimeZero)
{
    SetInt(pb_preset, kPresetRope);
    // Applied at frame 40, yet the value lands at time 0 with no keys, so it holds at every time.
    obj->ApplyPreset(Frame(40));
    EXPECT_EQ(pb->GetFloat(pb_coreRadius, 0), 12.0f);
    EXPECT_EQ(pb->GetFloat(pb_coreRadius, Frame(40)), 12.0f) << "not animated: one value at all times";
    EXPECT_EQ(pb->NumKeys(pb_coreRadius), 0);
}

TEST_F(ApplyPresetTest, SimulateAppliesAPendingPresetFirst)
{
    SetInt(pb_preset, kPresetDustDevil);
    ASSERT_TRUE(obj->presetPending);
    // Simulate applies the pending preset before stepping; a max wind of 15 is the Dust Devil
    // value.
    EXPECT_TRUE(obj->Simulate(Frame(0), node, false));
    EXPECT_FALSE(obj->presetPending);
    EXPECT_EQ(pb->GetFloat(pb_maxWind, 0), 15.0f);
}

} // namespace
