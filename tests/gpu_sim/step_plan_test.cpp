// The step's and read-back's host arithmetic on the worked cases that catch real faults: substep count,
// population cap, carried births, burst prefix sums with bad counts, grid shape and anchor, density box
// and view keep fractions.
#include "gpu/step_plan.h"

#include "sim/sim_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using gpusim::SubstepCount;

// NaN and infinity are fed to each planning function below to check that bad floats come out as
// defined, clamped integers.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Weak wind with no updraft and no large or medium turbulence, so the substep count stays at one
// whatever the time step.
gale::VortexParams Calm() {
  gale::VortexParams vp = DefaultVortexParams();
  vp.maxWind = 1.0f;
  vp.updraft = 0.0f;
  vp.turbLarge = 0.0f;
  vp.turbMedium = 0.0f;
  return vp;
}

TEST(SubstepCount, FollowsTheFastestWind) {
  struct Case {
    float maxWind, updraft, turbLarge, turbMedium, coreRadius, dt;
    int suctionCount;
    float suctionWind;
    int expected;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 40, 1.0f / 24, 0, 0, 1},     // calm: one substep
      {70, 45, 8, 5, 40, 1.0f / 24, 0, 30, 1},  // default: 128 m/s * dt / 10 m = 0.53
      {70, 45, 8, 5, 1, 1.0f / 24, 0, 30, 11},  // core 1 m: divisor 0.5, not 0.25 -> ceil(10.67)
      {70, 45, 8, 5, 1, 1.0f / 24, 3, 30, 12},  // suction counts: 158 * dt / 0.5 = 13.2 -> 12
      {70, 45, 8, 5, 1, 1.0f / 24, 0, 300, 11}, // suction wind ignored without vortices
      {1e30f, 0, 0, 0, 40, 1.0f, 0, 0, 12},     // huge wind clamps
      {kNaN, 0, 0, 0, 40, 1.0f, 0, 0, 1},       // NaN wind: defined, one substep
      {kInf, 0, 0, 0, 40, 1.0f, 0, 0, 12},
      {70, 45, 8, 5, kNaN, 1.0f / 24, 0, 0, 11},  // NaN core: divisor 0.5
  };
  // Each case starts from the defaults and overrides only the wind, core and suction fields, so
  // every other field stays at its default.
  for (const Case& c : cases) {
    gale::VortexParams vp = DefaultVortexParams();
    vp.maxWind = c.maxWind;
    vp.updraft = c.updraft;
    vp.turbLarge = c.turbLarge;
    vp.turbMedium = c.turbMedium;
    vp.coreRadius = c.coreRadius;
    vp.suctionCount = c.suctionCount;
    vp.suctionWind = c.suctionWind;
    EXPECT_EQ(SubstepCount(vp, c.dt), c.expected) << "maxWind " << c.maxWind << " core " << c.coreRadius;
  }
  // A negative time step still gives one substep.
  EXPECT_EQ(SubstepCount(Calm(), -1.0f), 1);
}

TEST(PopulationScale, CapsTheLongestLivedPopulationAt95PercentOfTheRing) {
  const SimSettings sim = DefaultSimSettings();
  const double e = (400000.0 * 14 + 15000.0 * 30 + 300000.0 * 6) * 1.4;
  // The cap is 95% of the ring, 0.95 * 1024 = 972.8, divided by the expected population e from the
  // default settings; a ring larger than e leaves the scale at 1.
  EXPECT_FLOAT_EQ(gpusim::PopulationScale(sim, 1024), static_cast<float>(972.8 / e));
  EXPECT_EQ(gpusim::PopulationScale(sim, 100000000), 1.0f);
  SimSettings none = sim;
  none.dustBirthRate = none.debrisBirthRate = none.cloudBirthRate = 0.0f;
  // With every birth rate at zero there is nothing to cap, so the scale is 1 rather than a
  // division by zero.
  EXPECT_EQ(gpusim::PopulationScale(none, 1024), 1.0f);
}

