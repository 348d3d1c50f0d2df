// System units: the scale of one scene unit, settable by the host.
#pragma once
#include "maxtypes.h"

#define UNITS_INCHES 0
#define UNITS_FEET 1
#define UNITS_MILES 2
#define UNITS_MILLIMETERS 3
#define UNITS_CENTIMETERS 4
#define UNITS_METERS 5
#define UNITS_KILOMETERS 6

// One system unit expressed in the given unit type (UNITS_METERS: metres per scene unit).
CoreExport double GetSystemUnitScale(int type);
CoreExport double GetMasterScale(int type);
CoreExport void GetSystemUnitInfo(int* type, float* scale);
CoreExport void SetSystemUnitInfo(int type, float scale);
