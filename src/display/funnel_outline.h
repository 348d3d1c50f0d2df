// The funnel outline drawn in the viewport: the leaning axis and three horizontal circles (core and
// pickup ring at the ground, flared core at the cloud base), as a line list in object space.
#pragma once

#include "display/particle_points.h"

#include <vector>

// Where an outline circle goes and how its points reach object space.
struct OutlineContext {
    std::vector<Point3>* vertices;
    const float* unitsPerMetre;
    const Matrix3* inverseObjectTM;
};

// Segments of one outline circle, and of the axis.
constexpr int kOutlineCircleSegments = 48;
constexpr int kOutlineAxisSegments = 24;
constexpr int kOutlineVertices = 2 * kOutlineAxisSegments + 3 * 2 * kOutlineCircleSegments;  // 336

// Appends the horizontal circle of centre (x, y), height z and radius r (metres, world) as 48 segments;
// the last one ends at angle 2 pi.
void AddOutlineCircle(OutlineContext& ctx, float x, float y, float z, float r);

// The funnel at one instant, in metres (the vortex record and the pickup ring of the particle settings).
struct FunnelShape {
    float baseX = 0.0f, baseY = 0.0f, baseZ = 0.0f;
    float cloudBase = 0.0f, leanX = 0.0f, leanY = 0.0f, leanPower = 1.0f;
    float coreRadius = 0.0f, flare = 0.0f, pickupRadius = 0.0f;
};

// Replaces out with the outline: the axis along the lean curve (the rope wiggle is not drawn), then the
// core circle, the pickup ring and the flared circle at the cloud base.
void BuildFunnelOutline(const FunnelShape& shape, const DisplayTransform& xf, std::vector<Point3>& out);
