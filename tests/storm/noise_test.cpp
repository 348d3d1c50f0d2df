// Noise functions: the pruned cellular search against all 27 cells, lattice values, octave handling
// and determinism across threads.
#include "storm/noise.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

// Nearest feature point over all 27 neighbours, no pruning.
float WorleyBruteForce(float x, float y, float z, uint32_t seed) {
  const int32_t X = static_cast<int32_t>(std::floor(x)), Y = static_cast<int32_t>(std::floor(y)),
                Z = static_cast<int32_t>(std::floor(z));
  const float fx = x - std::floor(x), fy = y - std::floor(y), fz = z - std::floor(z);
  // The point's own cell (dx = dy = dz = 0) always puts its feature within squared distance 3, so
  // this starting value of 4 is always replaced.
  float best = 4.0f;
  for (int dz = -1; dz <= 1; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        // The three hashes use different seed offsets to give the feature point separate x, y and
        // z offsets in its cell; the test compares floats exactly, so these offsets have to match
        // WorleyNoise's own.
        const uint32_t h1 = LatticeHash(seed, X + dx, Y + dy, Z + dz);
        const uint32_t h2 = LatticeHash(seed + 7919u, X + dx, Y + dy, Z + dz);
        const uint32_t h3 = LatticeHash(seed + 104729u, X + dx, Y + dy, Z + dz);
        // This is the offset from the sample to the feature: the neighbour step, plus the hashed
        // position in the cell, minus the sample's fraction in its cell.
        const float ex = (static_cast<float>(dx) + HashToUnit(h1)) - fx;
        const float ey = (static_cast<float>(dy) + HashToUnit(h2)) - fy;
        const float ez = (static_cast<float>(dz) + HashToUnit(h3)) - fz;
        // Squared distances are compared, and the square root is taken once at the end.
        best = std::fmin(best, ex * ex + ey * ey + ez * ez);
      }
  // The nearest distance is scaled by 1.1547 and capped at 1, so the result lies in [0, 1].
  return std::fmin(1.1547f * std::sqrt(best), 1.0f);
}

// The pruned search has to reach the identical float for every point, not just a close one, since
// ASSERT_EQ compares exactly.
TEST(WorleyNoise, PrunedSearchEqualsAllTwentySevenCells) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> coord(-300.0f, 300.0f);
  std::uniform_int_distribution<uint32_t> seeds;
  for (int i = 0; i < 200000; ++i) {
    const float x = coord(rng), y = coord(rng), z = coord(rng);
    // Indices 0, 7, 14 and so on (28572 of the 200000) draw a random seed, and the rest use seed
    // 7.
    const uint32_t seed = (i % 7 == 0) ? seeds(rng) : 7u;
    ASSERT_EQ(WorleyNoise(x, y, z, seed), WorleyBruteForce(x, y, z, seed)) << x << " " << y << " " << z;
  }
}

// The block the table tests cover, and random points inside it, at its rim and outside it.
const NoiseBox kTableBox{{-3.5f, 0.0f, 2.0f}, {4.25f, 6.0f, 5.5f}};

// Every coordinate of kTableBox lies between -3.5 and 6, well inside -8 to 10, so the points fall
// inside the box, on its rim and outside it along each axis.
std::vector<std::array<float, 3>> PointsAroundTheTableBox(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> coord(-8.0f, 10.0f);
  std::vector<std::array<float, 3>> points(static_cast<size_t>(n));
  for (auto& p : points) p = {coord(rng), coord(rng), coord(rng)};
  return points;
}

