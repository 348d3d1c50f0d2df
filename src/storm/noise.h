// Deterministic, stateless noise of a 3-D point and a seed: hashed value noise and its fractal sums,
// cellular (Worley) noise with its billow mix and fractal sum, and a curl-like vector field.
// Pure functions, safe on any thread; defined inline because the cloud model calls them millions of
// times per build.
#pragma once

#include "storm/scalar.h"
#include "storm/worley_cells.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

namespace noise_detail {

inline uint32_t Rotl(uint32_t h, int n) { return (h << n) | (h >> (32 - n)); }

struct WorleyNeighbourOffset {
  int dx, dy, dz;
};

// The 26 neighbours of a cell, nearest first: faces, edges, corners.
constexpr WorleyNeighbourOffset kWorleyNeighbours[26] = {
    {-1, 0, 0},  {1, 0, 0},   {0, -1, 0},  {0, 1, 0},   {0, 0, -1},  {0, 0, 1},   {-1, -1, 0},
    {1, -1, 0},  {-1, 1, 0},  {1, 1, 0},   {-1, 0, -1}, {1, 0, -1},  {-1, 0, 1},  {1, 0, 1},
    {0, -1, -1}, {0, 1, -1},  {0, -1, 1},  {0, 1, 1},   {-1, -1, -1}, {1, -1, -1}, {-1, 1, -1},
    {1, 1, -1},  {-1, -1, 1}, {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};

}  // namespace noise_detail

// The lattice hash runs in three stages, one per axis, so that the corners of a cell can share the
// stages they have in common.
inline uint32_t LatticeStageX(uint32_t seed, int32_t X) {
  const uint32_t s = seed + 0x9E3779B9u;
  return noise_detail::Rotl(s ^ (static_cast<uint32_t>(X) * 0x27D4EB2Du), 13) * 0x85EBCA6Bu;
}
inline uint32_t LatticeStageY(uint32_t h, int32_t Y) {
  return noise_detail::Rotl(h ^ (static_cast<uint32_t>(Y) * 0x165667B1u), 11) * 0xC2B2AE35u;
}
inline uint32_t LatticeStageZ(uint32_t h, int32_t Z) {
  return noise_detail::Rotl(h ^ (static_cast<uint32_t>(Z) * 0x1B873593u), 7) * 0x27D4EB2Du;
}

// Lattice hash of cell (X, Y, Z) under a seed (xxHash32 / MurmurHash3 constants).
inline uint32_t LatticeHash(uint32_t seed, int32_t X, int32_t Y, int32_t Z) {
  return LatticeStageZ(LatticeStageY(LatticeStageX(seed, X), Y), Z);
}

// m / (2^24 - 1) for a 24-bit m, as the float nearest the quotient. Taken as a double product with the
// reciprocal, which rounds to the same float as the division for every one of the 2^24 numerators (a
// test checks them all) and costs a fraction of a division in the noise's inner loops.
inline float UnitOf24Bits(uint32_t m) { return static_cast<float>(static_cast<double>(m) * (1.0 / 16777215.0)); }

// A hash word as a float in [0, 1]: its folded low 24 bits over 2^24 - 1, so that 0 and 1 are both
// reachable.
inline float HashToUnit(uint32_t h) { return UnitOf24Bits((h ^ (h >> 15)) & 0xFFFFFFu); }

// Cell index plus a small offset, wrapping as the 32-bit cell arithmetic does.
inline int32_t CellPlus(int32_t c, int d) {
  return static_cast<int32_t>(static_cast<uint32_t>(c) + static_cast<uint32_t>(d));
}

namespace noise_detail {

// The first lattice point and the number of points along each axis that hold every cell of box with
// its corners, and a cell more on each side; false when the box is not finite or needs more than
// maxPoints.
inline bool LatticeBlock(const NoiseBox& box, int64_t maxPoints, int64_t first[3], int64_t count[3]) {
  for (int a = 0; a < 3; ++a) {
    if (!(std::fabs(box.lo[a]) < 1e8f && std::fabs(box.hi[a]) < 1e8f && box.lo[a] <= box.hi[a])) return false;
    first[a] = static_cast<int64_t>(std::floor(box.lo[a])) - 1;
    count[a] = static_cast<int64_t>(std::floor(box.hi[a])) + 3 - first[a];
  }
  return count[0] * count[1] <= maxPoints && count[0] * count[1] * count[2] <= maxPoints;
}

// The unit value of every lattice point of a block under seed, x fastest.
inline void FillLatticeUnits(uint32_t seed, const int64_t first[3], const int64_t count[3], float* out) {
  for (int64_t k = 0; k < count[2]; ++k)
    for (int64_t j = 0; j < count[1]; ++j)
      for (int64_t i = 0; i < count[0]; ++i)
        *out++ = HashToUnit(LatticeHash(seed, static_cast<int32_t>(first[0] + i), static_cast<int32_t>(first[1] + j),
                                        static_cast<int32_t>(first[2] + k)));
}

// Records where a table's block lies.
template <class Table>
void PlaceBlock(Table& t, const int64_t first[3], const int64_t count[3]) {
  t.x0 = first[0];
  t.y0 = first[1];
  t.z0 = first[2];
  t.nx = count[0];
  t.ny = count[1];
  t.nz = count[2];
}

}  // namespace noise_detail

// The corner values of ValueNoise under seed for every point in box.
inline LatticeValueTable MakeLatticeValueTable(uint32_t seed, const NoiseBox& box, int64_t maxPoints) {
  LatticeValueTable t;
  int64_t first[3], count[3];
  if (!noise_detail::LatticeBlock(box, maxPoints, first, count)) return t;
  t.value.resize(static_cast<size_t>(count[0] * count[1] * count[2]));
  noise_detail::FillLatticeUnits(seed, first, count, t.value.data());
  noise_detail::PlaceBlock(t, first, count);
  return t;
}

namespace noise_detail {

// ValueNoise's blend of the corners of cell (X, Y, Z) read from a table covering them: the four
// blends along x in the lanes of one vector, then the two along y, with the same operations in the
// same order per blend as the scalar form, so that the value is the same to the bit.
inline float ValueFromTable(const LatticeValueTable& t, int32_t X, int32_t Y, int32_t Z, float wx, float wy, float wz) {
  const float* at = t.At(X, Y, Z);
  const int64_t sy = t.nx, sz = t.nx * t.ny;
  auto pair = [](const float* p) { return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))); };
  const __m128 p00 = pair(at), p10 = pair(at + sy), p01 = pair(at + sz), p11 = pair(at + sy + sz);  // [c0, c1, 0, 0]
  const __m128 t0 = _mm_unpacklo_ps(p00, p10), t1 = _mm_unpacklo_ps(p01, p11);
  const __m128 c0 = _mm_movelh_ps(t0, t1), c1 = _mm_movehl_ps(t1, t0);  // lanes (j, k): 00, 10, 01, 11
  const __m128 a = _mm_add_ps(c0, _mm_mul_ps(_mm_sub_ps(c1, c0), _mm_set1_ps(wx)));
  const __m128 a0 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 0, 2, 0));  // j = 0: k = 0, 1
  const __m128 a1 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 3, 1));  // j = 1
  const __m128 b = _mm_add_ps(a0, _mm_mul_ps(_mm_sub_ps(a1, a0), _mm_set1_ps(wy)));
  float lanes[4];
  _mm_storeu_ps(lanes, b);
  return lanes[0] + (lanes[1] - lanes[0]) * wz;
}

}  // namespace noise_detail

