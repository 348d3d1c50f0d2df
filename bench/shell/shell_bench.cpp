// Speed of the shell's per-scene and per-frame work: loading and saving a large burst schedule, and
// formatting the status and info texts.
#include "shell/burst_schedule_io.h"
#include "shell/wide_format.h"

#include <bwt/sdk_host.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Frames cycle 0..499, so 1,000 entries cover each frame twice; count and colour are the same in
// every entry.
std::vector<BurstEntry> Schedule(size_t n) {
    std::vector<BurstEntry> s(n);
    for (size_t i = 0; i < n; ++i) {
        s[i].frame = static_cast<int32_t>(i % 500);
        s[i].burst.count = 4000.0f;
        s[i].burst.colour = 0xFF808080u;
    }
    return s;
}

void BM_SaveBurstSchedule(benchmark::State& state) {
    // range(0) is the number of entries, 1,000 or 1,000,000.
    std::vector<BurstEntry> schedule = Schedule(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // A new MemorySave each iteration means the growth of its buffer is timed every time.
        bwt::sdk::MemorySave save;
        SaveBurstSchedule(&save, schedule);
        benchmark::DoNotOptimize(save.Bytes().data());
    }
    // The rate counts sizeof(BurstEntry) per entry, not the length of the saved stream.
    state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<int64_t>(sizeof(BurstEntry)));
}
BENCHMARK(BM_SaveBurstSchedule)->Arg(1000)->Arg(1000000);

void BM_LoadBurstSchedule(benchmark::State& state) {
    // The schedule is saved once, outside the loop, so only loading is timed.
    bwt::sdk::MemorySave save;
    SaveBurstSchedule(&save, Schedule(static_cast<size_t>(state.range(0))));
    const std::vector<unsigned char>& bytes = save.Bytes();
    for (auto _ : state) {
        // A new reader on the same bytes each iteration, with its chunk opened again, starts every
        // load from the beginning of the saved stream.
        bwt::sdk::MemoryLoad load(bytes);
        load.OpenChunk();
        // A new vector each iteration, so its allocation is part of the measured load.
        std::vector<BurstEntry> schedule;
        LoadBurstSchedule(&load, schedule);
        benchmark::DoNotOptimize(schedule.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<int64_t>(sizeof(BurstEntry)));
}
BENCHMARK(BM_LoadBurstSchedule)->Arg(1000)->Arg(1000000);

void BM_FormatInfoLine(benchmark::State& state) {
    wchar_t text[1024];
    for (auto _ : state) {
        // One call formats 17 values into a buffer of 1,024 wide characters; n is its return
        // value.
        int n = FormatWide(text, 1024,
                           L"version=%S frame=%d dust=%d debris=%d cloud=%d capacity=%d stepMs=%.2f viewMs=%.2f "
                           L"maxWind=%.1f gpuGB=%.2f gridCells=%d cacheFrames=%d cacheMB=%.0f collider=%dx%d "
                           L"bursts=%d gpu=%S",
                           "1.0.5", 120, 5123456, 40123, 2345678, 12000000, 14.25, 1.5, 88.4, 2.31, 884736, 121,
                           2900.0, 256, 256, 37, "NVIDIA GeForce RTX 3090");
        // Keeping n observable stops the compiler from removing the formatting call.
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_FormatInfoLine);

}  // namespace

BENCHMARK_MAIN();
