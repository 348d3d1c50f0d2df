// The turbulence field built by kBuildTurb: layout, tiling, zero mean, w = 0, determinism, and freedom
// from divergence where it truly holds (on the continuous field, not on the stored lattice).
#include "gpu/turbulence.h"
#include "turb_field.h"

#include <cpurt_control.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using gale_test::Cell;

class TurbulenceField : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    field_ = new std::vector<float4>;
    ASSERT_TRUE(gale_test::BuildTurbulence(gale::kTurbSeed, field_));
  }
  static void TearDownTestSuite() {
    delete field_;
    field_ = nullptr;
  }
  static const std::vector<float4>& F() { return *field_; }
  static std::vector<float4>* field_;
};
std::vector<float4>* TurbulenceField::field_ = nullptr;

TEST_F(TurbulenceField, EveryCellHoldsTheScaledCurlAtItsOwnIndex) {
  const int probes[][3] = {{0, 0, 0}, {63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 63}, {17, 42, 5}, {8, 7, 31}};
  for (const auto& p : probes) {
    const float3 c = gale::turbCurl(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]), 1u);
    const float4& v = Cell(F(), p[0], p[1], p[2]);
    EXPECT_FLOAT_EQ(v.x, 2.8f * c.x) << p[0] << "," << p[1] << "," << p[2];
    EXPECT_FLOAT_EQ(v.y, 2.8f * c.y);
    EXPECT_FLOAT_EQ(v.z, 2.8f * c.z);
  }
}

TEST_F(TurbulenceField, FourthComponentIsZeroAndValuesAreOfUnitSize) {
  double sq = 0.0;
  for (const float4& v : F()) {
    ASSERT_EQ(v.w, 0.0f);
    ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    sq += double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z;
  }
  const double rms = std::sqrt(sq / F().size());
  EXPECT_GT(rms, 0.3);
  EXPECT_LT(rms, 3.0);
}

TEST_F(TurbulenceField, MeanOfEachComponentIsZero) {
  // Every value is a sum of differences of a 64-periodic potential, which telescope over a period.
  double sum[3] = {0, 0, 0}, sq = 0.0;
  for (const float4& v : F()) {
    sum[0] += v.x;
    sum[1] += v.y;
    sum[2] += v.z;
    sq += double(v.x) * v.x;
  }
  const double n = static_cast<double>(F().size());
  const double rms = std::sqrt(sq / n);
  for (double s : sum) EXPECT_LT(std::fabs(s / n), 1e-5 * rms);
}

TEST_F(TurbulenceField, TilesWithoutASeam) {
  // The field one period on equals the stored cells of the opposite face...
  for (int a = 0; a < 64; a += 9) {
    for (int b = 0; b < 64; b += 7) {
      const float3 px = gale::turbCurl(64.0f, static_cast<float>(a), static_cast<float>(b), 1u);
      const float3 py = gale::turbCurl(static_cast<float>(a), 64.0f, static_cast<float>(b), 1u);
      const float3 pz = gale::turbCurl(static_cast<float>(a), static_cast<float>(b), 64.0f, 1u);
      EXPECT_NEAR(2.8f * px.x, Cell(F(), 0, a, b).x, 1e-4f);
      EXPECT_NEAR(2.8f * py.y, Cell(F(), a, 0, b).y, 1e-4f);
      EXPECT_NEAR(2.8f * pz.z, Cell(F(), a, b, 0).z, 1e-4f);
    }
  }
  // ...so stepping across the wrap is no larger a jump than stepping between any two neighbours.
  float seam = 0.0f, interior = 0.0f;
  for (int z = 0; z < 64; ++z) {
    for (int y = 0; y < 64; ++y) {
      seam = std::fmax(seam, std::fabs(Cell(F(), 63, y, z).y - Cell(F(), 0, y, z).y));
      for (int x = 0; x < 63; ++x) interior = std::fmax(interior, std::fabs(Cell(F(), x + 1, y, z).y - Cell(F(), x, y, z).y));
    }
  }
  EXPECT_LE(seam, interior);
}

TEST_F(TurbulenceField, SameSeedSameFieldOtherSeedOtherField) {
  std::vector<float4> again, other;
  ASSERT_TRUE(gale_test::BuildTurbulence(1u, &again));
  ASSERT_TRUE(gale_test::BuildTurbulence(2u, &other));
  EXPECT_EQ(std::memcmp(again.data(), F().data(), sizeof(float4) * F().size()), 0);
  int same = 0;
  for (size_t i = 0; i < F().size(); ++i) same += other[i].x == F()[i].x ? 1 : 0;
  EXPECT_LT(same, 100);
}

