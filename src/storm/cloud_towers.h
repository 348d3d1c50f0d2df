// The tower cells of the storm-cloud model: what each cell's hashes decide (presence, jitter, size,
// wander, orientation, height and the random draws of its sphere stack), kept per thread so that the
// density evaluations of a cloud build hash every cell once, and the signed distance of a sphere stack.
#pragma once

#include "storm/cloud_model.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The most levels a tower's sphere stack has.
constexpr int kMaxTowerLevels = 14;

// The draws of one level of a sphere stack that do not depend on the sample point, per sphere:
// its direction in the (across, along) plane and the factors its draws t give.
struct TowerLevelDraws {
  float dirAcross[3], dirAlong[3];
  float jitterAcross[3], jitterAlong[3];  // 0.16 (t - 0.5)
  float reach[3];                         // 0.8 t + 0.6, times the level's ring
  float upJitter[3];                      // 0.05 (t - 0.5)
  float radius[3];                        // 0.4 t + 0.8, times the level's radius scale
};

// Everything about tower cell (cx, cy) that its hashes decide, under the settings words of its key.
struct TowerCell {
  // Key: the cell and every setting the values below depend on. `filled` is false in an untouched slot.
  int32_t cx, cy;
  uint32_t seed, weatherStrengthBits, weatherScaleBits, cellSizeBits;
  bool filled;
  float presence;        // U(H3)
  float weather;         // the cell's coverage factor (CachedCellWeather)
  float jx, jy;          // U(H0) - 0.5, U(H1) - 0.5
  float size;            // 0.9 U(H2) + 0.55
  float w4, w5, w6, w7;  // 2 U(Wk) - 1
  float ox, oy;          // orientation, normalised
  float stretch;         // 1 + 0.2 U(O10)
  float heightDraw;      // U(O13)
  TowerLevelDraws levels[kMaxTowerLevels];
};

// The calling thread's record of cell (cx, cy) under s; tag is CloudWeatherTag(s). The reference stays
// valid until the thread's next call.
const TowerCell& CachedTowerCell(int32_t cx, int32_t cy, const StormCloudSettings& s, uint32_t tag);

// Signed distance, in units of the tower's W, from (across, along, up) to the tower's stack of
// spheres of the given height; the smooth union of every sphere in stack order.
float TowerStackDistance(const TowerCell& cell, float across, float along, float up, float height);

// How many levels the stack of a tower of this height (in units of its W) has: 3 ... kMaxTowerLevels.
int TowerStackLevels(float height);

// The spheres of one tower's stack of a given number of levels, in stack order: the centre across
// and along, the centre's height as a factor of the stack's height, and the radius.
struct TowerStackLayout {
  float ca[3 * kMaxTowerLevels], cb[3 * kMaxTowerLevels], cu[3 * kMaxTowerLevels], radius[3 * kMaxTowerLevels];
};

void LayOutTowerStack(const TowerCell& cell, int levels, TowerStackLayout& out);

// TowerStackDistance from a layout of the stack with TowerStackLevels(height) levels; the same value.
float TowerStackDistance(const TowerStackLayout& stack, int levels, float across, float along, float up, float height);

// What places a tower cell's tower under one set of settings before the sample point is known.
struct TowerFrame {
  bool present;   // the cell has a tower at this coverage
  float X0, Y0;   // the tower's foot (metres)
  float sizeP;    // its size times the settings' tower radius
  float W0;       // the largest W its stretch allows
  float htBase;   // its height factor times the settings' relative top
  float reach2;   // beyond this squared distance from its foot no point is within its bounding radius
};

// Tower cells of one set of settings worked out once for a build: a block of cells with their
// records and their stacks laid out for every number of levels. Read-only once made.
struct TowerSite {
  TowerCell cell;
  TowerFrame frame;  // filled by the density model
  TowerStackLayout stacks[kMaxTowerLevels + 1];  // [levels], from 3
};
struct TowerSites {
  int32_t cx0 = 0, cy0 = 0;
  int64_t nx = 0, ny = 0;  // 0 covers nothing
  std::vector<TowerSite> sites;

  // The site of cell (cx, cy), or null outside the block.
  const TowerSite* Find(int32_t cx, int32_t cy) const {
    const int64_t i = static_cast<int64_t>(cx) - cx0, j = static_cast<int64_t>(cy) - cy0;
    return i >= 0 && i < nx && j >= 0 && j < ny ? &sites[static_cast<size_t>(i + nx * j)] : nullptr;
  }
};

// The sites of every cell (of size `cell`) whose towers reach points within halfWidth metres of the
// funnel top across; none when that would be more than a few hundred.
TowerSites MakeTowerSites(const StormCloudSettings& s, float cell, float halfWidth);