TEST(SplitBirths, CarriesFractionsAcrossSubstepsAndSteps) {
  // 0.3 births per substep: nothing for three substeps, one in the fourth, leaving 0.2.
  const float rate[3] = {0.3f, 0.0f, 0.6f};
  // The carry array persists across calls; SplitBirths adds rate * dt to it, emits the whole part
  // and keeps the fraction.
  float carry[3] = {0, 0, 0};
  const int expectDust[] = {0, 0, 0, 1, 0};
  // Cloud at 0.6 per substep: 0.6 gives 0, 1.2 gives 1 and leaves 0.2, 0.8 gives 0, 1.4 gives 1
  // and leaves 0.4, 1.0 gives 1.
  const int expectCloud[] = {0, 1, 0, 1, 1};
  for (int s = 0; s < 5; ++s) {
    const gpusim::SubstepBirths b = gpusim::SplitBirths(rate, 1.0f, carry, 1024);
    EXPECT_EQ(b.count[0], expectDust[s]) << "substep " << s;
    EXPECT_EQ(b.count[1], 0);
    EXPECT_EQ(b.count[2], expectCloud[s]) << "substep " << s;
    EXPECT_EQ(b.total, b.count[0] + b.count[2]);
  }
  EXPECT_NEAR(carry[0], 0.5f, 1e-6f);  // 0.2 after the fourth, + 0.3
}

TEST(SplitBirths, BadRatesGiveNoBirthsOrAtMostARing) {
  struct Case {
    float rate;
    int32_t births;
  };
  // NaN, negative and minus-infinite rates give no births; very large rates give at most the ring
  // capacity (1024) for each kind, never more.
  const Case cases[] = {{kNaN, 0}, {-5.0f, 0}, {-kInf, 0}, {kInf, 1024}, {1e20f, 1024}, {2000.0f, 1024}};
  for (const Case& c : cases) {
    const float rate[3] = {c.rate, c.rate, c.rate};
    float carry[3] = {0, 0, 0};
    const gpusim::SubstepBirths b = gpusim::SplitBirths(rate, 1.0f, carry, 1024);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(b.count[k], c.births) << "rate " << c.rate;
      // Whatever the rate, the carry left behind must be a true fraction, so later calls start
      // from a sane value.
      EXPECT_TRUE(carry[k] >= 0.0f && carry[k] < 1.0f) << "rate " << c.rate;
    }
    EXPECT_EQ(b.total, 3 * c.births);
  }
}

gale::Burst BurstOf(float count) {
  gale::Burst b{};
  b.count = count;
  return b;
}

// Each count is truncated toward zero, 2.7 to 2 and 3.9 to 3, giving 5. The prefixes are
// exclusive, so the first burst starts at 0.
TEST(BurstPrefixSums, TruncateEachCountBeforeSumming) {
  const gale::Burst two[] = {BurstOf(2.7f), BurstOf(3.9f)};
  int32_t prefix[2];
  EXPECT_EQ(gpusim::BurstPrefixSums(two, 2, prefix), 5);
  EXPECT_EQ(prefix[0], 0);
  EXPECT_EQ(prefix[1], 2);

  // 0.4 truncates to 0, so the empty second burst and the third both start at offset 5.
  const gale::Burst three[] = {BurstOf(5.0f), BurstOf(0.4f), BurstOf(7.0f)};
  int32_t p3[3];
  EXPECT_EQ(gpusim::BurstPrefixSums(three, 3, p3), 12);
  EXPECT_EQ(p3[1], 5);
  EXPECT_EQ(p3[2], 5);
}

TEST(BurstPrefixSums, BadCountsAreClampedBeforeIntegerArithmetic) {
  struct Case {
    float count;
    int32_t sanitised;
  };
  // Counts below one, negative counts and NaN all give 0; fractions drop; infinity and very large
  // counts saturate at the same ceiling.
  const Case cases[] = {{kNaN, 0},          {-3.5f, 0},          {-kInf, 0}, {0.99f, 0},
                        {kInf, 2147483520}, {1e30f, 2147483520}, {7.9f, 7}};
  for (const Case& c : cases) EXPECT_EQ(gpusim::SanitisedBurstCount(c.count), c.sanitised) << c.count;

  // Many huge bursts: the 64-bit total is exact and the prefixes stay non-decreasing within int32.
  gale::Burst huge[4] = {BurstOf(kInf), BurstOf(kNaN), BurstOf(1e30f), BurstOf(10.0f)};
  int32_t prefix[4];
  // The sanitised counts are ceiling, 0, ceiling and 10. The total is summed in 64 bits, so it
  // exceeds INT32_MAX without wrapping.
  EXPECT_EQ(gpusim::BurstPrefixSums(huge, 4, prefix), 2LL * 2147483520 + 10);
  EXPECT_EQ(prefix[0], 0);
  EXPECT_EQ(prefix[1], 2147483520);
  EXPECT_EQ(prefix[2], 2147483520);
  // The fourth prefix would be twice the ceiling, so it saturates at INT32_MAX instead of
  // overflowing.
  EXPECT_EQ(prefix[3], INT32_MAX);
}

