// Picking on the icon footprint in window coordinates: the selection box of a hit region and the test of
// projected triangles against it in crossing or window mode.
#pragma once

#include <gfx.h>

#include <cstddef>

// Pixels around a pick point that still count as a hit.
constexpr int kPickTolerance = 4;

// Axis-aligned window-space box of a selection, bounds inclusive.
struct WindowBox {
    float xmin, xmax, ymin, ymax;
    bool Contains(float x, float y) const { return x >= xmin && x <= xmax && y >= ymin && y <= ymax; }
};

// The box a hit region selects: a point region grown by its tolerance, a rectangle with its corners
// ordered, a circle's bounding square. False for any other region type (fences and the rest).
bool RegionWindowBox(const HitRegion& region, WindowBox& box);

// Whether a region type value picks in crossing mode: point regions always do, others when their crossing
// flag is set.
bool RegionIsCrossing(const HitRegion& region);

// Projected window points (x, y pairs as floats), three per triangle; a trailing partial triangle is
// ignored. Crossing mode hits when a triangle holds the box centre (edges count as inside) or has a
// corner in the box; window mode hits when every point lies in the box.
bool HitProjectedTriangles(const float* xy, size_t pointCount, const WindowBox& box, bool crossing);
