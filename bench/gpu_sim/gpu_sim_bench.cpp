// Benchmarks of the GPU simulation on the CPU runtime: StepGpuSim of the default tornado with a full
// ring of 1,000,000 particles, the motion kernel through the runtime against the same per-particle code
// in a plain parallel loop over as many threads, and FetchView of 1,500,000 points. Prints at the end the
// motion kernel's ratio to the plain loop on one worker and on all of them, from alternating rounds.
#include "gpu/gpu_sim.h"
#include "gpu/gpu_sim_context.h"
#include "gpu/kernels.h"
#include "gpu/launch.h"
#include "gpu/particle_motion.h"
#include "sim/sim_records.h"

#include <benchmark/benchmark.h>
#include <cpurt_control.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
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

// One launch of kMove over the whole ring, waited for.
void MoveThroughRuntime(const FullRing& ring, const gale::MoveD& move) {
  const gale::GridRef grid{};
  GALE_LAUNCH_BARRIER(gale::kMove, dim3(BlocksFor(ring.ctx->part.capacity)), dim3(kBlock1D), ring.ctx->part, move,
                      ring.vp, static_cast<unsigned long long>(ring.ctx->turbTexture), grid, ring.ctx->hf,
                      ring.ctx->dAlive, ring.ctx->dMaxWind);
  cudaDeviceSynchronize();
}

// The same per-particle code as kMove over slots [begin, end), counting live particles per kind and
// sampling the peak on every 64th slot as kMove does, but in locals.
void MoveSlots(const FullRing& ring, const gale::MoveD& move, long long begin, long long end, int* alive, int* peak) {
  const gale::GridRef grid{};
  for (long long i = begin; i < end; ++i) {
    float speed = 0.0f;
    const int kind = gale::moveSlot(ring.ctx->part, move, ring.vp,
                                    static_cast<unsigned long long>(ring.ctx->turbTexture), grid, ring.ctx->hf, i,
                                    &speed);
    if (kind >= 0) {
      ++alive[kind];
      if ((i & 63) == 0) *peak = std::max(*peak, __float_as_int(speed));
    }
  }
}

// That code in a plain loop split over `workers` threads (one worker: the calling thread, as the runtime
// does), the per-thread counts added once per thread.
void MoveInPlainLoop(const FullRing& ring, const gale::MoveD& move, unsigned workers) {
  const long long n = ring.ctx->part.capacity;
  std::atomic<int> alive[3];
  std::atomic<int> peakBits{0};
  for (auto& a : alive) a.store(0);
  auto part = [&](unsigned t) {
    int local[3] = {0, 0, 0};
    int peak = 0;
    MoveSlots(ring, move, n * t / workers, n * (t + 1) / workers, local, &peak);
    for (int k = 0; k < 3; ++k) alive[k].fetch_add(local[k]);
    int seen = peakBits.load();
    while (peak > seen && !peakBits.compare_exchange_weak(seen, peak)) {
    }
  };
  if (workers == 1) return part(0);
  std::vector<std::thread> threads;
  threads.reserve(workers);
  for (unsigned t = 0; t < workers; ++t) threads.emplace_back(part, t);
  for (std::thread& th : threads) th.join();
}

void BM_MoveKernel(benchmark::State& state) {
  FullRing ring(1000000);
  const gale::MoveD move = MoveRecord(ring);
  for (auto _ : state) MoveThroughRuntime(ring, move);
  ReportRate(state, 1000000.0, "particles");
}
BENCHMARK(BM_MoveKernel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_MovePlainLoop(benchmark::State& state) {
  FullRing ring(1000000);
  const gale::MoveD move = MoveRecord(ring);
  for (auto _ : state) MoveInPlainLoop(ring, move, Workers());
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

// Seconds f takes on the given clock.
double Seconds(clockid_t clock, const std::function<void()>& f) {
  timespec t0, t1;
  clock_gettime(clock, &t0);
  f();
  clock_gettime(clock, &t1);
  return double(t1.tv_sec - t0.tv_sec) + 1e-9 * double(t1.tv_nsec - t0.tv_nsec);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// kMove through the runtime against the plain loop on `workers` workers, the two taken in turn so that a
// change in the machine's load falls on both: the median of the rounds' rates and of their ratios. One
// worker runs both on this thread and times its processor time, which other programs' load does not
// stretch; several are timed by the wall clock.
void CompareMove(unsigned workers, int rounds) {
  const clockid_t clock = workers == 1 ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC;
  cpurt::SetWorkerCount(workers);
  FullRing ring(1000000);
  const gale::MoveD move = MoveRecord(ring);
  MoveThroughRuntime(ring, move);  // warm both up
  MoveInPlainLoop(ring, move, workers);
  std::vector<double> kernel, loop, ratio;
  for (int r = 0; r < rounds; ++r) {
    const double k = Seconds(clock, [&] { MoveThroughRuntime(ring, move); });
    const double l = Seconds(clock, [&] { MoveInPlainLoop(ring, move, workers); });
    kernel.push_back(1.0 / k);
    loop.push_back(1.0 / l);
    ratio.push_back(l / k);
  }
  std::printf("  %u worker(s): kMove %.3f M particles/s (%.3f M per core), plain loop %.3f M/s; ratio %.3f "
              "(rounds %.3f to %.3f)\n",
              workers, Median(kernel), Median(kernel) / workers, Median(loop), Median(ratio),
              *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()));
}

void PrintMoveComparison() {
  const unsigned all = cpurt::WorkerCount();
  std::printf("\ngale::kMove through the runtime against the same code in a plain loop, 1,000,000 particles, "
              "median of 9 alternating rounds (targets: ratio >= 0.95 on one worker, >= 0.9 on all; kMove on "
              "one worker >= 0.98 M particles/s):\n");
  CompareMove(1, 9);
  CompareMove(all, 9);
  cpurt::SetWorkerCount(0);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  PrintMoveComparison();
  benchmark::Shutdown();
  return 0;
}