TEST(GridShape, WorkedExamples) {
  gale::VortexParams vp = DefaultVortexParams();  // core 40, flare 3, no lean, cloud base 600
  GridSettings grid = DefaultGridSettings();      // gridRes 96, automatic box
  gpusim::GridShape s = gpusim::ComputeGridShape(vp, grid);
  EXPECT_EQ(s.n, 96);
  // Cell size is the box length over the resolution: 960 / 96 = 10 m.
  EXPECT_FLOAT_EQ(s.h, 10.0f);  // L = max(320, 960) = 960
  EXPECT_EQ(s.nz, 75);

  grid.gridRes = 8;
  // The resolution is clamped to the range 16 to 384.
  EXPECT_EQ(gpusim::ComputeGridShape(vp, grid).n, 16);
  grid.gridRes = 500;
  EXPECT_EQ(gpusim::ComputeGridShape(vp, grid).n, 384);

  grid.gridRes = 96;
  vp.cloudBase = 20.0f;
  // The vertical cell count is clamped to the range 8 to 512.
  EXPECT_EQ(gpusim::ComputeGridShape(vp, grid).nz, 8);
  vp.cloudBase = 100000.0f;
  EXPECT_EQ(gpusim::ComputeGridShape(vp, grid).nz, 512);

  grid.domainSize = 480.0f;
  vp.cloudBase = 600.0f;
  s = gpusim::ComputeGridShape(vp, grid);
  EXPECT_FLOAT_EQ(s.h, 5.0f);
  // An explicit 480 m domain halves the cell to 5 m, which doubles nz to 150.
  EXPECT_EQ(s.nz, 150);

  grid.domainSize = 0.0f;
  vp.leanX = 30.0f;
  vp.leanY = 40.0f;  // + 2 * 50
  // The lean length is sqrt(30² + 40²) = 50, so the automatic length grows from 960 to 1060.
  EXPECT_FLOAT_EQ(gpusim::ComputeGridShape(vp, grid).h, 1060.0f / 96.0f);
}

TEST(GridShape, ZeroOrNaNSizesGiveFiniteCells) {
  const float bad[] = {0.0f, kNaN, -40.0f, kInf};
  for (float core : bad) {
    gale::VortexParams vp = DefaultVortexParams();
    vp.coreRadius = core;
    vp.cloudBase = kNaN;
    const gpusim::GridShape s = gpusim::ComputeGridShape(vp, DefaultGridSettings());
    // The reciprocal is checked too, so a cell that is positive but tiny enough to make 1 / h
    // overflow still fails.
    EXPECT_TRUE(s.h > 0.0f && std::isfinite(s.h) && std::isfinite(1.0f / s.h)) << core;
    EXPECT_GE(s.nz, 8);
    EXPECT_LE(s.nz, 512);
    int32_t ix = 0, iy = 0;
    vp.baseX = kNaN;
    vp.baseY = kInf;
    gpusim::GridAnchor(vp, s.h, s.n, &ix, &iy);  // must not be undefined (UBSan watches)
  }
}

