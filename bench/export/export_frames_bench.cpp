// Export and bridge speed on the default tornado: PRT frames split into simulation, read-back with
// conversion, and writing (against a plain write of the same bytes); VDB frames split into the funnel's
// splat, transfer and write and the storm cloud's grid (with its scaling over threads); one bridge frame
// with the storm cloud off and on, with the memory it takes; the bridge's blur and normalisation alone on
// 90 million cells. BWT_EXPORT_BENCH_FRAMES changes the 10 frames of the PRT and VDB runs.
#include "export/bridge.h"
#include "export/frame_export.h"
#include "export/frame_state.h"
#include "gpu/gpu_sim.h"
#include "shell/tornado_obj.h"
#include "storm/storm_cloud.h"
#include "storm/storm_density_grid.h"
#include "storm/worker_threads.h"

#include "bench_dir.h"

#include <bwt/sdk_host.h>
#include <maxapi.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

int FramesToExport()
{
    const char* env = std::getenv("BWT_EXPORT_BENCH_FRAMES");
    const int n = env ? std::atoi(env) : 10;
    return n > 0 ? n : 10;
}

// Resident memory now and its peak since the last reset (Linux), in MiB.
double StatusMiB(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0.0;
    char line[256];
    double kb = 0.0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, std::strlen(field)) == 0) kb = std::atof(line + std::strlen(field));
    std::fclose(f);
    return kb / 1024.0;
}
void ResetPeakResident()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// The default tornado (every parameter at its default but the particle count and the storm cloud).
TornadoObj* DefaultTornado(float particlesM, bool stormCloud)
{
    SetFrameRate(30);
    SetTicksPerFrame(160);
    TornadoObj* obj = new TornadoObj();
    obj->pblock2->SetValue(pb_particlesM, 0, particlesM);
    obj->pblock2->SetValue(pb_stormCloud, 0, stormCloud ? 1 : 0);
    return obj;
}

TimeValue Frame(int f) { return static_cast<TimeValue>(f) * GetTicksPerFrame(); }

// Seconds of one plain fwrite of `bytes` bytes.
double PlainWrite(const std::string& path, size_t bytes)
{
    const std::vector<char> data(bytes, 1);
    const auto t0 = Clock::now();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
    const double s = Since(t0);
    std::remove(path.c_str());
    return s;
}

void BM_PrtFrames(benchmark::State& state)
{
    const float particlesM = static_cast<float>(state.range(0));
    const int frames = FramesToExport();
    const std::string dir = BenchDir();
    for (auto _ : state) {
        TornadoObj* obj = DefaultTornado(particlesM, true);
        double simulate = 0, convert = 0, write = 0, plain = 0, cloudBuild = 0;
        size_t records = 0;
        bool ok = true;
        for (int f = 0; f < frames; ++f) {
            auto t0 = Clock::now();
            ok = SimulateExactFrame(*obj, Frame(f), nullptr) && ok;
            simulate += Since(t0);
            if (f == 0) {
                // The storm cloud's points are generated once for the settings; time that apart.
                const FrameRecords r = ReadFrameRecords(*obj, Frame(0), nullptr);
                t0 = Clock::now();
                BuildStormCloud(r.vp, r.storm, obj->stormCloudCache);
                cloudBuild = Since(t0);
            }
            std::vector<PrtParticle> out;
            std::wstring failure;
            t0 = Clock::now();
            ok = BuildPrtRecords(*obj, Frame(f), nullptr, 1.0f, out, failure) && ok;
            convert += Since(t0);
            // The writer and a plain write of the same bytes, alternated five times: medians of each.
            const std::string path = dir + "/bwt_bench_frame.prt";
            std::vector<double> w, p;
            for (int rep = 0; rep < 5; ++rep) {
                t0 = Clock::now();
                ok = WritePrtFile(WidePath(path).c_str(), out.data(), static_cast<int32_t>(out.size())) && ok;
                w.push_back(Since(t0));
                std::remove(path.c_str());
                p.push_back(PlainWrite(dir + "/bwt_bench_plain.bin", PrtFileSize(out.size())));
            }
            std::sort(w.begin(), w.end());
            std::sort(p.begin(), p.end());
            write += w[2];
            plain += p[2];
            records = out.size();
        }
        state.counters["simulate_s"] = simulate / frames;
        state.counters["readback_convert_s"] = convert / frames;
        state.counters["write_s"] = write / frames;
        state.counters["writer_vs_plain"] = plain / write;
        state.counters["cloud_points_build_s"] = cloudBuild;
        state.counters["records_last"] = static_cast<double>(records);
        state.counters["ok"] = ok;
        obj->DeleteThis();
    }
}

