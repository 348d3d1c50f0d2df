// The analytic wind, the funnel axis and their host twins; the device path's turbulence and grid blend.
#include "gpu/wind.h"
#include "gpu/wind_device.h"
#include "sim/sim_records.h"
#include "turb_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using gale::VortexParams;

struct Vec {
  float x, y, z;
};

Vec Wind(const VortexParams& vp, float x, float y, float z) {
  float out[3];
  gale::VortexWindAt(vp, x, y, z, out);
  return {out[0], out[1], out[2]};
}

// Tangential (counter-clockwise positive) and radial components about the point (cx, cy).
float Tangential(const Vec& w, float x, float y, float cx, float cy) {
  const float dx = x - cx, dy = y - cy, r = std::sqrt(dx * dx + dy * dy);
  return (-dy * w.x + dx * w.y) / r;
}
float Radial(const Vec& w, float x, float y, float cx, float cy) {
  const float dx = x - cx, dy = y - cy, r = std::sqrt(dx * dx + dy * dy);
  return (dx * w.x + dy * w.y) / r;
}

// The default tornado with the terms that would blur a single-term check switched off.
VortexParams Plain() {
  VortexParams vp = DefaultVortexParams();
  vp.mesoWind = 0.0f;
  vp.driftX = vp.driftY = 0.0f;
  return vp;
}

TEST(Wind, TangentialSpeedPeaksAtMaxWindOnTheCoreRadius) {
  const VortexParams vp = Plain();
  const float rc = vp.coreRadius;  // at the ground t = 0, so no flare
  const Vec w = Wind(vp, rc, 0.0f, 0.0f);
  EXPECT_NEAR(w.y, vp.maxWind, 1e-3f);
  for (float f : {0.5f, 0.9f, 0.99f, 1.01f, 1.1f, 2.0f}) {
    EXPECT_LT(Tangential(Wind(vp, f * rc, 0.0f, 0.0f), f * rc, 0.0f, 0.0f, 0.0f), w.y) << f;
  }
  // Near the cloud base the peak is 35 % weaker and sits on the flared core radius.
  const float hc = vp.cloudBase;
  const float rcTop = vp.coreRadius * (1.0f + vp.flare);
  const float peakTop = Tangential(Wind(vp, rcTop, 0.0f, hc), rcTop, 0.0f, 0.0f, 0.0f);
  EXPECT_NEAR(peakTop, 0.65f * vp.maxWind, 1e-3f);
}

TEST(Wind, HeightCutsAboveTheCloudBase) {
  VortexParams vp = Plain();
  vp.inflow = 0.0f;
  const float hc = vp.cloudBase;
  const float rcTop = vp.coreRadius * (1.0f + vp.flare);
  const float atBase = Tangential(Wind(vp, rcTop, 0.0f, hc), rcTop, 0.0f, 0.0f, 0.0f);
  const float twiceUp = Tangential(Wind(vp, rcTop, 0.0f, 2.0f * hc), rcTop, 0.0f, 0.0f, 0.0f);
  EXPECT_NEAR(twiceUp / atBase, std::exp(-4.0f), 1e-5f);
  // Vertical motion on the axis: updraft and eye both scale by exp(-10) between the two heights.
  const float upBase = Wind(vp, 0.0f, 0.0f, hc).z;
  const float upTwice = Wind(vp, 0.0f, 0.0f, 2.0f * hc).z;
  EXPECT_NEAR(upTwice / upBase, std::exp(-10.0f), 1e-8f);
}