// Trilinear blend of the corner values with smoothstep weights; in [0, 1]. A table of this seed's
// corner values (or null) supplies them where it covers the point's cell.
inline float ValueNoise(float x, float y, float z, uint32_t seed, const LatticeValueTable* table = nullptr) {
  const int32_t X = FloorCell(x), Y = FloorCell(y), Z = FloorCell(z);
  const float fx = x - std::floor(x), fy = y - std::floor(y), fz = z - std::floor(z);
  const float wx = Smooth(fx), wy = Smooth(fy), wz = Smooth(fz);
  if (table && table->CoversCorners(X, Y, Z)) return noise_detail::ValueFromTable(*table, X, Y, Z, wx, wy, wz);
  const uint32_t hx[2] = {LatticeStageX(seed, X), LatticeStageX(seed, CellPlus(X, 1))};
  uint32_t hxy[2][2];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) hxy[i][j] = LatticeStageY(hx[i], CellPlus(Y, j));
  float corner[2][2][2];  // [k][j][i]
  for (int k = 0; k < 2; ++k)
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) corner[k][j][i] = HashToUnit(LatticeStageZ(hxy[i][j], CellPlus(Z, k)));
  float b[2];
  for (int k = 0; k < 2; ++k) {
    float a[2];
    for (int j = 0; j < 2; ++j) {
      const float c0 = corner[k][j][0], c1 = corner[k][j][1];
      a[j] = c0 + (c1 - c0) * wx;
    }
    b[k] = a[0] + (a[1] - a[0]) * wy;
  }
  return b[0] + (b[1] - b[0]) * wz;
}

