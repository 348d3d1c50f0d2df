// The storm cloud as coloured points: the settings key, the per-object cache and the threaded point
// generator with its importance grid, shading, thinning and base shift.
#pragma once

#include "storm/cloud_model.h"

#include <cstdint>
#include <vector>

namespace gale {
struct VortexParams;
}
struct StormSettings;

// The generated cloud at rest, cloud-local, with the key of the settings it was built from.
struct StormCloudCache {
  std::vector<float> positions;  // x, y relative to the funnel top; z world metres after the base shift
  std::vector<float> colours;    // linear r, g, b per point, not clamped
  uint64_t key = 0;              // StormCloudKey of the last build attempt
  double buildMs = 0.0;          // duration of the last build that generated points
  float baseShift = 0.0f;        // metres subtracted from every z of that build
};

// 64-bit FNV-1a key over the nine 32-bit words that shape the cloud.
uint64_t StormCloudKey(const gale::VortexParams& vp, const StormSettings& storm);

// The radial fade that thins the cloud's rim at cloud-local (x, y): 1 inside 0.62 of the radius,
// 0 at the radius. The points and the density grid thin the rim alike.
float StormRadialFade(float x, float y, float stormRadius);

// Brings the cache up to date; returns at once when the key matches and points are present.
// Never throws: a build that cannot get its memory leaves the cache empty.
void BuildStormCloud(const gale::VortexParams& vp, const StormSettings& storm, StormCloudCache& cache);

// ---- The stages of a build, exposed for tests -------------------------------------------------

// One generated point (working record of one worker).
struct CloudPoint {
  float x, y, z;        // metres
  float radius;         // metres
  float density;
  float transmittance;  // toward the light
  float shade;          // height shade
  int32_t index;        // the candidate that produced it
};

struct CloudSamplerSettings {
  int32_t candidates;
  float cellFactor;
  float radiusScale;
  int32_t seed;
  float minDensity;
  bool selfShadow;
  float lightDir[3];
};

// The sampler record every build uses for these storm settings.
CloudSamplerSettings MakeCloudSamplerSettings(const StormSettings& storm);

// Coarse density grid that steers the candidate tries toward dense cells.
struct ImportanceGrid {
  int32_t nx = 1, ny = 1, nz = 1;      // 1 ... 96 cells per axis
  float cellX = 1, cellY = 1, cellZ = 1;
  float box[6] = {0, 0, 0, 0, 0, 0};   // min x, y, z, max x, y, z
  std::vector<float> weights;          // x fastest, then y, then z
  std::vector<float> prefix;           // exclusive running sums; the last entry is the total
  float totalWeight = 0;
  float densitySum = 0;                // sum of the cells' centre densities
};

// Throws std::bad_alloc only when the grid's few megabytes cannot be had.
ImportanceGrid BuildImportanceGrid(const StormCloudSettings& settings, const float box[6],
                                   const CloudSamplerSettings& sampler);

// Samples candidates [first, end) into out (which must hold end - first points); returns the number
// of points written. Noise tables made for settings (or null) only save time.
int64_t SampleCloudPoints(const StormCloudSettings& settings, const ImportanceGrid& grid,
                          const CloudSamplerSettings& sampler, int64_t first, int64_t end, CloudPoint* out,
                          const CloudNoiseTables* tables = nullptr);

struct CloudColour {
  float r, g, b;
};

// Single-scattering colour of a point seen along view direction v.
CloudColour ShadeCloudPoint(const CloudPoint& p, const StormCloudSettings& settings,
                            const CloudSamplerSettings& sampler, const float v[3]);