TEST(Wind, BelowTheBaseThereIsNoLeanAndNoVerticalWind) {
  VortexParams vp = Plain();
  vp.leanX = 300.0f;
  vp.leanY = -200.0f;
  vp.baseZ = 50.0f;
  for (float z : {49.0f, 0.0f, -500.0f}) {
    const Vec w = Wind(vp, vp.coreRadius, 0.0f, z);
    EXPECT_EQ(w.z, 0.0f) << z;
    // The rotation is centred on the base itself: a point on the core radius has no tangential loss.
    EXPECT_GT(Tangential(w, vp.coreRadius, 0.0f, 0.0f, 0.0f), 0.0f);
  }
  // At the cloud base the axis has moved by the full lean.
  float cx = 0.0f, cy = 0.0f;
  gale::AxisCentre(vp, vp.cloudBase, &cx, &cy);
  EXPECT_FLOAT_EQ(cx, 300.0f);
  EXPECT_FLOAT_EQ(cy, -200.0f);
}

TEST(Wind, SpinSignMirrorsTheTangentialWindOnly) {
  VortexParams ccw = DefaultVortexParams();  // meso and inflow on
  VortexParams cw = ccw;
  cw.spinSign = -1;
  const float pts[][3] = {{40, 0, 0}, {-25, 60, 30}, {100, -300, 400}, {5, 5, 590}, {800, 200, 700}};
  for (const auto& p : pts) {
    const Vec a = Wind(ccw, p[0], p[1], p[2]);
    const Vec b = Wind(cw, p[0], p[1], p[2]);
    EXPECT_NEAR(Tangential(b, p[0], p[1], 0, 0), -Tangential(a, p[0], p[1], 0, 0), 1e-4f);
    EXPECT_NEAR(Radial(b, p[0], p[1], 0, 0), Radial(a, p[0], p[1], 0, 0), 1e-4f);
    EXPECT_FLOAT_EQ(b.z, a.z);
  }
}

TEST(Wind, SpinSignTreatsAnyNegativeAsClockwise) {
  const VortexParams base = Plain();
  const float expectedSign[][2] = {{-7, -1}, {-1, -1}, {0, 1}, {1, 1}, {5, 1}};
  for (const auto& row : expectedSign) {
    VortexParams vp = base;
    vp.spinSign = static_cast<int>(row[0]);
    const float vt = Wind(vp, vp.coreRadius, 0.0f, 0.0f).y;
    EXPECT_NEAR(vt, row[1] * vp.maxWind, 1e-3f) << "spinSign " << row[0];
  }
}

TEST(Wind, ClockwiseFieldIsTheMirrorImageIncludingSuctionVortices) {
  // Reflecting the world in the x axis turns a counter-clockwise tornado into a clockwise one. That
  // holds for the orbiting suction vortices too, at any time, when nothing else breaks the symmetry.
  VortexParams ccw = DefaultVortexParams();
  ccw.suctionCount = 5;
  ccw.time = 3.7f;
  ccw.leanX = 120.0f;
  VortexParams cw = ccw;
  cw.spinSign = -1;
  const float pts[][3] = {{30, 10, 5}, {-20, 45, 80}, {60, -15, 250}, {10, 90, 30}, {0, 33, 1}};
  for (const auto& p : pts) {
    const Vec a = Wind(ccw, p[0], p[1], p[2]);
    const Vec b = Wind(cw, p[0], -p[1], p[2]);
    EXPECT_NEAR(b.x, a.x, 1e-3f);
    EXPECT_NEAR(b.y, -a.y, 1e-3f);
    EXPECT_NEAR(b.z, a.z, 1e-3f);
  }
}

