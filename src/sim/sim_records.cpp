// The default simulation records: the values every record holds before the parameter fill.
#include "sim/sim_records.h"

// Every field assigned here is a fallback: FillSimRecordsFrom reads each parameter with the
// current value as its default, so these values survive only where the block is absent or cannot
// give a value; base position and drift are always overwritten.
gale::VortexParams DefaultVortexParams() {
  // Value-initialising first zeroes any field not assigned below.
  gale::VortexParams vp{};
  vp.baseX = 0.0f;
  vp.baseY = 0.0f;
  vp.baseZ = 0.0f;
  vp.driftX = 0.0f;
  vp.driftY = 0.0f;
  vp.cloudBase = 600.0f;
  vp.leanX = 0.0f;
  vp.leanY = 0.0f;
  vp.leanPower = 1.6f;
  vp.ropeAmount = 0.0f;
  vp.ropeSpeed = 0.15f;
  vp.maxWind = 70.0f;
  vp.coreRadius = 40.0f;
  vp.flare = 3.0f;
  vp.profileRise = 1.0f;
  vp.profileFall = 0.9f;  // always overwritten by the fill; the parameter's own default differs
  vp.spinSign = 1;
  vp.inflow = 25.0f;
  vp.inflowDepth = 60.0f;
  vp.updraft = 45.0f;
  vp.updraftWidth = 1.4f;
  vp.eyeDowndraft = 0.25f;
  vp.suctionCount = 0;
  vp.suctionWind = 30.0f;
  vp.suctionSize = 0.18f;
  vp.suctionOrbit = 0.8f;
  vp.turbLarge = 8.0f;
  vp.turbMedium = 5.0f;
  vp.turbSmall = 2.5f;
  vp.turbScale = 120.0f;
  vp.turbSpeed = 1.0f;
  vp.mesoWind = 18.0f;
  vp.mesoRadius = 900.0f;
  vp.time = 0.0f;
  // Also the fallback for pb_seed, so without a block the seed stays 1.
  vp.seed = 1u;
  return vp;
}

SimSettings DefaultSimSettings() {
  SimSettings s{};
  s.maxParticles = 4000000;  // always overwritten by the fill; the parameter's own default differs
  s.dustBirthRate = 400000.0f;
  s.debrisBirthRate = 15000.0f;
  s.cloudBirthRate = 300000.0f;
  s.dustLife = 14.0f;
  s.debrisLife = 30.0f;
  s.cloudLife = 6.0f;
  s.pickupRadius = 3.0f;
  s.dustLag = 0.15f;
  s.debrisLag = 1.8f;
  s.debrisWeight = 0.6f;
  s.funnelWidth = 0.55f;
  s.floorZ = 0.0f;
  s.bounce = 0.2f;
  s.friction = 0.6f;
  return s;
}

GridSettings DefaultGridSettings() {
  GridSettings g{};
  g.hybrid = 0;
  g.gridRes = 96;
  // FillSimRecordsFrom does not write domainSize, so the fill keeps this 0.
  g.domainSize = 0.0f;
  g.analyticShare = 0.5f;
  g.forcing = 2.0f;
  g.vorticity = 0.4f;
  g.buoyancy = 1.0f;
  g.dissipation = 0.05f;
  g.pressureIters = 30;
  return g;
}

ViewSettings DefaultViewSettings() {
  ViewSettings v{};
  v.maxPoints = 1500000;
  v.showFraction[0] = 1.0f;
  v.showFraction[1] = 1.0f;
  v.showFraction[2] = 1.0f;
  // By the header's layout this splits as red 0x86, green 0x6A, blue 0x4F, with the unused top
  // byte 0xFF.
  v.kindColour[0] = 0xff4f6a86u;  // dust
  v.kindColour[1] = 0xff2b3440u;  // debris (unused by the sample: debris shows its own colour)
  v.kindColour[2] = 0xffc8c4beu;  // condensation
  v.shadeByHeight = 1;
  return v;
}

StormSettings DefaultStormSettings() {
  // The storm record is filled by ReadStormSettingsFrom, apart from FillSimRecordsFrom; its Read
  // calls keep these values where the block gives none.
  StormSettings s{};
  s.stormCloud = 1;
  s.stormRadius = 1500.0f;
  s.stormDepth = 2500.0f;
  s.stormCoverage = 0.75f;
  s.stormDetail = 450.0f;
  s.stormDarkness = 0.55f;
  s.stormPoints = 400000;
  s.stormSpin = 1.0f;
  s.stormSeed = 11;
  s.lightning = 1;
  s.strikesPerMinute = 12.0f;
  s.toGround = 0.6f;
  s.branching = 0.6f;
  s.lightningBrightness = 1.0f;
  s.lightningWidth = 1.5f;
  s.lightningSeed = 3;
  return s;
}

// Null records are skipped, so a caller can reset a subset; SetDefaults in simulate.cpp passes a
// null storm, leaving the storm record untouched.
void SetDefaultRecords(gale::VortexParams* vp, SimSettings* sim, GridSettings* grid, ViewSettings* view,
                       StormSettings* storm) {
  if (vp) *vp = DefaultVortexParams();
  if (sim) *sim = DefaultSimSettings();
  if (grid) *grid = DefaultGridSettings();
  if (view) *view = DefaultViewSettings();
  if (storm) *storm = DefaultStormSettings();
}