TEST(WorleyNoise, CellTableGivesTheHashedValuesInsideAndOutsideItsBlock) {
  const NoiseBox& box = kTableBox;
  // The cell limit 1 << 20 (1048576) leaves room for this box, which the ASSERT_GT on nx confirms.
  const WorleyCellTable table = MakeWorleyCellTable(11u, box, 1 << 20);
  const BillowCellTables billow = MakeBillowCellTables(11u, box, 1 << 20);
  ASSERT_GT(table.nx, 0);
  for (const auto& [x, y, z] : PointsAroundTheTableBox(50000, 5)) {
    ASSERT_EQ(WorleyNoise(x, y, z, 11u, &table), WorleyNoise(x, y, z, 11u)) << x << " " << y << " " << z;
    ASSERT_EQ(BillowNoise(x, y, z, 11u, &billow), BillowNoise(x, y, z, 11u)) << x << " " << y << " " << z;
  }
  // A block over the cell limit, or not finite, covers nothing; the noise then hashes.
  const WorleyCellTable none[] = {MakeWorleyCellTable(11u, box, 100), MakeWorleyCellTable(11u, {{NAN, 0, 0}, {1, 1, 1}}, 1 << 20),
                                  MakeWorleyCellTable(11u, {{0, 0, 0}, {INFINITY, 1, 1}}, 1 << 20)};
  // These three tables cannot cover anything: the first has a cell limit of 100, which is too
  // small for the box, and the other two have a NaN corner and an infinite corner.
  for (const WorleyCellTable& t : none) {
    EXPECT_EQ(t.nx * t.ny * t.nz, 0);
    EXPECT_FALSE(t.CoversNeighbours(0, 1, 3));
    EXPECT_EQ(WorleyNoise(0.5f, 1.5f, 3.5f, 11u, &t), WorleyNoise(0.5f, 1.5f, 3.5f, 11u));
  }
  // A NaN coordinate has to give the same result with the valid table as without it.
  EXPECT_EQ(WorleyNoise(NAN, 1.5f, 3.5f, 11u, &table), WorleyNoise(NAN, 1.5f, 3.5f, 11u));
}

TEST(ValueNoise, LatticeTablesGiveTheHashedValuesInsideAndOutsideTheirBlock) {
  const NoiseBox& box = kTableBox;
  const LatticeValueTable table = MakeLatticeValueTable(11u, box, 1 << 20);
  const FbmValueTables fbm = MakeFbmValueTables(11u, box, 1 << 20);
  const CurlValueTables curl = MakeCurlValueTables(11u, box, 1 << 20);
  ASSERT_GT(table.nx, 0);
  for (const auto& [x, y, z] : PointsAroundTheTableBox(30000, 6)) {
    ASSERT_EQ(ValueNoise(x, y, z, 11u, &table), ValueNoise(x, y, z, 11u)) << x << " " << y << " " << z;
    // An octave count of 4.5 also exercises the fractional last octave through the tables.
    ASSERT_EQ(FbmNoise(x, y, z, 4.5f, 11u, &fbm), FbmNoise(x, y, z, 4.5f, 11u));
    ASSERT_EQ(FbmNoise2(x, y, z, 11u, &fbm), FbmNoise2(x, y, z, 11u));
    const CurlVector a = CurlNoise(x, y, z, 11u, &curl), b = CurlNoise(x, y, z, 11u);
    ASSERT_EQ(a.x, b.x);
    ASSERT_EQ(a.y, b.y);
    ASSERT_EQ(a.z, b.z);
  }
  // A limit of 100 cells is too small for kTableBox, so the table covers no corner.
  const LatticeValueTable none = MakeLatticeValueTable(11u, box, 100);
  EXPECT_FALSE(none.CoversCorners(0, 1, 3));
  // isnan is used because NaN never compares equal.
  EXPECT_TRUE(std::isnan(ValueNoise(NAN, 1.5f, 3.5f, 11u, &table)));  // as without the table
}

TEST(WorleyNoise, StaysWithinUnitRangeAndIsFiniteForBadInput) {
  std::mt19937 rng(99);
  // Coordinates up to ±1e4 check that the [0, 1] range holds far from the origin.
  std::uniform_real_distribution<float> coord(-1e4f, 1e4f);
  for (int i = 0; i < 20000; ++i) {
    const float v = WorleyNoise(coord(rng), coord(rng), coord(rng), 3u);
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
  }
  // Bad input may give NaN, but never a number outside [0, 1].
  for (float bad : {NAN, INFINITY, -INFINITY, 3e38f, -3e38f}) {
    const float v = WorleyNoise(bad, 0.5f, bad, 1u);
    EXPECT_TRUE(std::isnan(v) || (v >= 0.0f && v <= 1.0f)) << bad;
    const float f = FbmNoise(bad, 1.0f, 2.0f, 4.0f, 1u);
    EXPECT_TRUE(std::isnan(f) || (f >= 0.0f && f <= 1.0f)) << bad;
  }
}

