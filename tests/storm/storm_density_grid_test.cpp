// Cloud density grid: frame and sizes, zero rim, thread-count independence, alignment with the base
// shift, and grids too large or unusable reported as failures.
#include "storm/storm_density_grid.h"
#include "storm/cloud_model.h"
#include "storm/worker_threads.h"

#include "gpu/records.h"
#include "gpu/wind.h"
#include "sim/sim_records.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Sizes start at -1 so that a call which never writes them shows up, and ok stays false unless the
// build returns true.
struct Grid {
  std::vector<float> data;
  int32_t nx = -1, ny = -1, nz = -1;
  float ox = 0, oy = 0, oz = 0, e = 0;
  std::string error;
  bool ok = false;
};

// Passing the error pointer lets the failure tests read the message.
Grid Build(const gale::VortexParams& vp, const StormSettings& storm, const StormCloudCache& cache, int32_t res) {
  Grid g;
  g.ok = BuildStormDensityGrid(vp, storm, cache, res, g.data, g.nx, g.ny, g.nz, g.ox, g.oy, g.oz, g.e, &g.error);
  return g;
}

class StormDensityGrid : public ::testing::Test {
 protected:
  // baseX 50 and time 20 move the funnel off the origin and give the cloud a turn; baseShift is
  // set directly, without building a cloud, so its effect on the vertical origin can be checked.
  void SetUp() override {
    vp = DefaultVortexParams();
    vp.baseX = 50.0f;
    vp.time = 20.0f;
    storm = DefaultStormSettings();
    cache.baseShift = 35.0f;
  }
  // Resetting the worker count and the start fault keeps later tests on the defaults.
  void TearDown() override {
    SetStormWorkerCount(0);
    SetStormThreadStartFault(0);
  }
  gale::VortexParams vp;
  StormSettings storm;
  StormCloudCache cache;
};

TEST_F(StormDensityGrid, FrameFollowsTheFunnelTopAndTheBaseShift) {
  const Grid g = Build(vp, storm, cache, 24);
  ASSERT_TRUE(g.ok) << g.error;
  const StormCloudSettings s = MakeStormCloudSettings(vp, storm);
  const float pad = s.CurlAdvectionBound();
  EXPECT_EQ(g.nx, 24);
  EXPECT_EQ(g.ny, 24);
  // The cell edge is the storm diameter divided by the resolution; for example, a radius of 1200
  // at 24 cells gives 100.
  EXPECT_FLOAT_EQ(g.e, 2.0f * storm.stormRadius / 24.0f);
  // Vertically, the grid spans the thickness times (1 + weatherHeight) plus the pad at both ends,
  // rounded up, with the same edge e so the cells are cubic.
  EXPECT_EQ(g.nz, static_cast<int32_t>(std::ceil((s.thickness * (1 + s.weatherHeight) + 2 * pad) / g.e)));
  EXPECT_EQ(g.data.size(), static_cast<size_t>(g.nx) * g.ny * g.nz);
  float cx = 0, cy = 0;
  // The horizontal centre is the funnel axis at cloud-base height.
  gale::AxisCentre(vp, vp.cloudBase, &cx, &cy);
  EXPECT_FLOAT_EQ(g.ox, cx - storm.stormRadius);
  EXPECT_FLOAT_EQ(g.oy, cy - storm.stormRadius);
  // oz subtracts both the pad and the cache's baseShift of 35.
  EXPECT_FLOAT_EQ(g.oz, s.bottomZ - pad - cache.baseShift);
  // Corners and everything beyond the radius are empty; the middle is not.
  double total = 0;
  for (int32_t k = 0; k < g.nz; ++k)
    for (int32_t j = 0; j < g.ny; ++j)
      for (int32_t i = 0; i < g.nx; ++i) {
        // Cells are stored with x fastest, then y, then z.
        const float v = g.data[static_cast<size_t>(i + g.nx * (j + g.ny * k))];
        ASSERT_GE(v, 0.0f);
        // This gives the cell centre relative to the axis, for the radius check.
        const float x = (i + 0.5f) * g.e + g.ox - cx, y = (j + 0.5f) * g.e + g.oy - cy;
        // Any cell whose centre lies at or beyond the radius must be exactly zero.
        if (std::hypot(x, y) >= storm.stormRadius) {
          ASSERT_EQ(v, 0.0f) << i << " " << j << " " << k;
        }
        total += v;
      }
  // A positive total shows the interior is not all zero.
  EXPECT_GT(total, 0.0);
}

