// The storm cloud as a regular density grid at the current frame, for volume export and the
// renderer bridge; turned and base-shifted to line up with the animated points.
#pragma once

#include "storm/storm_cloud.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gale {
struct VortexParams;
}
struct StormSettings;

// The largest grid BuildStormDensityGrid allocates (4 GiB of floats); larger requests fail.
constexpr uint64_t kMaxStormGridVoxels = uint64_t{1} << 30;

// Samples the cloud density on nx x ny x nz voxels (x fastest, then y, then z) whose lowest corner
// is at origin and whose edge is voxel (metres). Reads only baseShift of the cache. Returns false
// with a message in *error (when not null) and an empty grid, all sizes 0, when the grid would be
// too large or its memory cannot be had; never throws.
bool BuildStormDensityGrid(const gale::VortexParams& vp, const StormSettings& storm, const StormCloudCache& cache,
                           int32_t resolution, std::vector<float>& grid, int32_t& nx, int32_t& ny, int32_t& nz,
                           float& originX, float& originY, float& originZ, float& voxel,
                           std::string* error = nullptr);

// The same grid on a lattice whose corner is a whole multiple of the voxel edge (the renderer bridge
// places cells by index times edge): the corner is moved down onto that lattice, with one voxel more
// along each axis where it moved, so the grid still covers the cloud. Voxel centres are again
// origin + (i + 0.5) edges, each holding the density at its own centre.
bool BuildAlignedStormDensityGrid(const gale::VortexParams& vp, const StormSettings& storm,
                                  const StormCloudCache& cache, int32_t resolution, std::vector<float>& grid,
                                  int32_t& nx, int32_t& ny, int32_t& nz, float& originX, float& originY,
                                  float& originZ, float& voxel, std::string* error = nullptr);
