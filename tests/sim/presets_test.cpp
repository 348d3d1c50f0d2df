// Shape presets: every tornado type's 35 values against the table, "Custom" writing nothing.
#include "sim/presets.h"

#include <gtest/gtest.h>

namespace {

// One row per parameter: id, then its value in presets 1 to 6.
struct PresetRow {
    // Compared with the id at the same position in PresetValues' result, so the rows must stay in
    // the order the presets write them, not sorted by id.
    int id;
    // v[p - 1] holds preset p's value: index 0 is preset 1 and index 5 is preset 6.
    float v[6];
};

// Values are checked with exact float equality, so each literal must be the same float the preset
// writes. For example, 1.5f must stay 1.5f and not become a nearby decimal.
const PresetRow kTable[kPresetValueCount] = {
    {31, {600, 700, 500, 600, 600, 60}},
    {32, {40, 12, 180, 90, 30, 3}},
    {33, {3, 1.5f, 1.2f, 3, 0.8f, 2}},
    {34, {0.55f, 0.9f, 0.75f, 0.35f, 0.8f, 0.05f}},
    {36, {0, 250, 0, 0, 300, 0}},
    {37, {0, 0, 0, 0, 0, 0}},
    {38, {1.6f, 1.6f, 1.6f, 1.6f, 2.2f, 1.6f}},
    {39, {0, 60, 0, 0, 0, 0}},
    {40, {0.15f, 0.15f, 0.15f, 0.15f, 0.15f, 0.15f}},
    {50, {70, 40, 100, 75, 65, 15}},
    {51, {1, 1, 1, 1, 1, 1}},
    {52, {0.7f, 0.7f, 0.7f, 0.7f, 0.7f, 0.7f}},
    {53, {18, 18, 25, 18, 18, 0}},
    {54, {900, 900, 1600, 900, 900, 50}},
    {55, {25, 12, 45, 25, 25, 5}},
    {56, {60, 60, 60, 60, 60, 3}},
    {57, {45, 25, 70, 45, 45, 8}},
    {58, {1.4f, 1.4f, 1.4f, 1.4f, 1.4f, 1.4f}},
    {59, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f}},
    {60, {0, 0, 5, 6, 0, 0}},
    {61, {30, 30, 50, 45, 30, 30}},
    {62, {0.18f, 0.18f, 0.18f, 0.15f, 0.18f, 0.18f}},
    {63, {0.8f, 0.8f, 0.8f, 0.85f, 0.8f, 0.8f}},
    {64, {8, 4, 14, 8, 8, 1.5f}},
    {65, {5, 3, 8, 5, 5, 1}},
    {66, {2.5f, 1.5f, 4, 2.5f, 2.5f, 0.5f}},
    {67, {120, 120, 250, 120, 120, 10}},
    {68, {1, 1, 1, 1, 1, 1}},
    {70, {400, 150, 1200, 400, 400, 300}},
    {71, {15, 3, 40, 15, 15, 0.5f}},
    {72, {300, 250, 600, 300, 300, 0}},
    {73, {14, 14, 14, 14, 14, 8}},
    {74, {30, 30, 30, 30, 30, 5}},
    {75, {6, 6, 6, 6, 6, 6}},
    {76, {3, 3, 2.5f, 3, 3, 4}},
};

// The parameter is a preset index from 1 to 6, one per column of kTable.
class PresetTableTest : public ::testing::TestWithParam<int> {};

TEST_P(PresetTableTest, WritesTheListedValuesInListOrder)
{
    const int p = GetParam();
    const std::vector<PresetValue> values = PresetValues(p);
    // The size is asserted first so that the loop below can index values and kTable together
    // without reading past either.
    ASSERT_EQ(values.size(), static_cast<size_t>(kPresetValueCount));
    for (int i = 0; i < kPresetValueCount; ++i) {
        EXPECT_EQ(values[i].id, kTable[i].id) << "position " << i;
        EXPECT_EQ(values[i].value, kTable[i].v[p - 1]) << "preset " << p << " id " << kTable[i].id;
    }
}

// Range(1, 7) is half-open, so it gives presets 1 to 6, matching the six columns.
INSTANTIATE_TEST_SUITE_P(AllTornadoTypes, PresetTableTest, ::testing::Range(1, 7));

TEST(PresetValuesTest, CustomAndNegativeWriteNothing)
{
    // An empty list means that applying the preset leaves every parameter as it was.
    EXPECT_TRUE(PresetValues(kPresetCustom).empty());
    EXPECT_TRUE(PresetValues(-3).empty());
}

TEST(PresetValuesTest, IndexAboveTheLastBehavesAsClassicWedge)
{
    const std::vector<PresetValue> wedge = PresetValues(kPresetClassicWedge);
    // 7 is one past the last column and 100 is far past it; each must match kPresetClassicWedge
    // entry by entry, id and value.
    for (int p : {7, 100}) {
        const std::vector<PresetValue> v = PresetValues(p);
        ASSERT_EQ(v.size(), wedge.size());
        for (size_t i = 0; i < v.size(); ++i) {
            EXPECT_EQ(v[i].id, wedge[i].id);
            EXPECT_EQ(v[i].value, wedge[i].value);
        }
    }
}

} // namespace
