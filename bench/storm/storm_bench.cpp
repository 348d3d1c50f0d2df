// Storm generators at the default settings: BuildStormCloud with 1 thread and with all cores (the
// ratio is the speed-up), AnimateStormCloud of the default 400,000 points with the lights of a flash,
// and BuildStormDensityGrid at the default volume resolution.
#include "storm/cloud_animation.h"
#include "storm/lightning.h"
#include "storm/storm_cloud.h"
#include "storm/storm_density_grid.h"
#include "storm/worker_threads.h"

#include "gpu/records.h"
#include "sim/sim_records.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace {

// Threads argument 0 means every hardware thread.
int ThreadsOf(const benchmark::State& state) {
  const int t = static_cast<int>(state.range(0));
  return t > 0 ? t : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void BM_BuildStormCloud(benchmark::State& state) {
  const gale::VortexParams vp = DefaultVortexParams();
  const StormSettings storm = DefaultStormSettings();
  SetStormWorkerCount(ThreadsOf(state));
  size_t points = 0;
  for (auto _ : state) {
    StormCloudCache cache;  // empty: every iteration builds from scratch
    BuildStormCloud(vp, storm, cache);
    points = cache.positions.size() / 3;
    benchmark::DoNotOptimize(cache.positions.data());
  }
  state.counters["threads"] = ThreadsOf(state);
  state.counters["points"] = static_cast<double>(points);
  SetStormWorkerCount(0);
}
BENCHMARK(BM_BuildStormCloud)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A cloud of the default 400,000 points, built once at full thread count.
const StormCloudCache& DefaultCloud() {
  static const StormCloudCache cache = [] {
    StormCloudCache c;
    StormSettings storm = DefaultStormSettings();
    BuildStormCloud(DefaultVortexParams(), storm, c);
    return c;
  }();
  return cache;
}

// The default cloud repeated up to exactly 400,000 points (the default settings generate fewer than
// their budget), so that a frame animates the full default point count.
const StormCloudCache& FullBudgetCloud() {
  static const StormCloudCache cache = [] {
    const StormCloudCache& base = DefaultCloud();
    StormCloudCache c = base;
    const size_t want = 3 * static_cast<size_t>(DefaultStormSettings().stormPoints);
    c.positions.resize(want);
    c.colours.resize(want);
    for (size_t i = base.positions.size(); i < want && !base.positions.empty(); ++i) {
      c.positions[i] = base.positions[i % base.positions.size()];
      c.colours[i] = base.colours[i % base.colours.size()];
    }
    return c;
  }();
  return cache;
}

void BM_AnimateStormCloud(benchmark::State& state) {
  const StormCloudCache& cache = FullBudgetCloud();
  gale::VortexParams vp = DefaultVortexParams();
  const StormSettings storm = DefaultStormSettings();
  // An instant inside the first stroke of a strike: the frame carries its flash lights.
  vp.time = LightningSlotTiming(4, 60.0f / storm.strikesPerMinute, storm.lightningSeed, 0.0f).start + 0.01f;
  std::vector<BoltSegment> segments;
  std::vector<FlashLight> lights;
  CollectLightning(vp, storm, vp.baseZ, segments, lights);
  SetStormWorkerCount(ThreadsOf(state));
  std::vector<float> positions;
  std::vector<uint32_t> colours;
  for (auto _ : state) {
    AnimateStormCloud(vp, storm, cache, lights, positions, colours);
    benchmark::DoNotOptimize(colours.data());
  }
  state.counters["points"] = static_cast<double>(colours.size());
  state.counters["lights"] = static_cast<double>(lights.size());
  state.counters["threads"] = ThreadsOf(state);
  SetStormWorkerCount(0);
}
BENCHMARK(BM_AnimateStormCloud)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildStormDensityGrid(benchmark::State& state) {
  gale::VortexParams vp = DefaultVortexParams();
  vp.time = 10.0f;
  const StormSettings storm = DefaultStormSettings();
  const StormCloudCache& cache = DefaultCloud();
  SetStormWorkerCount(ThreadsOf(state));
  std::vector<float> grid;
  int32_t nx = 0, ny = 0, nz = 0;
  float ox, oy, oz, e;
  for (auto _ : state) {
    BuildStormDensityGrid(vp, storm, cache, 160, grid, nx, ny, nz, ox, oy, oz, e);
    benchmark::DoNotOptimize(grid.data());
  }
  state.counters["voxels"] = static_cast<double>(nx) * ny * nz;
  state.counters["threads"] = ThreadsOf(state);
  SetStormWorkerCount(0);
}
BENCHMARK(BM_BuildStormDensityGrid)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
