// The tower cells of the storm-cloud model: what each cell's hashes decide (presence, jitter, size,
// wander, orientation, height and the random draws of its sphere stack), kept per thread so that the
// density evaluations of a cloud build hash every cell once, and the signed distance of a sphere stack.
#pragma once

#include "storm/cloud_model.h"

#include <cstdint>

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
