// The simulation driver's speed: the default tornado (every parameter at its default) stepped frame by
// frame through TornadoObj::Simulate, the same at 1 million particles, and the cost of a cached frame.
// BWT_SIM_BENCH_FRAMES changes the frames of the 0..100 runs; the ring-full run steps 0..450, long enough
// for births and deaths to balance at a million particles.
#include "shell/tornado_obj.h"

#include "gpu/gpu_sim.h"

#include <maxapi.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int FramesToStep()
{
    const char* env = std::getenv("BWT_SIM_BENCH_FRAMES");
    const int n = env ? std::atoi(env) : 100;
    return n > 0 ? n : 100;
}

// Starts a new peak of resident memory (Linux: writing 5 to clear_refs resets VmHWM).
void ResetPeakResident()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Peak resident memory of the process in MiB (VmHWM).
double PeakResidentMiB()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0.0;
    char line[256];
    double kb = 0.0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atof(line + 6);
    std::fclose(f);
    return kb / 1024.0;
}

// Steps frames 0..n one redraw at a time, as scrubbing forward does; reports the mean seconds per frame
// over all frames and over the last ten.
void StepFrames(benchmark::State& state, float particlesM, int frames)
{
    SetFrameRate(30);
    SetTicksPerFrame(160);
    for (auto _ : state) {
        ResetPeakResident();
        TornadoObj* obj = new TornadoObj();
        obj->pblock2->SetValue(pb_particlesM, 0, particlesM);
        double total = 0.0, tail = 0.0;
        bool ok = true;
        for (int f = 0; f <= frames; ++f) {
            const auto t0 = std::chrono::steady_clock::now();
            ok = obj->Simulate(f * GetTicksPerFrame(), nullptr, false) && ok;
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            total += s;
            if (f > frames - 10) tail += s;
        }
        state.counters["frames"] = frames + 1;
        state.counters["s_per_frame"] = total / (frames + 1);
        state.counters["s_per_frame_last10"] = tail / 10.0;
        state.counters["peak_MiB"] = PeakResidentMiB();
        state.counters["ok"] = ok ? 1 : 0;
        const GpuSimStats stats = GetGpuSimStats(obj->gpuSim);
        state.counters["live_M"] = (stats.liveDust + stats.liveDebris + stats.liveCondensation) / 1e6;
        state.counters["capacity_M"] = stats.capacity / 1e6;
        std::string status(obj->simStatus.begin(), obj->simStatus.end());
        state.SetLabel(status.substr(0, status.find('\n')));
        obj->DeleteThis();
    }
}

void BM_DefaultTornado(benchmark::State& state) { StepFrames(state, 12.0f, FramesToStep()); }
void BM_OneMillionParticles(benchmark::State& state) { StepFrames(state, 1.0f, FramesToStep()); }
void BM_OneMillionRingFull(benchmark::State& state) { StepFrames(state, 1.0f, 450); }

// A redraw of a frame that is cached and whose node did not move.
void BM_CacheHit(benchmark::State& state)
{
    SetFrameRate(30);
    SetTicksPerFrame(160);
    TornadoObj* obj = new TornadoObj();
    obj->pblock2->SetValue(pb_particlesM, 0, 0.1f);
    INode* node = GetCOREInterface()->CreateObjectNode(obj);
    obj->Simulate(5 * GetTicksPerFrame(), node, false);
    for (auto _ : state) benchmark::DoNotOptimize(obj->Simulate(3 * GetTicksPerFrame(), node, false));
}

} // namespace

BENCHMARK(BM_DefaultTornado)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_OneMillionParticles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_OneMillionRingFull)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_CacheHit);

BENCHMARK_MAIN();