TEST(Axis, RopeVanishesAtTheGroundAndAtTheCloudBase) {
  VortexParams vp = DefaultVortexParams();
  vp.leanX = 150.0f;
  vp.leanY = 40.0f;
  vp.baseX = 10.0f;
  vp.baseY = -20.0f;
  VortexParams rope = vp;
  rope.ropeAmount = 60.0f;
  for (float time : {0.0f, 1.3f, 17.0f}) {
    rope.time = time;
    for (float t : {0.0f, 1.0f}) {
      const float2 a = gale::axisCentre(vp, t);
      const float2 b = gale::axisCentre(rope, t);
      EXPECT_NEAR(b.x, a.x, 1e-4f) << t;
      EXPECT_NEAR(b.y, a.y, 1e-4f) << t;
    }
    // Half way up the wiggle is present and bounded by the amplitude.
    const float2 a = gale::axisCentre(vp, 0.5f);
    const float2 b = gale::axisCentre(rope, 0.5f);
    const float off = std::hypot(b.x - a.x, b.y - a.y);
    EXPECT_GT(off, 1.0f);
    EXPECT_LE(off, std::sqrt(2.0f) * rope.ropeAmount + 1e-3f);
  }
  // Without rope the axis is exactly the lean curve.
  for (float t = 0.0f; t <= 1.0f; t += 0.125f) {
    const float2 a = gale::axisCentre(vp, t);
    EXPECT_FLOAT_EQ(a.x, std::pow(t, 1.6f) * 150.0f + 10.0f);
    EXPECT_FLOAT_EQ(a.y, std::pow(t, 1.6f) * 40.0f - 20.0f);
  }
}

TEST(Axis, RopeTravelsWithTime) {
  VortexParams vp = DefaultVortexParams();
  vp.ropeAmount = 60.0f;
  vp.time = 0.0f;
  const float2 a = gale::axisCentre(vp, 0.5f);
  vp.time = 1.0f / (2.0f * vp.ropeSpeed);  // half a cycle of the x wave later
  const float2 b = gale::axisCentre(vp, 0.5f);
  EXPECT_NEAR(b.x, -a.x, 1e-3f);
}

TEST(Axis, HostAxisCentreTakesMetresAboveTheBase) {
  VortexParams vp = DefaultVortexParams();
  vp.baseX = 7.0f;
  vp.baseY = -3.0f;
  vp.baseZ = 1000.0f;  // the height is above baseZ, not world z
  vp.leanX = 100.0f;
  float cx = 0.0f, cy = 0.0f;
  const float ret = gale::AxisCentre(vp, 600.0f, &cx, &cy);
  EXPECT_FLOAT_EQ(cx, 107.0f);
  EXPECT_FLOAT_EQ(cy, -3.0f);
  EXPECT_EQ(ret, cy);
  // Half the cloud base is normalised height 0.5; above the cloud base and below the ground it clamps.
  const float2 half = gale::axisCentre(vp, 0.5f);
  gale::AxisCentre(vp, 300.0f, &cx, &cy);
  EXPECT_EQ(cx, half.x);
  gale::AxisCentre(vp, 5000.0f, &cx, nullptr);
  EXPECT_FLOAT_EQ(cx, 107.0f);
  gale::AxisCentre(vp, -50.0f, nullptr, &cy);
  EXPECT_EQ(gale::AxisCentre(vp, -50.0f, nullptr, nullptr), -3.0f);
  gale::AxisCentre(vp, std::numeric_limits<float>::quiet_NaN(), &cx, &cy);  // NaN height: the base
  EXPECT_EQ(cx, 7.0f);
}

TEST(Wind, SuctionVorticesSitOnTheOrbitAndTurnWithTime) {
  VortexParams off = Plain();
  off.time = 2.5f;
  VortexParams on = off;
  on.suctionCount = 3;
  const float z = 30.0f;
  const float t = z / off.cloudBase;
  const float rc = off.coreRadius * (1.0f + off.flare * t * std::sqrt(t));
  const float ro = rc * off.suctionOrbit;
  const float omega = off.maxWind / std::fmax(ro, 1.0f);
  const float lift = (1.0f - t) * 0.6f * off.updraft;
  for (int k = 0; k < 3; ++k) {
    const float theta = 2.0f * gale::kWindPi * k / 3.0f + 0.5f * omega * on.time;
    const float x = ro * std::cos(theta), y = ro * std::sin(theta);
    // The vortex centre carries the suction's own lift (neighbours 120 degrees away add almost nothing).
    const float dz = Wind(on, x, y, z).z - Wind(off, x, y, z).z;
    EXPECT_NEAR(dz, lift, 0.01f * lift) << k;
    // Half way between two vortices there is no such lift.
    const float mid = theta + gale::kWindPi / 3.0f;
    const float between = Wind(on, ro * std::cos(mid), ro * std::sin(mid), z).z -
                           Wind(off, ro * std::cos(mid), ro * std::sin(mid), z).z;
    EXPECT_LT(between, 0.01f * lift);
  }
}

