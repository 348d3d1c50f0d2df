// Storm-cloud points: settings key, cache reuse, thread-count independence, thinning, base shift,
// darkness, radial fade, failed thread starts and unusable inputs.
#include "storm/storm_cloud.h"
#include "storm/storm_density_grid.h"
#include "storm/worker_threads.h"

#include "gpu/records.h"
#include "sim/sim_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

class StormCloud : public ::testing::Test {
 protected:
  void SetUp() override {
    vp = DefaultVortexParams();
    storm = DefaultStormSettings();
    storm.stormPoints = 4000;
  }
  void TearDown() override {
    SetStormWorkerCount(0);
    SetStormThreadStartFault(0);
  }
  gale::VortexParams vp;
  StormSettings storm;
};

TEST_F(StormCloud, KeyFollowsTheNineShapingWordsOnly) {
  const uint64_t base = StormCloudKey(vp, storm);
  auto changed = [&](auto edit) {
    gale::VortexParams v = vp;
    StormSettings s = storm;
    edit(v, s);
    return StormCloudKey(v, s) != base;
  };
  EXPECT_TRUE(changed([](gale::VortexParams& v, StormSettings&) { v.baseZ += 1; }));
  EXPECT_TRUE(changed([](gale::VortexParams& v, StormSettings&) { v.cloudBase += 1; }));
  EXPECT_TRUE(changed([](gale::VortexParams&, StormSettings& s) { s.stormRadius += 1; }));
  EXPECT_TRUE(changed([](gale::VortexParams&, StormSettings& s) { s.stormDepth += 1; }));
  EXPECT_TRUE(changed([](gale::VortexParams&, StormSettings& s) { s.stormCoverage += 0.01f; }));
  EXPECT_TRUE(changed([](gale::VortexParams&, StormSettings& s) { s.stormDetail += 1; }));
  EXPECT_TRUE(changed([](gale::VortexParams&, StormSettings& s) { s.stormDarkness += 0.01f; }));
  EXPECT_TRUE(changed([](gale::VortexParams&, StormSettings& s) { s.stormPoints += 1; }));
  EXPECT_TRUE(changed([](gale::VortexParams&, StormSettings& s) { s.stormSeed = -1; }));
  // The funnel's horizontal position, the time and the lightning do not rebuild the cloud.
  EXPECT_FALSE(changed([](gale::VortexParams& v, StormSettings&) { v.baseX += 100; v.time = 9; }));
  EXPECT_FALSE(changed([](gale::VortexParams&, StormSettings& s) { s.stormSpin = 3; s.lightningSeed = 8; }));
  // Words are hashed whole: FNV-1a 64 over one zero word is one multiply of the offset basis.
  gale::VortexParams zero{};
  StormSettings none{};
  uint64_t h = 0xCBF29CE484222325ull;
  for (int i = 0; i < 9; ++i) h = h * 0x100000001B3ull;
  EXPECT_EQ(StormCloudKey(zero, none), h);
}

TEST_F(StormCloud, SecondBuildWithTheSameSettingsReusesTheCache) {
  StormCloudCache cache;
  BuildStormCloud(vp, storm, cache);
  ASSERT_FALSE(cache.positions.empty());
  EXPECT_EQ(cache.positions.size(), cache.colours.size());
  EXPECT_EQ(cache.key, StormCloudKey(vp, storm));
  EXPECT_GT(cache.buildMs, 0.0);
  cache.buildMs = -1.0;  // a rebuild would overwrite it
  const std::vector<float> before = cache.positions;
  BuildStormCloud(vp, storm, cache);
  EXPECT_EQ(cache.buildMs, -1.0);
  EXPECT_EQ(cache.positions, before);
  // A shaping change rebuilds.
  storm.stormSeed = 12;
  BuildStormCloud(vp, storm, cache);
  EXPECT_NE(cache.buildMs, -1.0);
  EXPECT_NE(cache.positions, before);
}

