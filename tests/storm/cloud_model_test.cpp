// Storm-cloud density model: height profile, advection bound, density range, the weather cache and
// its settings tag, and the detail levels.
#include "storm/cloud_model.h"
#include "storm/cloud_tables.h"
#include "storm/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// A cloud small enough that random points hit towers often.
StormCloudSettings SmallCloud() {
  // Puffs sit on a 1350 m cell grid with a radius of half a cell, and the layer starts at 600 m;
  // its top is 600 + 2500 × the column's weather height, so with height 1 it reaches 3100 m.
  StormCloudSettings s;
  s.puffCellSize = 1350.0f;
  s.puffRadius = 675.0f;
  s.bottomZ = 600.0f;
  s.thickness = 2500.0f;
  s.coverage = 0.75f;
  s.noiseScale = 450.0f;
  s.seed = 11;
  return s;
}

// The profile is zero at and below the bottom, 1 on a plateau from 1/26 to 0.875, then falls
// through about 0.686 at 0.9375 to just above zero at the top; NaN also gives 0.
TEST(CloudHeightProfile, WorkedValues) {
  EXPECT_EQ(CloudHeightProfile(0.0f), 0.0f);
  EXPECT_EQ(CloudHeightProfile(-1.0f), 0.0f);
  for (float hn : {1.0f / 26.0f, 0.1f, 0.5f, 0.8f, 0.875f}) EXPECT_EQ(CloudHeightProfile(hn), 1.0f) << hn;
  EXPECT_NEAR(CloudHeightProfile(0.9375f), 0.686f, 0.001f);
  EXPECT_NEAR(CloudHeightProfile(1.0f), 0.001f, 0.001f);
  EXPECT_GT(CloudHeightProfile(1.0f), 0.0f);
  EXPECT_EQ(CloudHeightProfile(NAN), 0.0f);
}

TEST(CurlAdvectionBound, DefaultsAndCap) {
  StormCloudSettings s;
  // The default settings must give this bound; a curl advection of 50 shows the 600 m cap, and
  // zero or NaN strengths give no advection at all.
  EXPECT_FLOAT_EQ(s.CurlAdvectionBound(), 168.75f);
  s.curlAdvection = 50.0f;
  EXPECT_EQ(s.CurlAdvectionBound(), 600.0f);
  s.curlAdvection = 0.0f;
  EXPECT_EQ(s.CurlAdvectionBound(), 0.0f);
  s.curlAdvection = NAN;
  EXPECT_EQ(s.CurlAdvectionBound(), 0.0f);
  s.curlAdvection = 1.0f;
  s.curlAdvectionOctaves = 99;  // clamped to 5: 1 + 0.5 + ... + 0.0625
  // Worked: 1 × 150 × 1.5 × 1.9375 = 435.9375.
  EXPECT_FLOAT_EQ(s.CurlAdvectionBound(), 1.0f * 150.0f * 1.5f * 1.9375f);
}

TEST(CloudDensity, ZeroOutsideTheLayerAndNeverAboveTheScale) {
  const StormCloudSettings s = SmallCloud();
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> xy(-1500.0f, 1500.0f), z(0.0f, 5000.0f);
  int positive = 0;
  for (int i = 0; i < 4000; ++i) {
    const float px = xy(rng), py = xy(rng), pz = z(rng);
    // Each random point is checked at three detail levels, since the lod terms must not push the
    // density outside its range.
    for (float lod : {0.0f, 10.0f, 40.0f}) {
      const float d = CloudDensity(px, py, pz, s, lod);
      ASSERT_GE(d, 0.0f);
      ASSERT_LE(d, s.densityScale);
      // The layer's top follows the column's weather height, so a point under the nominal top can
      // still lie outside a thin column.
      const float thickness = s.thickness * SampleWeather(px, py, s).height;
      if (pz < s.bottomZ || pz > s.bottomZ + thickness) {
        ASSERT_EQ(d, 0.0f);
      }
      if (d > 0.0f) ++positive;
    }
  }
  EXPECT_GT(positive, 100);  // the test cloud is not empty
  StormCloudSettings half = s;
  // The layered variant must also respect a lowered scale, not only the default one.
  half.densityScale = 0.5f;
  for (int i = 0; i < 2000; ++i) ASSERT_LE(CloudDensityLayered(xy(rng), xy(rng), z(rng), half, 0.0f), 0.5f);
}