TEST(Wind, OneSuctionVortexIsARankineVortexTurningWithTheCore) {
  VortexParams off = Plain();
  off.time = 0.0f;
  VortexParams on = off;
  on.suctionCount = 1;
  const float rc = off.coreRadius;  // at the ground
  const float ro = rc * off.suctionOrbit;
  const float rs = std::fmax(rc * off.suctionSize, 0.5f);
  for (float d : {0.5f * rs, rs, 2.0f * rs}) {
    const float x = ro, y = d;  // straight "north" of the vortex centre at (ro, 0)
    const float du = Wind(on, x, y, 0.0f).x - Wind(off, x, y, 0.0f).x;
    const float speed = d < rs ? off.suctionWind * d / rs : off.suctionWind * rs / d;
    const float expected = -speed * std::exp(-d / (1.5f * ro + 1.0f));  // counter-clockwise: west-bound
    EXPECT_NEAR(du, expected, 1e-3f * off.suctionWind) << d;
  }
}

TEST(Wind, SuctionCountIsCappedAtEight) {
  VortexParams vp = Plain();
  vp.suctionCount = 1 << 30;  // must not loop a billion times
  const Vec w = Wind(vp, 30.0f, 5.0f, 20.0f);
  EXPECT_TRUE(std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z));
  VortexParams none = vp;
  none.suctionCount = -3;
  VortexParams zero = vp;
  zero.suctionCount = 0;
  const Vec a = Wind(none, 30.0f, 5.0f, 20.0f);
  const Vec b = Wind(zero, 30.0f, 5.0f, 20.0f);
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.z, b.z);
}

TEST(Wind, OnTheAxisTheCoreTermsVanishAndEverythingIsFinite) {
  VortexParams vp = DefaultVortexParams();
  vp.leanX = 80.0f;
  for (float z : {-10.0f, 0.0f, 0.001f, 300.0f, 600.0f, 1200.0f}) {
    const float t = std::fmin(std::fmax(z / vp.cloudBase, 0.0f), 1.0f);
    const float2 c = gale::axisCentre(vp, t);
    const Vec w = Wind(vp, c.x, c.y, z);
    EXPECT_EQ(w.x, 0.0f) << z;
    EXPECT_EQ(w.y, 0.0f) << z;
    EXPECT_TRUE(std::isfinite(w.z)) << z;
  }
  // On the axis only drift and suction vortices move air sideways.
  vp.driftX = 12.0f;
  vp.suctionCount = 4;
  const Vec w = Wind(vp, 0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z));
  EXPECT_NEAR(w.x, 12.0f, 1.0f);
}

TEST(Wind, DegenerateRadiiGiveFiniteWind) {
  struct Case { const char* name; void (*apply)(VortexParams&); };
  const Case cases[] = {
      {"coreRadius 0", [](VortexParams& v) { v.coreRadius = 0.0f; }},
      {"mesoRadius 0", [](VortexParams& v) { v.mesoRadius = 0.0f; }},
      {"cloudBase 0", [](VortexParams& v) { v.cloudBase = 0.0f; }},
      {"inflowDepth 0", [](VortexParams& v) { v.inflowDepth = 0.0f; }},
      {"updraftWidth 0", [](VortexParams& v) { v.updraftWidth = 0.0f; }},
      {"suction size and orbit 0", [](VortexParams& v) { v.suctionCount = 8; v.suctionSize = 0.0f; v.suctionOrbit = 0.0f; }},
      {"flare 0", [](VortexParams& v) { v.flare = 0.0f; }},
  };
  const float pts[][3] = {{0, 0, 0}, {40, 0, 0}, {0.00001f, 0, 1}, {500, 500, 300}, {3, -4, 650}, {1e6f, 0, 0}};
  for (const Case& c : cases) {
    VortexParams vp = DefaultVortexParams();
    vp.suctionCount = 3;
    vp.driftX = 5.0f;
    c.apply(vp);
    for (const auto& p : pts) {
      const Vec w = Wind(vp, p[0], p[1], p[2]);
      EXPECT_TRUE(std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z))
          << c.name << " at " << p[0] << "," << p[1] << "," << p[2];
    }
  }
}

