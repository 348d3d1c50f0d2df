// The city destruction's speed: the whole button press (building search, boxes, 300 frames of vortex
// records, the scan, the file and the schedule) over a BrimwellCity of 1,000 buildings that the funnel
// crosses, on one worker and on every core; the scan alone; and writing an impact file of 10,000 rows.
// Files go where the writer benchmarks put theirs (BWT_BENCH_DIR, else a memory file system).
#include "city/city_scan.h"
#include "city/impact_file.h"
#include "export/bench_dir.h"

#include "gpu/wind.h"
#include "shell/tornado_obj.h"
#include "sim/sim_records.h"
#include "storm/worker_threads.h"

#include <bwt/sdk_host.h>
#include <inode.h>
#include <maxapi.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kFrames = 300;

// A city of 40 x 25 buildings, 30 m apart (1.2 km x 0.75 km), and a tornado keyed from its south-west
// corner to its north-east one over frames 0..300, at 30 frames per second in metres.
struct CityScene {
    TornadoObj* obj = nullptr;
    INode* node = nullptr;

    CityScene()
    {
        bwt::sdk::ResetHostState();
        SetFrameRate(30);
        SetTicksPerFrame(160);
        SetSystemUnitInfo(UNITS_METERS, 1.0f);
        bwt::sdk::Core& core = bwt::sdk::GetCore();
        core.SetAnimRange(Interval(0, kFrames * 160));
        core.SetCurFilePath(std::wstring(WidePath(BenchDir())) + L"/bench_city.max");
        core.GetScene().CreateNode(bwt::sdk::CreateCityObject(40, 25, 30.0f, 20.0f, 30.0f), L"Town");
        obj = new TornadoObj();
        auto* n = static_cast<bwt::sdk::SceneNode*>(core.CreateObjectNode(obj));
        n->SetPositionKey(0, Point3(-700.0f, -450.0f, 0.0f));
        n->SetPositionKey(kFrames * 160, Point3(700.0f, 450.0f, 0.0f));
        node = n;
    }
    ~CityScene()
    {
        std::remove((BenchDir() + "/bench_city_impact.txt").c_str());
        bwt::sdk::GetCore().SetCurFilePath(L"");
        bwt::sdk::ResetHostState();
    }
};

// The button press; the first press (outside the timing) has the city make its buildings.
void BM_CityButton(benchmark::State& state)
{
    CityScene scene;
    SetStormWorkerCount(static_cast<int>(state.range(0)));
    std::wstring message;
    if (!scene.obj->WriteCityImpacts(0, scene.node, message)) state.SkipWithError("the press failed");
    for (auto _ : state) benchmark::DoNotOptimize(scene.obj->WriteCityImpacts(0, scene.node, message));
    state.counters["bursts"] = static_cast<double>(scene.obj->burstSchedule.size());
    state.counters["workers"] = StormWorkerCount();
    SetStormWorkerCount(0);
}

// The scan alone over the same frames and boxes: 1,000 buildings of 20 x 20 x 30 m.
void BM_CityScan(benchmark::State& state)
{
    std::vector<CityScanFrame> frames;
    for (int f = 0; f <= kFrames; ++f) {
        CityScanFrame frame{f, DefaultVortexParams()};
        const float u = static_cast<float>(f) / kFrames;
        frame.vortex.baseX = -700.0f + 1400.0f * u;
        frame.vortex.baseY = -450.0f + 900.0f * u;
        frame.vortex.time = static_cast<float>(f) / 30.0f;
        frames.push_back(frame);
    }
    std::vector<CityBuilding> city;
    for (int i = 0; i < 1000; ++i) {
        CityBuilding b;
        const float x = (static_cast<float>(i % 40) - 19.5f) * 30.0f, y = (static_cast<float>(i / 40) - 12.0f) * 30.0f;
        b.worldBox = Box3(Point3(x - 10.0f, y - 10.0f, 0.0f), Point3(x + 10.0f, y + 10.0f, 30.0f));
        city.push_back(b);
    }
    const int workers = state.range(0) > 0 ? static_cast<int>(state.range(0)) : StormWorkerCount();
    int broken = 0;
    for (auto _ : state) {
        std::vector<CityBuilding> run = city;
        ScanCityFrames(run, frames.data(), frames.size(), 45.0f, gale::VortexWindAt, workers);
        broken = 0;
        for (const CityBuilding& b : run) broken += b.broken;
    }
    state.counters["broken"] = broken;
    state.counters["workers"] = workers;
}

// Formatting and writing 10,000 rows through the temporary file.
void BM_WriteImpactRows(benchmark::State& state)
{
    std::vector<CityBuilding> rows(10000);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].breakFrame = static_cast<int32_t>(i % 300);
        rows[i].magnitude = 812.3456f + static_cast<float>(i);
        rows[i].windDir[0] = 0.6f;
        rows[i].windDir[1] = -0.8f;
        rows[i].peakWind = 47.9f;
    }
    const std::wstring path = WidePath(BenchDir() + "/bench_rows_impact.txt");
    for (auto _ : state) {
        std::string text = ImpactFileHeader(45.0f);
        for (size_t i = 0; i < rows.size(); ++i) AppendImpactRow(text, rows[i], 1000 + i, L"Town_Bldg00042");
        if (!WriteImpactFile(path, text)) state.SkipWithError("the write failed");
    }
    std::remove((BenchDir() + "/bench_rows_impact.txt").c_str());
}

}  // namespace

BENCHMARK(BM_CityButton)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CityScan)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteImpactRows)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
