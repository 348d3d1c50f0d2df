// Bringing the simulation exactly to a frame, and the records at a frame's time.
#include "export/frame_state.h"

#include "gpu/gpu_sim.h"
#include "shell/tornado_obj.h"
#include "sim/frame_cache.h"
#include "sim/param_translation.h"

#include <maxapi.h>

#include <climits>
#include <string>

bool SimulateExactFrame(TornadoObj& obj, TimeValue t, INode* node)
{
    const int32_t frame = FrameOfTime(t);
    auto atFrame = [&] { return obj.gpuSim != nullptr && obj.lastSimFrame == frame; };
    if (obj.Simulate(t, node, false) && atFrame()) return true;
    obj.lastSimFrame = INT_MIN;
    ClearFrameCache(obj.frameCache, obj.cacheOrder, obj.cacheBytes);
    return obj.Simulate(t, node, false) && atFrame();
}

FrameRecords ReadFrameRecords(TornadoObj& obj, TimeValue t, INode* node)
{
    FrameRecords r;
    SetDefaultRecords(&r.vp, &r.sim, &r.grid, &r.view, &r.storm);
    obj.FillSimRecords(t, node, r.vp, r.sim, r.grid, r.view);
    obj.ReadStormSettings(t, r.storm);
    return r;
}

namespace {

// Learns the box SplatDensity splats into, moves its corner onto the cell lattice when asked, and sizes
// the volume's cells; `tooLarge` when the cells cannot be had.
bool PrepareFrameDensity(GpuSim* gpu, const FrameRecords& r, int32_t resolution, bool onLattice, DenseVolume& v,
                         bool& tooLarge, std::string& err)
{
    tooLarge = false;
    if (!SplatDensity(gpu, r.vp, resolution, nullptr, v.nx, v.ny, v.nz, v.ox, v.oy, v.oz, v.cell, err)) return false;
    tooLarge = (onLattice && !AlignCornerToLattice(v)) || !AllocateDense(v);
    return !tooLarge;
}

}  // namespace

bool SplatFrameDensity(GpuSim* gpu, const FrameRecords& r, int32_t resolution, DenseVolume& v, bool& tooLarge)
{
    std::string err;
    return PrepareFrameDensity(gpu, r, resolution, false, v, tooLarge, err) &&
           SplatDensity(gpu, r.vp, resolution, v.cells.data(), v.nx, v.ny, v.nz, v.ox, v.oy, v.oz, v.cell, err);
}

bool SplatAlignedFrameDensity(GpuSim* gpu, const FrameRecords& r, int32_t resolution, DenseVolume& v,
                              bool& tooLarge)
{
    std::string err;
    return PrepareFrameDensity(gpu, r, resolution, true, v, tooLarge, err) &&
           SplatDensityInBox(gpu, v.ox, v.oy, v.oz, v.nx, v.ny, v.nz, v.cell, v.cells.data(), err);
}
