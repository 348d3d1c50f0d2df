// Read-back of the last step's state: the budgeted viewport sample, every live particle, and density
// volumes splatted in a box around the funnel or in a box the caller chooses.
#include "gpu/gpu_sim.h"

#include "gpu/gpu_sim_context.h"
#include "gpu/kernels.h"
#include "gpu/launch.h"
#include "gpu/step_plan.h"

#include <cuda_runtime.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct SplatWeights {
  float dust, debris, condensation;
};

// The dust volume's weights per kind (dust, debris, condensation), for the splat around the funnel and for
// the same splat on a box the caller aligned.
constexpr SplatWeights kDustSplatWeights{0.08f, 0.15f, 0.12f};

// Grows the shared density buffer to hold `cells` and zeroes them.
bool PrepareDensity(GpuSim* ctx, int64_t cells, const char* what, std::string& err) {
  const size_t bytes = static_cast<size_t>(cells) * sizeof(float);
  if (ctx->densityCapacity < cells) {
    FreeDevice(ctx->densityBuffer);
    ctx->densityCapacity = 0;
    if (!CheckCuda(cudaMalloc(reinterpret_cast<void**>(&ctx->densityBuffer), bytes), what, err)) return false;
    ctx->densityCapacity = cells;
  }
  cudaMemset(ctx->densityBuffer, 0, bytes);
  return true;
}

bool SplatInto(GpuSim* ctx, float ox, float oy, float oz, int32_t nx, int32_t ny, int32_t nz, float cell,
               const SplatWeights& weights, float* out, const char* allocWhat, const char* syncWhat,
               const char* copyWhat, std::string& err) {
  const int64_t cells = static_cast<int64_t>(nx) * ny * nz;
  if (!PrepareDensity(ctx, cells, allocWhat, err)) return false;
  GALE_LAUNCH(gale::kSplat, dim3(BlocksFor(ctx->part.capacity)), dim3(kBlock1D), ctx->part, ctx->densityBuffer, nx,
              ny, nz, ox, oy, oz, 1.0f / cell, weights.dust, weights.debris, weights.condensation);
  if (!CheckCuda(cudaDeviceSynchronize(), syncWhat, err)) return false;
  return CheckCuda(cudaMemcpy(out, ctx->densityBuffer, static_cast<size_t>(cells) * sizeof(float),
                              cudaMemcpyDeviceToHost),
                   copyWhat, err);
}

}  // namespace

bool FetchView(GpuSim* ctx, const ViewSettings& view, float* xyz, uint32_t* colours, int32_t& count,
               std::string& err) {
  count = 0;
  if (!ctx) return false;
  const Clock::time_point t0 = Clock::now();
  const int32_t m = std::max(1, view.maxPoints);

  if (ctx->viewCapacity < m) {
    FreeDevice(ctx->viewXyz);
    FreeDevice(ctx->viewColour);
    ctx->viewCapacity = 0;
    if (!CheckCuda(cudaMalloc(reinterpret_cast<void**>(&ctx->viewXyz), static_cast<size_t>(m) * 12), "view", err) ||
        !CheckCuda(cudaMalloc(reinterpret_cast<void**>(&ctx->viewColour), static_cast<size_t>(m) * 4), "view", err)) {
      return false;
    }
    ctx->viewCapacity = m;
  }

  const int32_t live[3] = {ctx->stats.liveDust, ctx->stats.liveDebris, ctx->stats.liveCondensation};
  gale::ViewD vd{};
  gpusim::ViewKeepFractions(view, live, m, vd.keepFraction);
  for (int k = 0; k < 3; ++k) vd.kindColour[k] = view.kindColour[k];
  vd.maxPoints = m;
  vd.shadeByHeight = view.shadeByHeight;
  vd.shadeBaseZ = ctx->lastBaseZ;
  vd.shadeRange = ctx->lastCloudBase;

  cudaMemset(ctx->dViewCount, 0, sizeof(int));
  GALE_LAUNCH(gale::kView, dim3(BlocksFor(ctx->part.capacity)), dim3(kBlock1D), ctx->part, vd, ctx->viewXyz,
              ctx->viewColour, ctx->dViewCount);
  int kept = 0;
  if (!CheckCuda(cudaMemcpy(&kept, ctx->dViewCount, sizeof(int), cudaMemcpyDeviceToHost), "view count", err)) {
    return false;
  }
  // The kernel counts every kept particle but writes only the first m.
  const int32_t n = std::min(std::max(kept, 0), m);
  if (n > 0) {
    if (!CheckCuda(cudaMemcpy(xyz, ctx->viewXyz, static_cast<size_t>(n) * 12, cudaMemcpyDeviceToHost), "view xyz",
                   err) ||
        !CheckCuda(cudaMemcpy(colours, ctx->viewColour, static_cast<size_t>(n) * 4, cudaMemcpyDeviceToHost),
                   "view col", err)) {
      return false;
    }
  }
  count = n;
  ctx->stats.viewMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return true;
}