TEST(Wind, NaNInputsStayContained) {
  // A NaN in the record or the point must not crash or trap (the sanitizer build checks for undefined
  // conversions); a NaN point yields no finite-looking wind by accident of clamping.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  VortexParams vp = DefaultVortexParams();
  vp.coreRadius = nan;
  vp.suctionCount = 8;
  Wind(vp, 10.0f, 10.0f, 10.0f);
  const Vec w = Wind(DefaultVortexParams(), nan, 0.0f, 0.0f);
  EXPECT_TRUE(std::isnan(w.x) || std::isnan(w.y));
  Wind(DefaultVortexParams(), 40.0f, 0.0f, nan);
}

TEST(Wind, DriftIsFeltNearTheFunnelOnly) {
  VortexParams still = Plain();
  VortexParams moving = still;
  moving.driftX = 20.0f;
  moving.driftY = -10.0f;
  const float rm = moving.mesoRadius;
  const float pts[][2] = {{0.001f, 0}, {rm, 0}, {0, 2 * rm}};
  for (const auto& p : pts) {
    const float r = std::hypot(p[0], p[1]);
    const float d = std::exp(-(r / rm) * (r / rm));
    const Vec a = Wind(still, p[0], p[1], 10.0f);
    const Vec b = Wind(moving, p[0], p[1], 10.0f);
    EXPECT_NEAR(b.x - a.x, 20.0f * d, 1e-3f);
    EXPECT_NEAR(b.y - a.y, -10.0f * d, 1e-3f);
  }
}

TEST(Wind, HostTwinMatchesTheDevicePathWithoutTextureAndGrid) {
  VortexParams vp = DefaultVortexParams();
  vp.suctionCount = 6;
  vp.ropeAmount = 25.0f;
  vp.time = 4.2f;
  vp.leanX = -90.0f;
  vp.driftY = 8.0f;
  gale::GridRef noGrid{};
  for (float x = -300.0f; x <= 300.0f; x += 75.0f) {
    for (float z = -20.0f; z <= 900.0f; z += 115.0f) {
      const Vec h = Wind(vp, x, 0.3f * x + 7.0f, z);
      const float3 d = gale::windAt(vp, make_float3(x, 0.3f * x + 7.0f, z), 0, noGrid);
      EXPECT_EQ(h.x, d.x);
      EXPECT_EQ(h.y, d.y);
      EXPECT_EQ(h.z, d.z);
    }
  }
}

// ---- Turbulence term -------------------------------------------------------------------------------

class TurbulentWind : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    field_ = new std::vector<float4>;
    ASSERT_TRUE(gale_test::BuildTurbulence(gale::kTurbSeed, field_));
  }
  static void TearDownTestSuite() {
    delete field_;
    field_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(texture_.Create(*field_)); }

  float3 Turb(const VortexParams& vp, float x, float y, float z) const {
    const gale::GridRef noGrid{};
    const float3 with = gale::windAt(vp, make_float3(x, y, z), texture_.handle(), noGrid);
    const float3 without = gale::windAt(vp, make_float3(x, y, z), 0, noGrid);
    return make_float3(with.x - without.x, with.y - without.y, with.z - without.z);
  }

  static std::vector<float4>* field_;
  gale_test::TurbulenceTexture texture_;
};
std::vector<float4>* TurbulentWind::field_ = nullptr;

