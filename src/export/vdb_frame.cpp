// One exported VDB frame: the density splatted around the funnel as a sparse grid, and beside it the
// storm cloud's density when the cloud is on.
#include "export/frame_export.h"

#include "export/frame_state.h"
#include "gpu/gpu_sim.h"
#include "shell/tornado_obj.h"
#include "shell/tornado_params.h"
#include "sim/param_translation.h"
#include "storm/storm_cloud.h"
#include "storm/storm_density_grid.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Cells below this density stay out of the sparse grid.
constexpr float kVoxelThreshold = 1e-4f;

// Why a volume far from the origin cannot be written.
constexpr const wchar_t* kBeyondIndexRange = L": the volume lies outside the coordinates a VDB file can index";

// Index of the volume's last cell along an axis, held inside the int32 range.
int32_t LastIndex(int32_t first, int32_t count)
{
    const int64_t last = static_cast<int64_t>(first) + count - 1;
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(last, INT32_MIN), INT32_MAX));
}

// The storm cloud's grid, at a resolution that gives its cells about the funnel volume's size.
bool StormCloudVolume(TornadoObj& obj, const FrameRecords& r, float funnelCell, DenseVolume& v)
{
    BuildStormCloud(r.vp, r.storm, obj.stormCloudCache);
    const float wanted = std::trunc(r.storm.stormRadius * 2.0f / funnelCell);
    const int32_t resolution = static_cast<int32_t>(std::fmin(std::fmax(wanted, 64.0f), 512.0f));  // NaN: 64
    return BuildStormDensityGrid(r.vp, r.storm, obj.stormCloudCache, resolution, v.cells, v.nx, v.ny, v.nz, v.ox,
                                 v.oy, v.oz, v.cell);
}

// Voxel o + i holds cell i, whose centre is ox + (i + 0.5) * cell: with the voxel size v = cell * S the
// file's translation S * (ox + 0.5 * cell) - o * v puts that voxel's centre there, in scene units.
void CellCentreTranslation(const DenseVolume& v, const int32_t origin[3], float unitsPerMetre, double out[3])
{
    const double S = unitsPerMetre, c = v.cell;
    const double corner[3] = {v.ox, v.oy, v.oz};
    for (int a = 0; a < 3; ++a) out[a] = S * (corner[a] + 0.5 * c) - static_cast<double>(origin[a]) * (c * S);
}

bool WriteSparse(const DenseVolume& v, float unitsPerMetre, const std::wstring& path, int64_t& voxels)
{
    VdbSparseGrid grid;
    int32_t bmin[3], bmax[3];
    voxels = TransferToSparse(v, grid, bmin, bmax);
    double translation[3];
    CellCentreTranslation(v, bmin, unitsPerMetre, translation);
    return grid.WriteFile(path.c_str(), static_cast<double>(v.cell) * unitsPerMetre, translation, bmin, bmax);
}

FrameOutcome Failure(std::wstring text)
{
    FrameOutcome out;
    out.failure = std::move(text);
    return out;
}

}  // namespace

bool IndexableInVdb(const DenseVolume& v)
{
    const int32_t o[3] = {FloorIndex(v.ox, v.cell), FloorIndex(v.oy, v.cell), FloorIndex(v.oz, v.cell)};
    const int32_t n[3] = {v.nx, v.ny, v.nz};
    for (int a = 0; a < 3; ++a) {
        const int64_t last = static_cast<int64_t>(o[a]) + n[a] - 1;
        if (o[a] < VdbSparseGrid::kMinCoord || last > VdbSparseGrid::kMaxCoord) return false;
    }
    return true;
}

int64_t TransferToSparse(const DenseVolume& v, VdbSparseGrid& grid, int32_t bmin[3], int32_t bmax[3])
{
    const int32_t o[3] = {FloorIndex(v.ox, v.cell), FloorIndex(v.oy, v.cell), FloorIndex(v.oz, v.cell)};
    const int32_t n[3] = {v.nx, v.ny, v.nz};
    for (int a = 0; a < 3; ++a) {
        bmin[a] = o[a];
        bmax[a] = LastIndex(o[a], n[a]);
    }
    if (static_cast<int64_t>(v.cells.size()) < VolumeCells(v.nx, v.ny, v.nz)) return 0;
    if (!IndexableInVdb(v)) return 0;  // o + x would leave the int32 range or alias in the root keys
    int64_t stored = 0;
    size_t q = 0;
    for (int32_t z = 0; z < v.nz; ++z)
        for (int32_t y = 0; y < v.ny; ++y)
            for (int32_t x = 0; x < v.nx; ++x, ++q) {
                const float value = v.cells[q];
                if (!(value > kVoxelThreshold)) continue;
                grid.SetVoxel(o[0] + x, o[1] + y, o[2] + z, value);
                ++stored;
            }
    return stored;
}

FrameOutcome ExportVdbFrame(TornadoObj& obj, TimeValue t, INode* node, float unitsPerMetre,
                            const std::wstring& framePath, const std::wstring& cloudPath)
{
    const FrameRecords records = ReadFrameRecords(obj, t, node);
    const int32_t resolution = ParamAt(obj.pblock2, pb_volumeRes, t, 160);

    int64_t voxels = 0;
    float funnelCell = 0.0f;
    {
        DenseVolume funnel;
        bool tooLarge = false;
        if (!SplatFrameDensity(obj.gpuSim, records, resolution, funnel, tooLarge))
            return Failure(tooLarge ? L"Density failed: the volume is too large for memory" : L"Density failed");
        if (!IndexableInVdb(funnel)) return Failure(L"Could not write " + framePath + kBeyondIndexRange);
        if (!WriteSparse(funnel, unitsPerMetre, framePath, voxels)) return Failure(L"Could not write " + framePath);
        funnelCell = funnel.cell;
    }

    // The cloud's file is extra: a cloud that cannot be built or written leaves the frame as it is.
    if (records.storm.stormCloud) {
        DenseVolume cloud;
        int64_t cloudVoxels = 0;
        if (StormCloudVolume(obj, records, funnelCell, cloud) && IndexableInVdb(cloud))
            WriteSparse(cloud, unitsPerMetre, cloudPath, cloudVoxels);
    }

    FrameOutcome done;
    done.ok = true;
    done.written = static_cast<uint64_t>(voxels);
    return done;
}
