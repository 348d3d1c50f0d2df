// Window-space picking of the icon footprint: region boxes and triangle tests.
#include "display/hit_footprint.h"

#include <algorithm>

bool RegionWindowBox(const HitRegion& region, WindowBox& box)
{
    switch (region.type) {
    case POINT_RGN: {
        const float e = static_cast<float>(region.epsilon);
        const float x = static_cast<float>(region.pt.x), y = static_cast<float>(region.pt.y);
        box = {x - e, x + e, y - e, y + e};
        return true;
    }
    case RECT_RGN: {
        const float l = static_cast<float>(region.rect.left), r = static_cast<float>(region.rect.right);
        const float t = static_cast<float>(region.rect.top), b = static_cast<float>(region.rect.bottom);
        box = {std::min(l, r), std::max(l, r), std::min(t, b), std::max(t, b)};
        return true;
    }
    case CIRCLE_RGN: {
        const float x = static_cast<float>(region.circle.x), y = static_cast<float>(region.circle.y);
        const float r = static_cast<float>(region.circle.r);
        box = {x - r, x + r, y - r, y + r};
        return true;
    }
    default:
        return false;
    }
}

bool RegionIsCrossing(const HitRegion& region) { return region.type == POINT_RGN || region.crossing != 0; }

namespace {

// Whether (cx, cy) lies in the triangle (x0, y0), (x1, y1), (x2, y2): the three edge values must not have
// both signs; a zero (on an edge) counts as inside, so either winding works.
bool TriangleHolds(float cx, float cy, float x0, float y0, float x1, float y1, float x2, float y2)
{
    const float a = (cx - x1) * (y0 - y1) - (cy - y1) * (x0 - x1);
    const float b = (cx - x2) * (y1 - y2) - (cy - y2) * (x1 - x2);
    const float c = (cx - x0) * (y2 - y0) - (cy - y0) * (x2 - x0);
    const bool negative = a < 0.0f || b < 0.0f || c < 0.0f;
    const bool positive = a > 0.0f || b > 0.0f || c > 0.0f;
    return !(negative && positive);
}

} // namespace

bool HitProjectedTriangles(const float* xy, size_t pointCount, const WindowBox& box, bool crossing)
{
    if (!xy) return false;
    if (!crossing) {
        for (size_t i = 0; i < pointCount; ++i)
            if (!box.Contains(xy[2 * i], xy[2 * i + 1])) return false;
        return true;
    }
    const float cx = (box.xmin + box.xmax) / 2.0f;
    const float cy = (box.ymin + box.ymax) / 2.0f;
    for (size_t k = 0; 3 * k + 2 < pointCount; ++k) {
        const float* p = xy + 6 * k;
        if (TriangleHolds(cx, cy, p[0], p[1], p[2], p[3], p[4], p[5])) return true;
        for (int j = 0; j < 3; ++j)
            if (box.Contains(p[2 * j], p[2 * j + 1])) return true;
    }
    return false;
}
