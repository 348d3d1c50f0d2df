// One simulation step: substeps, capped birth rates with carried fractions, debris bursts, the hybrid
// grid, particle motion, and the statistics read back at the end. Also the burst queue.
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

void EmitBirths(GpuSim* ctx, const gale::VortexParams& vps, const SimSettings& sim, const gpusim::SubstepBirths& b) {
  gale::EmitD emit{};
  emit.start = ctx->cursor;
  emit.capacity = ctx->part.capacity;
  emit.nDust = b.count[0];
  emit.nDebris = b.count[1];
  emit.nCondensation = b.count[2];
  emit.seed = ctx->emitted;
  emit.dustLife = sim.dustLife;
  emit.debrisLife = sim.debrisLife;
  emit.cloudLife = sim.cloudLife;
  emit.pickupRadius = sim.pickupRadius;
  emit.funnelWidth = sim.funnelWidth;
  emit.floorZ = sim.floorZ;
  GALE_LAUNCH(gale::kEmit, dim3(BlocksFor(b.total)), dim3(kBlock1D), ctx->part, emit, vps, ctx->hf);
  ctx->cursor = static_cast<int32_t>((static_cast<int64_t>(ctx->cursor) + b.total) % ctx->part.capacity);
  ctx->emitted += static_cast<uint64_t>(b.total);
}

// Births of the queued bursts, in queue order, at most a quarter of the ring. A failed buffer
// allocation drops the bursts silently here; its error stays pending for the step's final check.
void EmitQueuedBursts(GpuSim* ctx) {
  std::vector<gale::Burst>& queue = ctx->pendingBursts;
  std::vector<int32_t> prefix(queue.size());
  const int64_t sum = gpusim::BurstPrefixSums(queue.data(), queue.size(), prefix.data());
  const int64_t m = std::min<int64_t>(ctx->part.capacity / 4, sum);
  if (m > 0) {
    gale::Burst* dBursts = nullptr;
    int* dPrefix = nullptr;
    const bool haveBursts =
        cudaMalloc(reinterpret_cast<void**>(&dBursts), queue.size() * sizeof(gale::Burst)) == cudaSuccess;
    const bool havePrefix =
        cudaMalloc(reinterpret_cast<void**>(&dPrefix), prefix.size() * sizeof(int)) == cudaSuccess;
    if (haveBursts && havePrefix) {
      cudaMemcpy(dBursts, queue.data(), queue.size() * sizeof(gale::Burst), cudaMemcpyHostToDevice);
      cudaMemcpy(dPrefix, prefix.data(), prefix.size() * sizeof(int), cudaMemcpyHostToDevice);
      GALE_LAUNCH(gale::kEmitBursts, dim3(BlocksFor(m)), dim3(kBlock1D), ctx->part,
                  static_cast<const gale::Burst*>(dBursts), static_cast<const int*>(dPrefix),
                  static_cast<int>(queue.size()), static_cast<int>(m), ctx->cursor,
                  static_cast<unsigned long long>(ctx->emitted));
      ctx->cursor = static_cast<int32_t>((static_cast<int64_t>(ctx->cursor) + m) % ctx->part.capacity);
      ctx->emitted += static_cast<uint64_t>(m);
    }
    if (dBursts) cudaFree(dBursts);
    if (dPrefix) cudaFree(dPrefix);
  }
  queue.clear();
}

gale::MoveD MoveRecord(const SimSettings& sim, const gale::VortexParams& vps, float subDt) {
  gale::MoveD move{};
  move.dt = subDt;
  move.dustLag = sim.dustLag;
  move.debrisLag = sim.debrisLag;
  move.cloudLag = 0.05f;
  move.debrisWeight = sim.debrisWeight;
  move.floorZ = sim.floorZ;
  move.bounce = sim.bounce;
  move.friction = sim.friction;
  move.killRadius = std::max(40.0f * vps.coreRadius, 2.5f * vps.mesoRadius);
  move.killHeight = vps.baseZ + 1.6f * vps.cloudBase;
  return move;
}

}  // namespace

