// The grid-solver kernels on a small, deliberately non-cubic grid: zero curl and divergence of a uniform
// field, red-black parity and divergence reduction, projection clamps, advection invariants, whole-cell
// shifts, buoyancy and source caps, forcing toward the analytic wind and confinement bounds.
#include "gpu/kernels.h"
#include "gpu/launch.h"
#include "gpu/records.h"
#include "gpu/wind.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using simtest::Download;
using simtest::Upload;

// Eight device fields on a 7 x 5 x 6 grid of 2 m cells, with a different size on each axis so
// swapped strides show up; each test assigns the field roles through the kernel arguments.
class GridKernels : public ::testing::Test {
 protected:
  static constexpr int kFields = 8;
  gale::DomD dom{};
  size_t cells = 0;
  float* f[kFields] = {};

  void SetUp() override {
    dom.nx = 7;
    dom.ny = 5;
    dom.nz = 6;
    dom.cell = 2.0f;
    dom.invCell = 0.5f;
    // Origins -7 and -5 centre the grid on the axis: x spans -7..7, y -5..5.
    dom.originX = -7.0f;
    dom.originY = -5.0f;
    dom.originZ = 0.0f;
    cells = static_cast<size_t>(dom.nx) * dom.ny * dom.nz;
    for (float*& p : f) p = simtest::DeviceAlloc<float>(cells);
  }
  void TearDown() override {
    for (float* p : f) cudaFree(p);
  }
  // Rounds each size up to the 8 x 8 x 4 block, giving 1 x 1 x 2 blocks.
  dim3 Blocks() const { return dim3((dom.nx + 7) / 8, (dom.ny + 7) / 8, (dom.nz + 3) / 4); }
  dim3 Block() const { return dim3(8, 8, 4); }
  // Flat index with x fastest, then y, then z.
  size_t At(int i, int j, int k) const { return (static_cast<size_t>(k) * dom.ny + j) * dom.nx + i; }
  std::vector<float> Get(int field) const { return Download(f[field], cells); }
  void Fill(int field, float value) { Upload(f[field], std::vector<float>(cells, value)); }
  // Seeded so every run draws the same values; returns what was uploaded for the checks.
  std::vector<float> Random(int field, float lo, float hi, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(cells);
    for (float& x : v) x = d(rng);
    Upload(f[field], v);
    return v;
  }
  // A smooth swirling field with divergence.
  void Smooth(int field, float phase) {
    std::vector<float> v(cells);
    for (int k = 0; k < dom.nz; ++k)
      for (int j = 0; j < dom.ny; ++j)
        for (int i = 0; i < dom.nx; ++i) v[At(i, j, k)] = std::sin(0.7f * i + phase) * std::cos(0.5f * j - phase) + 0.1f * k;
    Upload(f[field], v);
  }
  // Divergence of fields 0-2 into field 3, also zeroing field 4, then the L2 norm of field 3.
  double DivergenceNorm() {
    GALE_LAUNCH(gale::kDivergence, Blocks(), Block(), static_cast<const float*>(f[0]), static_cast<const float*>(f[1]),
                static_cast<const float*>(f[2]), f[3], f[4], dom);
    double sum = 0;
    for (float x : Get(3)) sum += double(x) * x;
    return std::sqrt(sum);
  }
};

TEST_F(GridKernels, UniformFieldHasNoCurlOrDivergenceEvenAtTheBoundary) {
  Fill(0, 3.0f);
  Fill(1, -2.0f);
  Fill(2, 1.5f);
  Fill(4, 7.0f);  // pressure: cleared by the divergence kernel
  GALE_LAUNCH(gale::kCurl, Blocks(), Block(), static_cast<const float*>(f[0]), static_cast<const float*>(f[1]),
              static_cast<const float*>(f[2]), f[3], f[5], f[6], f[7], dom);
  // The curl kernel writes fields 3, 5, 6 and 7; for a uniform field every one is zero, the edges
  // included.
  for (int c : {3, 5, 6, 7}) {
    for (float x : Get(c)) ASSERT_EQ(x, 0.0f);
  }
  EXPECT_EQ(DivergenceNorm(), 0.0);
  for (float p : Get(4)) ASSERT_EQ(p, 0.0f);
}