TEST_F(StormDensityGrid, SmallResolutionsAndThinCloudsKeepTheirMinimumSizes) {
  StormSettings thin = storm;
  thin.stormDepth = 100.0f;
  thin.stormRadius = 20000.0f;
  // A resolution of 3 is raised to 8 cells across, and a depth of 100 m still gets 4 layers.
  const Grid g = Build(vp, thin, cache, 3);
  ASSERT_TRUE(g.ok) << g.error;
  EXPECT_EQ(g.nx, 8);
  EXPECT_EQ(g.ny, 8);
  EXPECT_EQ(g.nz, 4);
}

TEST_F(StormDensityGrid, OneThreadAndSevenThreadsAgree) {
  // How the work is split between workers must not change a single bit.
  SetStormWorkerCount(1);
  const Grid a = Build(vp, storm, cache, 20);
  SetStormWorkerCount(7);
  const Grid b = Build(vp, storm, cache, 20);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(a.data, b.data);
}

TEST_F(StormDensityGrid, AThreadThatCannotStartChangesNothing) {
  SetStormWorkerCount(6);
  const Grid a = Build(vp, storm, cache, 20);
  // Even with a thread that cannot start, the grid must match the normal build bit for bit.
  SetStormThreadStartFault(2);
  const Grid b = Build(vp, storm, cache, 20);
  SetStormThreadStartFault(0);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(a.data, b.data);
}

// Time zero and zero spin must both give the same unturned grid, while spin with time does turn
// it.
TEST_F(StormDensityGrid, NoTurnAtTimeZeroOrWithoutSpin) {
  gale::VortexParams still = vp;
  still.time = 0.0f;
  StormSettings noSpin = storm;
  noSpin.stormSpin = 0.0f;
  const Grid a = Build(still, storm, cache, 16);
  const Grid b = Build(vp, noSpin, cache, 16);
  const Grid turned = Build(vp, storm, cache, 16);
  EXPECT_EQ(a.data, b.data);
  EXPECT_NE(a.data, turned.data);
}

TEST_F(StormDensityGrid, TooLargeOrUnusableGridsFailWithAMessage) {
  StormSettings narrowDeep = storm;
  narrowDeep.stormRadius = 50.0f;
  narrowDeep.stormDepth = 20000.0f;
  Grid g = Build(vp, narrowDeep, cache, 4096);  // billions of voxels
  EXPECT_FALSE(g.ok);
  EXPECT_NE(g.error.find("too large"), std::string::npos) << g.error;
  // A failed build leaves the data empty and the sizes at zero.
  EXPECT_TRUE(g.data.empty());
  EXPECT_EQ(g.nx, 0);
  EXPECT_EQ(g.nz, 0);
  // A resolution of INT32_MAX is also rejected.
  g = Build(vp, storm, cache, 2147483647);
  EXPECT_FALSE(g.ok);
  // NaN, infinite, zero and negative radii each fail and leave a message.
  for (float bad : {NAN, INFINITY, 0.0f, -100.0f}) {
    StormSettings s = storm;
    s.stormRadius = bad;
    g = Build(vp, s, cache, 32);
    EXPECT_FALSE(g.ok) << bad;
    EXPECT_FALSE(g.error.empty());
  }
  gale::VortexParams nanBase = vp;
  nanBase.cloudBase = NAN;
  EXPECT_FALSE(Build(nanBase, storm, cache, 32).ok);
  // The error text is optional.
  std::vector<float> data;
  int32_t nx, ny, nz;
  float ox, oy, oz, e;
  // Without an error pointer, the call still reports the failure.
  EXPECT_FALSE(BuildStormDensityGrid(vp, narrowDeep, cache, 4096, data, nx, ny, nz, ox, oy, oz, e));
}

}  // namespace
