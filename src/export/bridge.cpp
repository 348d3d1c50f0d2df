// The renderer bridge's entry points: the exported table, the tornado test for a node, and one frame of
// a tornado as density volumes, bolts and flash lights in real-world metres. No exception and no lock
// wait crosses this C boundary: a failure frees what was allocated and leaves the record zeroed.
#include "export/bridge.h"

#include "export/frame_state.h"
#include "gpu/gpu_sim.h"
#include "shell/tornado_obj.h"
#include "shell/tornado_params.h"
#include "sim/busy_flag.h"
#include "sim/info_commands.h"
#include "sim/param_translation.h"
#include "storm/lightning.h"
#include "storm/storm_cloud.h"
#include "storm/storm_density_grid.h"

#include <units.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

#if defined(_WIN32)
#define BWT_BRIDGE_EXPORT extern "C" __declspec(dllexport)
#else
#define BWT_BRIDGE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

static_assert(std::is_same<BwtTime, TimeValue>::value, "the bridge's time is the host's TimeValue");

namespace {

std::atomic<int64_t> liveStorages{0};

// Content tags of the three volumes.
constexpr uint64_t kFunnelTag = 0xF1E0;
constexpr uint64_t kDustTag = 0x7A11;
constexpr uint64_t kCloudTag = 0xC10D;

const float kFunnelColour[3] = {0.56f, 0.52f, 0.47f};
const float kDustColour[3] = {0.58f, 0.53f, 0.47f};
const float kDustShading[5] = {0.3f, 0.25f, 0.2f, 0.35f, 0.15f};
const float kFlashColour[3] = {0.85f, 0.9f, 1.0f};

// What every volume of one frame shares.
struct FrameContext {
    TornadoObj& obj;
    int32_t frame;
    float metres;  // real-world metres per simulation metre
};

// The next free slot, filled with a grid's cells. The grid's corner lies on the lattice of whole multiples
// of its cell, so its lowest cell starts at first * cell: the index is rounded, not floored.
BridgeVolume& NextSlot(BridgeFrame& f, const DenseVolume& grid, const CellBuffer& data, float metres)
{
    BridgeVolume& v = f.volumes[f.volumeCount++];
    v.nx = grid.nx;
    v.ny = grid.ny;
    v.nz = grid.nz;
    v.firstX = RoundIndex(grid.ox / grid.cell);
    v.firstY = RoundIndex(grid.oy / grid.cell);
    v.firstZ = RoundIndex(grid.oz / grid.cell);
    v.voxelSize = grid.cell * metres;
    v.data = data.data();
    return v;
}

void SetLook(BridgeVolume& v, const float colour[3], float density, const float shading[5], float metres)
{
    std::copy(colour, colour + 3, v.colour);
    v.density = density / std::fmax(1e-6f, metres);
    std::copy(shading, shading + 5, v.shading);
}

// The funnel: a box around the axis from the ground to just above the cloud base, blurred and
// normalised. Returns the box it covers (not ok when there is no funnel volume).
FunnelBox AddFunnel(const FrameContext& c, const FrameRecords& r, BridgeFrameStorage& storage, BridgeFrame& f)
{
    FunnelBox box = ComputeFunnelBox(r.vp, r.sim);
    if (!box.ok) return box;
    // The box's cells and corner; the densities live in `work`.
    const DenseVolume lattice{{}, box.nx, box.ny, box.nz, box.ox, box.oy, box.oz, box.cell};
    CellBuffer work;
    std::string err;
    if (!AllocateZeroedCells(work, VolumeCells(box.nx, box.ny, box.nz)) ||
        !SplatDensityBox(c.obj.gpuSim, box.ox, box.oy, box.oz, box.nx, box.ny, box.nz, box.cell, work.data(), err)) {
        box.ok = false;
        return box;
    }
    for (int32_t axis = 0; axis < 3; ++axis)
        BlurAxis(GridView{box.nx, box.ny, box.nz, work.data()}, axis);
    if (!NormaliseGrid(work.data(), box.nx, box.ny, box.nz, storage.funnel, true)) {
        box.ok = false;
        return box;
    }
    BridgeVolume& v = NextSlot(f, lattice, storage.funnel, c.metres);
    v.key = BridgeVolumeKey(c.frame, &c.obj, kFunnelTag);
    SetLook(v, kFunnelColour, 0.03f, kDustShading, c.metres);
    return box;
}

// The dust around the funnel at twice the export resolution, without the cells the funnel covers, on
// the cell lattice so that the record's indices place every cell where its density was gathered.
void AddDust(const FrameContext& c, const FrameRecords& r, int32_t resolution, const FunnelBox& funnel,
             BridgeFrameStorage& storage, BridgeFrame& f)
{
    DenseVolume dust;
    bool tooLarge = false;
    if (!SplatAlignedFrameDensity(c.obj.gpuSim, r, resolution, dust, tooLarge)) return;
    MaskFunnelBox(dust, funnel);
    if (!NormaliseGrid(dust.cells.data(), dust.nx, dust.ny, dust.nz, storage.dust, true)) return;
    BridgeVolume& v = NextSlot(f, dust, storage.dust, c.metres);
    v.key = BridgeVolumeKey(c.frame, &c.obj, kDustTag);
    SetLook(v, kDustColour, 0.012f, kDustShading, c.metres);
}

// The storm cloud's density grid of the frame on the cell lattice, when the cloud is on.
void AddStormCloud(const FrameContext& c, const FrameRecords& r, int32_t resolution, BridgeFrameStorage& storage,
                   BridgeFrame& f)
{
    if (!r.storm.stormCloud) return;
    BuildStormCloud(r.vp, r.storm, c.obj.stormCloudCache);
    DenseVolume cloud;
    if (!BuildAlignedStormDensityGrid(r.vp, r.storm, c.obj.stormCloudCache, BridgeCloudResolution(resolution),
                                      cloud.cells, cloud.nx, cloud.ny, cloud.nz, cloud.ox, cloud.oy, cloud.oz,
                                      cloud.cell))
        return;
    if (!NormaliseGrid(cloud.cells.data(), cloud.nx, cloud.ny, cloud.nz, storage.cloud, false)) return;
    BridgeVolume& v = NextSlot(f, cloud, storage.cloud, c.metres);
    v.key = BridgeVolumeKey(c.frame, &c.obj, kCloudTag) ^ c.obj.stormCloudCache.key;
    const float d = std::fmin(std::fmax(r.storm.stormDarkness, 0.0f), 1.0f);
    const float P = 0.95f - 0.35f * d;
    const float colour[3] = {P, 1.01f * P, 1.03f * P};
    const float shading[5] = {0.2f, 0.24f, 0.25f, 0.4f + 0.6f * d, 0.5f};
    SetLook(v, colour, 0.05f, shading, c.metres);
    v.isStormCloud = 1;
}

void AddLightning(const FrameContext& c, const FrameRecords& r, BridgeFrameStorage& storage, BridgeFrame& f)
{
    std::vector<BoltSegment> segments;
    std::vector<FlashLight> lights;
    CollectLightning(r.vp, r.storm, r.vp.baseZ, segments, lights);
    AppendLightning(segments, lights, c.metres, storage.bolts, storage.lights);
    f.bolts = storage.bolts.empty() ? nullptr : storage.bolts.data();
    f.boltCount = static_cast<int32_t>(storage.bolts.size() / 8);
    f.lights = storage.lights.empty() ? nullptr : storage.lights.data();
    f.lightCount = static_cast<int32_t>(storage.lights.size() / 4);
    std::copy(kFlashColour, kFlashColour + 3, f.flashColour);
}

// Fills f for a tornado whose simulation stands at the frame of t; the storage owns every array.
void FillFrame(TornadoObj& obj, INode* node, TimeValue t, BridgeFrameStorage& storage, BridgeFrame& f)
{
    const FrameRecords r = ReadFrameRecords(obj, t, node);
    const float metres = static_cast<float>(GetSystemUnitScale(UNITS_METERS)) * obj.GetUnitsPerMetre(t);
    const FrameContext c{obj, FrameOfTime(t), metres};
    const int32_t resolution = BridgeDustResolution(ParamAt(obj.pblock2, pb_volumeRes, t, 160));
    const FunnelBox funnel = AddFunnel(c, r, storage, f);
    AddDust(c, r, resolution, funnel, storage, f);
    AddStormCloud(c, r, resolution, storage, f);
    AddLightning(c, r, storage, f);
}

}  // namespace