// Tables and a floor only save time: with them the density is the same wherever it reaches the floor,
// and below the floor wherever it does not.
TEST(CloudDensity, TablesAndFloorKeepEveryDensityThatCounts) {
  struct Case {
    float sharpen, densityScale, curlWarp, billow;
  };
  // The last case has a negative density scale, so no density can reach a positive floor and only
  // the below count is checked for it.
  const Case cases[] = {{0.35f, 1.0f, 0.8f, 0.7f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.6f, 0.4f, 1.5f, 1.4f}, {0.35f, -1.0f, 0.8f, 0.7f}};
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> xy(-2000.0f, 2000.0f), z(500.0f, 4200.0f), unit(0.0f, 1.0f);
  for (const Case& c : cases) {
    StormCloudSettings s = SmallCloud();
    s.sharpen = c.sharpen;
    s.densityScale = c.densityScale;
    s.curlWarp = c.curlWarp;
    s.billow = c.billow;
    const CloudNoiseTables tables = MakeCloudNoiseTables(s, 1500.0f);
    int reached = 0, below = 0;
    for (int i = 0; i < 6000; ++i) {
      // Every third sample uses a low floor of 0.03 so that many densities reach it; the rest draw
      // a floor anywhere in [0, 1).
      const float px = xy(rng), py = xy(rng), pz = z(rng), floor = i % 3 == 0 ? 0.03f : unit(rng);
      for (float lod : {0.0f, 10.0f, 83.0f}) {
        const float exact = CloudDensityLayered(px, py, pz, s, lod);
        // Tables without a floor must give the bit-identical density, not just a close one.
        ASSERT_EQ(CloudDensityLayered(px, py, pz, s, lod, &tables), exact);
        const float d = CloudDensityLayered(px, py, pz, s, lod, &tables, floor);
        // A density that reaches the floor must come back exactly; one that does not may be cut
        // short, but the result must still stay below the floor so callers treat it the same way.
        if (exact >= floor) {
          ASSERT_EQ(d, exact) << px << " " << py << " " << pz << " " << lod;
          ++reached;
        } else {
          ASSERT_LT(d, floor) << px << " " << py << " " << pz << " " << lod;
          ++below;
        }
      }
    }
    if (c.densityScale > 0.0f) {
      EXPECT_GT(reached, 100);
    }
    EXPECT_GT(below, 100);
  }
}

TEST(CloudDensity, NonFiniteInputGivesZero) {
  const StormCloudSettings s = SmallCloud();
  for (float bad : {NAN, INFINITY, -INFINITY}) {
    EXPECT_EQ(CloudDensityLayered(bad, 0.0f, 1500.0f, s, 0.0f), 0.0f);
    EXPECT_EQ(CloudDensityLayered(0.0f, 0.0f, bad, s, 5.0f), 0.0f);
    EXPECT_EQ(CloudDensity(0.0f, bad, 1500.0f, s, bad), 0.0f);
  }
}

// With coverage zero, none of 3000 samples taken inside the layer's height range may be positive.
TEST(CloudDensity, NoCoverageLeavesTheSkyNearlyEmpty) {
  StormCloudSettings s = SmallCloud();
  s.coverage = 0.0f;
  std::mt19937 rng(8);
  std::uniform_real_distribution<float> xy(-1500.0f, 1500.0f), z(600.0f, 3000.0f);
  int positive = 0;
  for (int i = 0; i < 3000; ++i) positive += CloudDensityLayered(xy(rng), xy(rng), z(rng), s, 0.0f) > 0.0f;
  EXPECT_EQ(positive, 0);
}

