// The funnel outline: axis along the lean curve and the three circles.
#include "display/funnel_outline.h"

#include <cmath>

namespace {
constexpr float kTwoPi = 6.28318530717958647692f;
}

void AddOutlineCircle(OutlineContext& ctx, float x, float y, float z, float r)
{
    // The context holds pointers, so the vector, scale and matrix must outlive the call.
    const float u = *ctx.unitsPerMetre;
    const Matrix3& inv = *ctx.inverseObjectTM;
    auto at = [&](int k) {
        // Point k lies at k/48 of a full turn; k = 48 gives 2 pi and closes the circle where it
        // began.
        const float a = static_cast<float>(k) * kTwoPi / static_cast<float>(kOutlineCircleSegments);
        // Metres are scaled to scene units, then taken into object space by the inverse object
        // transform.
        return Point3((std::cos(a) * r + x) * u, (std::sin(a) * r + y) * u, z * u) * inv;
    };
    for (int i = 0; i < kOutlineCircleSegments; ++i) {
        // Each segment adds both of its ends, so one circle adds 96 points.
        ctx.vertices->push_back(at(i));
        ctx.vertices->push_back(at(i + 1));
    }
}

void BuildFunnelOutline(const FunnelShape& s, const DisplayTransform& xf, std::vector<Point3>& out)
{
    out.clear();
    out.reserve(kOutlineVertices);
    const float u = xf.unitsPerMetre;
    auto axisAt = [&](float h) {
        // The lean fraction runs from 0 at the ground to 1 at the cloud base; halfway up with lean
        // power 2 it is 0.25.
        const float f = std::pow(h / s.cloudBase, s.leanPower);
        return Point3((s.baseX + f * s.leanX) * u, (s.baseY + f * s.leanY) * u, (s.baseZ + h) * u) *
               xf.inverseObjectTM;
    };
    for (int i = 0; i < kOutlineAxisSegments; ++i) {
        const float h0 = static_cast<float>(i) * s.cloudBase / static_cast<float>(kOutlineAxisSegments);
        const float h1 = static_cast<float>(i + 1) * s.cloudBase / static_cast<float>(kOutlineAxisSegments);
        out.push_back(axisAt(h0));
        out.push_back(axisAt(h1));
    }
    OutlineContext ctx{&out, &xf.unitsPerMetre, &xf.inverseObjectTM};
    // Both ground circles are drawn 0.2 m above the vortex base.
    const float ground = s.baseZ + 0.2f;
    AddOutlineCircle(ctx, s.baseX, s.baseY, ground, s.coreRadius);
    // The pickup radius is a multiple of the core radius, not a length.
    AddOutlineCircle(ctx, s.baseX, s.baseY, ground, s.pickupRadius * s.coreRadius);
    AddOutlineCircle(ctx, s.baseX + s.leanX, s.baseY + s.leanY, s.baseZ + s.cloudBase, (s.flare + 1.0f) * s.coreRadius);
}