BridgeFrameStorage::BridgeFrameStorage() { liveStorages.fetch_add(1, std::memory_order_relaxed); }
BridgeFrameStorage::~BridgeFrameStorage() { liveStorages.fetch_sub(1, std::memory_order_relaxed); }

int64_t LiveBridgeFrameStorages() { return liveStorages.load(std::memory_order_relaxed); }

extern "C" {

int32_t BWT_BRIDGE_CALL IsTornadoNode(INode* node)
{
    try {
        return TornadoOnNode(node) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

int32_t BWT_BRIDGE_CALL GetTornadoFrame(INode* node, BwtTime t, BridgeFrame* out)
{
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    try {
        TornadoObj* obj = TornadoOnNode(node);
        if (!obj) return 0;
        // Calls for one tornado must not overlap: one that finds it in use is refused, never kept waiting.
        std::unique_lock<std::recursive_mutex> inUse(obj->operationLock, std::try_to_lock);
        if (!inUse.owns_lock() || obj->busy || obj->framesBusy) return 0;
        BusyFlag running(obj->framesBusy);
        if (!SimulateExactFrame(*obj, t, node)) return 0;
        auto storage = std::make_unique<BridgeFrameStorage>();
        BridgeFrame f;
        std::memset(&f, 0, sizeof f);
        FillFrame(*obj, node, t, *storage, f);
        f.storage = storage.release();
        *out = f;
        return out->volumeCount > 0 || out->boltCount > 0 ? 1 : 0;
    } catch (...) {
        std::memset(out, 0, sizeof *out);
        return 0;
    }
}

void BWT_BRIDGE_CALL FreeTornadoFrame(BridgeFrameStorage* storage) { delete storage; }

}  // extern "C"

BWT_BRIDGE_EXPORT const BridgeTable* BWT_BRIDGE_CALL BWT_GetBridge(void)
{
    static const BridgeTable table = {BWT_BRIDGE_VERSION, IsTornadoNode, GetTornadoFrame, FreeTornadoFrame, nullptr};
    return &table;
}