TEST(CloudDensity, CellularErosionOnlyBetweenZeroAndTwentyFourMetres) {
  // Cellular erosion is the only term that differs between lod 24 and lod 30 while the other lod
  // terms saturate; with no cellular erosion weight the two must agree wherever the rest agrees.
  StormCloudSettings s = SmallCloud();
  s.curlAdvection = 0.0f;
  StormCloudSettings noErosion = s;
  noErosion.worleyErosion = 0.0f;
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> xy(-1200.0f, 1200.0f), z(700.0f, 2500.0f);
  // Counts of samples where the erosion weight changes the density at lods 6, 24 and 0; lod 6 must
  // differ somewhere, the other two nowhere.
  int differs6 = 0, differs24 = 0, differs0 = 0;
  for (int i = 0; i < 3000; ++i) {
    const float px = xy(rng), py = xy(rng), pz = z(rng);
    differs6 += CloudDensity(px, py, pz, s, 6.0f) != CloudDensity(px, py, pz, noErosion, 6.0f);
    differs24 += CloudDensity(px, py, pz, s, 24.0f) != CloudDensity(px, py, pz, noErosion, 24.0f);
    differs0 += CloudDensity(px, py, pz, s, 0.0f) != CloudDensity(px, py, pz, noErosion, 0.0f);
  }
  EXPECT_GT(differs6, 0);
  EXPECT_EQ(differs24, 0);
  EXPECT_EQ(differs0, 0);
}

TEST(CachedCellWeather, ReturnsTheSampledValueAndFollowsTheSettingsTag) {
  StormCloudSettings s = SmallCloud();
  const uint32_t tag = CloudWeatherTag(s);
  ASSERT_NE(tag, 0u);
  for (int32_t cx = -40; cx <= 40; cx += 3)
    for (int32_t cy : {-7, 0, 5, 2047, -2048}) {
      // Cell (cx, cy) is sampled at its centre: cx = -40 gives x = -39.5 × 1350 = -53325 m. Rows
      // 2047 and -2048 check the far ends of the row range.
      const float expected = SampleWeather((cx + 0.5f) * s.puffCellSize, (cy + 0.5f) * s.puffCellSize, s).coverage;
      EXPECT_EQ(CachedCellWeather(cx, cy, s, tag), expected);
      // The second call must return the same value as the first.
      EXPECT_EQ(CachedCellWeather(cx, cy, s, tag), expected);  // second lookup: the memo
    }
  // A new seed or a new cell size (storm radius) changes the tag and so the values.
  StormCloudSettings reseeded = s;
  reseeded.seed = 12;
  StormCloudSettings wider = s;
  wider.puffCellSize = 2000.0f;
  EXPECT_NE(CloudWeatherTag(reseeded), tag);
  EXPECT_NE(CloudWeatherTag(wider), tag);
  int changed = 0;
  for (int32_t cx = 0; cx < 50; ++cx) {
    const float before = CachedCellWeather(cx, 3, s, tag);
    // The reseeded lookup uses its own tag, so it must not return values stored under the old tag.
    const float after = CachedCellWeather(cx, 3, reseeded, CloudWeatherTag(reseeded));
    EXPECT_EQ(after, SampleWeather((cx + 0.5f) * s.puffCellSize, 3.5f * s.puffCellSize, reseeded).coverage);
    changed += before != after;
  }
  // More than 40 of 50 cells must change, so a memo that ignored the tag would fail here.
  EXPECT_GT(changed, 40);
  // Negative rows do not alias positive ones: the row index is zero-extended into the key.
  EXPECT_EQ(CachedCellWeather(1, -1, s, tag),
            SampleWeather(1.5f * s.puffCellSize, -0.5f * s.puffCellSize, s).coverage);
}

TEST(CloudCellPuffs, TowersAreInRangeAndPresentSomewhere) {
  const StormCloudSettings s = SmallCloud();
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> xy(-3000.0f, 3000.0f), h(0.0f, 1.0f);
  int inside = 0;
  for (int i = 0; i < 5000; ++i) {
    // Heights are normalised to [0, 1], with the same 2500 m thickness as the test cloud; the
    // result must stay in [0, 1] and be positive for more than 50 of 5000 points.
    const float v = CloudCellPuffs(xy(rng), xy(rng), h(rng), s, 2500.0f);
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
    inside += v > 0.0f;
  }
  EXPECT_GT(inside, 50);
}

}  // namespace
