// Writing one exported frame: the PRT file of its particles and storm-cloud points, or the VDB files of
// its funnel density and storm cloud. The export driver calls these once the GPU stands at the frame.
#pragma once

#include "export/dense_volume.h"
#include "export/prt_writer.h"
#include "export/vdb_writer.h"

#include <max.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TornadoObj;

// One frame's output: what the summary counts, or the failure text that ends the export.
struct FrameOutcome {
    bool ok = false;
    uint64_t written = 0;  // particles and cloud points (PRT) or funnel voxels (VDB)
    std::wstring failure;
};

// The PRT records of the frame at t: every live particle read back from the GPU, then the storm cloud's
// points when the cloud is on, positions and velocities scaled by unitsPerMetre (scene units per metre).
// False with the failure text when the particles cannot be read back.
bool BuildPrtRecords(TornadoObj& obj, TimeValue t, INode* node, float unitsPerMetre, std::vector<PrtParticle>& out,
                     std::wstring& failure);

// Writes the frame at t as one PRT file at framePath.
FrameOutcome ExportPrtFrame(TornadoObj& obj, TimeValue t, INode* node, float unitsPerMetre,
                            const std::wstring& framePath);

// Writes the frame at t as a VDB file of the funnel density at framePath and, with the storm cloud on,
// a second one of the cloud at cloudPath (whose failure does not fail the frame).
FrameOutcome ExportVdbFrame(TornadoObj& obj, TimeValue t, INode* node, float unitsPerMetre,
                            const std::wstring& framePath, const std::wstring& cloudPath);

// Calls frame(i) for i = first, first + 1, ... last in turn until it returns false. Nothing when
// first > last; the count stops at last, so a range ending at the largest frame number ends too.
void ForEachFrame(int32_t first, int32_t last, const std::function<bool(int32_t)>& frame);

// ---- The conversions, exposed for tests ------------------------------------------------------------

// A live particle as a PRT record: colour value 0xRRGGBB (red high), kind as its material index.
PrtParticle PrtFromParticle(const float position[3], const float velocity[3], int32_t colour, float relativeAge,
                            uint8_t kind, int32_t id, float unitsPerMetre);

// A storm-cloud point as a PRT record: colour word with red in the low byte, at rest, material 3.
PrtParticle PrtFromCloudPoint(const float position[3], uint32_t colour, int32_t id, float unitsPerMetre);

// True when every cell index of the volume (origin from its lower corner) lies within the coordinates
// a VDB file's tree can hold, VdbSparseGrid::kMinCoord..kMaxCoord on every axis.
bool IndexableInVdb(const DenseVolume& volume);

// Copies every cell above 1e-4 into the sparse grid at the cell's index (origin from the volume's lower
// corner) and gives the box of the whole volume in bmin, bmax. Returns the voxels stored; none when the
// volume is not IndexableInVdb.
int64_t TransferToSparse(const DenseVolume& volume, VdbSparseGrid& grid, int32_t bmin[3], int32_t bmax[3]);