TEST_F(StormCloud, SwitchedOffOrNoBudgetLeavesTheCacheEmptyWithTheCurrentKey) {
  for (int variant = 0; variant < 2; ++variant) {
    StormSettings s = storm;
    if (variant == 0) s.stormCloud = 0;
    else s.stormPoints = 0;
    StormCloudCache cache;
    cache.positions = {1, 2, 3};
    cache.colours = {1, 1, 1};
    cache.buildMs = 5.0;
    cache.baseShift = 7.0f;
    BuildStormCloud(vp, s, cache);
    EXPECT_TRUE(cache.positions.empty());
    EXPECT_TRUE(cache.colours.empty());
    EXPECT_EQ(cache.key, StormCloudKey(vp, s));
    EXPECT_EQ(cache.buildMs, 5.0);
    EXPECT_EQ(cache.baseShift, 7.0f);
  }
}

TEST_F(StormCloud, OneThreadAndSevenThreadsGiveIdenticalPoints) {
  StormCloudCache one, seven;
  SetStormWorkerCount(1);
  BuildStormCloud(vp, storm, one);
  SetStormWorkerCount(7);
  BuildStormCloud(vp, storm, seven);
  ASSERT_FALSE(one.positions.empty());
  EXPECT_EQ(one.positions, seven.positions);
  EXPECT_EQ(one.colours, seven.colours);
  EXPECT_EQ(one.baseShift, seven.baseShift);
}

