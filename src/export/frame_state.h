// What the export and the bridge need before they read a frame: the GPU simulation standing exactly at
// that frame, and the object's records at the frame's time.
#pragma once

#include "export/dense_volume.h"
#include "gpu/records.h"
#include "sim/sim_records.h"

#include <max.h>

class TornadoObj;
struct GpuSim;

// Brings the GPU simulation to the frame of t. A cache hit answers without moving the GPU, so when the
// simulation is not left exactly at the frame the cache is cleared and the frame simulated afresh from
// the start frame. True when the GPU state stands at the frame.
bool SimulateExactFrame(TornadoObj& obj, TimeValue t, INode* node);

// The simulation and storm records of the object at t, each filled over the default records.
struct FrameRecords {
    gale::VortexParams vp;
    SimSettings sim;
    GridSettings grid;
    ViewSettings view;
    StormSettings storm;
};
FrameRecords ReadFrameRecords(TornadoObj& obj, TimeValue t, INode* node);

// The density the GPU splats around the funnel at `resolution`, sized and filled into v; false when the
// splat fails or the volume cannot be held (`tooLarge` then tells which).
bool SplatFrameDensity(GpuSim* gpu, const FrameRecords& r, int32_t resolution, DenseVolume& v, bool& tooLarge);

// The same density with the same weights, splatted on the lattice of whole multiples of the cell: the
// box of SplatFrameDensity with its corner moved down onto that lattice and one cell more per axis.
bool SplatAlignedFrameDensity(GpuSim* gpu, const FrameRecords& r, int32_t resolution, DenseVolume& v,
                              bool& tooLarge);
