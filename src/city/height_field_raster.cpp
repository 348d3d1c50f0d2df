// Collider rasteriser: large triangles by barycentric tests at cell centres, walls and slivers by
// sampling their edges with the triangle's top height.
#include "city/height_field_raster.h"

#include <algorithm>
#include <cmath>

namespace {

// Cell index of a coordinate, truncated toward zero; -1 when it falls outside [0, n).
// The test is done in float so that NaN and huge values never reach the integer conversion.
inline int32_t CellIndex(float coord, float origin, float invCell, int32_t n)
{
    const float f = (coord - origin) * invCell;
    if (!(f > -1.0f) || !(f < static_cast<float>(n))) return -1;
    return static_cast<int32_t>(f);
}

inline void KeepHigher(ColliderGrid& g, int32_t ix, int32_t iy, float z)
{
    if (ix < 0 || iy < 0) return;
    float& cell = g.heights[static_cast<size_t>(iy) * static_cast<size_t>(g.nx) + static_cast<size_t>(ix)];
    if (z > cell) cell = z;
}

// Whole cell count along one axis: ceil(extent / cell) + 1, at least 1. The quotient is at most 4096
// by construction; the clamp only guards against non-finite input.
inline int32_t CellsAlong(float extent, float cell)
{
    const float q = std::ceil(extent / cell);
    const float clamped = fminf(fmaxf(q, 0.0f), kColliderMaxCellsPerSide);
    return std::max<int32_t>(1, static_cast<int32_t>(clamped) + 1);
}

void RasteriseLarge(ColliderGrid& g, float invCell, const float* t, float d)
{
    const float x0 = t[0], y0 = t[1], z0 = t[2];
    const float x1 = t[3], y1 = t[4], z1 = t[5];
    const float x2 = t[6], y2 = t[7], z2 = t[8];
    const float cell = g.cellSize;

    const int32_t ixLo = CellIndex(std::min({x0, x1, x2}), g.originX, invCell, g.nx);
    const int32_t iyLo = CellIndex(std::min({y0, y1, y2}), g.originY, invCell, g.ny);
    int32_t ixHi = CellIndex(std::max({x0, x1, x2}), g.originX, invCell, g.nx);
    int32_t iyHi = CellIndex(std::max({y0, y1, y2}), g.originY, invCell, g.ny);
    if (ixLo < 0 || iyLo < 0) return;  // only non-finite corners land here
    if (ixHi < 0) ixHi = g.nx - 1;
    if (iyHi < 0) iyHi = g.ny - 1;

    for (int32_t iy = iyLo; iy <= iyHi; ++iy) {
        const float cy = g.originY + (static_cast<float>(iy) + 0.5f) * cell;
        for (int32_t ix = ixLo; ix <= ixHi; ++ix) {
            const float cx = g.originX + (static_cast<float>(ix) + 0.5f) * cell;
            const float w0 = ((x1 - cx) * (y2 - cy) - (x2 - cx) * (y1 - cy)) / d;
            const float w1 = ((x2 - cx) * (y0 - cy) - (x0 - cx) * (y2 - cy)) / d;
            const float w2 = 1.0f - w0 - w1;
            // The small negative tolerance closes the seams between neighbouring triangles.
            if (w0 >= -0.02f && w1 >= -0.02f && w2 >= -0.02f)
                KeepHigher(g, ix, iy, w0 * z0 + w1 * z1 + w2 * z2);
        }
    }
}

void RasteriseEdges(ColliderGrid& g, float invCell, const float* t)
{
    const float zmax = std::max({t[2], t[5], t[8]});
    for (int e = 0; e < 3; ++e) {
        const float* a = t + 3 * e;
        const float* b = t + 3 * ((e + 1) % 3);
        const float ex = b[0] - a[0];
        const float ey = b[1] - a[1];
        const float len = std::sqrt(ex * ex + ey * ey);
        const float stepsF = fminf(fmaxf(2.0f * len / g.cellSize, 1.0f), 1.0e6f);
        const int32_t steps = std::max<int32_t>(1, static_cast<int32_t>(stepsF));
        for (int32_t s = 0; s <= steps; ++s) {
            const float f = static_cast<float>(s) / static_cast<float>(steps);
            const int32_t ix = CellIndex(a[0] + f * ex, g.originX, invCell, g.nx);
            const int32_t iy = CellIndex(a[1] + f * ey, g.originY, invCell, g.ny);
            KeepHigher(g, ix, iy, zmax);
        }
    }
}

} // namespace

bool RasteriseHeightField(const std::vector<float>& triangles, float minCell, ColliderGrid& grid)
{
    const size_t count = triangles.size() / 9;
    if (count == 0) return false;

    float minX = triangles[0], maxX = triangles[0];
    float minY = triangles[1], maxY = triangles[1];
    for (size_t i = 0; i < count * 3; ++i) {
        const float x = triangles[3 * i];
        const float y = triangles[3 * i + 1];
        // fminf/fmaxf skip a NaN corner instead of letting it poison the extent.
        minX = fminf(minX, x);
        maxX = fmaxf(maxX, x);
        minY = fminf(minY, y);
        maxY = fmaxf(maxY, y);
    }
    const float extX = maxX - minX;
    const float extY = maxY - minY;
    const float cell = fmaxf(fmaxf(extX, extY) / kColliderMaxCellsPerSide, minCell);

    ColliderGrid g;
    g.nx = CellsAlong(extX, cell);
    g.ny = CellsAlong(extY, cell);
    g.originX = minX;
    g.originY = minY;
    g.cellSize = cell;
    g.heights.assign(static_cast<size_t>(g.nx) * static_cast<size_t>(g.ny), kNoTerrainHeight);

    const float invCell = 1.0f / cell;
    const float largeArea = 0.25f * cell * cell;
    for (size_t i = 0; i < count; ++i) {
        const float* t = triangles.data() + 9 * i;
        const float d = (t[3] - t[0]) * (t[7] - t[1]) - (t[4] - t[1]) * (t[6] - t[0]);
        if (std::fabs(d) >= largeArea)
            RasteriseLarge(g, invCell, t, d);
        else
            RasteriseEdges(g, invCell, t);
    }
    grid = std::move(g);
    return true;
}
