// Parameter translation: the parameter block at one time into the simulation records, the node's
// position and travel velocity, and the scale between scene units and metres.
#pragma once

#include "gpu/records.h"
#include "sim/sim_records.h"

#include <max.h>
#include <iparamb2.h>

// Drift speeds above this (m/s) are scaled down, keeping their direction.
constexpr float kMaxDriftSpeed = 35.0f;

// Scene units per metre at t: 1 in the "1 unit = 1 m" mode, otherwise from the system unit scale.
// Works without a parameter block (pb may be null).
float UnitsPerMetreAt(IParamBlock2* pb, TimeValue t);

// A value held within the range the block's descriptor declares for the parameter (NaN goes to the
// lower bound); parameters that are not single float or int values keep theirs. A scene file stores whatever it
// holds, so a damaged or hand-edited file can give any value, and no reader may see one that no rollout
// or script could set.
float WithinDeclaredRange(IParamBlock2* pb, ParamID id, float v);
int WithinDeclaredRange(IParamBlock2* pb, ParamID id, int v);

// A parameter's value at t within its declared range, or `fallback` when there is no block or the block
// cannot give the value. Every read for the simulation, the display, the bounds and the storm goes
// through here.
template <class T>
T ParamAt(IParamBlock2* pb, ParamID id, TimeValue t, T fallback)
{
    if (!pb) return fallback;
    Interval iv = FOREVER;
    pb->GetValue(id, t, fallback, iv);
    return WithinDeclaredRange(pb, id, fallback);
}

// The frame of a time: ticks divided by the ticks per frame, truncated toward zero (0 while the host
// reports no ticks per frame).
int32_t FrameOfTime(TimeValue t);

// Limits a drift vector (m/s) to kMaxDriftSpeed without changing its direction.
void CapDrift(float& dx, float& dy);

// Fills the vortex, particle, grid and viewport records for time t from the block and the node (may be
// null: the vortex then stands still at the origin). Fields the block does not drive keep their values.
void FillSimRecordsFrom(IParamBlock2* pb, TimeValue t, INode* node, gale::VortexParams& vp, SimSettings& sim,
                        GridSettings& grid, ViewSettings& view);

// Fills all sixteen storm and lightning fields for time t.
void ReadStormSettingsFrom(IParamBlock2* pb, TimeValue t, StormSettings& storm);