float Norm(float3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

TEST_F(TurbulentWind, AddsEddiesAboveTheGroundAndNothingWellBelowIt) {
  const VortexParams vp = DefaultVortexParams();
  EXPECT_GT(Norm(Turb(vp, 50.0f, 20.0f, 100.0f)), 0.01f);
  EXPECT_EQ(Norm(Turb(vp, 50.0f, 20.0f, -5.0f)), 0.0f);   // envelope 0 once zr <= -5
  EXPECT_EQ(Norm(Turb(vp, 50.0f, 20.0f, -40.0f)), 0.0f);
}

TEST_F(TurbulentWind, ZeroAmplitudesOrNoTextureContributeNothing) {
  VortexParams vp = DefaultVortexParams();
  vp.turbLarge = vp.turbMedium = vp.turbSmall = 0.0f;
  EXPECT_EQ(Norm(Turb(vp, 50.0f, 20.0f, 100.0f)), 0.0f);
  vp.turbLarge = std::numeric_limits<float>::quiet_NaN();  // a NaN sum is not "above 0"
  EXPECT_EQ(Norm(Turb(vp, 50.0f, 20.0f, 100.0f)), 0.0f);
}

TEST_F(TurbulentWind, ScalesWithTheLayerAmplitudes) {
  VortexParams vp = DefaultVortexParams();
  vp.time = 1.3f;
  VortexParams twice = vp;
  twice.turbLarge *= 2.0f;
  twice.turbMedium *= 2.0f;
  twice.turbSmall *= 2.0f;
  for (float x : {-200.0f, 15.0f, 90.0f}) {
    const float3 a = Turb(vp, x, 40.0f, 200.0f);
    const float3 b = Turb(twice, x, 40.0f, 200.0f);
    EXPECT_NEAR(b.x, 2.0f * a.x, 1e-3f);
    EXPECT_NEAR(b.y, 2.0f * a.y, 1e-3f);
    EXPECT_NEAR(b.z, 2.0f * a.z, 1e-3f);
  }
}

TEST_F(TurbulentWind, RenewsWithoutAJump) {
  // Each layer restarts at an unrelated part of the noise once per period; the cross-fade gives the
  // restarting layer zero weight, so the sum changes smoothly across the restart.
  VortexParams vp = DefaultVortexParams();
  const float period = 4.0f / vp.turbSpeed;
  const float eps = 1e-4f * period;
  float worst = 0.0f, scale = 0.0f;
  for (float x : {-150.0f, 30.0f, 120.0f}) {
    vp.time = 2.0f * period - eps;
    const float3 a = Turb(vp, x, -60.0f, 150.0f);
    vp.time = 2.0f * period + eps;
    const float3 b = Turb(vp, x, -60.0f, 150.0f);
    worst = std::fmax(worst, Norm(make_float3(b.x - a.x, b.y - a.y, b.z - a.z)));
    scale = std::fmax(scale, Norm(a));
  }
  EXPECT_GT(scale, 0.1f);
  EXPECT_LT(worst, 0.05f * scale);
}

// ---- Grid blend --------------------------------------------------------------------------------------

class GridBlend : public ::testing::Test {
 protected:
  void SetUp() override {
    grid_.dom = gale::DomD{12, 10, 9, 4.0f, -30.0f, -25.0f, 0.0f, 0.25f};
    const size_t n = 12 * 10 * 9;
    u_.assign(n, 0.0f);
    v_.assign(n, -7.0f);
    w_.assign(n, 3.0f);
    for (int k = 0; k < 9; ++k)
      for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 12; ++i) u_[(k * 10 + j) * 12 + i] = static_cast<float>(i);  // u = cell index along x
    grid_.u = u_.data();
    grid_.v = v_.data();
    grid_.w = w_.data();
    grid_.active = 1;
    grid_.analyticShare = 0.25f;
    vp_ = DefaultVortexParams();
  }
  // World point of cell-centre coordinates (gx, gy, gz).
  float3 At(float gx, float gy, float gz) const {
    return make_float3(grid_.dom.originX + (gx + 0.5f) * grid_.dom.cell, grid_.dom.originY + (gy + 0.5f) * grid_.dom.cell,
                       grid_.dom.originZ + (gz + 0.5f) * grid_.dom.cell);
  }
  float3 Analytic(float3 p) const {
    const gale::GridRef none{};
    return gale::windAt(vp_, p, 0, none);
  }

  gale::GridRef grid_{};
  std::vector<float> u_, v_, w_;
  VortexParams vp_;
};