// Each octave of FbmNoise doubles the frequency (a little more, so that lattices never line up) and
// takes the next seed.
constexpr float kFbmLacunarity = 2.02f;
inline uint32_t FbmOctaveSeed(uint32_t seed, int octave) { return seed + 131u * static_cast<uint32_t>(octave); }

// Tables for the first octaves of FbmNoise under one seed (the later ones are too fine to hold).
constexpr int kFbmTableOctaves = 3;
struct FbmValueTables {
  LatticeValueTable octave[kFbmTableOctaves];
};

inline FbmValueTables MakeFbmValueTables(uint32_t seed, NoiseBox box, int64_t maxPoints) {
  FbmValueTables t;
  for (int i = 0; i < kFbmTableOctaves; ++i) {
    t.octave[i] = MakeLatticeValueTable(FbmOctaveSeed(seed, i), box, maxPoints);
    for (int a = 0; a < 3; ++a) {
      box.lo[a] *= kFbmLacunarity;
      box.hi[a] *= kFbmLacunarity;
    }
  }
  return t;
}

// Fractal sum of value noise with up to 8 octaves (fractional octaves blend in a partial one),
// contrast-stretched about one half and clamped to [0, 1]. Tables made for this seed (or null) only
// save time.
inline float FbmNoise(float x, float y, float z, float octaves, uint32_t seed, const FbmValueTables* tables = nullptr) {
  const float o = MinF(MaxF(octaves, 1.0f), 8.0f);  // NaN -> 1
  const int n = static_cast<int>(o);
  const float frac = o - static_cast<float>(n);
  float a = 0.5f, sum = 0.0f, total = 0.0f;
  for (int i = 0; i < n; ++i) {
    sum += ValueNoise(x, y, z, FbmOctaveSeed(seed, i), tables && i < kFbmTableOctaves ? &tables->octave[i] : nullptr) *
           a;
    total += a;
    a *= 0.5f;
    x *= kFbmLacunarity;
    y *= kFbmLacunarity;
    z *= kFbmLacunarity;
  }
  if (frac > 0.0f) {
    sum += ValueNoise(x, y, z, FbmOctaveSeed(seed, n), tables && n < kFbmTableOctaves ? &tables->octave[n] : nullptr) *
           a * frac;
    total += a * frac;
  }
  const float v = total > 0.0f ? sum / total : 0.0f;
  return MinF(MaxF((v - 0.5f) * 1.7f + 0.5f, 0.0f), 1.0f);
}

// FbmNoise with exactly two whole octaves.
inline float FbmNoise2(float x, float y, float z, uint32_t seed, const FbmValueTables* tables = nullptr) {
  float sum = ValueNoise(x, y, z, seed, tables ? &tables->octave[0] : nullptr) * 0.5f;
  sum += ValueNoise(x * kFbmLacunarity, y * kFbmLacunarity, z * kFbmLacunarity, FbmOctaveSeed(seed, 1),
                    tables ? &tables->octave[1] : nullptr) * 0.25f;
  const float v = sum / 0.75f;
  return MinF(MaxF((v - 0.5f) * 1.7f + 0.5f, 0.0f), 1.0f);
}

// Distance from fraction f to the cell interval [d, d + 1] along one axis (0 inside it).
inline float WorleyAxisGap(float d, float f) {
  const float t = d - f;
  if (t > 0.0f) return t;
  if (t < -1.0f) return f - d - 1.0f;
  return 0.0f;
}

