// Host-side arithmetic of the step and the read-back: substep count, population cap, births per
// substep, burst prefix sums, grid shape and anchor, density box and view keep fractions. Pure
// functions of their inputs, kept apart from the runtime calls so they can be checked exactly.
#pragma once

#include "gpu/records.h"
#include "sim/sim_records.h"

#include <cstddef>
#include <cstdint>

namespace gpusim {

constexpr int kMaxSubsteps = 12;
constexpr int kMinGridRes = 16;
constexpr int kMaxGridRes = 384;
constexpr int kMinGridLayers = 8;
constexpr int kMaxGridLayers = 512;

// Substeps of one frame: enough that the fastest wind moves at most max(0.5, core / 4) metres per
// substep, from 1 to 12.
int SubstepCount(const gale::VortexParams& vp, float dt);

// Factor applied to all three birth rates so that the longest-lived population fits in 95 % of the
// ring; 1 when it already fits.
float PopulationScale(const SimSettings& sim, int32_t capacity);

// Whole births of one substep per kind, carrying fractions in carry[]. A rate that is NaN, negative or
// so large that a substep would exceed the ring is clamped (in float) before it becomes an integer.
struct SubstepBirths {
  int32_t count[3];
  int64_t total;
};
SubstepBirths SplitBirths(const float rate[3], float subDt, float carry[3], int32_t capacity);

// A burst's particle count as the prefix sums see it: truncated toward zero, NaN and negatives as 0,
// infinities and huge values held below 2^31.
int32_t SanitisedBurstCount(float count);

// prefix[j] = particles of the bursts before j (held at INT32_MAX, which no launch reaches); returns the
// exact 64-bit total.
int64_t BurstPrefixSums(const gale::Burst* bursts, size_t n, int32_t* prefix);

// Shape of the hybrid grid for a step: n x n x nz cells of edge h.
struct GridShape {
  int32_t n;
  int32_t nz;
  float h;
};
GridShape ComputeGridShape(const gale::VortexParams& vp, const GridSettings& grid);

// Grid anchor in whole cells: centred, to within a cell, half the lean away from the funnel foot.
void GridAnchor(const gale::VortexParams& vp, float h, int32_t n, int32_t* ix0, int32_t* iy0);

// The density box of SplatDensity around the funnel.
struct SplatBox {
  int32_t nx, ny, nz;
  float ox, oy, oz;
  float cell;
};
SplatBox ComputeSplatBox(const gale::VortexParams& vp, float pickupRadius, int32_t res);

// Keep probability per kind for a view budget of maxPoints over the given live counts.
void ViewKeepFractions(const ViewSettings& view, const int32_t live[3], int32_t maxPoints, float keep[3]);

}  // namespace gpusim
