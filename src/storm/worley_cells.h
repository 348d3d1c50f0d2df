// Blocks of lattice cells with what the noise functions hash for them under one seed (the feature
// points of cellular noise, the corner values of value noise), worked out once so that evaluations
// inside a block read them instead of hashing them again.
#pragma once

#include "storm/scalar.h"

#include <cstdint>
#include <vector>

namespace noise_cells {

// 0 <= offset < count, in one unsigned comparison; false for every offset when count <= 0.
inline bool Within(int64_t offset, int64_t count) {
  return count > 0 && static_cast<uint64_t>(offset) < static_cast<uint64_t>(count);
}

}  // namespace noise_cells

struct WorleyCellTable {
  int64_t x0 = 0, y0 = 0, z0 = 0;  // first cell
  int64_t nx = 0, ny = 0, nz = 0;  // cells per axis; 0 covers nothing
  // The unit values of each cell, x fastest, in three planes (one per seed) of `plane` floats each;
  // every plane ends in a spare float, so that four values can be read from any cell but the last.
  std::vector<float> unit;
  int64_t plane = 0;

  // True when cell (X, Y, Z) and its 26 neighbours all lie in the block.
  bool CoversNeighbours(int32_t X, int32_t Y, int32_t Z) const {
    return noise_cells::Within(int64_t{X} - 1 - x0, nx - 2) && noise_cells::Within(int64_t{Y} - 1 - y0, ny - 2) &&
           noise_cells::Within(int64_t{Z} - 1 - z0, nz - 2);
  }
  // Where cell (X, Y, Z), which must lie in the block, has its values in each plane.
  int64_t Index(int32_t X, int32_t Y, int32_t Z) const { return (X - x0) + nx * ((Y - y0) + ny * (Z - z0)); }
};

// Inclusive range of noise coordinates along each axis that a table is to cover.
struct NoiseBox {
  float lo[3], hi[3];
};

// The corner values of value noise at the lattice points of a block.
struct LatticeValueTable {
  int64_t x0 = 0, y0 = 0, z0 = 0;  // first lattice point
  int64_t nx = 0, ny = 0, nz = 0;  // points per axis; 0 covers nothing
  std::vector<float> value;        // x fastest

  // True when the eight corners of cell (X, Y, Z) all lie in the block.
  bool CoversCorners(int32_t X, int32_t Y, int32_t Z) const {
    return noise_cells::Within(int64_t{X} - x0, nx - 1) && noise_cells::Within(int64_t{Y} - y0, ny - 1) &&
           noise_cells::Within(int64_t{Z} - z0, nz - 1);
  }
  // The value at lattice point (X, Y, Z), which must lie in the block.
  const float* At(int32_t X, int32_t Y, int32_t Z) const {
    return value.data() + ((X - x0) + nx * ((Y - y0) + ny * (Z - z0)));
  }
};
