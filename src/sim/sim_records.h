// Parameter snapshots at one time (particles, grid solver, viewport sample, storm and lightning) in
// simulation units, and the default records every user starts from before filling them.
#pragma once

#include "gpu/records.h"

#include <cstdint>

// Particle population, emission and motion.
struct SimSettings {
  int32_t maxParticles;   // requested count; the GPU ring holds max(1024, this) slots
  float dustBirthRate;    // births per second
  float debrisBirthRate;
  float cloudBirthRate;   // condensation particles
  float dustLife;         // seconds
  float debrisLife;
  float cloudLife;
  float pickupRadius;     // outer radius of the dust pick-up ring, in core radii
  float dustLag;          // response time to the wind, seconds
  float debrisLag;
  float debrisWeight;     // gravity factor of debris
  float funnelWidth;      // condensation funnel width relative to the core radius
  float floorZ;           // lowest particle height in metres
  float bounce;
  float friction;
};

// Hybrid grid solver.
struct GridSettings {
  int32_t hybrid;         // 1 = grid plus analytic wind, 0 = analytic only
  int32_t gridRes;        // cells along x and y
  float domainSize;       // metres; 0 = sized from the vortex shape
  float analyticShare;
  float forcing;          // per second
  float vorticity;
  float buoyancy;
  float dissipation;      // per second
  int32_t pressureIters;
};

// Viewport sample requested from the GPU.
struct ViewSettings {
  int32_t maxPoints;
  float showFraction[3];     // per kind: dust, debris, condensation
  uint32_t kindColour[3];    // red in bits 0-7, green 8-15, blue 16-23; top byte unused
  int32_t shadeByHeight;
};

// Storm cloud and lightning.
struct StormSettings {
  int32_t stormCloud;
  float stormRadius;
  float stormDepth;
  float stormCoverage;
  float stormDetail;
  float stormDarkness;
  int32_t stormPoints;
  float stormSpin;
  int32_t stormSeed;
  int32_t lightning;
  float strikesPerMinute;
  float toGround;
  float branching;
  float lightningBrightness;
  float lightningWidth;
  int32_t lightningSeed;
};

static_assert(sizeof(SimSettings) == 15 * 4, "SimSettings holds fifteen 32-bit fields");
static_assert(sizeof(GridSettings) == 9 * 4, "GridSettings holds nine 32-bit fields");
static_assert(sizeof(ViewSettings) == 8 * 4, "ViewSettings holds eight 32-bit words");
static_assert(sizeof(StormSettings) == 16 * 4, "StormSettings holds sixteen 32-bit fields");

// The default records: the default tornado (cloud base 600 m, core 40 m, peak 70 m/s), analytic only.
gale::VortexParams DefaultVortexParams();
SimSettings DefaultSimSettings();
GridSettings DefaultGridSettings();
ViewSettings DefaultViewSettings();
StormSettings DefaultStormSettings();

// Sets every record that is not null to its default values.
void SetDefaultRecords(gale::VortexParams* vp, SimSettings* sim, GridSettings* grid, ViewSettings* view,
                       StormSettings* storm);
