// Dense density volumes: size limit, allocation without exceptions, cell indices.
#include "export/dense_volume.h"

#include "storm/cell_lattice.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace {

// The int32 range as floats that convert exactly (2^31 itself does not fit).
constexpr float kIndexLow = -2147483648.0f;
// The largest float below 2^31, 2^31 - 128, so the cast to int32 stays defined.
constexpr float kIndexHigh = 2147483520.0f;

int32_t HeldIndex(float v)
{
    // Checked first because fmax with a NaN would return the lower bound and give INT32_MIN
    // instead of 0.
    if (std::isnan(v)) return 0;
    return static_cast<int32_t>(std::fmin(std::fmax(v, kIndexLow), kIndexHigh));
}

}  // namespace

int64_t VolumeCells(int32_t nx, int32_t ny, int32_t nz)
{
    if (nx < 1 || ny < 1 || nz < 1) return 0;
    const int64_t plane = static_cast<int64_t>(nx) * ny;  // at most 2^62
    // nz is at least 1 here, and a product that would pass INT64_MAX gives INT64_MAX, which the
    // callers' limit then refuses.
    if (plane > INT64_MAX / nz) return INT64_MAX;
    return plane * nz;
}

bool AllocateDense(DenseVolume& volume)
{
    volume.cells.clear();
    const int64_t cells = VolumeCells(volume.nx, volume.ny, volume.nz);
    if (cells < 1 || cells > kMaxVolumeCells) return false;
    try {
        volume.cells.assign(static_cast<size_t>(cells), 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

int32_t FloorIndex(float v, float cell) { return HeldIndex(std::floor(v / cell)); }

int32_t RoundIndex(float v) { return HeldIndex(std::round(v)); }

bool AlignCornerToLattice(DenseVolume& volume)
{
    float* corners[3] = {&volume.ox, &volume.oy, &volume.oz};
    int32_t* counts[3] = {&volume.nx, &volume.ny, &volume.nz};
    double index[3];
    int32_t extra[3];
    for (int a = 0; a < 3; ++a) {
        // Where the lattice call returns false, that axis gets one extra cell.
        extra[a] = CellLatticeIndexBelow(*corners[a], volume.cell, index[a]) ? 0 : 1;
        // Every count is checked before any field is written, so a refusal leaves the volume as it
        // was.
        if (*counts[a] > INT32_MAX - extra[a]) return false;
    }
    for (int a = 0; a < 3; ++a) {
        *corners[a] = static_cast<float>(index[a] * volume.cell);
        *counts[a] += extra[a];
    }
    return true;
}