TEST(GridAnchor, CentresOnHalfTheLeanInWholeCells) {
  gale::VortexParams vp = DefaultVortexParams();
  int32_t ix = 0, iy = 0;
  gpusim::GridAnchor(vp, 10.0f, 96, &ix, &iy);
  // With no offset, the anchor is minus half the resolution: -96 / 2 = -48.
  EXPECT_EQ(ix, -48);
  EXPECT_EQ(iy, -48);
  vp.baseX = 25.0f;  // floor(2.5) = 2
  vp.baseY = -5.0f;  // floor(-0.5) = -1
  vp.leanX = 100.0f; // + 50 m = 5 cells
  gpusim::GridAnchor(vp, 10.0f, 96, &ix, &iy);
  // The base gives floor(25 / 10) = 2 cells, and half the lean, 50 m, gives 5 more, so the anchor
  // is 7 - 48.
  EXPECT_EQ(ix, 7 - 48);
  EXPECT_EQ(iy, -1 - 48);
  vp.ropeAmount = 50.0f;  // the rope vanishes at the foot
  // A resolution of 97 still gives 48 for the half, so the half is an integer division. The rope
  // amount leaves the anchor unchanged.
  gpusim::GridAnchor(vp, 10.0f, 97, &ix, &iy);
  EXPECT_EQ(ix, 7 - 48);
}

TEST(SplatBox, SizedFromTheVortexShape) {
  gale::VortexParams vp = DefaultVortexParams();
  // b = max(3 * 40 * 3, 4 * 40 * 4) = 640; res 4 uses 8 cells of 160 m.
  gpusim::SplatBox box = gpusim::ComputeSplatBox(vp, 3.0f, 4);
  EXPECT_EQ(box.nx, 8);
  EXPECT_EQ(box.ny, 8);
  EXPECT_FLOAT_EQ(box.cell, 160.0f);
  EXPECT_EQ(box.nz, 8);
  // The box is centred on the base and spans 2b = 1280 m, so its origin is at -b.
  EXPECT_FLOAT_EQ(box.ox, -640.0f);
  EXPECT_FLOAT_EQ(box.oy, -640.0f);
  EXPECT_FLOAT_EQ(box.oz, 0.0f);

  box = gpusim::ComputeSplatBox(vp, 3.0f, 128);  // cell 10: nz = ceil(69.0) = 69
  EXPECT_FLOAT_EQ(box.cell, 10.0f);
  EXPECT_EQ(box.nz, 69);

  vp.leanX = 60.0f;
  vp.leanY = 80.0f;
  vp.baseZ = 5.0f;
  box = gpusim::ComputeSplatBox(vp, 3.0f, 128);  // b = 50 + 640
  // The lean (60, 80) has length 100. Half of it, 50, widens b to 690, and the centre moves by
  // half the lean to (30, 40).
  EXPECT_FLOAT_EQ(box.ox, 30.0f - 690.0f);
  EXPECT_FLOAT_EQ(box.oy, 40.0f - 690.0f);
  // The box floor follows the base height.
  EXPECT_FLOAT_EQ(box.oz, 5.0f);

  vp.coreRadius = 0.0f;
  // A zero core and a NaN argument must still give a finite, positive cell and at least 8 levels.
  box = gpusim::ComputeSplatBox(vp, kNaN, 64);
  EXPECT_TRUE(box.cell > 0.0f && std::isfinite(box.cell));
  EXPECT_GE(box.nz, 8);
}

TEST(ViewKeepFractions, ScaleEveryKindToTheBudget) {
  ViewSettings view = DefaultViewSettings();
  float keep[3];
  const int32_t threeMillion[3] = {1000000, 1000000, 1000000};
  gpusim::ViewKeepFractions(view, threeMillion, 1500000, keep);
  // Three million particles against a budget of 1.5 million: each kind keeps half.
  for (float k : keep) EXPECT_FLOAT_EQ(k, 0.5f);

  const int32_t few[3] = {10, 10, 10};
  view.showFraction[0] = 0.0f;
  view.showFraction[1] = 3.0f;
  view.showFraction[2] = kNaN;
  // With 30 particles the budget of 100 does not bind, so each keep equals its show fraction
  // clamped to [0, 1]: 3 becomes 1 and NaN becomes 0.
  gpusim::ViewKeepFractions(view, few, 100, keep);
  EXPECT_EQ(keep[0], 0.0f);
  EXPECT_EQ(keep[1], 1.0f);
  EXPECT_EQ(keep[2], 0.0f);

  view.showFraction[0] = -1.0f;
  view.showFraction[2] = 0.25f;
  gpusim::ViewKeepFractions(view, few, 100, keep);
  // A negative fraction clamps to 0, and a valid 0.25 passes through unchanged.
  EXPECT_EQ(keep[0], 0.0f);
  EXPECT_EQ(keep[2], 0.25f);
}

}  // namespace
