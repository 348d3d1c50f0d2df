// The records the storm display and the render mesh work from: the vortex and the storm settings of
// one time and node, each filled over its default record.
#pragma once

#include "shell/tornado_obj.h"

void FillStormRecords(TornadoObj& obj, TimeValue t, INode* node, gale::VortexParams& vp, StormSettings& storm);
