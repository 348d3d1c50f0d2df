// Extent of the funnel and the storm-cloud disc, in scene units of object space.
#include "display/storm_reach.h"

#include <algorithm>
#include <cmath>

float FunnelReach(const StormReachParams& p)
{
    return std::hypot(p.leanX, p.leanY) +
           std::max(3.0f * p.pickupRadius * p.coreRadius,
                    std::max(6.0f * (p.flare + 1.0f) * p.coreRadius, 0.8f * p.mesoRadius));
}

void AddStormReach(Box3& box, const StormReachParams& p, float u)
{
    const float r = FunnelReach(p) * u;
    box += Point3(-r, -r, 0.0f);
    box += Point3(r, r, 1.4f * p.cloudBase * u);
    const float s = p.stormRadius * u;
    box += Point3(-s, -s, 0.0f);
    box += Point3(s, s, (p.cloudBase + p.stormDepth) * u);
}
