// Rasterising triangles (world metres) into the collider's terrain grid of highest surface heights.
#pragma once

#include <cstdint>
#include <vector>

// Height of a cell that no triangle reached: no terrain there.
constexpr float kNoTerrainHeight = -1e30f;

// A terrain grid: cells along x and y, lower corner, square cell edge, heights row-major
// (cell (ix, iy) at iy * nx + ix).
struct ColliderGrid {
    std::vector<float> heights;
    int32_t nx = 0;
    int32_t ny = 0;
    float originX = 0.0f;
    float originY = 0.0f;
    float cellSize = 1.0f;
};

// The grid never has more than this many cells along its longer side, minus one.
constexpr float kColliderMaxCellsPerSide = 4096.0f;

// Builds `grid` from `triangles` (nine floats each: x, y, z of three corners, metres) with cells of at
// least `minCell` metres. Returns false and leaves `grid` untouched when there is no triangle.
bool RasteriseHeightField(const std::vector<float>& triangles, float minCell, ColliderGrid& grid);
