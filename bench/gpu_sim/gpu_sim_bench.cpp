// Benchmarks of the GPU simulation on the CPU runtime: StepGpuSim of the default tornado with a full
// ring of 1,000,000 particles, the motion kernel through the runtime against the same per-particle code
// in a plain parallel loop over as many threads, and FetchView of 1,500,000 points.
#include "gpu/gpu_sim.h"
#include "gpu/gpu_sim_context.h"
#include "gpu/kernels.h"
#include "gpu/launch.h"
#include "gpu/particle_motion.h"
#include "sim/sim_records.h"

#include <benchmark/benchmark.h>
#include <cpurt_control.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr float kFrame = 1.0f / 24.0f;

// The default tornado with a ring of `capacity` slots, every slot alive: births of the default mix
// written straight into the ring with long lives, then one step so the statistics are real.
struct FullRing {
  gale::VortexParams vp = DefaultVortexParams();
  SimSettings sim = DefaultSimSettings();
  GridSettings grid = DefaultGridSettings();
  GpuSim* ctx = nullptr;

  explicit FullRing(int capacity) {
    // The default records carry the parameter defaults' wind except the outer falloff, whose parameter
    // default is 0.7.
    vp.profileFall = 0.7f;
    sim.maxParticles = capacity;
    std::string err;
    ctx = CreateGpuSim(sim, grid, err);
    if (!ctx) {
      std::fprintf(stderr, "CreateGpuSim failed: %s\n", err.c_str());
      return;
    }
    gale::EmitD e{};
    e.start = 0;
    e.capacity = capacity;
    e.nDust = capacity * 3 / 4;
    e.nDebris = capacity / 50;
    e.nCondensation = capacity - e.nDust - e.nDebris;
    e.seed = 0;
    e.dustLife = e.debrisLife = e.cloudLife = 1000.0f;  // nobody dies while we measure
    e.pickupRadius = sim.pickupRadius;
    e.funnelWidth = sim.funnelWidth;
    e.floorZ = sim.floorZ;
    GALE_LAUNCH(gale::kEmit, dim3(BlocksFor(capacity)), dim3(kBlock1D), ctx->part, e, vp, ctx->hf);
    ctx->emitted = static_cast<uint64_t>(capacity);
    vp.time = kFrame;
    StepGpuSim(ctx, vp, sim, grid, kFrame, err);
  }
  ~FullRing() { DestroyGpuSim(ctx); }
};

unsigned Workers() { return cpurt::WorkerCount(); }

void ReportRate(benchmark::State& state, double itemsPerIteration, const char* name) {
  const double total = itemsPerIteration * static_cast<double>(state.iterations());
  state.counters[name] = benchmark::Counter(total, benchmark::Counter::kIsRate);
  state.counters[std::string(name) + "_per_core"] =
      benchmark::Counter(total / Workers(), benchmark::Counter::kIsRate);
  state.counters["workers"] = Workers();
}

void BM_StepDefaultTornado(benchmark::State& state) {
  FullRing ring(1000000);
  if (!ring.ctx) {
    state.SkipWithError("no context");
    return;
  }
  const int substeps = 1;  // the default tornado needs one substep per frame at 24 frames per second
  int frame = 2;
  std::string err;
  for (auto _ : state) {
    ring.vp.time = frame++ * kFrame;
    if (!StepGpuSim(ring.ctx, ring.vp, ring.sim, ring.grid, kFrame, err)) state.SkipWithError(err.c_str());
  }
  const GpuSimStats s = GetGpuSimStats(ring.ctx);
  state.counters["live"] = s.liveDust + s.liveDebris + s.liveCondensation;
  ReportRate(state, 1000000.0 * substeps, "particle_substeps");
}
BENCHMARK(BM_StepDefaultTornado)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

gale::MoveD MoveRecord(const FullRing& r) {
  gale::MoveD m{};
  m.dt = kFrame;
  m.dustLag = r.sim.dustLag;
  m.debrisLag = r.sim.debrisLag;
  m.cloudLag = 0.05f;
  m.debrisWeight = r.sim.debrisWeight;
  m.floorZ = r.sim.floorZ;
  m.bounce = r.sim.bounce;
  m.friction = r.sim.friction;
  m.killRadius = 1e9f;
  m.killHeight = 1e9f;
  return m;
}

void BM_MoveKernel(benchmark::State& state) {
  FullRing ring(1000000);
  const gale::MoveD move = MoveRecord(ring);
  const gale::GridRef grid{};
  for (auto _ : state) {
    GALE_LAUNCH_BARRIER(gale::kMove, dim3(BlocksFor(ring.ctx->part.capacity)), dim3(kBlock1D), ring.ctx->part, move,
                        ring.vp, static_cast<unsigned long long>(ring.ctx->turbTexture), grid, ring.ctx->hf,
                        ring.ctx->dAlive, ring.ctx->dMaxWind);
    cudaDeviceSynchronize();
  }
  ReportRate(state, 1000000.0, "particles");
}
BENCHMARK(BM_MoveKernel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The same per-particle code as kMove, run by a plain loop split over as many threads as the runtime
// uses, with per-thread counts added once per thread and the peak sampled on every 64th slot.
void BM_MovePlainLoop(benchmark::State& state) {
  FullRing ring(1000000);
  const gale::MoveD move = MoveRecord(ring);
  const gale::GridRef grid{};
  const unsigned workers = Workers();
  const long long n = ring.ctx->part.capacity;
  std::atomic<int> alive[3];
  std::atomic<int> peakBits{0};
  for (auto _ : state) {
    for (auto& a : alive) a.store(0);
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (unsigned t = 0; t < workers; ++t) {
      threads.emplace_back([&, t] {
        int local[3] = {0, 0, 0};
        int peak = 0;
        const long long begin = n * t / workers, end = n * (t + 1) / workers;
        for (long long i = begin; i < end; ++i) {
          float speed = 0.0f;
          const int kind = gale::moveSlot(ring.ctx->part, move, ring.vp,
                                          static_cast<unsigned long long>(ring.ctx->turbTexture), grid,
                                          ring.ctx->hf, i, &speed);
          if (kind >= 0) {
            ++local[kind];
            if ((i & 63) == 0) peak = std::max(peak, __float_as_int(speed));
          }
        }
        for (int k = 0; k < 3; ++k) alive[k].fetch_add(local[k]);
        int seen = peakBits.load();
        while (peak > seen && !peakBits.compare_exchange_weak(seen, peak)) {
        }
      });
    }
    for (std::thread& th : threads) th.join();
  }
  ReportRate(state, 1000000.0, "particles");
}
BENCHMARK(BM_MovePlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FetchView(benchmark::State& state) {
  FullRing ring(1500000);
  ViewSettings view = DefaultViewSettings();  // 1,500,000 points, every kind shown
  std::vector<float> xyz(3 * static_cast<size_t>(view.maxPoints));
  std::vector<uint32_t> colours(static_cast<size_t>(view.maxPoints));
  std::string err;
  int32_t count = 0;
  for (auto _ : state) {
    if (!FetchView(ring.ctx, view, xyz.data(), colours.data(), count, err)) state.SkipWithError(err.c_str());
  }
  state.counters["points"] = count;
  ReportRate(state, static_cast<double>(count), "points");
}
BENCHMARK(BM_FetchView)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
