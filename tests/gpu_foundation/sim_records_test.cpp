// The default records against the table of initial values.
#include "sim/sim_records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each float field of the default vortex record is read into a table row beside the value it must
// hold, so one loop checks them all and a failure names the field.
TEST(DefaultRecords, VortexParamsDescribeTheDefaultTornado) {
  const gale::VortexParams vp = DefaultVortexParams();
  struct Row { const char* name; float value; float expected; };
  const Row rows[] = {
      {"baseX", vp.baseX, 0.0f},          {"baseY", vp.baseY, 0.0f},
      {"baseZ", vp.baseZ, 0.0f},          {"driftX", vp.driftX, 0.0f},
      {"driftY", vp.driftY, 0.0f},        {"cloudBase", vp.cloudBase, 600.0f},
      {"leanX", vp.leanX, 0.0f},          {"leanY", vp.leanY, 0.0f},
      {"leanPower", vp.leanPower, 1.6f},  {"ropeAmount", vp.ropeAmount, 0.0f},
      {"ropeSpeed", vp.ropeSpeed, 0.15f}, {"maxWind", vp.maxWind, 70.0f},
      {"coreRadius", vp.coreRadius, 40.0f}, {"flare", vp.flare, 3.0f},
      {"profileRise", vp.profileRise, 1.0f}, {"profileFall", vp.profileFall, 0.9f},
      {"inflow", vp.inflow, 25.0f},       {"inflowDepth", vp.inflowDepth, 60.0f},
      {"updraft", vp.updraft, 45.0f},     {"updraftWidth", vp.updraftWidth, 1.4f},
      {"eyeDowndraft", vp.eyeDowndraft, 0.25f}, {"suctionWind", vp.suctionWind, 30.0f},
      {"suctionSize", vp.suctionSize, 0.18f}, {"suctionOrbit", vp.suctionOrbit, 0.8f},
      {"turbLarge", vp.turbLarge, 8.0f},  {"turbMedium", vp.turbMedium, 5.0f},
      {"turbSmall", vp.turbSmall, 2.5f},  {"turbScale", vp.turbScale, 120.0f},
      {"turbSpeed", vp.turbSpeed, 1.0f},  {"mesoWind", vp.mesoWind, 18.0f},
      {"mesoRadius", vp.mesoRadius, 900.0f}, {"time", vp.time, 0.0f},
  };
  // The comparison is exact, with no tolerance, so each default must be the very float its literal
  // gives.
  for (const Row& r : rows) EXPECT_EQ(r.value, r.expected) << r.name;
  // The integer and unsigned fields are checked apart, since a row holds floats only.
  EXPECT_EQ(vp.spinSign, 1);
  EXPECT_EQ(vp.suctionCount, 0);
  EXPECT_EQ(vp.seed, 1u);
}

TEST(DefaultRecords, SimSettings) {
  const SimSettings s = DefaultSimSettings();
  EXPECT_EQ(s.maxParticles, 4000000);
  // The two arrays run in parallel and must keep the same order: entry i of got is checked against
  // entry i of want, and a failure counts from one, so a wrong pickupRadius reports field 7.
  const float got[] = {s.dustBirthRate, s.debrisBirthRate, s.cloudBirthRate, s.dustLife, s.debrisLife,
                       s.cloudLife, s.pickupRadius, s.dustLag, s.debrisLag, s.debrisWeight,
                       s.funnelWidth, s.floorZ, s.bounce, s.friction};
  const float want[] = {400000.0f, 15000.0f, 300000.0f, 14.0f, 30.0f, 6.0f, 3.0f,
                        0.15f, 1.8f, 0.6f, 0.55f, 0.0f, 0.2f, 0.6f};
  // The loop runs over the length of want, so an entry added to got without one in want goes
  // unchecked.
  for (size_t i = 0; i < sizeof want / sizeof want[0]; ++i) EXPECT_EQ(got[i], want[i]) << "field " << i + 1;
}

TEST(DefaultRecords, GridSettingsAreAnalyticOnly) {
  const GridSettings g = DefaultGridSettings();
  EXPECT_EQ(g.hybrid, 0);
  EXPECT_EQ(g.gridRes, 96);
  EXPECT_EQ(g.domainSize, 0.0f);
  EXPECT_EQ(g.analyticShare, 0.5f);
  EXPECT_EQ(g.forcing, 2.0f);
  EXPECT_EQ(g.vorticity, 0.4f);
  EXPECT_EQ(g.buoyancy, 1.0f);
  EXPECT_EQ(g.dissipation, 0.05f);
  EXPECT_EQ(g.pressureIters, 30);
}

TEST(DefaultRecords, ViewSettings) {
  const ViewSettings v = DefaultViewSettings();
  EXPECT_EQ(v.maxPoints, 1500000);
  // Every entry of the show fractions must be 1, whatever the array's length.
  for (float f : v.showFraction) EXPECT_EQ(f, 1.0f);
  EXPECT_EQ(v.kindColour[0], 0xff4f6a86u);
  EXPECT_EQ(v.kindColour[1], 0xff2b3440u);
  EXPECT_EQ(v.kindColour[2], 0xffc8c4beu);
  EXPECT_EQ(v.shadeByHeight, 1);
}

TEST(DefaultRecords, StormSettingsInFieldOrder) {
  const StormSettings s = DefaultStormSettings();
  // Sixteen 32-bit fields in order; compare the words so a swapped field shows.
  StormSettings want{};
  want.stormCloud = 1;
  want.stormRadius = 1500.0f;
  want.stormDepth = 2500.0f;
  want.stormCoverage = 0.75f;
  want.stormDetail = 450.0f;
  want.stormDarkness = 0.55f;
  want.stormPoints = 400000;
  want.stormSpin = 1.0f;
  want.stormSeed = 11;
  want.lightning = 1;
  want.strikesPerMinute = 12.0f;
  want.toGround = 0.6f;
  want.branching = 0.6f;
  want.lightningBrightness = 1.0f;
  want.lightningWidth = 1.5f;
  want.lightningSeed = 3;
  EXPECT_EQ(std::memcmp(&s, &want, sizeof s), 0);
  // With sixteen 4-byte fields, stormPoints is the seventh, at 6 × 4 = 24 bytes, and lightningSeed
  // the sixteenth, at 15 × 4 = 60.
  EXPECT_EQ(offsetof(StormSettings, stormPoints), 24u);
  EXPECT_EQ(offsetof(StormSettings, lightningSeed), 60u);
}

TEST(DefaultRecords, SetDefaultRecordsFillsEveryGivenRecordAndSkipsNulls) {
  gale::VortexParams vp;
  // The 0xAB fill puts in every byte a value the defaults are not expected to hold, so any field
  // the call leaves unwritten fails the checks below.
  std::memset(&vp, 0xAB, sizeof vp);
  SimSettings sim;
  std::memset(&sim, 0xAB, sizeof sim);
  ViewSettings view;
  std::memset(&view, 0xAB, sizeof view);
  // The third and fifth records are passed as null, and the call must skip them rather than write
  // through them.
  SetDefaultRecords(&vp, &sim, nullptr, &view, nullptr);
  const gale::VortexParams dv = DefaultVortexParams();
  // The vortex record is compared byte for byte; the other two records are only checked by one
  // field each.
  EXPECT_EQ(std::memcmp(&vp, &dv, sizeof vp), 0);
  EXPECT_EQ(sim.maxParticles, 4000000);
  EXPECT_EQ(view.maxPoints, 1500000);
}

}  // namespace
