// A dense density volume as the splats and the storm-cloud grid give it (x fastest, then y, then z),
// with the size limit and the index arithmetic the volume export and the bridge share.
#pragma once

#include <cstdint>
#include <vector>

// The most cells a volume may have (4 GiB of floats); larger ones are refused before any allocation.
constexpr int64_t kMaxVolumeCells = int64_t{1} << 30;

struct DenseVolume {
    std::vector<float> cells;  // nx * ny * nz, cell (i, j, k) at i + nx * (j + ny * k)
    int32_t nx = 0, ny = 0, nz = 0;
    float ox = 0.0f, oy = 0.0f, oz = 0.0f;  // lower corner, metres
    float cell = 0.0f;                      // cell edge, metres
};

// nx * ny * nz in 64 bits (INT64_MAX when even that overflows); 0 when any size is below 1.
int64_t VolumeCells(int32_t nx, int32_t ny, int32_t nz);

// Sizes `cells` to the volume's nx * ny * nz zeros. False, leaving it empty, when the volume is empty,
// larger than kMaxVolumeCells or its memory cannot be had; never throws.
bool AllocateDense(DenseVolume& volume);

// trunc(floor(v / cell)), the index of the cell of size `cell` that holds v, held inside the int32 range
// in float first (NaN gives 0).
int32_t FloorIndex(float v, float cell);

// Index of a float already on the cell lattice, rounded to nearest with halves away from zero (lroundf),
// held inside the int32 range (NaN gives 0).
int32_t RoundIndex(float v);

// Moves the volume's lower corner down onto the lattice of whole multiples of its cell and, along each
// axis where it moved, adds one cell, so the new box still covers the old one. False, changing nothing,
// when a count would leave the int32 range. The cells themselves are not touched.
bool AlignCornerToLattice(DenseVolume& volume);
