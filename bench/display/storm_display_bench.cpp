// Speed of the storm's share of a viewport redraw and of the lightning render mesh: a redraw (update and
// upload) at a flashing frame of the default storm (its 400,000-point budget, the cloud already built)
// against the same redraw of an object with the storm cloud and lightning off, the cloud's cache check that a redraw at unchanged
// settings makes, and the mesh of a synthetic bolt list up to the 200,000-prism cap.
#include "display/lightning_mesh.h"
#include "display/point_item.h"
#include "display/storm_records.h"
#include "shell/tornado_obj.h"
#include "shell/tornado_params.h"
#include "storm/lightning.h"
#include "storm/storm_cloud.h"

#include <bwt/render_device.h>
#include <maxapi.h>
#include <units.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace MaxSDK::Graphics;

// A tornado with a small particle load (the particles are not what is measured), the storm on or off.
TornadoObj* MakeObject(bool storm)
{
    SetFrameRate(30);
    SetTicksPerFrame(160);
    SetSystemUnitInfo(UNITS_METERS, 1.0f);
    TornadoObj* obj = new TornadoObj();
    obj->pblock2->SetValue(pb_particlesM, 0, 0.01f);
    obj->pblock2->SetValue(pb_viewportPointsM, 0, 0.01f);
    obj->pblock2->SetValue(pb_stormCloud, 0, storm ? 1 : 0);
    obj->pblock2->SetValue(pb_lightning, 0, storm ? 1 : 0);
    return obj;
}

// One redraw as the host makes it: the per-node update, then every submitted item realized (the upload
// of what changed; the device keeps no copy of the data).
size_t Redraw(TornadoObj* obj, TimeValue t)
{
    bwt::sdk::RenderItemList items;
    UpdateDisplayContext dctx(t);
    UpdateNodeContext nctx(nullptr);
    obj->UpdatePerNodeItems(dctx, nctx, items);
    bwt::sdk::RenderDevice& device = bwt::sdk::GetRenderDevice();
    device.keepData = false;
    DrawContext dc(device, t, Matrix3());
    for (size_t i = 0; i < items.GetNumberOfRenderItems(); ++i)
        if (ICustomRenderItem* item = items.GetRenderItem(i).GetCustomImplementation()) item->Realize(dc);
    device.ClearRecords();
    return items.GetNumberOfRenderItems();
}

// The first frame at which the default lightning draws a bolt.
int FlashingFrame(TornadoObj* obj)
{
    for (int f = 0; f < 900; ++f) {
        gale::VortexParams vp;
        StormSettings storm;
        FillStormRecords(*obj, f * GetTicksPerFrame(), nullptr, vp, storm);
        storm.lightning = 1;
        std::vector<BoltSegment> segments;
        std::vector<FlashLight> lights;
        CollectLightning(vp, storm, vp.baseZ, segments, lights);
        for (const BoltSegment& s : segments)
            if (s.intensity >= 0.03f) return f;
    }
    return 0;
}

struct Scene {
    TornadoObj* withStorm = MakeObject(true);
    TornadoObj* without = MakeObject(false);
    int flash = FlashingFrame(withStorm);
    Scene()
    {
        Redraw(withStorm, flash * GetTicksPerFrame());  // builds the cloud and simulates the frame once
        Redraw(without, flash * GetTicksPerFrame());
    }
};

Scene& Shared()
{
    static Scene* scene = new Scene();
    return *scene;
}

void BM_RedrawAtAFlash(benchmark::State& state)
{
    Scene& s = Shared();
    TornadoObj* obj = state.range(0) ? s.withStorm : s.without;
    const TimeValue t = s.flash * GetTicksPerFrame();
    for (auto _ : state) benchmark::DoNotOptimize(Redraw(obj, t));
    state.counters["storm"] = static_cast<double>(state.range(0));
    state.counters["cloud_points"] = obj->stormItem ? static_cast<double>(obj->stormItem->positions.size()) : 0.0;
    state.counters["bolt_lines"] = obj->lightningItem ? obj->lightningItem->positions.size() / 2.0 : 0.0;
    state.counters["frame"] = s.flash;
}
BENCHMARK(BM_RedrawAtAFlash)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CloudCacheCheck(benchmark::State& state)
{
    Scene& s = Shared();
    gale::VortexParams vp;
    StormSettings storm;
    FillStormRecords(*s.withStorm, s.flash * GetTicksPerFrame(), nullptr, vp, storm);
    for (auto _ : state) {
        BuildStormCloud(vp, storm, s.withStorm->stormCloudCache);
        benchmark::DoNotOptimize(s.withStorm->stormCloudCache.positions.data());
    }
}
BENCHMARK(BM_CloudCacheCheck)->Unit(benchmark::kMicrosecond);

void BM_LightningMesh(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<BoltSegment> segments(n);
    uint32_t r = 12345u;
    auto next = [&r] {
        r = r * 1664525u + 1013904223u;
        return static_cast<float>(r >> 8) * (1.0f / 16777216.0f);
    };
    for (BoltSegment& s : segments) {
        s = BoltSegment{{next() * 3000.0f, next() * 3000.0f, next() * 2000.0f}, {0, 0, 0}, 0.05f + 2.0f * next(),
                        0.03f + next()};
        for (int k = 0; k < 3; ++k) s.p1[k] = s.p0[k] + 40.0f * (next() - 0.5f);
    }
    Matrix3 toObject = RotateZMatrix(0.3f);
    toObject.SetTrans(Point3(-120.0f, 40.0f, 0.0f));
    Mesh mesh;
    for (auto _ : state) {
        FillLightningMesh(mesh, segments, 39.37f, toObject);
        benchmark::DoNotOptimize(mesh.verts);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
    state.counters["prisms"] = static_cast<double>(n);
}
BENCHMARK(BM_LightningMesh)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