TEST_F(GridBlend, FullWeightFourCellsInsideAndNoneOnTheOuterCellCentres) {
  const float3 inside = At(4.5f, 4.0f, 4.0f);
  const float3 a = Analytic(inside);
  const float3 b = gale::windAt(vp_, inside, 0, grid_);
  const float s = 0.75f;  // 1 - analyticShare
  EXPECT_NEAR(b.x, a.x + s * (4.5f - a.x), 1e-3f);
  EXPECT_NEAR(b.y, a.y + s * (-7.0f - a.y), 1e-3f);
  EXPECT_NEAR(b.z, a.z + s * (3.0f - a.z), 1e-3f);

  const float3 edge = At(0.0f, 4.0f, 4.0f);
  const float3 e = gale::windAt(vp_, edge, 0, grid_);
  const float3 ea = Analytic(edge);
  EXPECT_EQ(e.x, ea.x);
  EXPECT_EQ(e.y, ea.y);

  // Two cells in: half weight.
  const float3 two = At(2.0f, 4.0f, 4.0f);
  const float3 t = gale::windAt(vp_, two, 0, grid_);
  const float3 ta = Analytic(two);
  EXPECT_NEAR(t.y, ta.y + 0.5f * s * (-7.0f - ta.y), 1e-3f);
}

TEST_F(GridBlend, OutsideOrNaNOrInactiveLeavesTheAnalyticWind) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float3 pts[] = {At(-0.01f, 4.0f, 4.0f), At(11.01f, 4.0f, 4.0f), At(4.0f, 9.5f, 4.0f), At(4.0f, 4.0f, 8.2f),
                        make_float3(nan, 0.0f, 10.0f)};
  for (const float3& p : pts) {
    const float3 a = Analytic(p);
    const float3 b = gale::windAt(vp_, p, 0, grid_);
    EXPECT_TRUE((a.x == b.x) || (std::isnan(a.x) && std::isnan(b.x)));
    EXPECT_TRUE((a.z == b.z) || (std::isnan(a.z) && std::isnan(b.z)));
  }
  grid_.active = 0;
  const float3 inside = At(5.0f, 5.0f, 4.0f);
  EXPECT_EQ(gale::windAt(vp_, inside, 0, grid_).y, Analytic(inside).y);
}

TEST_F(GridBlend, SamplesTrilinearlyAndStaysInsideThinGrids) {
  EXPECT_NEAR(gale::gridSample(u_.data(), grid_.dom, 3.25f, 2.0f, 1.5f), 3.25f, 1e-5f);
  EXPECT_NEAR(gale::gridSample(u_.data(), grid_.dom, 11.0f, 2.0f, 1.5f), 10.999f, 1e-3f);  // clamped to n - 1.001
  // A grid one cell thick along an axis must read that one cell, never index -1.
  gale::DomD thin{3, 1, 1, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  const float vals[3] = {1.0f, 2.0f, 4.0f};
  EXPECT_NEAR(gale::gridSample(vals, thin, 1.5f, 0.0f, 0.0f), 3.0f, 1e-5f);
  EXPECT_NEAR(gale::gridSample(vals, thin, -3.0f, 5.0f, -1.0f), 1.0f, 1e-5f);
}

}  // namespace
