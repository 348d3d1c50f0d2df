// Cloud animation: placement over the funnel, rotation rate and sense, tone map and flash light,
// thread-count independence.
#include "storm/cloud_animation.h"
#include "storm/worker_threads.h"

#include "gpu/records.h"
#include "gpu/wind.h"
#include "sim/sim_records.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class CloudAnimation : public ::testing::Test {
 protected:
  void SetUp() override {
    vp = DefaultVortexParams();
    vp.baseX = 120.0f;
    vp.baseY = -40.0f;
    vp.leanX = 100.0f;
    storm = DefaultStormSettings();
    // A ring of points at several radii, each with linear colour 1.
    for (int i = 0; i < 5000; ++i) {
      const float a = 0.37f * i, r = 1.0f * (i % 1500);
      cache.positions.insert(cache.positions.end(), {r * std::cos(a), r * std::sin(a), 700.0f + i % 900});
      cache.colours.insert(cache.colours.end(), {1.0f, 1.0f, 1.0f});
    }
  }
  void TearDown() override { SetStormWorkerCount(0); }
  gale::VortexParams vp;
  StormSettings storm;
  StormCloudCache cache;
};

TEST_F(CloudAnimation, AtTimeZeroOrWithoutSpinPointsOnlyMoveOverTheFunnelTop) {
  float cx = 0, cy = 0;
  gale::AxisCentre(vp, vp.cloudBase, &cx, &cy);
  EXPECT_FLOAT_EQ(cx, 220.0f);  // base plus the full lean at the cloud base
  for (int variant = 0; variant < 2; ++variant) {
    gale::VortexParams v = vp;
    StormSettings s = storm;
    if (variant == 0) v.time = 0.0f;
    else { v.time = 30.0f; s.stormSpin = 0.0f; }
    std::vector<float> pos;
    std::vector<uint32_t> col;
    AnimateStormCloud(v, s, cache, {}, pos, col);
    ASSERT_EQ(pos.size(), cache.positions.size());
    ASSERT_EQ(col.size(), cache.positions.size() / 3);
    for (size_t i = 0; i < col.size(); ++i) {
      EXPECT_FLOAT_EQ(pos[3 * i], cache.positions[3 * i] + cx);
      EXPECT_FLOAT_EQ(pos[3 * i + 1], cache.positions[3 * i + 1] + cy);
      EXPECT_EQ(pos[3 * i + 2], cache.positions[3 * i + 2]);
      // Without lights a linear 1.0 tone-maps to trunc(255 * 0.42 / 1.42 + 0.5) = 75 per channel.
      EXPECT_EQ(col[i], 0x034B4B4Bu);
    }
  }
}

TEST_F(CloudAnimation, RotationRateAndSense) {
  // Below 5 m the divisor stays 5: finite on the axis.
  const float w0 = StormAngularVelocity(vp, 0.0f, 1.0f);
  EXPECT_TRUE(std::isfinite(w0));
  EXPECT_FLOAT_EQ(w0, (0.15f * vp.maxWind + 0.0f) / 5.0f);
  const float r = 800.0f, q = r / vp.mesoRadius;
  const float expected = (std::exp(-r / (4 * vp.coreRadius)) * 0.15f * vp.maxWind + std::exp(1 - q) * q * vp.mesoWind) / r;
  EXPECT_FLOAT_EQ(StormAngularVelocity(vp, r, 1.0f), expected);
  EXPECT_FLOAT_EQ(StormAngularVelocity(vp, r, 2.0f), 2.0f * expected);
  gale::VortexParams cw = vp;
  cw.spinSign = -7;
  EXPECT_FLOAT_EQ(StormAngularVelocity(cw, r, 1.0f), -expected);
  cw.spinSign = 0;
  EXPECT_FLOAT_EQ(StormAngularVelocity(cw, r, 1.0f), expected);

  // A point on +x turns counter-clockwise (toward +y) for a positive rate.
  StormCloudCache one;
  one.positions = {r, 0.0f, 900.0f};
  one.colours = {0.5f, 0.5f, 0.5f};
  gale::VortexParams v = vp;
  v.time = 2.0f;
  std::vector<float> pos;
  std::vector<uint32_t> col;
  AnimateStormCloud(v, storm, one, {}, pos, col);
  float cx = 0, cy = 0;
  gale::AxisCentre(v, v.cloudBase, &cx, &cy);
  const float a = expected * 2.0f;
  EXPECT_NEAR(pos[0] - cx, r * std::cos(a), 1e-2f);
  EXPECT_NEAR(pos[1] - cy, r * std::sin(a), 1e-2f);
  EXPECT_GT(pos[1] - cy, 0.0f);
}

TEST_F(CloudAnimation, AFlashAtThePointAddsItsGlowBeforeTheToneMap) {
  StormCloudCache one;
  one.positions = {0.0f, 0.0f, 900.0f};
  one.colours = {0.0f, 0.0f, 0.0f};
  float cx = 0, cy = 0;
  gale::AxisCentre(vp, vp.cloudBase, &cx, &cy);
  const std::vector<FlashLight> lights{{{cx, cy, 900.0f}, 1.0f}};
  std::vector<float> pos;
  std::vector<uint32_t> col;
  AnimateStormCloud(vp, storm, one, lights, pos, col);
  auto byte = [](float v) { return static_cast<uint32_t>(255.0f * (0.42f * v / (0.42f * v + 1.0f)) + 0.5f); };
  ASSERT_EQ(col.size(), 1u);
  EXPECT_EQ(col[0], (3u << 24) | (byte(30.0f) << 16) | (byte(27.0f) << 8) | byte(25.5f));
  // Out-of-range and non-finite colours still give defined bytes: the curve's value is clamped to
  // [0, 1] (-5 maps above 1), and NaN, which infinity becomes in the curve, gives 0.
  one.colours = {-5.0f, NAN, INFINITY};
  AnimateStormCloud(vp, storm, one, {}, pos, col);
  EXPECT_EQ(col[0], 0x030000FFu);
}

TEST_F(CloudAnimation, EmptyCacheGivesEmptyOutputs) {
  StormCloudCache empty;
  std::vector<float> pos{1, 2, 3};
  std::vector<uint32_t> col{9};
  AnimateStormCloud(vp, storm, empty, {}, pos, col);
  EXPECT_TRUE(pos.empty());
  EXPECT_TRUE(col.empty());
}

TEST_F(CloudAnimation, OneThreadAndSevenThreadsAgree) {
  gale::VortexParams v = vp;
  v.time = 13.0f;
  const std::vector<FlashLight> lights{{{300.0f, 0.0f, 1000.0f}, 1.2f}, {{-200.0f, 50.0f, 800.0f}, 0.4f}};
  std::vector<float> p1, p7;
  std::vector<uint32_t> c1, c7;
  SetStormWorkerCount(1);
  AnimateStormCloud(v, storm, cache, lights, p1, c1);
  SetStormWorkerCount(7);
  AnimateStormCloud(v, storm, cache, lights, p7, c7);
  EXPECT_EQ(p1, p7);
  EXPECT_EQ(c1, c7);
}

}  // namespace