TEST_F(GridKernels, CurlOfARotationIsTwiceItsRateInsideTheGrid) {
  // u = -0.5 y, v = 0.5 x: a solid rotation with curl (0, 0, 1).
  std::vector<float> u(cells), v(cells);
  for (int k = 0; k < dom.nz; ++k)
    for (int j = 0; j < dom.ny; ++j)
      for (int i = 0; i < dom.nx; ++i) {
        u[At(i, j, k)] = -0.5f * (dom.originY + (j + 0.5f) * dom.cell);
        v[At(i, j, k)] = 0.5f * (dom.originX + (i + 0.5f) * dom.cell);
      }
  Upload(f[0], u);
  Upload(f[1], v);
  Fill(2, 0.0f);
  GALE_LAUNCH(gale::kCurl, Blocks(), Block(), static_cast<const float*>(f[0]), static_cast<const float*>(f[1]),
              static_cast<const float*>(f[2]), f[3], f[5], f[6], f[7], dom);
  // Field 6 is the z component; at i = 0, dv/dx = (-2 - (-3)) / (2 * 2) = 0.25 and -du/dy = 0.5,
  // giving 0.75.
  const auto cz = Get(6);
  EXPECT_NEAR(cz[At(3, 2, 3)], 1.0f, 1e-6f);
  EXPECT_NEAR(cz[At(0, 2, 3)], 0.75f, 1e-6f);  // one-sided at the boundary, still scaled by two cells
}

TEST_F(GridKernels, RedBlackPassTouchesOnlyItsParity) {
  const std::vector<float> p0 = Random(4, -1, 1, 1);
  Random(3, -1, 1, 2);
  // Parity 0 updates pressure in field 4 from divergence in field 3 only at cells with even i + j
  // + k.
  GALE_LAUNCH(gale::kRBGS, Blocks(), Block(), f[4], static_cast<const float*>(f[3]), dom, 0);
  const auto p1 = Get(4);
  int changed = 0;
  for (int k = 0; k < dom.nz; ++k)
    for (int j = 0; j < dom.ny; ++j)
      for (int i = 0; i < dom.nx; ++i) {
        const size_t n = At(i, j, k);
        if ((i + j + k) & 1) {
          ASSERT_EQ(p1[n], p0[n]);
        } else {
          changed += p1[n] != p0[n];
        }
      }
  EXPECT_GT(changed, 0);
}

TEST_F(GridKernels, PressureProjectionReducesDivergence) {
  Smooth(0, 0.3f);
  Smooth(1, 1.1f);
  Smooth(2, 2.0f);
  const double before = DivergenceNorm();  // also clears the pressure
  // 60 pairs of red and black passes.
  for (int it = 0; it < 60; ++it) {
    GALE_LAUNCH(gale::kRBGS, Blocks(), Block(), f[4], static_cast<const float*>(f[3]), dom, 0);
    GALE_LAUNCH(gale::kRBGS, Blocks(), Block(), f[4], static_cast<const float*>(f[3]), dom, 1);
  }
  GALE_LAUNCH(gale::kProject, Blocks(), Block(), f[0], f[1], f[2], static_cast<const float*>(f[4]), dom);
  const double after = DivergenceNorm();
  EXPECT_GT(before, 0.1);
  // Projection must remove at least 40 % of the divergence norm.
  EXPECT_LT(after, 0.6 * before) << before << " -> " << after;
}

TEST_F(GridKernels, ProjectionClampsSpeedAndBlocksFlowIntoTheGround) {
  Random(0, -1000, 1000, 3);
  Random(1, -1000, 1000, 4);
  Random(2, -50, 50, 5);
  Random(4, -10, 10, 6);
  GALE_LAUNCH(gale::kProject, Blocks(), Block(), f[0], f[1], f[2], static_cast<const float*>(f[4]), dom);
  const auto u = Get(0), v = Get(1), w = Get(2);
  for (size_t n = 0; n < cells; ++n) {
    // Projection clamps each velocity component to 160 in size.
    ASSERT_LE(std::fabs(u[n]), 160.0f);
    ASSERT_LE(std::fabs(v[n]), 160.0f);
    ASSERT_LE(std::fabs(w[n]), 160.0f);
  }
  // In the bottom layer w is never negative.
  for (int j = 0; j < dom.ny; ++j)
    for (int i = 0; i < dom.nx; ++i) ASSERT_GE(w[At(i, j, 0)], 0.0f);
}

