// The renderer bridge inside the module: the entry points behind the exported table, the storage that
// owns a fetched frame's arrays, and the grid operations and volume rules the frames are built with.
#pragma once

#include <BrimwellTornado/bridge.h>

#include "export/dense_volume.h"
#include "gpu/records.h"
#include "sim/sim_records.h"

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

struct BoltSegment;
struct FlashLight;

// Leaves new elements uninitialised: the large grids are first written on the worker threads that fill
// them, instead of being zeroed once more on the calling thread.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// A grid of densities as the bridge hands it out.
using CellBuffer = std::vector<float, DefaultInitAllocator<float>>;

// Sizes the buffer to `cells` zeros, zeroed over the worker threads. False, leaving it empty, when the
// count is out of range or the memory cannot be had; never throws.
bool AllocateZeroedCells(CellBuffer& buffer, int64_t cells);

// Owns every array a filled BridgeFrame points into, until FreeTornadoFrame.
struct BridgeFrameStorage {
    BridgeFrameStorage();
    ~BridgeFrameStorage();
    BridgeFrameStorage(const BridgeFrameStorage&) = delete;
    BridgeFrameStorage& operator=(const BridgeFrameStorage&) = delete;

    CellBuffer funnel, dust, cloud;          // densities, z fastest
    std::vector<float> bolts;                // 8 floats per bolt
    std::vector<float> lights;               // 4 floats per light
};

// Storages handed out and not yet freed, over the whole process (tests check that none are left).
int64_t LiveBridgeFrameStorages();

extern "C" {
const BridgeTable* BWT_BRIDGE_CALL BWT_GetBridge(void);
int32_t BWT_BRIDGE_CALL IsTornadoNode(INode* node);
int32_t BWT_BRIDGE_CALL GetTornadoFrame(INode* node, BwtTime t, BridgeFrame* out);
void BWT_BRIDGE_CALL FreeTornadoFrame(BridgeFrameStorage* storage);
}

// ---- Grid operations ------------------------------------------------------------------------------

// A grid laid out x fastest: cell (i, j, k) at i + nx * (j + ny * k), nx * ny * nz values.
struct GridView {
    int32_t& nx;
    int32_t& ny;
    int32_t& nz;
    float* values;
};

// Blurs the grid along one axis (0 x, 1 y, 2 z) with weights 1/4, 1/2, 1/4, the ends repeating their own
// value; every cell is computed from the values before the call. Work is spread over the worker threads;
// the result does not depend on their number.
void BlurAxis(GridView view, int32_t axis);

// dst becomes src turned from x fastest into z fastest (cell (i, j, k) at k + nz * (j + ny * i)), each
// value scaled and capped at 4. With normalise the scale maps the 99.5th percentile of the cells above
// 1e-5 to 1 and the results are raised to the power 1.6 (anything not above 0 becomes 0); without it the
// scale is 1. False, leaving dst empty, when its memory cannot be had; never throws.
bool NormaliseGrid(const float* src, int32_t nx, int32_t ny, int32_t nz, CellBuffer& dst, bool normalise);

// ---- Volume rules ---------------------------------------------------------------------------------

// Dust and storm-cloud grid resolutions for an export resolution.
int32_t BridgeDustResolution(int32_t volumeRes);
int32_t BridgeCloudResolution(int32_t dustResolution);

// The funnel box: cells of at least 0.5 m, about 90 million of them at most, around the funnel from the
// ground to 4 % above the cloud base. ok is false when the records give no finite box.
struct FunnelBox {
    bool ok = false;
    float ox = 0.0f, oy = 0.0f, oz = 0.0f;  // lower corner, metres, on the cell lattice
    float cell = 0.0f;
    int32_t nx = 0, ny = 0, nz = 0;
};
FunnelBox ComputeFunnelBox(const gale::VortexParams& vp, const SimSettings& sim);

// Zeroes every cell of the dust volume whose centre lies inside the funnel box (lower bounds included,
// upper bounds excluded), so the funnel's density is not counted twice.
void MaskFunnelBox(DenseVolume& dust, const FunnelBox& box);

// A volume's content key: the frame in the bits from 24 up, the object's address and the volume's tag.
uint64_t BridgeVolumeKey(int32_t frame, const void* object, uint64_t tag);

// Appends the lightning in real-world metres (metresPerUnit per simulation metre): bolt records for the
// segments of intensity 0.01 and more, light records with 0.35 of each flash's intensity.
void AppendLightning(const std::vector<BoltSegment>& segments, const std::vector<FlashLight>& lights,
                     float metresPerUnit, std::vector<float>& bolts, std::vector<float>& lightRecords);
