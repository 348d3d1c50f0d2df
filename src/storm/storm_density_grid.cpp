// Threaded sampling of the storm-cloud density on a voxel grid over the funnel top, z slab by z slab.
#include "storm/storm_density_grid.h"

#include "gpu/records.h"
#include "gpu/wind.h"
#include "sim/sim_records.h"
#include "storm/cell_lattice.h"
#include "storm/cloud_animation.h"
#include "storm/cloud_model.h"
#include "storm/cloud_tables.h"
#include "storm/worker_threads.h"
#include "storm/scalar.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

struct GridContext {
  const gale::VortexParams* vp;
  const StormSettings* storm;
  const StormCloudSettings* settings;
  const CloudNoiseTables* tables;
  float* grid;
  int64_t nx, ny, nz;
  float ox, oy, oz, edge;
  float cx, cy, shift;
  std::atomic<int64_t>* nextSlab;
};

// The body of every worker thread: takes z slabs one at a time until none is left, so that threads
// share the dense middle of the cloud evenly. Every voxel depends only on its own centre.
void FillStormDensitySlabs(const GridContext& g) {
  const float radius = g.storm->stormRadius;
  const float spin = g.storm->stormSpin;
  const float time = g.vp->time;
  for (int64_t slab = g.nextSlab->fetch_add(1); slab < g.nz; slab = g.nextSlab->fetch_add(1)) {
    const float z = (static_cast<float>(slab) + 0.5f) * g.edge + g.oz;
    for (int64_t j = 0; j < g.ny; ++j) {
      const float y = (static_cast<float>(j) + 0.5f) * g.edge + g.oy - g.cy;
      float* row = g.grid + g.nx * (j + g.ny * slab);
      for (int64_t i = 0; i < g.nx; ++i) {
        const float x = (static_cast<float>(i) + 0.5f) * g.edge + g.ox - g.cx;
        // Turn back to the rest frame of the cached cloud.
        const float a = -StormAngularVelocity(*g.vp, std::sqrt(x * x + y * y), spin) * time;
        const float ca = std::cos(a), sa = std::sin(a);
        const float xr = ca * x - sa * y, yr = sa * x + ca * y;
        const float w = StormRadialFade(xr, yr, radius);
        if (!(w > 0.0f)) continue;
        row[i] = CloudDensityLayered(xr, yr, z + g.shift, *g.settings, g.edge, g.tables) * w;
      }
    }
  }
}

bool Fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

// Moves a corner down onto the lattice of whole multiples of the edge; 1 when it moved (the grid then
// needs one voxel more along that axis to cover the cloud), else 0.
int64_t MoveToLattice(float& corner, float edge) {
  double index = 0.0;
  const bool on = CellLatticeIndexBelow(corner, edge, index);
  corner = static_cast<float>(index * edge);
  return on ? 0 : 1;
}

// The grid over the cloud; with `aligned` its corner lies on the lattice of whole multiples of the voxel
// edge, with one voxel more along each axis where the corner moved, so that it still covers the cloud.
bool BuildGrid(const gale::VortexParams& vp, const StormSettings& storm, const StormCloudCache& cache,
               int32_t resolution, bool aligned, std::vector<float>& grid, int32_t& nx, int32_t& ny, int32_t& nz,
               float& originX, float& originY, float& originZ, float& voxel, std::string* error) {
  grid.clear();
  nx = ny = nz = 0;
  originX = originY = originZ = voxel = 0.0f;
  const StormCloudSettings settings = MakeStormCloudSettings(vp, storm);
  const float bottom = settings.bottomZ;
  const float top = settings.TopZ();
  const float pad = settings.CurlAdvectionBound();
  const float shift = cache.baseShift;
  float cx = 0.0f, cy = 0.0f;
  gale::AxisCentre(vp, vp.cloudBase, &cx, &cy);

  const int64_t side = std::max<int64_t>(8, resolution);
  const float e = 2.0f * storm.stormRadius / static_cast<float>(side);
  if (!(e > 0.0f) || !std::isfinite(e) || !std::isfinite(top - bottom) || !std::isfinite(cx) || !std::isfinite(cy))
    return Fail(error, "Storm density grid: the storm radius, depth or position is not a usable number");
  // nz is decided in float (clamped before the conversion), then every size in 64 bits.
  const float layers = std::ceil((top - bottom + 2.0f * pad) / e);
  const float nzF = MinF(MaxF(layers, 4.0f), 2147483520.0f);
  float ox = cx - storm.stormRadius, oy = cy - storm.stormRadius, oz = bottom - pad - shift;
  int64_t sx = side, sy = side, layersZ = static_cast<int64_t>(nzF);
  if (aligned) {
    sx += MoveToLattice(ox, e);
    sy += MoveToLattice(oy, e);
    layersZ += MoveToLattice(oz, e);
  }
  const double voxels = static_cast<double>(sx) * static_cast<double>(sy) * static_cast<double>(layersZ);
  if (voxels > static_cast<double>(kMaxStormGridVoxels) || sx > INT32_MAX || sy > INT32_MAX || layersZ > INT32_MAX) {
    if (error) {
      char text[256];
      std::snprintf(text, sizeof text,
                    "Storm density grid too large: %lld x %lld x %lld voxels (the limit is %llu)",
                    static_cast<long long>(sx), static_cast<long long>(sy), static_cast<long long>(layersZ),
                    static_cast<unsigned long long>(kMaxStormGridVoxels));
      *error = text;
    }
    return false;
  }
  try {
    grid.assign(static_cast<size_t>(sx * sy * layersZ), 0.0f);
  } catch (const std::bad_alloc&) {
    grid.clear();
    grid.shrink_to_fit();
    return Fail(error, "Storm density grid: out of memory");
  }
  nx = static_cast<int32_t>(sx);
  ny = static_cast<int32_t>(sy);
  nz = static_cast<int32_t>(layersZ);
  voxel = e;
  originX = ox;
  originY = oy;
  originZ = oz;

  const int threads = static_cast<int>(std::clamp<int64_t>(layersZ, 1, std::max(1, StormWorkerCount())));
  std::atomic<int64_t> nextSlab{0};
  CloudNoiseTables tables;
  try {
    tables = MakeCloudNoiseTables(settings, CloudNoiseReach(storm.stormRadius, settings));
  } catch (const std::bad_alloc&) {
    // The tables only save time: without them every evaluation hashes.
  }
  const GridContext ctx{&vp,     &storm,  &settings, &tables, grid.data(), sx,    sy,       layersZ, originX,
                        originY, originZ, e,         cx,      cy,          shift, &nextSlab};
  RunOnStormWorkers(threads, [&ctx](int) { FillStormDensitySlabs(ctx); });
  return true;
}

}  // namespace

bool BuildStormDensityGrid(const gale::VortexParams& vp, const StormSettings& storm, const StormCloudCache& cache,
                           int32_t resolution, std::vector<float>& grid, int32_t& nx, int32_t& ny, int32_t& nz,
                           float& originX, float& originY, float& originZ, float& voxel, std::string* error) {
  return BuildGrid(vp, storm, cache, resolution, false, grid, nx, ny, nz, originX, originY, originZ, voxel, error);
}

bool BuildAlignedStormDensityGrid(const gale::VortexParams& vp, const StormSettings& storm,
                                  const StormCloudCache& cache, int32_t resolution, std::vector<float>& grid,
                                  int32_t& nx, int32_t& ny, int32_t& nz, float& originX, float& originY,
                                  float& originZ, float& voxel, std::string* error) {
  return BuildGrid(vp, storm, cache, resolution, true, grid, nx, ny, nz, originX, originY, originZ, voxel, error);
}