// One funnel volume as the VDB export makes it, timed in its three stages.
struct FunnelTimes {
    double splat = 0, transfer = 0, write = 0;
    int64_t voxels = 0, cells = 0;
};

void FunnelFrame(TornadoObj& obj, int f, const std::string& path, FunnelTimes& t)
{
    const FrameRecords r = ReadFrameRecords(obj, Frame(f), nullptr);
    DenseVolume v;
    std::string err;
    auto t0 = Clock::now();
    SplatDensity(obj.gpuSim, r.vp, 160, nullptr, v.nx, v.ny, v.nz, v.ox, v.oy, v.oz, v.cell, err);
    AllocateDense(v);
    SplatDensity(obj.gpuSim, r.vp, 160, v.cells.data(), v.nx, v.ny, v.nz, v.ox, v.oy, v.oz, v.cell, err);
    t.splat += Since(t0);
    VdbSparseGrid grid;
    int32_t bmin[3], bmax[3];
    t0 = Clock::now();
    t.voxels += TransferToSparse(v, grid, bmin, bmax);
    t.transfer += Since(t0);
    t0 = Clock::now();
    const double translation[3] = {0.0, 0.0, 0.0};  // placement does not change the work
    grid.WriteFile(WidePath(path).c_str(), v.cell, translation, bmin, bmax);
    t.write += Since(t0);
    t.cells = static_cast<int64_t>(v.cells.size());
    std::remove(path.c_str());
}

void BM_VdbFrames(benchmark::State& state)
{
    const bool cloud = state.range(1) != 0;
    const int frames = FramesToExport();
    const std::string dir = BenchDir();
    for (auto _ : state) {
        TornadoObj* obj = DefaultTornado(static_cast<float>(state.range(0)), cloud);
        FunnelTimes funnel;
        double simulate = 0, frameTotal = 0;
        bool ok = true;
        for (int f = 0; f < frames; ++f) {
            auto t0 = Clock::now();
            ok = SimulateExactFrame(*obj, Frame(f), nullptr) && ok;
            simulate += Since(t0);
            FunnelFrame(*obj, f, dir + "/bwt_bench_funnel.vdb", funnel);
            // The whole frame as the export writes it (funnel and, with the cloud on, the cloud's file).
            t0 = Clock::now();
            const FrameOutcome out = ExportVdbFrame(*obj, Frame(f), nullptr, 1.0f, WidePath(dir + "/bwt_bench_f.vdb"),
                                                    WidePath(dir + "/bwt_bench_c.vdb"));
            frameTotal += Since(t0);
            ok = out.ok && ok;
            std::remove((dir + "/bwt_bench_f.vdb").c_str());
            std::remove((dir + "/bwt_bench_c.vdb").c_str());
        }
        state.counters["simulate_s"] = simulate / frames;
        state.counters["funnel_splat_s"] = funnel.splat / frames;
        state.counters["funnel_transfer_s"] = funnel.transfer / frames;
        state.counters["funnel_write_s"] = funnel.write / frames;
        state.counters["funnel_cells_M"] = funnel.cells / 1e6;
        state.counters["funnel_voxels_M_per_frame"] = funnel.voxels / 1e6 / frames;
        state.counters["vdb_frame_s"] = frameTotal / frames;
        state.counters["cloud_s"] = cloud ? (frameTotal - funnel.splat - funnel.transfer - funnel.write) / frames : 0.0;
        state.counters["ok"] = ok;
        obj->DeleteThis();
    }
}