TEST_F(GridKernels, AdvectionKeepsStillAndUniformFieldsAndStaysWithinItsNeighbours) {
  // Zero velocity: the source times keep.
  const auto src = Random(3, 0, 4, 7);
  Fill(0, 0.0f);
  Fill(1, 0.0f);
  Fill(2, 0.0f);
  GALE_LAUNCH(gale::kAdvect, Blocks(), Block(), static_cast<const float*>(f[3]), f[4], static_cast<const float*>(f[0]),
              static_cast<const float*>(f[1]), static_cast<const float*>(f[2]), dom, 0.1f, 0.5f);
  auto dst = Get(4);
  for (int k = 0; k < dom.nz; ++k)
    for (int j = 0; j < dom.ny; ++j)
      for (int i = 0; i < dom.nx; ++i) {
        const size_t n = At(i, j, k);
        // Cells off the last layer on every axis keep exactly their value times keep.
        if (i < dom.nx - 1 && j < dom.ny - 1 && k < dom.nz - 1) {
          ASSERT_EQ(dst[n], src[n] * 0.5f) << i << "," << j << "," << k;
        } else {
          // Sample coordinates are held 0.001 cell inside the last cell centre, so the outermost layer
          // takes 0.05 % of its inner neighbour.
          ASSERT_NEAR(dst[n], src[n] * 0.5f, 0.5f * 0.0005f * 4.0f * 3) << i << "," << j << "," << k;
        }
      }

  // Any velocity: a uniform field stays uniform.
  const auto u = Random(0, -20, 20, 8);
  const auto v = Random(1, -20, 20, 9);
  const auto w = Random(2, -20, 20, 10);
  Fill(3, 2.5f);
  GALE_LAUNCH(gale::kAdvect, Blocks(), Block(), static_cast<const float*>(f[3]), f[4], static_cast<const float*>(f[0]),
              static_cast<const float*>(f[1]), static_cast<const float*>(f[2]), dom, 0.1f, 1.0f);
  // Any mix of equal source values gives exactly that value.
  for (float x : Get(4)) ASSERT_EQ(x, 2.5f);

  // A random field never leaves the range of the eight source values around the departure point.
  const auto s = Random(3, -3, 3, 11);
  const float dt = 0.1f;
  GALE_LAUNCH(gale::kAdvect, Blocks(), Block(), static_cast<const float*>(f[3]), f[4], static_cast<const float*>(f[0]),
              static_cast<const float*>(f[1]), static_cast<const float*>(f[2]), dom, dt, 1.0f);
  dst = Get(4);
  // Floor of the departure coordinate clamped into 0..n-1, mirroring the kernel's lower corner.
  auto clampIndex = [](float x, int n) { return static_cast<int>(std::fmin(std::fmax(std::floor(x), 0.0f), n - 1.0f)); };
  for (int k = 0; k < dom.nz; ++k)
    for (int j = 0; j < dom.ny; ++j)
      for (int i = 0; i < dom.nx; ++i) {
        const size_t n = At(i, j, k);
        const float step = dt * dom.invCell;
        const int i0 = clampIndex(i - step * u[n], dom.nx), j0 = clampIndex(j - step * v[n], dom.ny),
                  k0 = clampIndex(k - step * w[n], dom.nz);
        float lo = 1e30f, hi = -1e30f;
        for (int a = 0; a < 2; ++a)
          for (int b = 0; b < 2; ++b)
            for (int c = 0; c < 2; ++c) {
              // The eight corners around the departure point, the upper ones clamped to the last
              // cell.
              const float x = s[At(std::min(i0 + a, dom.nx - 1), std::min(j0 + b, dom.ny - 1), std::min(k0 + c, dom.nz - 1))];
              lo = std::min(lo, x);
              hi = std::max(hi, x);
            }
        ASSERT_GE(dst[n], lo) << i << "," << j << "," << k;
        ASSERT_LE(dst[n], hi) << i << "," << j << "," << k;
      }
}