void QueueBursts(GpuSim* ctx, const gale::Burst* bursts, int32_t n) {
  if (!ctx || !bursts || n <= 0) return;
  try {
    ctx->pendingBursts.insert(ctx->pendingBursts.end(), bursts, bursts + n);
  } catch (const std::bad_alloc&) {
    // Nothing may be thrown to the caller; a queue that cannot grow keeps what it had.
  }
}

bool StepGpuSim(GpuSim* ctx, const gale::VortexParams& vp, const SimSettings& sim, const GridSettings& grid, float dt,
                std::string& err) {
  if (!ctx) {
    err = "no simulation";
    return false;
  }
  const Clock::time_point t0 = Clock::now();
  ctx->simSettings = sim;

  const int n = gpusim::SubstepCount(vp, dt);
  const float subDt = dt / static_cast<float>(n);

  if (grid.hybrid != 0) {
    if (!PlaceGrid(ctx, vp, grid, err)) return false;
  } else if (ctx->gridAllocated) {
    ReleaseGrid(ctx);
  }

  const float scale = gpusim::PopulationScale(sim, ctx->part.capacity);
  const float rate[3] = {sim.dustBirthRate * scale, sim.debrisBirthRate * scale, sim.cloudBirthRate * scale};

  cudaMemset(ctx->dAlive, 0, 3 * sizeof(int));
  cudaMemset(ctx->dMaxWind, 0, sizeof(float));

  const unsigned int moveBlocks = BlocksFor(ctx->part.capacity);
  for (int i = 0; i < n; ++i) {
    // Substeps span half a frame either side of the frame's time.
    const float tau = (static_cast<float>(i) + 0.5f) * subDt - 0.5f * dt;
    gale::VortexParams vps = vp;
    vps.baseX += tau * vp.driftX;
    vps.baseY += tau * vp.driftY;
    vps.time += tau;

    const gpusim::SubstepBirths births = gpusim::SplitBirths(rate, subDt, ctx->carry, ctx->part.capacity);
    if (births.total > 0) EmitBirths(ctx, vps, sim, births);
    if (i == 0 && !ctx->pendingBursts.empty()) EmitQueuedBursts(ctx);
    if (grid.hybrid != 0) GridSubstep(ctx, vps, grid, subDt);
    if (i == n - 1) cudaMemset(ctx->dAlive, 0, 3 * sizeof(int));  // counts of the last substep only

    gale::GridRef gridRef{};
    gridRef.dom = ctx->dom;
    gridRef.u = ctx->u;
    gridRef.v = ctx->v;
    gridRef.w = ctx->w;
    gridRef.active = grid.hybrid != 0 && ctx->gridAllocated ? 1 : 0;
    gridRef.analyticShare = grid.analyticShare;
    GALE_LAUNCH_BARRIER(gale::kMove, dim3(moveBlocks), dim3(kBlock1D), ctx->part, MoveRecord(sim, vps, subDt), vps,
                        static_cast<unsigned long long>(ctx->turbTexture), gridRef, ctx->hf, ctx->dAlive,
                        ctx->dMaxWind);
  }

  if (!CheckCuda(cudaDeviceSynchronize(), "step", err)) return false;

  int alive[3] = {0, 0, 0};
  float peak = 0.0f;
  cudaMemcpy(alive, ctx->dAlive, sizeof(alive), cudaMemcpyDeviceToHost);
  cudaMemcpy(&peak, ctx->dMaxWind, sizeof(peak), cudaMemcpyDeviceToHost);

  GpuSimStats& s = ctx->stats;
  s.liveDust = alive[0];
  s.liveDebris = alive[1];
  s.liveCondensation = alive[2];
  s.maxWind = peak;
  s.time = vp.time;
  ctx->lastBaseZ = vp.baseZ;
  ctx->lastCloudBase = vp.cloudBase;
  s.stepMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  s.deviceBytes = static_cast<uint64_t>(ctx->particleBytes) +
                  (ctx->gridAllocated ? static_cast<uint64_t>(s.gridCells) * 52u : 0u);
  return CheckCuda(cudaGetLastError(), "step kernels", err);
}
