// WritePrtFile of 1.5 million particles against one plain fwrite of a file of the same size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench_dir.h"
#include "export/prt_writer.h"

namespace {

// Particle count used by both benchmarks: WritePrtFile writes this many particles, and PrtFileSize
// of it sizes the plain buffer, so both benchmarks write the same number of bytes.
constexpr int32_t kParticles = 1500000;

std::vector<PrtParticle> Particles() {
  std::vector<PrtParticle> p(kParticles);
  for (int32_t i = 0; i < kParticles; ++i) {
    const float f = static_cast<float>(i);
    // Each particle's first vector comes from its index, e.g. i = 4 gives (4, 2, -4); the other
    // vectors are fixed, the fifth field cycles 0, 1, 2 and the last is the index itself.
    p[i] = PrtParticle{{f, f * 0.5f, -f}, {1.f, 2.f, 3.f}, {0.5f, 0.25f, 1.f}, 0.3f, i % 3, i};
  }
  return p;
}

void BM_WritePrtFile(benchmark::State& state) {
  const std::vector<PrtParticle> p = Particles();
  const std::wstring path = WidePath(BenchDir() + "/bwt_bench_particles.prt");
  for (auto _ : state) {
    // A failed write marks the run as errored, but the loop still runs to the end.
    if (!WritePrtFile(path.c_str(), p.data(), kParticles)) state.SkipWithError("write failed");
  }
  // Bytes per iteration are PrtFileSize(kParticles), which is the buffer size BM_PlainFwrite
  // writes, so the two rates compare directly.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(PrtFileSize(kParticles)));
  std::remove((BenchDir() + "/bwt_bench_particles.prt").c_str());
}

void BM_PlainFwrite(benchmark::State& state) {
  const std::vector<char> bytes(PrtFileSize(kParticles), 1);
  const std::string path = BenchDir() + "/bwt_bench_plain.bin";
  for (auto _ : state) {
    // Opening and closing are inside the timed loop, so each iteration also pays for creating the
    // file.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      state.SkipWithError("write failed");
    }
    // The file is closed whenever it opened, even after a short write.
    if (f != nullptr) std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  std::remove(path.c_str());
}

}  // namespace

BENCHMARK(BM_WritePrtFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainFwrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