TEST_F(GridKernels, ShiftMovesByWholeCellsAndFillsUncoveredCellsWithZero) {
  const auto src = Random(0, 1, 2, 12);  // never 0
  // Shift (2, -1): cell (i, j) takes source (i + 2, j - 1); columns i >= nx - 2 and row j = 0 have
  // no source.
  GALE_LAUNCH(gale::kShift, Blocks(), Block(), static_cast<const float*>(f[0]), f[1], dom, 2, -1);
  const auto dst = Get(1);
  for (int k = 0; k < dom.nz; ++k)
    for (int j = 0; j < dom.ny; ++j)
      for (int i = 0; i < dom.nx; ++i) {
        const bool uncovered = i >= dom.nx - 2 || j == 0;
        ASSERT_EQ(dst[At(i, j, k)], uncovered ? 0.0f : src[At(i + 2, j - 1, k)]) << i << "," << j << "," << k;
      }
  // A jump far beyond the grid clears everything and stays in range.
  GALE_LAUNCH(gale::kShift, Blocks(), Block(), static_cast<const float*>(f[0]), f[1], dom, 2147483000, -2147483000);
  for (float x : Get(1)) ASSERT_EQ(x, 0.0f);
}

TEST_F(GridKernels, BuoyancyTreatsDenseCellsAsFour) {
  Fill(2, 1.0f);
  Fill(3, 10.0f);
  GALE_LAUNCH(gale::kBuoy, Blocks(), Block(), f[2], static_cast<const float*>(f[3]), dom, 0.5f, 0.1f);
  // Density 10 is capped at 4: 1 + 2 * 0.5 * 4 * 0.1 = 1.4.
  for (float w : Get(2)) ASSERT_FLOAT_EQ(w, 1.0f + 2.0f * 0.5f * 4.0f * 0.1f);
}

TEST_F(GridKernels, SourcePicksUpNearTheGroundOnlyAndNeverPassesFour) {
  gale::VortexParams vp = DefaultVortexParams();
  vp.coreRadius = 4.0f;  // strong wind right across this small grid
  Fill(3, 3.99f);
  // A long step from 3.99 must still stop at 4.
  GALE_LAUNCH(gale::kSource, Blocks(), Block(), f[3], dom, vp, 0.0f, 100.0f);
  auto d = Get(3);
  for (float x : d) ASSERT_LE(x, 4.0f);
  Fill(3, 0.0f);
  // A tiny step from 0: cells centred 4 m up or higher get nothing, while the bottom layer picks
  // something up.
  GALE_LAUNCH(gale::kSource, Blocks(), Block(), f[3], dom, vp, 0.0f, 0.01f);
  d = Get(3);
  float lowest = 0;
  for (int k = 0; k < dom.nz; ++k)
    for (int j = 0; j < dom.ny; ++j)
      for (int i = 0; i < dom.nx; ++i) {
        const float zc = (k + 0.5f) * dom.cell;
        if (zc >= 2.0f * dom.cell) {
          ASSERT_EQ(d[At(i, j, k)], 0.0f) << k;  // no funnel source with width 0
        }
        if (k == 0) lowest = std::max(lowest, d[At(i, j, k)]);
      }
  EXPECT_GT(lowest, 0.0f);
}

TEST_F(GridKernels, ForcingWithFullBlendGivesTheAnalyticWind) {
  gale::VortexParams vp = DefaultVortexParams();
  vp.coreRadius = 6.0f;
  vp.cloudBase = 40.0f;
  gale::HFD noTerrain{};
  Random(0, -5, 5, 13);
  // Full blend of 1 replaces the random field 0 with the analytic wind at each cell centre.
  GALE_LAUNCH(gale::kForce, Blocks(), Block(), f[0], f[1], f[2], dom, vp, 0ULL, 1.0f, noTerrain);
  const auto u = Get(0), v = Get(1), w = Get(2);
  for (int k = 0; k < dom.nz; ++k)
    for (int j = 0; j < dom.ny; ++j)
      for (int i = 0; i < dom.nx; ++i) {
        float expect[3];
        gale::VortexWindAt(vp, dom.originX + (i + 0.5f) * dom.cell, dom.originY + (j + 0.5f) * dom.cell,
                           dom.originZ + (k + 0.5f) * dom.cell, expect);
        const size_t n = At(i, j, k);
        ASSERT_NEAR(u[n], expect[0], 1e-4f);
        ASSERT_NEAR(v[n], expect[1], 1e-4f);
        ASSERT_NEAR(w[n], expect[2], 1e-4f);
      }
}