TEST_F(TurbulenceField, IndependentOfTheWorkerCount) {
  cpurt::SetWorkerCount(1);
  std::vector<float4> single;
  const bool ok = gale_test::BuildTurbulence(1u, &single);
  cpurt::SetWorkerCount(0);
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::memcmp(single.data(), F().data(), sizeof(float4) * F().size()), 0);
}

TEST_F(TurbulenceField, ThreadsBeyondTheFieldWriteNothing) {
  // A larger grid than needed: the extra threads must return instead of writing past the buffer.
  std::vector<float4> wide;
  ASSERT_TRUE(gale_test::BuildTurbulence(1u, &wide, dim3(9, 9, 66), dim3(8, 8, 1)));
  EXPECT_EQ(std::memcmp(wide.data(), F().data(), sizeof(float4) * F().size()), 0);
}

// Divergence of the stored curl as a function of real coordinates, by differences over one cell: the
// same operator the curl was built from, so the terms cancel pairwise (up to float rounding).
TEST(TurbulenceDivergence, CellDifferencesOfTheContinuousFieldCancel) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(0.0f, 64.0f);
  double div2 = 0.0, grad2 = 0.0;
  for (int i = 0; i < 400; ++i) {
    const float x = pos(rng), y = pos(rng), z = pos(rng);
    const float dxx = gale::turbCurl(x + 0.5f, y, z, 1u).x - gale::turbCurl(x - 0.5f, y, z, 1u).x;
    const float dyy = gale::turbCurl(x, y + 0.5f, z, 1u).y - gale::turbCurl(x, y - 0.5f, z, 1u).y;
    const float dzz = gale::turbCurl(x, y, z + 0.5f, 1u).z - gale::turbCurl(x, y, z - 0.5f, 1u).z;
    const double d = double(dxx) + dyy + dzz;
    div2 += d * d;
    grad2 += double(dxx) * dxx + double(dyy) * dyy + double(dzz) * dzz;
  }
  EXPECT_LT(std::sqrt(div2 / grad2), 1e-4);
}

// Curl of the potential by central differences with a small step h: the continuous curl, up to O(h^2).
float3 SmallStepCurl(float x, float y, float z, float h) {
  auto d = [&](unsigned int axis, float ex, float ey, float ez) {
    return (double(gale::turbPotential(x + h * ex, y + h * ey, z + h * ez, 1u, axis)) -
            gale::turbPotential(x - h * ex, y - h * ey, z - h * ez, 1u, axis)) / (2.0 * h);
  };
  return make_float3(static_cast<float>(d(2, 0, 1, 0) - d(1, 0, 0, 1)), static_cast<float>(d(0, 0, 0, 1) - d(2, 1, 0, 0)),
                     static_cast<float>(d(1, 1, 0, 0) - d(0, 0, 1, 0)));
}

// rms divergence over rms of the diagonal derivatives, by central differences of step h, at random points.
template <class Field>
double RelativeDivergence(Field field, float h, unsigned int seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(1.0f, 63.0f);
  double div2 = 0.0, grad2 = 0.0;
  for (int i = 0; i < 400; ++i) {
    const float x = pos(rng), y = pos(rng), z = pos(rng);
    const double dxx = (double(field(x + h, y, z).x) - field(x - h, y, z).x) / (2 * h);
    const double dyy = (double(field(x, y + h, z).y) - field(x, y - h, z).y) / (2 * h);
    const double dzz = (double(field(x, y, z + h).z) - field(x, y, z - h).z) / (2 * h);
    div2 += (dxx + dyy + dzz) * (dxx + dyy + dzz);
    grad2 += dxx * dxx + dyy * dyy + dzz * dzz;
  }
  return std::sqrt(div2 / grad2);
}

// The continuous curl of the potential, differentiated with a different step than it was built with,
// is free of divergence: this holds only because the potential is smooth (the quintic fade), so it
// checks the noise itself rather than an identity of the stencil.
TEST(TurbulenceDivergence, ContinuousCurlOfThePotentialIsFreeOfDivergence) {
  const auto curl = [](float x, float y, float z) { return SmallStepCurl(x, y, z, 0.05f); };
  EXPECT_LT(RelativeDivergence(curl, 0.025f, 11u), 5e-3);
}

// The stored field samples a one-cell stencil; by small-step derivatives it has a divergence of a few
// percent, which is why the checks above are made where the identity holds and not between texels.
TEST(TurbulenceDivergence, OneCellStencilIsNotFreeOfDivergenceUnderDerivatives) {
  const auto stored = [](float x, float y, float z) { return gale::turbCurl(x, y, z, 1u); };
  EXPECT_GT(RelativeDivergence(stored, 0.02f, 11u), 5e-3);
}

}  // namespace