TEST(LatticeHash, KnownWordsAndUnitEnds) {
  // Step by step: s = 0x9E3779B9, X = Y = Z = 0 leave only the rotations and products.
  uint32_t h = 0x9E3779B9u;
  // (h << 13) | (h >> 19) is a 32-bit left rotation by 13, since 13 + 19 = 32; each step rotates
  // and then multiplies.
  h = ((h << 13) | (h >> 19)) * 0x85EBCA6Bu;
  h = ((h << 11) | (h >> 21)) * 0xC2B2AE35u;
  h = ((h << 7) | (h >> 25)) * 0x27D4EB2Du;
  EXPECT_EQ(LatticeHash(0u, 0, 0, 0), h);
  // Moving the 1 from x to y must change the hash, so the axes are not treated symmetrically.
  EXPECT_NE(LatticeHash(0u, 1, 0, 0), LatticeHash(0u, 0, 1, 0));
  // A zero hash maps to exactly 0, the lower end of the unit range.
  EXPECT_EQ(HashToUnit(0u), 0.0f);
  EXPECT_EQ(HashToUnit(0x00FFFE00u), 1.0f);  // h ^ (h >> 15) has all 24 low bits set
}

// The test runs over every 24-bit numerator from 0 to 16777215, so the reciprocal product must
// round like true division for each one, reaching exactly 1 at the top.
TEST(HashToUnit, TheReciprocalProductEqualsTheQuotientForEveryNumerator) {
  volatile float denominator = 16777215.0f;  // kept from being folded into a product
  for (uint32_t m = 0; m < (1u << 24); ++m)
    ASSERT_EQ(UnitOf24Bits(m), static_cast<float>(m) / denominator) << m;
}

TEST(ValueNoise, EqualsTheCornerValueAtLatticePoints) {
  // At whole coordinates the fraction is zero, so the interpolation has to return the corner's own
  // hashed value exactly, negatives included.
  for (int x = -3; x <= 3; ++x)
    for (int y = -2; y <= 2; ++y)
      for (int z = -2; z <= 2; ++z)
        EXPECT_EQ(ValueNoise(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 42u),
                  HashToUnit(LatticeHash(42u, x, y, z)));
}

// Reference fractal sum written from the definition with an explicit octave list.
float FbmReference(float x, float y, float z, int whole, float frac, uint32_t seed) {
  // The weights go 0.5, 0.25, 0.125 and so on; total sums them, so sum / total is a weighted mean.
  float a = 0.5f, sum = 0.0f, total = 0.0f;
  for (int i = 0; i < whole; ++i) {
    // Each octave's seed is offset by 131 times its index, with unsigned wraparound.
    sum += ValueNoise(x, y, z, seed + 131u * i) * a;
    total += a;
    a *= 0.5f;
    x *= 2.02f;
    y *= 2.02f;
    z *= 2.02f;
  }
  // The partial octave takes the next weight scaled by frac: for 2.5 octaves the weights are 0.5,
  // 0.25 and 0.125 × 0.5 = 0.0625, for a total of 0.8125.
  if (frac > 0.0f) {
    sum += ValueNoise(x, y, z, seed + 131u * whole) * a * frac;
    total += a * frac;
  }
  // The contrast stretch works about 0.5 by a factor of 1.7 and then clamps: a mean of 0.8 gives
  // 0.3 × 1.7 + 0.5 = 1.01, which becomes 1.
  return std::fmin(std::fmax((sum / total - 0.5f) * 1.7f + 0.5f, 0.0f), 1.0f);
}

