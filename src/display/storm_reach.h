// Extent of the funnel and the storm-cloud disc in object space, for the object's bounding box.
#pragma once

#include <box3.h>

// Shape values that decide how far the storm reaches, in metres (parameter block values).
struct StormReachParams {
    float leanX = 0.0f, leanY = 0.0f;
    float coreRadius = 0.0f, flare = 0.0f, pickupRadius = 0.0f, mesoRadius = 0.0f;
    float cloudBase = 0.0f, stormRadius = 0.0f, stormDepth = 0.0f;
};

// Horizontal reach of the funnel in metres: the lean offset plus the widest of the pickup ring, the
// flared top and the mesocyclone.
float FunnelReach(const StormReachParams& p);

// Grows box by the funnel (up to 1.4 cloud bases) and the storm-cloud disc (whether or not the cloud is
// shown), with u scene units per metre.
void AddStormReach(Box3& box, const StormReachParams& p, float u);