// The storm cloud's grid at the resolution the VDB export asks for at the defaults (from the funnel
// splat's cell), on one thread and on all of them.
void BM_StormCloudGridScaling(benchmark::State& state)
{
    TornadoObj* obj = DefaultTornado(1.0f, true);
    SimulateExactFrame(*obj, Frame(10), nullptr);
    const FrameRecords r = ReadFrameRecords(*obj, Frame(10), nullptr);
    BuildStormCloud(r.vp, r.storm, obj->stormCloudCache);
    DenseVolume box;
    std::string err;
    SplatDensity(obj->gpuSim, r.vp, 160, nullptr, box.nx, box.ny, box.nz, box.ox, box.oy, box.oz, box.cell, err);
    const int32_t resolution =
        static_cast<int32_t>(std::fmin(std::fmax(std::trunc(r.storm.stormRadius * 2.0f / box.cell), 64.0f), 512.0f));
    const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : StormWorkerCount();
    SetStormWorkerCount(threads);
    for (auto _ : state) {
        DenseVolume v;
        const auto t0 = Clock::now();
        BuildStormDensityGrid(r.vp, r.storm, obj->stormCloudCache, resolution, v.cells, v.nx, v.ny, v.nz, v.ox, v.oy,
                              v.oz, v.cell);
        state.SetIterationTime(Since(t0));
        state.counters["voxels_M"] = v.cells.size() / 1e6;
    }
    SetStormWorkerCount(0);
    state.counters["threads"] = threads;
    state.counters["resolution"] = resolution;
    obj->DeleteThis();
}

void BM_BridgeFrame(benchmark::State& state)
{
    TornadoObj* obj = DefaultTornado(static_cast<float>(state.range(0)), state.range(1) != 0);
    const TimeValue t = Frame(10);
    INode* node = GetCOREInterface()->CreateObjectNode(obj);
    SimulateExactFrame(*obj, t, node);
    // The first call also makes the storm cloud's points and grows the context's density buffer, which
    // stay for the next calls: measured apart.
    double before = StatusMiB("VmRSS:");
    ResetPeakResident();
    BridgeFrame warm{};
    auto t0 = Clock::now();
    GetTornadoFrame(node, t, &warm);
    state.counters["first_call_s"] = Since(t0);
    state.counters["first_call_extra_MiB"] = StatusMiB("VmHWM:") - before;
    FreeTornadoFrame(warm.storage);
    for (auto _ : state) {
        before = StatusMiB("VmRSS:");
        ResetPeakResident();
        BridgeFrame f{};
        t0 = Clock::now();
        const int32_t r = GetTornadoFrame(node, t, &f);
        state.SetIterationTime(Since(t0));
        state.counters["extra_MiB"] = StatusMiB("VmHWM:") - before;
        state.counters["volumes"] = f.volumeCount;
        state.counters["funnel_cells_M"] =
            f.volumeCount > 0 ? static_cast<double>(f.volumes[0].nx) * f.volumes[0].ny * f.volumes[0].nz / 1e6 : 0;
        state.counters["result"] = r;
        FreeTornadoFrame(f.storage);
    }
    bwt::sdk::GetCore().ResetScene();
}

// About 90 million cells with the funnel's fill: a quarter non-empty.
std::vector<float> NinetyMillionCells(int32_t& nx, int32_t& ny, int32_t& nz)
{
    nx = 450;
    ny = 450;
    nz = 445;
    std::vector<float> v(static_cast<size_t>(nx) * ny * nz, 0.0f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (size_t q = 0; q < v.size(); q += 4) v[q] = u(rng);
    return v;
}

void BM_BlurAxis(benchmark::State& state)
{
    int32_t nx, ny, nz;
    std::vector<float> v = NinetyMillionCells(nx, ny, nz);
    for (auto _ : state) BlurAxis(GridView{nx, ny, nz, v.data()}, static_cast<int32_t>(state.range(0)));
    state.counters["cells_per_s"] =
        benchmark::Counter(static_cast<double>(v.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_NormaliseGrid(benchmark::State& state)
{
    int32_t nx, ny, nz;
    const std::vector<float> v = NinetyMillionCells(nx, ny, nz);
    CellBuffer dst;
    for (auto _ : state) NormaliseGrid(v.data(), nx, ny, nz, dst, state.range(0) != 0);
    state.counters["cells_per_s"] =
        benchmark::Counter(static_cast<double>(v.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_PrtFrames)->Arg(1)->Arg(12)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_VdbFrames)->Args({12, 0})->Args({12, 1})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_StormCloudGridScaling)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_BridgeFrame)->Args({12, 0})->Args({12, 1})->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_BlurAxis)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormaliseGrid)->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