namespace noise_detail {

// Squared axis gaps of a point's fractions to the three cell intervals of each axis: [d + 1].
struct WorleyGaps {
  float x[3], y[3], z[3];
};

inline WorleyGaps WorleyGapsOf(float fx, float fy, float fz) {
  WorleyGaps g;
  for (int d = -1; d <= 1; ++d) {
    const float gx = WorleyAxisGap(static_cast<float>(d), fx);
    const float gy = WorleyAxisGap(static_cast<float>(d), fy);
    const float gz = WorleyAxisGap(static_cast<float>(d), fz);
    g.x[d + 1] = gx * gx;
    g.y[d + 1] = gy * gy;
    g.z[d + 1] = gz * gz;
  }
  return g;
}

// Squared distance from fractions (fx, fy, fz) to the feature point of neighbour (dx, dy, dz) with unit
// values (ux, uy, uz).
inline float WorleyDistance2(int dx, int dy, int dz, float ux, float uy, float uz, float fx, float fy, float fz) {
  const float ex = (static_cast<float>(dx) + ux) - fx;
  const float ey = (static_cast<float>(dy) + uy) - fy;
  const float ez = (static_cast<float>(dz) + uz) - fz;
  return ex * ex + ey * ey + ez * ez;
}

// The nearest squared distance over the point's own cell and its neighbours, scaled and clamped.
template <class Distance2>
inline float WorleySearch(const WorleyGaps& g, Distance2&& distance2) {
  float best = MinF(distance2(0, 0, 0), 4.0f);  // NaN (a NaN point) -> 4
#pragma GCC unroll 26
  for (const WorleyNeighbourOffset& n : kWorleyNeighbours) {
    if (!(g.x[n.dx + 1] + g.y[n.dy + 1] + g.z[n.dz + 1] < best)) continue;
    const float d2 = distance2(n.dx, n.dy, n.dz);
    if (d2 < best) best = d2;
  }
  return MinF(MaxF(1.1547f * std::sqrt(best), 0.0f), 1.0f);
}

// WorleySearch's result from a table covering the neighbourhood of cell (X, Y, Z), without pruning:
// every row of three neighbours along x at once, with the same operations in the same order per
// neighbour (four lanes, the fourth unused), so that the nearest distance is the same to the bit.
inline float WorleyFromTable(const WorleyCellTable& t, int32_t X, int32_t Y, int32_t Z, float fx, float fy,
                             float fz) {
  const float* ux = t.unit.data() + t.Index(X, Y, Z) - 1;
  const float* uy = ux + t.plane;
  const float* uz = uy + t.plane;
  const int64_t sy = t.nx, sz = t.nx * t.ny;
  const __m128 dxs = _mm_setr_ps(-1.0f, 0.0f, 1.0f, 0.0f);
  const __m128 vfx = _mm_set1_ps(fx), vfy = _mm_set1_ps(fy), vfz = _mm_set1_ps(fz);
  __m128 best = _mm_set1_ps(4.0f);
  for (int dz = -1; dz <= 1; ++dz) {
    for (int dy = -1; dy <= 1; ++dy) {
      const int64_t row = sy * dy + sz * dz;
      const __m128 ex = _mm_sub_ps(_mm_add_ps(dxs, _mm_loadu_ps(ux + row)), vfx);
      const __m128 ey = _mm_sub_ps(_mm_add_ps(_mm_set1_ps(static_cast<float>(dy)), _mm_loadu_ps(uy + row)), vfy);
      const __m128 ez = _mm_sub_ps(_mm_add_ps(_mm_set1_ps(static_cast<float>(dz)), _mm_loadu_ps(uz + row)), vfz);
      const __m128 d2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(ey, ey)), _mm_mul_ps(ez, ez));
      best = _mm_min_ps(best, d2);
    }
  }
  float lanes[4];
  _mm_storeu_ps(lanes, best);
  const float nearest = MinF(MinF(lanes[0], lanes[1]), lanes[2]);
  return MinF(MaxF(1.1547f * std::sqrt(nearest), 0.0f), 1.0f);
}

}  // namespace noise_detail

// The three seeds of a cellular noise's feature points, one per axis.
inline void WorleySeeds(uint32_t seed, uint32_t out[3]) {
  out[0] = seed;
  out[1] = seed + 7919u;
  out[2] = seed + 104729u;
}