TEST(FbmNoise, OctaveCountsAreClampedAndFractionsBlend) {
  struct Case {
    float octaves;
    int whole;
    float frac;
  };
  // Counts below one (0.3, -5 and NaN) become one whole octave, 9.5 clamps to 8 with no fraction
  // left, 2.5 splits into 2 plus half, and 6 stays whole.
  const Case cases[] = {{0.3f, 1, 0.0f}, {-5.0f, 1, 0.0f}, {NAN, 1, 0.0f}, {9.5f, 8, 0.0f}, {2.5f, 2, 0.5f}, {6.0f, 6, 0.0f}};
  for (const Case& c : cases)
    for (float p : {0.1f, 3.7f, -12.25f})
      EXPECT_EQ(FbmNoise(p, 0.6f * p, 1.3f, c.octaves, 5u), FbmReference(p, 0.6f * p, 1.3f, c.whole, c.frac, 5u))
          << c.octaves;
  // FbmNoise2 has to equal the two-octave sum with no fraction.
  for (float p : {0.1f, 3.7f, -12.25f}) EXPECT_EQ(FbmNoise2(p, 2.0f, p, 9u), FbmReference(p, 2.0f, p, 2, 0.0f, 9u));
}

TEST(WorleyFbm, ZeroAndNegativeOctavesGiveZeroAndHalfAnOctaveIsPlainWorley) {
  for (float p : {0.25f, 7.5f, -3.3f}) {
    // Zero, negative and NaN octave counts all give exactly 0.
    EXPECT_EQ(WorleyFbm(p, p, p, 0.0f, 1u), 0.0f);
    EXPECT_EQ(WorleyFbm(p, p, p, -2.0f, 1u), 0.0f);
    EXPECT_EQ(WorleyFbm(p, p, p, NAN, 1u), 0.0f);
    // With a single half-weighted term divided by its own weight, half an octave reduces to one
    // plain Worley sample.
    EXPECT_EQ(WorleyFbm(p, 1.5f, p, 0.5f, 1u), WorleyNoise(p, 1.5f, p, 1u));
  }
  // Two whole octaves: weights 1 and 0.55, frequencies 1 and 2.03, seeds +0 and +97.
  const float x = 1.3f, y = -0.4f, z = 2.2f;
  // The second seed is 4 + 97 = 101, and dividing by 1 + 0.55 = 1.55 normalises the weights.
  const float expected =
      (WorleyNoise(x, y, z, 4u) + WorleyNoise(2.03f * x, 2.03f * y, 2.03f * z, 101u) * 0.55f) / 1.55f;
  // EXPECT_FLOAT_EQ allows a few ulps, since the summation order may differ.
  EXPECT_FLOAT_EQ(WorleyFbm(x, y, z, 2.0f, 4u), expected);
}

TEST(BillowNoise, MixesThreeInvertedOctaves) {
  const float x = 0.7f, y = 1.9f, z = -0.3f;
  // The weights 0.625, 0.25 and 0.125 sum to 1, the seeds are 3 + 0, 3 + 17 and 3 + 31, and each
  // octave contributes 1 minus Worley.
  const float expected = 0.625f * (1 - WorleyNoise(x, y, z, 3u)) +
                         0.25f * (1 - WorleyNoise(2.03f * x, 2.03f * y, 2.03f * z, 20u)) +
                         0.125f * (1 - WorleyNoise(4.07f * x, 4.07f * y, 4.07f * z, 34u));
  EXPECT_FLOAT_EQ(BillowNoise(x, y, z, 3u), expected);
}

TEST(CurlNoise, IsTheSameOnEveryThreadAndCall) {
  std::vector<CurlVector> reference;
  // The reference values come from this thread before any worker starts.
  for (int i = 0; i < 256; ++i) reference.push_back(CurlNoise(0.37f * i, -0.11f * i, 0.05f * i, 77u));
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 256; ++i) {
        const CurlVector v = CurlNoise(0.37f * i, -0.11f * i, 0.05f * i, 77u);
        if (v.x != reference[i].x || v.y != reference[i].y || v.z != reference[i].z) ++mismatches[t];
      }
    });
  // Every thread is joined before mismatches is read.
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
  // The components are differences of value noise: (A - B) + (B - C) + (C - A) = 0 up to rounding.
  const CurlVector v = CurlNoise(1.1f, 2.2f, 3.3f, 5u);
  // Rounding leaves the sum near zero, within 1e-6.
  EXPECT_NEAR(v.x + v.y + v.z, 0.0f, 1e-6f);
}

}  // namespace
