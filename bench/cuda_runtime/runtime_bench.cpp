// What the CPU runtime costs per GPU thread: a near-empty kernel over one million threads launched in plain
// and in barrier mode, against a plain loop calling the same per-thread function on the same workers; and how
// a compute-bound kernel scales from one worker to all of them. Prints the figures and ratios at the end.
#include <cuda_runtime.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "cpurt_control.h"
#include "gpu/launch.h"

namespace {

constexpr int kThreads = 1000000;
constexpr int kBlock = 256;
constexpr int kGrid = (kThreads + kBlock - 1) / kBlock;

// The per-thread work of the near-empty kernel.
__device__ __attribute__((noinline)) void Touch(float* out, int i, int n) {
  if (i < n) out[i] = static_cast<float>(i) * 0.5f;
}

__global__ void kTouch(float* out, int n) { Touch(out, blockIdx.x * blockDim.x + threadIdx.x, n); }

__global__ void kTouchWithBarrier(float* out, int n) {
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  __syncthreads();
  Touch(out, i, n);
}

// The plain loop: one block per worker, each running the same function over its share of the indices.
__global__ void kLoop(float* out, int n, int parts) {
  const int per = (n + parts - 1) / parts;
  const int begin = blockIdx.x * per, end = std::min(n, begin + per);
  for (int i = begin; i < end; ++i) Touch(out, i, n);
}

// Compute-bound work: a few hundred dependent operations per thread.
__global__ void kCompute(float* out, int n) {
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i >= n) return;
  float x = static_cast<float>(i) * 1e-6f, acc = 0.0f;
  for (int k = 0; k < 200; ++k) {
    x = x * 1.0001f + 0.5f;
    acc += sqrtf(x) * 0.25f - x * 1e-3f;
    x = acc - floorf(acc);
  }
  out[i] = acc;
}

float* Buffer() {
  static float* p = [] {
    float* d = nullptr;
    cudaMalloc(reinterpret_cast<void**>(&d), kThreads * sizeof(float));
    return d;
  }();
  return p;
}

void BM_PlainLaunch(benchmark::State& state) {
  for (auto _ : state) GALE_LAUNCH(kTouch, kGrid, kBlock, Buffer(), kThreads);
  state.SetItemsProcessed(state.iterations() * int64_t(kThreads));
}
void BM_BarrierLaunch(benchmark::State& state) {
  for (auto _ : state) GALE_LAUNCH_BARRIER(kTouch, kGrid, kBlock, Buffer(), kThreads);
  state.SetItemsProcessed(state.iterations() * int64_t(kThreads));
}
void BM_BarrierLaunchOneSync(benchmark::State& state) {
  for (auto _ : state) GALE_LAUNCH_BARRIER(kTouchWithBarrier, kGrid, kBlock, Buffer(), kThreads);
  state.SetItemsProcessed(state.iterations() * int64_t(kThreads));
}
void BM_PlainLoop(benchmark::State& state) {
  const int parts = static_cast<int>(cpurt::WorkerCount());
  for (auto _ : state) GALE_LAUNCH(kLoop, parts, 1, Buffer(), kThreads, parts);
  state.SetItemsProcessed(state.iterations() * int64_t(kThreads));
}
void BM_Compute(benchmark::State& state) {
  cpurt::SetWorkerCount(static_cast<unsigned>(state.range(0)));
  const int n = 1 << 18;
  for (auto _ : state) GALE_LAUNCH(kCompute, n / kBlock, kBlock, Buffer(), n);
  cpurt::SetWorkerCount(0);
}

BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLaunch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarrierLaunch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarrierLaunchOneSync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Compute)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Best of a few runs, in seconds.
double Best(const std::function<void()>& f, int runs = 15) {
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Wall time per GPU thread of the loop and of the three launch forms with the current worker count.
void PrintLaunchCosts(unsigned workers) {
  const int parts = static_cast<int>(workers);
  const double loop = Best([&] { GALE_LAUNCH(kLoop, parts, 1, Buffer(), kThreads, parts); });
  const double plain = Best([&] { GALE_LAUNCH(kTouch, kGrid, kBlock, Buffer(), kThreads); });
  const double barrier = Best([&] { GALE_LAUNCH_BARRIER(kTouch, kGrid, kBlock, Buffer(), kThreads); });
  const double barrierSync = Best([&] { GALE_LAUNCH_BARRIER(kTouchWithBarrier, kGrid, kBlock, Buffer(), kThreads); });
  const double perThread = 1e9 / kThreads;
  std::printf("\n%u worker(s), 1,000,000 GPU threads, wall time per thread:\n", workers);
  std::printf("  plain loop over the same function  %7.2f ns\n", loop * perThread);
  std::printf("  plain launch                       %7.2f ns  overhead %+.2f ns (target <= 5)  ratio %.2f\n",
              plain * perThread, (plain - loop) * perThread, plain / loop);
  std::printf("  barrier launch                     %7.2f ns  overhead %+.2f ns (target <= 150)  ratio %.2f\n",
              barrier * perThread, (barrier - loop) * perThread, barrier / loop);
  std::printf("  barrier launch, one __syncthreads  %7.2f ns  overhead %+.2f ns (target <= 150)  ratio %.2f\n",
              barrierSync * perThread, (barrierSync - loop) * perThread, barrierSync / loop);
}

void PrintSummary() {
  const unsigned workers = cpurt::WorkerCount();
  std::printf("\nCPU runtime: %u workers, %u hardware threads\n", workers, std::thread::hardware_concurrency());
  PrintLaunchCosts(workers);
  cpurt::SetWorkerCount(1);
  PrintLaunchCosts(1);
  const int n = 1 << 18;
  const double one = Best([&] { GALE_LAUNCH(kCompute, n / kBlock, kBlock, Buffer(), n); }, 5);
  cpurt::SetWorkerCount(0);
  const double all = Best([&] { GALE_LAUNCH(kCompute, n / kBlock, kBlock, Buffer(), n); }, 5);
  std::printf("\ncompute-bound kernel: 1 worker %.2f ms, %u workers %.2f ms: speed-up %.2f = %.0f%% of linear "
              "(target >= 85%%)\n",
              one * 1e3, workers, all * 1e3, one / all, 100.0 * one / all / workers);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary();
  benchmark::Shutdown();
  cudaFree(Buffer());
  return 0;
}