// Cellular noise F1 over the 27 neighbouring cells, scaled by 1.1547 and clamped to [0, 1]. The feature
// point of a neighbour (dx, dy, dz) lies at (dx + ux, dy + uy, dz + uz) in the point's cell, with ux,
// uy, uz the unit values of that cell under seed, seed + 7919 and seed + 104729. The point's own cell
// is visited first, then the face, edge and corner neighbours; a neighbour is skipped when even its
// nearest possible point (the axis gaps, which never exceed the offsets they bound) is no closer than
// the best so far, which leaves the nearest distance exactly as a visit of all 27 would. A table of
// this seed's cells (or null) supplies the unit values where it covers the point's neighbourhood.
inline float WorleyNoise(float x, float y, float z, uint32_t seed, const WorleyCellTable* table = nullptr) {
  const int32_t X = FloorCell(x), Y = FloorCell(y), Z = FloorCell(z);
  const float fx = x - std::floor(x), fy = y - std::floor(y), fz = z - std::floor(z);
  if (table && table->CoversNeighbours(X, Y, Z)) return noise_detail::WorleyFromTable(*table, X, Y, Z, fx, fy, fz);
  const noise_detail::WorleyGaps gaps = noise_detail::WorleyGapsOf(fx, fy, fz);
  uint32_t seeds[3];
  WorleySeeds(seed, seeds);
  uint32_t hx[3][3];  // x stage of the hash: [seed][dx + 1]
  for (int s = 0; s < 3; ++s)
    for (int dx = -1; dx <= 1; ++dx) hx[s][dx + 1] = LatticeStageX(seeds[s], CellPlus(X, dx));
  return noise_detail::WorleySearch(gaps, [&](int dx, int dy, int dz) {
    const int32_t cy = CellPlus(Y, dy), cz = CellPlus(Z, dz);
    const float ux = HashToUnit(LatticeStageZ(LatticeStageY(hx[0][dx + 1], cy), cz));
    const float uy = HashToUnit(LatticeStageZ(LatticeStageY(hx[1][dx + 1], cy), cz));
    const float uz = HashToUnit(LatticeStageZ(LatticeStageY(hx[2][dx + 1], cy), cz));
    return noise_detail::WorleyDistance2(dx, dy, dz, ux, uy, uz, fx, fy, fz);
  });
}

// The cells a table must hold for every evaluation of WorleyNoise at points in box under seed: the
// box's cells and one more on each side. Empty (covering nothing) when that is more than maxCells or
// the box is not finite.
inline WorleyCellTable MakeWorleyCellTable(uint32_t seed, const NoiseBox& box, int64_t maxCells) {
  WorleyCellTable t;
  int64_t first[3], count[3];
  if (!noise_detail::LatticeBlock(box, maxCells, first, count)) return t;
  uint32_t seeds[3];
  WorleySeeds(seed, seeds);
  t.plane = count[0] * count[1] * count[2] + 1;
  t.unit.assign(static_cast<size_t>(3 * t.plane), 0.0f);
  for (int s = 0; s < 3; ++s) noise_detail::FillLatticeUnits(seeds[s], first, count, t.unit.data() + s * t.plane);
  noise_detail::PlaceBlock(t, first, count);
  return t;
}

// Tables for the three octaves of BillowNoise under one seed; any of them may be empty.
struct BillowCellTables {
  WorleyCellTable octave[3];
};

// The octave frequencies and seed offsets of BillowNoise.
constexpr float kBillowFrequency[3] = {1.0f, 2.03f, 4.07f};
constexpr uint32_t kBillowSeedOffset[3] = {0u, 17u, 31u};

inline BillowCellTables MakeBillowCellTables(uint32_t seed, const NoiseBox& box, int64_t maxCells) {
  BillowCellTables t;
  for (int o = 0; o < 3; ++o) {
    NoiseBox b;
    for (int a = 0; a < 3; ++a) {
      b.lo[a] = kBillowFrequency[o] * box.lo[a];
      b.hi[a] = kBillowFrequency[o] * box.hi[a];
    }
    t.octave[o] = MakeWorleyCellTable(seed + kBillowSeedOffset[o], b, maxCells);
  }
  return t;
}

