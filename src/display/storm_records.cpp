// The vortex and storm records of one time and node, over their defaults.
#include "display/storm_records.h"

void FillStormRecords(TornadoObj& obj, TimeValue t, INode* node, gale::VortexParams& vp, StormSettings& storm)
{
    SimSettings sim;
    GridSettings grid;
    ViewSettings view;
    SetDefaultRecords(&vp, &sim, &grid, &view, &storm);
    obj.FillSimRecords(t, node, vp, sim, grid, view);
    obj.ReadStormSettings(t, storm);
}