TEST_F(GridKernels, ForcingStopsTheWindInsideTerrain) {
  // A terrain step 5 m high over x >= 0 (the grid spans x from -7 to 7, cell centres at 1, 3, 5, ... m).
  SimSettings sim = DefaultSimSettings();
  sim.maxParticles = 1024;
  std::string err;
  // A context only to upload the height field and pass its hf to the kernel.
  GpuSim* ctx = CreateGpuSim(sim, DefaultGridSettings(), err);
  ASSERT_NE(ctx, nullptr) << err;
  // Row-major 2 x 2: the x >= 0 column is at 5 m and the x < 0 column far below the grid.
  const std::vector<float> heights = {-1e30f, 5.0f, -1e30f, 5.0f};  // 2 x 2 cells of 10 m from (-10, -10)
  ASSERT_TRUE(UploadHeightField(ctx, HeightFieldDesc{2, 2, -10.0f, -10.0f, 10.0f, heights.data()}, err)) << err;
  gale::VortexParams vp = DefaultVortexParams();
  vp.coreRadius = 6.0f;
  Fill(0, 1.0f);
  Fill(1, 1.0f);
  Fill(2, 1.0f);
  GALE_LAUNCH(gale::kForce, Blocks(), Block(), f[0], f[1], f[2], dom, vp, 0ULL, 1.0f, ctx->hf);
  const auto u = Get(0), w = Get(2);
  for (int k = 0; k < dom.nz; ++k)
    for (int j = 0; j < dom.ny; ++j)
      for (int i = 0; i < dom.nx; ++i) {
        const float x = dom.originX + (i + 0.5f) * dom.cell;
        const float z = dom.originZ + (k + 0.5f) * dom.cell;
        // Inside means x >= 0 and a centre below 5 m, that is the centres at 1 and 3 m.
        const bool inside = x >= 0.0f && z < 5.0f;
        if (inside) {
          ASSERT_EQ(u[At(i, j, k)], 0.0f) << i << "," << j << "," << k;
          ASSERT_EQ(w[At(i, j, k)], 0.0f);
        } else {
          float expect[3];
          gale::VortexWindAt(vp, x, dom.originY + (j + 0.5f) * dom.cell, z, expect);
          ASSERT_NEAR(u[At(i, j, k)], expect[0], 1e-4f) << i << "," << j << "," << k;
          ASSERT_NEAR(w[At(i, j, k)], expect[2], 1e-4f) << i << "," << j << "," << k;
        }
      }
  DestroyGpuSim(ctx);
}

TEST_F(GridKernels, ConfinementNeverAddsMoreThanTwoCellsPerSecondSquared) {
  Random(0, -30, 30, 14);
  Random(1, -30, 30, 15);
  Random(2, -30, 30, 16);
  const auto u0 = Get(0), v0 = Get(1), w0 = Get(2);
  GALE_LAUNCH(gale::kCurl, Blocks(), Block(), static_cast<const float*>(f[0]), static_cast<const float*>(f[1]),
              static_cast<const float*>(f[2]), f[3], f[4], f[5], f[6], dom);
  const float dt = 0.05f;
  // A huge strength of 1e6 drives every cell to the cap.
  GALE_LAUNCH(gale::kConfine, Blocks(), Block(), f[0], f[1], f[2], static_cast<const float*>(f[3]),
              static_cast<const float*>(f[4]), static_cast<const float*>(f[5]), static_cast<const float*>(f[6]), dom,
              1e6f, dt);
  const auto u1 = Get(0), v1 = Get(1), w1 = Get(2);
  double largest = 0;
  for (size_t n = 0; n < cells; ++n) {
    const double du = u1[n] - u0[n], dv = v1[n] - v0[n], dw = w1[n] - w0[n];
    largest = std::max(largest, std::sqrt(du * du + dv * dv + dw * dw));
  }
  // The cap is 2 cells per second squared: 2 * 2 m * 0.05 s = 0.2 m/s per step.
  EXPECT_LE(largest, 2.0 * dom.cell * dt * (1 + 1e-4));
  // Reaching at least half the cap shows the clamp is the limit in force.
  EXPECT_GT(largest, 0.5 * 2.0 * dom.cell * dt);
}

}  // namespace