// Three octaves of inverted cellular noise: soft, rounded billows in [0, 1].
// Tables made for this seed (or null) spare the hashing where they cover the point.
inline float BillowNoise(float x, float y, float z, uint32_t seed, const BillowCellTables* tables = nullptr) {
  const WorleyCellTable* t[3] = {nullptr, nullptr, nullptr};
  if (tables) t[0] = &tables->octave[0], t[1] = &tables->octave[1], t[2] = &tables->octave[2];
  const float f1 = kBillowFrequency[1], f2 = kBillowFrequency[2];  // the first octave's is 1
  return 0.625f * (1.0f - WorleyNoise(x, y, z, seed + kBillowSeedOffset[0], t[0])) +
         0.25f * (1.0f - WorleyNoise(f1 * x, f1 * y, f1 * z, seed + kBillowSeedOffset[1], t[1])) +
         0.125f * (1.0f - WorleyNoise(f2 * x, f2 * y, f2 * z, seed + kBillowSeedOffset[2], t[2]));
}

// Fractal sum of cellular noise (frequency x2.03, amplitude x0.55 per octave); 0 for octaves <= 0
// less one. Not stretched, not clamped.
inline float WorleyFbm(float x, float y, float z, float octaves, uint32_t seed) {
  // Clamped in float before the integer conversion; 9 already means every one of the 8 octaves.
  const float o = MinF(MaxF(octaves, -1.0f), 9.0f);  // NaN -> -1
  const int n = static_cast<int>(o);
  const float frac = o - static_cast<float>(n);
  if (n + 1 <= 0) return 0.0f;
  float sum = 0.0f, total = 0.0f, freq = 1.0f, amp = 1.0f;
  for (int i = 0; i < 8 && i <= n; ++i) {
    const float w = i < n ? amp : frac * amp;
    if (!(w > 0.0f)) break;
    sum += WorleyNoise(freq * x, freq * y, freq * z, seed + 97u * static_cast<uint32_t>(i)) * w;
    total += w;
    freq *= 2.03f;
    amp *= 0.55f;
  }
  return total > 0.0f ? sum / total : 0.0f;
}

struct CurlVector {
  float x, y, z;
};

// CurlNoise differences three value noises, under these offsets of its seed, this far either side.
constexpr uint32_t kCurlSeedA = 17u, kCurlSeedB = 29u, kCurlSeedC = 43u;
constexpr float kCurlStep = 0.35f;

// Tables for the three value noises of CurlNoise under one seed.
struct CurlValueTables {
  LatticeValueTable a, b, c;
};

inline CurlValueTables MakeCurlValueTables(uint32_t seed, NoiseBox box, int64_t maxPoints) {
  for (int a = 0; a < 3; ++a) {
    box.lo[a] -= kCurlStep;
    box.hi[a] += kCurlStep;
  }
  return {MakeLatticeValueTable(seed + kCurlSeedA, box, maxPoints),
          MakeLatticeValueTable(seed + kCurlSeedB, box, maxPoints),
          MakeLatticeValueTable(seed + kCurlSeedC, box, maxPoints)};
}

// A cheap curl-like field from differences of value noise (not divided by the step). Tables made for
// this seed (or null) only save time.
inline CurlVector CurlNoise(float x, float y, float z, uint32_t seed, const CurlValueTables* tables = nullptr) {
  const float e = kCurlStep;
  const uint32_t sa = seed + kCurlSeedA, sb = seed + kCurlSeedB, sc = seed + kCurlSeedC;
  const LatticeValueTable* ta = tables ? &tables->a : nullptr;
  const LatticeValueTable* tb = tables ? &tables->b : nullptr;
  const LatticeValueTable* tc = tables ? &tables->c : nullptr;
  const float A = ValueNoise(x, y + e, z, sa, ta) - ValueNoise(x, y - e, z, sa, ta);
  const float B = ValueNoise(x, y, z + e, sb, tb) - ValueNoise(x, y, z - e, sb, tb);
  const float C = ValueNoise(x + e, y, z, sc, tc) - ValueNoise(x - e, y, z, sc, tc);
  return {A - B, B - C, C - A};
}