bool FetchParticles(GpuSim* ctx, float* pos, float* vel, uint8_t* kind, float* relAge, int32_t* colour,
                    int32_t& count, std::string& err) {
  count = 0;
  if (!ctx) return false;
  const size_t capacity = static_cast<size_t>(ctx->part.capacity);
  std::vector<float4> hPos, hVel;
  std::vector<unsigned int> hInfo;
  try {
    hPos.assign(capacity, float4{0, 0, 0, 0});
    hVel.assign(capacity, float4{0, 0, 0, 0});
    hInfo.assign(capacity, 0u);
  } catch (const std::bad_alloc&) {
    // The staging copy of a large ring may not fit in host memory; report it like a failed copy.
    err = std::string("fetch: ") + cudaGetErrorString(cudaErrorMemoryAllocation);
    return false;
  }
  if (!CheckCuda(cudaMemcpy(hPos.data(), ctx->part.pos, capacity * sizeof(float4), cudaMemcpyDeviceToHost), "fetch",
                 err) ||
      !CheckCuda(cudaMemcpy(hVel.data(), ctx->part.vel, capacity * sizeof(float4), cudaMemcpyDeviceToHost), "fetch",
                 err) ||
      !CheckCuda(cudaMemcpy(hInfo.data(), ctx->part.info, capacity * sizeof(unsigned int), cudaMemcpyDeviceToHost),
                 "fetch", err)) {
    return false;
  }
  int32_t n = 0;
  for (size_t i = 0; i < capacity; ++i) {
    const float4& p = hPos[i];
    if (!(p.w >= 0.0f)) continue;  // free slot (a NaN age is never live)
    const float4& v = hVel[i];
    const size_t o = static_cast<size_t>(n);
    if (pos) {
      pos[3 * o] = p.x;
      pos[3 * o + 1] = p.y;
      pos[3 * o + 2] = p.z;
    }
    if (vel) {
      vel[3 * o] = v.x;
      vel[3 * o + 1] = v.y;
      vel[3 * o + 2] = v.z;
    }
    if (kind) kind[o] = static_cast<uint8_t>(hInfo[i] >> 24);
    if (relAge) relAge[o] = p.w / std::max(0.001f, v.w);
    if (colour) colour[o] = static_cast<int32_t>(hInfo[i] & 0xFFFFFFu);
    ++n;
  }
  count = n;
  return true;
}

bool SplatDensity(GpuSim* ctx, const gale::VortexParams& vp, int32_t res, float* out, int32_t& nx, int32_t& ny,
                  int32_t& nz, float& ox, float& oy, float& oz, float& cell, std::string& err) {
  if (!ctx) return false;
  const gpusim::SplatBox box = gpusim::ComputeSplatBox(vp, ctx->simSettings.pickupRadius, res);
  nx = box.nx;
  ny = box.ny;
  nz = box.nz;
  ox = box.ox;
  oy = box.oy;
  oz = box.oz;
  cell = box.cell;
  if (!out) return true;
  return SplatInto(ctx, box.ox, box.oy, box.oz, box.nx, box.ny, box.nz, box.cell, kDustSplatWeights,
                   out, "density", "density splat", "density copy", err);
}

// A box the caller chose: no context, no cell along an axis, no buffer or a cell that is not positive
// are refused without a text. A NaN cell fails the test too: it would give every particle a NaN cell
// coordinate.
static bool UsableBox(const GpuSim* ctx, int32_t nx, int32_t ny, int32_t nz, float cell, const float* out) {
  return ctx && nx > 0 && ny > 0 && nz > 0 && cell > 0.0f && out;
}

bool SplatDensityInBox(GpuSim* ctx, float ox, float oy, float oz, int32_t nx, int32_t ny, int32_t nz, float cell,
                       float* out, std::string& err) {
  if (!UsableBox(ctx, nx, ny, nz, cell, out)) return false;
  return SplatInto(ctx, ox, oy, oz, nx, ny, nz, cell, kDustSplatWeights, out, "density",
                   "density splat", "density copy", err);
}

bool SplatDensityBox(GpuSim* ctx, float ox, float oy, float oz, int32_t nx, int32_t ny, int32_t nz, float cell,
                     float* out, std::string& err) {
  if (!UsableBox(ctx, nx, ny, nz, cell, out)) return false;
  return SplatInto(ctx, ox, oy, oz, nx, ny, nz, cell, SplatWeights{0.08f, 0.15f, 0.5f}, out, "density box",
                   "density box splat", "density box copy", err);
}
