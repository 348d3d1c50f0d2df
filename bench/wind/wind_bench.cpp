// One VortexWindAt of the default tornado, without and with the full eight suction vortices.
#include "gpu/wind.h"
#include "sim/sim_records.h"

#include <benchmark/benchmark.h>

namespace {

// Points spread over the funnel, its surroundings and the layer above the cloud base, so every branch
// of the wind is taken in proportion.
struct Points {
  float xyz[256][3];
  Points() {
    unsigned int s = 12345u;
    auto next = [&s] {
      s = s * 1664525u + 1013904223u;
      return static_cast<float>(s >> 8) * (1.0f / 16777216.0f);
    };
    for (auto& p : xyz) {
      p[0] = (next() - 0.5f) * 600.0f;
      p[1] = (next() - 0.5f) * 600.0f;
      p[2] = next() * 900.0f;
    }
  }
};

void Run(benchmark::State& state, int suctionCount) {
  gale::VortexParams vp = DefaultVortexParams();
  vp.suctionCount = suctionCount;
  vp.time = 3.0f;
  const Points pts;
  size_t i = 0;
  float out[3];
  for (auto _ : state) {
    const float* p = pts.xyz[i++ & 255];
    gale::VortexWindAt(vp, p[0], p[1], p[2], out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_VortexWindAt_Default(benchmark::State& state) { Run(state, 0); }
void BM_VortexWindAt_EightSuctionVortices(benchmark::State& state) { Run(state, 8); }

BENCHMARK(BM_VortexWindAt_Default);
BENCHMARK(BM_VortexWindAt_EightSuctionVortices);

}  // namespace

BENCHMARK_MAIN();