// FNV-1a over the bytes of a vector: a fingerprint of every bit of the floats.
template <class T>
uint64_t Fingerprint(const std::vector<T>& v) {
  uint64_t h = 0xCBF29CE484222325ull;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(v.data());
  for (size_t i = 0; i < v.size() * sizeof(T); ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// The points, colours and density grid of two storms, bit for bit as the model made them when these
// fingerprints were taken; a faster evaluation of the model must leave them unchanged.
TEST_F(StormCloud, PointsAndDensityGridKeepTheirReferenceBits) {
  struct Case {
    const char* what;
    bool reshaped;  // seed 3, radius 2500 m, coverage 0.5 in place of the defaults
    int32_t points;
    size_t made;
    uint64_t positions, colours;
    int32_t nz;
    uint64_t grid;
  };
  const Case cases[] = {
      {"defaults, 4000 points", false, 4000, 2611, 0xdf0f958af0729380ull, 0x7549e202d88a4e41ull, 32,
       0x529e857b7b7552a3ull},
      {"seed 3, radius 2500, coverage 0.5", true, 6000, 5901, 0xc8d2374830985ff7ull,
       0xe4d0b58e5909266eull, 20, 0xe304ebbef5644033ull},
  };
  for (const Case& c : cases) {
    StormSettings s = DefaultStormSettings();
    if (c.reshaped) {
      s.stormSeed = 3;
      s.stormRadius = 2500.0f;
      s.stormCoverage = 0.5f;
    }
    s.stormPoints = c.points;
    gale::VortexParams v = DefaultVortexParams();
    StormCloudCache cache;
    BuildStormCloud(v, s, cache);
    EXPECT_EQ(cache.positions.size() / 3, c.made) << c.what;
    EXPECT_EQ(Fingerprint(cache.positions), c.positions) << c.what;
    EXPECT_EQ(Fingerprint(cache.colours), c.colours) << c.what;
    v.time = 10.0f;
    std::vector<float> grid;
    int32_t nx = 0, ny = 0, nz = 0;
    float ox, oy, oz, e;
    ASSERT_TRUE(BuildStormDensityGrid(v, s, cache, 24, grid, nx, ny, nz, ox, oy, oz, e)) << c.what;
    EXPECT_EQ(nz, c.nz) << c.what;
    EXPECT_EQ(Fingerprint(grid), c.grid) << c.what;
  }
}

TEST_F(StormCloud, AThreadThatCannotStartChangesNothing) {
  StormCloudCache normal, faulty;
  SetStormWorkerCount(5);
  BuildStormCloud(vp, storm, normal);
  SetStormThreadStartFault(3);
  BuildStormCloud(vp, storm, faulty);
  EXPECT_EQ(normal.positions, faulty.positions);
  EXPECT_EQ(normal.colours, faulty.colours);
}

// The points the threads hand back before thinning, counted from the build's own stages.
int64_t GeneratedBeforeThinning(const gale::VortexParams& vp, const StormSettings& storm) {
  const StormCloudSettings s = MakeStormCloudSettings(vp, storm);
  const float pad = s.CurlAdvectionBound();
  const float box[6] = {-storm.stormRadius, -storm.stormRadius, s.bottomZ - pad,
                        storm.stormRadius,  storm.stormRadius,  s.bottomZ + s.thickness * (1 + s.weatherHeight) + pad};
  const CloudSamplerSettings sampler = MakeCloudSamplerSettings(storm);
  const ImportanceGrid grid = BuildImportanceGrid(s, box, sampler);
  std::vector<CloudPoint> pts(static_cast<size_t>(sampler.candidates));
  const int64_t made = SampleCloudPoints(s, grid, sampler, 0, sampler.candidates, pts.data());
  int64_t kept = 0;
  for (int64_t i = 0; i < made; ++i) {
    const CloudPoint& p = pts[static_cast<size_t>(i)];
    const float t = (std::sqrt(p.x * p.x + p.y * p.y) / storm.stormRadius - 0.62f) / 0.38f;
    const float c = std::fmin(std::fmax(t, 0.0f), 1.0f);
    const float fade = 1.0f - c * c * (3.0f - 2.0f * c);
    const float h = static_cast<float>((static_cast<uint32_t>(p.index) * 0x9E3779B1u) >> 8) / 16777216.0f;
    if (fade < 1.0f && h > fade) continue;
    ++kept;
  }
  return kept;
}

TEST_F(StormCloud, ThinningMeetsTheBudgetAndTheBaseShiftPutsTheTwoPercentRankOnTheBase) {
  storm.stormSeed = 3;  // a sky dense enough that the sampler makes more points than the budget
  const int64_t M = GeneratedBeforeThinning(vp, storm);
  const int64_t P = storm.stormPoints;
  ASSERT_GT(M, P);  // the sampler makes more than the budget, so the thinning has work to do
  int64_t K = 0;
  for (int64_t j = 0; j < M; ++j)
    K += static_cast<double>((static_cast<uint32_t>(j) * 0x9E3779B1u) >> 8) / 16777216.0 <
         static_cast<double>(P) / static_cast<double>(M);
  EXPECT_NEAR(static_cast<double>(K), static_cast<double>(P), 4.0 * std::sqrt(static_cast<double>(P)));

  StormCloudCache cache;
  BuildStormCloud(vp, storm, cache);
  const int64_t n = static_cast<int64_t>(cache.positions.size() / 3);
  EXPECT_LE(n, K);
  EXPECT_GE(n, K - K / 50);  // only points below the shifted base are dropped

  const StormCloudSettings s = MakeStormCloudSettings(vp, storm);
  std::vector<float> z;
  for (int64_t i = 0; i < n; ++i) z.push_back(cache.positions[static_cast<size_t>(3 * i + 2)]);
  std::sort(z.begin(), z.end());
  EXPECT_GE(z.front(), s.bottomZ - 0.04f * s.thickness);
  // The point of rank K / 50 among the thinned points now sits on the cloud base.
  const int64_t dropped = K - n;
  EXPECT_NEAR(z[static_cast<size_t>(K / 50 - dropped)], s.bottomZ, 1e-3f * s.bottomZ);
  EXPECT_NE(cache.baseShift, 0.0f);
}

TEST_F(StormCloud, ImportanceGridAndSamplerStayInsideTheirBox) {
  const StormCloudSettings s = MakeStormCloudSettings(vp, storm);
  const float pad = s.CurlAdvectionBound();
  const float box[6] = {-1500.0f, -1500.0f, s.bottomZ - pad, 1500.0f, 1500.0f, s.bottomZ + s.thickness * 1.45f + pad};
  const CloudSamplerSettings sampler = MakeCloudSamplerSettings(storm);
  EXPECT_EQ(sampler.candidates, 12800);
  const ImportanceGrid g = BuildImportanceGrid(s, box, sampler);
  ASSERT_GE(g.nx, 1);
  ASSERT_LE(g.nz, 96);
  const size_t cells = static_cast<size_t>(g.nx) * g.ny * g.nz;
  ASSERT_EQ(g.weights.size(), cells);
  ASSERT_EQ(g.prefix.size(), cells + 1);
  EXPECT_FLOAT_EQ(g.cellX * g.nx, 3000.0f);
  EXPECT_EQ(g.prefix.front(), 0.0f);
  EXPECT_EQ(g.prefix.back(), g.totalWeight);
  for (size_t i = 0; i < cells; ++i) {
    ASSERT_GE(g.weights[i], 0.0f);
    ASSERT_LE(g.weights[i], 1.0f);
    ASSERT_EQ(g.prefix[i + 1], g.prefix[i] + g.weights[i]);
    // A weighted cell carries at least 0.04 (1.8 m + 0.04), a dilated one at least 0.12.
    if (g.weights[i] > 0.0f) {
      ASSERT_GE(g.weights[i], 0.04f);
    }
  }
  EXPECT_GT(g.totalWeight, 0.0f);

  std::vector<CloudPoint> pts(500);
  const int64_t made = SampleCloudPoints(s, g, sampler, 1000, 1500, pts.data());
  EXPECT_GT(made, 0);
  int32_t last = 999;
  for (int64_t i = 0; i < made; ++i) {
    const CloudPoint& p = pts[static_cast<size_t>(i)];
    EXPECT_GT(p.index, last);  // one point per candidate at most, in candidate order
    last = p.index;
    EXPECT_LT(p.index, 1500);
    EXPECT_GE(p.x, box[0]);
    EXPECT_LE(p.x, box[3]);
    EXPECT_GE(p.z, box[2]);
    EXPECT_LE(p.z, box[5]);
    EXPECT_GE(p.density, sampler.minDensity);
    EXPECT_EQ(p.density, CloudDensityLayered(p.x, p.y, p.z, s, 0.0f));
    EXPECT_GE(p.transmittance, 0.0f);  // deep inside, the light is fully absorbed
    EXPECT_LE(p.transmittance, 1.0f);
    EXPECT_GE(p.shade, 0.3f);
    EXPECT_LE(p.shade, 1.0f);
  }
  // A grid without weight makes no point.
  ImportanceGrid empty = g;
  empty.totalWeight = 0.0f;
  EXPECT_EQ(SampleCloudPoints(s, empty, sampler, 0, 100, pts.data()), 0);
}

TEST_F(StormCloud, DarknessScalesTheColoursByHeightAndChannel) {
  StormSettings light = storm, dark = storm;
  light.stormDarkness = 0.0f;
  dark.stormDarkness = 1.0f;
  StormCloudCache a, b;
  BuildStormCloud(vp, light, a);
  BuildStormCloud(vp, dark, b);
  ASSERT_EQ(a.positions, b.positions);  // darkness does not move points
  const StormCloudSettings s = MakeStormCloudSettings(vp, storm);
  const float channel[3] = {0.82f, 0.96f, 0.92f};
  for (size_t i = 0; i < a.positions.size() / 3; i += 17) {
    const float zPre = a.positions[3 * i + 2] + a.baseShift;
    const float hz = std::fmin(std::fmax((zPre - s.bottomZ) / s.thickness, 0.0f), 1.0f);
    const float dim = std::pow(1.0f - ((1.0f - hz) * 0.18f + 0.8f), 2.0f);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(b.colours[3 * i + c], a.colours[3 * i + c] * channel[c] * dim, 1e-3f * a.colours[3 * i + c]);
  }
}

TEST_F(StormCloud, NoPointBeyondTheStormRadius) {
  StormCloudCache cache;
  BuildStormCloud(vp, storm, cache);
  int outside = 0, inner = 0;
  for (size_t i = 0; i < cache.positions.size() / 3; ++i) {
    const float r = std::hypot(cache.positions[3 * i], cache.positions[3 * i + 1]);
    outside += r > storm.stormRadius;
    inner += r < 0.62f * storm.stormRadius;
  }
  EXPECT_LE(outside, 1);  // only candidate 0 has the hash value 0 that survives a fade of 0
  EXPECT_GT(inner, 0);
}

TEST_F(StormCloud, UnusableNumbersNeverCrash) {
  const float bad[] = {NAN, INFINITY, -INFINITY, 0.0f, -1e30f};
  for (float v : bad) {
    for (int field = 0; field < 4; ++field) {
      StormSettings s = storm;
      gale::VortexParams p = vp;
      if (field == 0) s.stormRadius = v;
      if (field == 1) s.stormDepth = v;
      if (field == 2) p.cloudBase = v;
      if (field == 3) s.stormDarkness = v;
      StormCloudCache cache;
      BuildStormCloud(p, s, cache);
      EXPECT_EQ(cache.positions.size(), cache.colours.size());
    }
  }
  StormSettings huge = storm;
  huge.stormPoints = 2147483647;  // candidates clamp in float; the key still hashes
  EXPECT_EQ(MakeCloudSamplerSettings(huge).candidates, 2147483520);
}

}  // namespace
