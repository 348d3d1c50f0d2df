// Worked values of the kernels' formulas: birth positions, colours and lifespans from their exact draws,
// burst draws in order, one motion substep per kind through a known wind, and the grid solver's stencils
// (divergence, relaxation, projection, confinement direction, MacCormack advection and its limiter,
// density sources) on fields whose results can be written down by hand.
#include "gpu/gpu_sim_context.h"
#include "gpu/kernels.h"
#include "gpu/launch.h"
#include "gpu/random.h"
#include "gpu/records.h"
#include "gpu/wind.h"
#include "sim_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using simtest::Download;
using simtest::TestRing;
using simtest::Upload;

// Scales a draw in [0, 1) to an angle in radians, as the birth formulas below do.
constexpr float kTwoPi = 6.28318530717959f;

// Builds an emit record that starts at slot 0 of a 4096-slot ring, with fixed lifespans (dust 14,
// debris 30, condensation 9), a pickup radius of 3, a funnel width of 0.8 and the floor at 2.
// Every expected birth value below is computed from these exact numbers.
gale::EmitD Emission(int nDust, int nDebris, int nCondensation, unsigned long long seed) {
  gale::EmitD e{};
  e.start = 0;
  e.capacity = 4096;
  e.nDust = nDust;
  e.nDebris = nDebris;
  e.nCondensation = nCondensation;
  e.seed = seed;
  e.dustLife = 14.0f;
  e.debrisLife = 30.0f;
  e.cloudLife = 9.0f;
  e.pickupRadius = 3.0f;
  e.funnelWidth = 0.8f;
  e.floorZ = 2.0f;
  return e;
}

// Replays a random stream on the host: the first n values a RandomStream yields from the given
// state, in draw order, so u[0] is the first draw a kernel thread makes from that state. The
// worked tests depend on the kernels drawing in exactly this order.
std::vector<float> Draws(unsigned int state, int n) {
  gale::RandomStream rng(state);
  std::vector<float> u(n);
  for (float& x : u) x = rng.next();
  return u;
}

// Rebuilds each of 300 debris births from the seven draws of its own stream: angle, radial share,
// height, upward speed, grey level, tint and lifespan, in that order.
TEST(BirthWorkedValues, DebrisFromItsSevenDraws) {
  gale::VortexParams vp = DefaultVortexParams();
  vp.baseX = 30.0f;
  vp.baseY = -20.0f;
  vp.seed = 9;
  const int n = 300;
  // Only debris is requested and the start is 0, so birth i is written to slot i.
  const gale::EmitD e = Emission(0, n, 0, 5000);
  TestRing ring(e.capacity);
  GALE_LAUNCH(gale::kEmit, dim3(BlocksFor(n)), dim3(kBlock1D), ring.part, e, vp, gale::HFD{});
  const auto pos = ring.Pos();
  const auto vel = ring.Vel();
  const auto info = ring.Info();
  for (int i = 0; i < n; ++i) {
    // Each birth has its own stream, seeded from the vortex seed, the emit seed and the birth
    // index together, so no two births share draws.
    const auto u = Draws(gale::emitStreamSeed(vp.seed, e.seed, static_cast<unsigned int>(i)), 7);
    const float ri = 0.25f * vp.coreRadius, ro = 1.6f * vp.coreRadius;
    // The radius is uniform in area between 0.25 and 1.6 core radii: the squared radius is a
    // straight blend of ri squared and ro squared by u[1], so u[1] = 0 gives ri and u[1] = 1 gives
    // ro.
    const float radius = std::sqrt(ri * ri + u[1] * (ro * ro - ri * ri));
    const float angle = u[0] * kTwoPi;
    ASSERT_NEAR(pos[i].x, vp.baseX + radius * std::cos(angle), 1e-3f) << i;
    ASSERT_NEAR(pos[i].y, vp.baseY + radius * std::sin(angle), 1e-3f) << i;
    // The height is 0.5 to 2.5 above floorZ, which is 2.5 to 4.5 here.
    ASSERT_NEAR(pos[i].z, e.floorZ + 0.5f + 2.0f * u[2], 1e-5f) << i;
    // The upward speed runs from 5 up to 15.
    ASSERT_NEAR(vel[i].z, 5.0f + 10.0f * u[3], 1e-5f) << i;
    // The lifespan is 30 scaled by 0.6 to 1.4, so 18 to 42.
    ASSERT_NEAR(vel[i].w, 30.0f * (0.6f + 0.8f * u[6]), 1e-4f) << i;
    // The grey level lies between 0.18 and 0.43 of full scale. The same draw raises red by up to
    // 40 percent and lowers blue by up to 30 percent, and each channel is truncated to an integer.
    // For u[4] = 0 and u[5] = 1: grey 45.9, red 64, green 45, blue 32.
    const float grey = (0.18f + 0.25f * u[4]) * 255.0f;
    const unsigned int red = static_cast<unsigned int>(grey * (1.0f + 0.4f * u[5]));
    const unsigned int green = static_cast<unsigned int>(grey);
    const unsigned int blue = static_cast<unsigned int>(grey * (1.0f - 0.3f * u[5]));
    // The word holds kind 1 in the top byte, then red, green and blue from high byte to low.
    ASSERT_EQ(info[i], 0x01000000u | red << 16 | green << 8 | blue) << i << std::hex << " " << info[i];
    // The red factor is never below 1 and the blue factor never above 1, so red can never be less
    // than blue.
    ASSERT_GE(red, blue) << "warm tint";
  }
}

// Checks 600 condensation births against positions rebuilt from five draws. A birth goes to the
// funnel when its first draw is below 0.62 and to the cloud disc otherwise.
TEST(BirthWorkedValues, CondensationFunnelAndDiscFromTheirDraws) {
  gale::VortexParams vp = DefaultVortexParams();
  vp.baseX = -15.0f;
  vp.baseY = 40.0f;
  vp.baseZ = 12.0f;
  vp.leanX = 90.0f;
  vp.leanY = -30.0f;
  vp.mesoRadius = 500.0f;  // rmax = min(350, 6 Rc1 = 960): the meso limits the disc
  const int n = 600;
  const gale::EmitD e = Emission(0, 0, n, 777);
  TestRing ring(e.capacity);
  GALE_LAUNCH(gale::kEmit, dim3(BlocksFor(n)), dim3(kBlock1D), ring.part, e, vp, gale::HFD{});
  const auto pos = ring.Pos();
  const auto vel = ring.Vel();
  const auto info = ring.Info();
  // Counts disc births so the test fails if the disc branch is never exercised.
  int disc = 0;
  for (int i = 0; i < n; ++i) {
    const auto u = Draws(gale::emitStreamSeed(vp.seed, e.seed, static_cast<unsigned int>(i)), 5);
    float x, y, z;
    if (u[0] < 0.62f) {
      // The funnel height is a fraction of the cloud base, skewed by the 0.7 power: u[1] = 0.5
      // gives about 0.62.
      const float hn = std::pow(u[1], 0.7f);
      const float zr = hn * vp.cloudBase;
      const float t = zr / vp.cloudBase;
      float cx, cy;
      // The ring is centred on the point AxisCentre gives for height zr, not on the base point.
      gale::AxisCentre(vp, zr, &cx, &cy);
      // The core radius widens with height by flare times t to the power 1.5, and reaches Rc (1 +
      // flare) at the cloud base.
      const float rc = vp.coreRadius * (1.0f + vp.flare * t * std::sqrt(t));
      // The radius lies between 0.75 and 1.1 of funnelWidth times rc. It is narrowed near the
      // ground by 0.3 + 0.7 sqrt(hn), which is 0.3 at the base and 1 at the cloud base.
      const float radius = (0.75f + 0.35f * u[3]) * e.funnelWidth * rc * (0.3f + 0.7f * std::sqrt(hn));
      x = cx + radius * std::cos(u[2] * kTwoPi);
      y = cy + radius * std::sin(u[2] * kTwoPi);
      z = vp.baseZ + zr;
    } else {
      ++disc;
      // Taking the square root of the draw spreads births evenly over the disc's area, out to a
      // radius of 350.
      const float s = std::sqrt(u[2]);
      const float radius = 350.0f * s;
      // The disc is centred on the base shifted by the full lean, here (-15 + 90, 40 - 30) = (75,
      // 10).
      x = vp.baseX + vp.leanX + radius * std::cos(u[1] * kTwoPi);
      y = vp.baseY + vp.leanY + radius * std::sin(u[1] * kTwoPi);
      // The disc sits at the cloud base. It dips by up to 16 percent at its centre (0.84 at s =
      // 0), and is made ragged by (u[3] - 0.3) times a thickness that falls from 0.15 at the
      // centre to 0.05 at the rim.
      z = vp.baseZ + vp.cloudBase * (1.0f - 0.16f * std::exp(-3.0f * s * s) + (u[3] - 0.3f) * (0.05f + 0.1f * (1.0f - s)));
    }
    ASSERT_NEAR(pos[i].x, x, 2e-3f) << i << " u1 " << u[0];
    ASSERT_NEAR(pos[i].y, y, 2e-3f) << i << " u1 " << u[0];
    ASSERT_NEAR(pos[i].z, z, 2e-3f) << i << " u1 " << u[0];
    // Condensation is born with no vertical speed.
    ASSERT_EQ(vel[i].z, 0.0f);
    // The lifespan is 9 scaled by 0.6 to 1.4.
    ASSERT_NEAR(vel[i].w, 9.0f * (0.6f + 0.8f * u[4]), 1e-4f) << i;
    // Every condensation birth has kind 2 in the top byte and the same colour; no draw affects it.
    ASSERT_EQ(info[i], 0x02C8C4BEu);
  }
  EXPECT_GT(disc, 0);
}

// Checks 64 births of one burst against their seven draws: three for position, three for velocity
// and one for lifespan.
TEST(BirthWorkedValues, BurstDrawsPositionThenVelocityThenLifespan) {
  gale::Burst b{};
  b.centre[0] = 100.0f;
  b.centre[1] = -40.0f;
  b.centre[2] = 25.0f;
  b.halfExtent[0] = 1.0f;
  b.halfExtent[1] = 2.0f;
  b.halfExtent[2] = 3.0f;
  b.count = 64;
  b.colour = 0x000000FFu;
  const std::vector<gale::Burst> bursts(1, b);
  // With a single burst whose prefix is 0, that burst receives every thread.
  const std::vector<int> prefix(1, 0);
  gale::Burst* dBursts = simtest::DeviceAlloc<gale::Burst>(1);
  int* dPrefix = simtest::DeviceAlloc<int>(1);
  Upload(dBursts, bursts);
  Upload(dPrefix, prefix);
  TestRing ring(64);
  const unsigned long long birthsSoFar = 0x100000003ULL;  // only the low 32 bits seed the stream
  // The arguments after the prefix array are one burst, 64 births, start slot 0 and the
  // births-so-far count.
  GALE_LAUNCH(gale::kEmitBursts, dim3(1), dim3(kBlock1D), ring.part, static_cast<const gale::Burst*>(dBursts),
              static_cast<const int*>(dPrefix), 1, 64, 0, birthsSoFar);
  const auto pos = ring.Pos();
  const auto vel = ring.Vel();
  for (int i = 0; i < 64; ++i) {
    // The stream state is rebuilt from the thread index plus 3 (the low bits of birthsSoFar), then
    // hashed. The vortex seed plays no part.
    const auto u = Draws(gale::hash32((static_cast<unsigned int>(i) + 3u) * 0x9E3779B1u + 77u), 7);
    // Each axis is uniform within plus or minus its half extent: x in 99..101, y in -42..-38, z in
    // 22..28.
    ASSERT_NEAR(pos[i].x, 100.0f + (2.0f * u[0] - 1.0f) * 1.0f, 1e-5f) << i;
    ASSERT_NEAR(pos[i].y, -40.0f + (2.0f * u[1] - 1.0f) * 2.0f, 1e-5f) << i;
    ASSERT_NEAR(pos[i].z, 25.0f + (2.0f * u[2] - 1.0f) * 3.0f, 1e-5f) << i;
    // The horizontal velocity lies within plus or minus 1.5, and the upward velocity runs from 0
    // to 2.
    ASSERT_NEAR(vel[i].x, 3.0f * (u[3] - 0.5f), 1e-6f) << i;
    ASSERT_NEAR(vel[i].y, 3.0f * (u[4] - 0.5f), 1e-6f) << i;
    ASSERT_NEAR(vel[i].z, 2.0f * u[5], 1e-6f) << i;
    // The lifespan is 30 scaled by 0.6 to 1.4, even though the burst supplies no lifespan.
    ASSERT_NEAR(vel[i].w, 30.0f * (0.6f + 0.8f * u[6]), 1e-4f) << i;
    // Every burst particle starts at age 0.
    ASSERT_EQ(pos[i].w, 0.0f);
  }
  cudaFree(dBursts);
  cudaFree(dPrefix);
}

// One substep of each kind through a known wind: a grid velocity that grows linearly with x (u = a x)
// and rises uniformly (w = b), blended in fully, with the analytic wind switched off. Dust and
// condensation feel the wind at the midpoint of the step, debris at its start plus gravity.
TEST(MoveWorkedValues, EachKindRespondsToItsOwnWindSampleAndLag) {
  const int n = 16;
  const float a = 2.0f, b = 3.0f;
  // A 16-cell cube of 1 m cells at the origin, so cell i is centred at x = i + 0.5 and the grid
  // wind there is exactly a times x.
  gale::DomD dom{n, n, n, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  const size_t cells = static_cast<size_t>(n) * n * n;
  // The wind's v is 0 and its w is b everywhere.
  std::vector<float> u(cells), v(cells, 0.0f), w(cells, b);
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) u[(static_cast<size_t>(k) * n + j) * n + i] = a * (i + 0.5f);
  gale::GridRef grid{};
  grid.dom = dom;
  grid.u = simtest::DeviceAlloc<float>(cells);
  grid.v = simtest::DeviceAlloc<float>(cells);
  grid.w = simtest::DeviceAlloc<float>(cells);
  Upload(grid.u, u);
  Upload(grid.v, v);
  Upload(grid.w, w);
  grid.active = 1;
  grid.analyticShare = 0.0f;

  gale::MoveD m{};
  m.dt = 0.1f;
  m.dustLag = 0.2f;
  m.debrisLag = 0.5f;
  m.cloudLag = 0.3f;
  m.debrisWeight = 0.8f;
  // The floor lies far below and the kill limits are far away, so no landing or death disturbs the
  // single step.
  m.floorZ = -100.0f;
  m.bounce = 0.3f;
  m.friction = 0.5f;
  m.killRadius = 1e6f;
  m.killHeight = 1e6f;

  struct Case {
    unsigned int kind;
    float lag;
    float windX;   // the x wind the particle responds to
    float settle;  // sinking speed in still air
    float gravity;
  };
  const float x0 = 8.0f;
  // The midpoint is reached with the wind at the start, a x0 = 16, not the particle's own speed: 8
  // + 0.05 * 16 = 8.8, where the wind is 17.6.
  const float xMid = x0 + 0.5f * m.dt * a * x0;
  const Case cases[] = {
      {0u, 0.2f, a * xMid, 0.6f, 0.0f},
      {1u, 0.5f, a * x0, 0.0f, m.dt * 0.8f * -9.81f},
      {2u, 0.3f, a * xMid, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    TestRing ring(256);
    // The particle starts at (8, 8, 8) with age 1, velocity (1, -2, 0.5) and lifespan 100, with
    // its kind in the top byte of the info word.
    ring.Set(0, float4{x0, 8.0f, 8.0f, 1.0f}, float4{1.0f, -2.0f, 0.5f, 100.0f}, c.kind << 24);
    int* alive = simtest::DeviceAlloc<int>(3);
    float* peak = simtest::DeviceAlloc<float>(1);
    GALE_LAUNCH_BARRIER(gale::kMove, dim3(1), dim3(kBlock1D), ring.part, m, simtest::StillAir(), 0ULL, grid,
                        gale::HFD{}, alive, peak);
    // In one step, each velocity component moves the share k of the way to its wind target. For
    // dust, lag 0.2 gives k = 1 - e^-0.5 ≈ 0.3935, so vx ≈ 1 + 16.6 * 0.3935 ≈ 7.53.
    const float k = 1.0f - std::exp(-m.dt / c.lag);
    const float vx = 1.0f + (c.windX - 1.0f) * k;
    const float vy = -2.0f + (0.0f + 2.0f) * k;
    const float vz = 0.5f + (b - c.settle - 0.5f) * k + c.gravity;
    const float4 p = ring.Pos()[0];
    const float4 vel = ring.Vel()[0];
    EXPECT_NEAR(vel.x, vx, 1e-4f) << "kind " << c.kind;
    EXPECT_NEAR(vel.y, vy, 1e-5f) << "kind " << c.kind;
    EXPECT_NEAR(vel.z, vz, 1e-4f) << "kind " << c.kind;
    // The position moves with the updated velocity, not the starting one.
    EXPECT_NEAR(p.x, x0 + m.dt * vx, 1e-4f) << "kind " << c.kind;
    EXPECT_NEAR(p.z, 8.0f + m.dt * vz, 1e-4f) << "kind " << c.kind;
    // The age advances by dt, from 1 to 1.1, and the lifespan is left unchanged.
    EXPECT_NEAR(p.w, 1.1f, 1e-6f);
    EXPECT_EQ(vel.w, 100.0f);
    const std::vector<int> counts = Download(alive, 3);
    // The live counts are indexed by kind, so only the moved kind counts one.
    for (unsigned int kind = 0; kind < 3; ++kind) EXPECT_EQ(counts[kind], kind == c.kind ? 1 : 0);
    // The peak is the first sample's speed, at the old position.
    EXPECT_NEAR(Download(peak, 1)[0], std::sqrt(a * x0 * a * x0 + b * b), 1e-4f) << "kind " << c.kind;
    cudaFree(alive);
    cudaFree(peak);
  }
  cudaFree(grid.u);
  cudaFree(grid.v);
  cudaFree(grid.w);
}

// The grid stencils on a 7 x 5 x 6 grid of 2 m cells; the centre cell (3, 2, k) lies on x = y = 0.
class GridWorkedValues : public ::testing::Test {
 protected:
  // Cell i spans x from -7 + 2i, so its centre lies at -7 + 2(i + 0.5). For i = 3 that is 0, and j
  // = 2 likewise gives y = 0.
  gale::DomD dom{7, 5, 6, 2.0f, -7.0f, -5.0f, 0.0f, 0.5f};
  size_t cells = 7 * 5 * 6;
  // Eight device fields of one value per cell. Each test gives them different roles: velocity,
  // divergence, pressure, vorticity, source or destination.
  std::vector<float*> fields;

  void SetUp() override {
    // The fields are allocated in SetUp and freed in TearDown, once per test.
    for (int f = 0; f < 8; ++f) fields.push_back(simtest::DeviceAlloc<float>(cells));
  }
  void TearDown() override {
    for (float* p : fields) cudaFree(p);
  }
  // A 1 by 1 by 2 grid of 8 x 8 x 4 thread blocks covers 8 x 8 x 8 cells, enough for the 7 x 5 x 6
  // grid.
  dim3 Blocks() const { return dim3(1, 1, 2); }
  dim3 Block() const { return dim3(8, 8, 4); }
  // x varies fastest, then y, then z: At(1, 2, 3) = (3 * 5 + 2) * 7 + 1 = 120.
  size_t At(int i, int j, int k) const { return (static_cast<size_t>(k) * dom.ny + j) * dom.nx + i; }
  // Fills a whole field from a function of the cell indices and uploads it.
  template <class F> void Set(int field, F value) {
    std::vector<float> v(cells);
    for (int k = 0; k < dom.nz; ++k)
      for (int j = 0; j < dom.ny; ++j)
        for (int i = 0; i < dom.nx; ++i) v[At(i, j, k)] = value(i, j, k);
    Upload(fields[field], v);
  }
  std::vector<float> Get(int field) const { return Download(fields[field], cells); }
};

// With u = i, v = 3j, w = -k and 2 m cells, the factor -0.5 * cell is -1, so an interior cell
// gives -(2 + 6 - 2) = -6. At a boundary the missing neighbour is replaced by the cell itself,
// which halves that axis's difference.
TEST_F(GridWorkedValues, DivergenceIsMinusHalfACellTimesTheNeighbourDifferences) {
  Set(0, [](int i, int, int) { return static_cast<float>(i); });
  Set(1, [](int, int j, int) { return 3.0f * j; });
  Set(2, [](int, int, int k) { return -1.0f * k; });
  GALE_LAUNCH(gale::kDivergence, Blocks(), Block(), static_cast<const float*>(fields[0]),
              static_cast<const float*>(fields[1]), static_cast<const float*>(fields[2]), fields[3], fields[4], dom);
  const auto d = Get(3);
  struct Case {
    int i, j, k;
    float expect;  // -0.5 * cell * (du + dv + dw) with clamped neighbours
  };
  const Case cases[] = {
      {3, 2, 3, -1.0f * (2.0f + 6.0f - 2.0f)},  // interior
      {0, 2, 3, -1.0f * (1.0f + 6.0f - 2.0f)},  // x boundary: one cell apart
      {6, 4, 0, -1.0f * (1.0f + 3.0f - 1.0f)},  // three boundaries
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(d[At(c.i, c.j, c.k)], c.expect) << c.i << "," << c.j << "," << c.k;
}

// Checks two kernel passes of red-black relaxation against a host replay. Each cell is
// over-relaxed by 1.7 toward the mean of its divergence plus its six clamped neighbours.
TEST_F(GridWorkedValues, RelaxationOverRelaxesTowardTheNeighbourMean) {
  Set(4, [](int i, int j, int k) { return 0.1f * i - 0.2f * j + 0.3f * k; });  // pressure
  // The divergence takes the values -1, -0.5, 0, 0.5 and 1 in a pattern that changes from cell to
  // cell.
  Set(3, [](int i, int j, int k) { return 0.5f * ((i * 7 + j * 3 + k) % 5) - 1.0f; });  // divergence
  const auto p0 = Get(4);
  const auto div = Get(3);
  for (int parity = 0; parity < 2; ++parity) {
    GALE_LAUNCH(gale::kRBGS, Blocks(), Block(), fields[4], static_cast<const float*>(fields[3]), dom, parity);
  }
  // Parity 1 cells see their neighbours after the parity 0 pass.
  std::vector<float> p = p0;
  for (int parity = 0; parity < 2; ++parity) {
    // A cell's neighbours always have the other parity, so reading them from a snapshot taken
    // before the pass gives the same values as reading them live.
    const std::vector<float> before = p;
    for (int k = 0; k < dom.nz; ++k)
      for (int j = 0; j < dom.ny; ++j)
        for (int i = 0; i < dom.nx; ++i) {
          if (((i + j + k) & 1) != parity) continue;
          auto q = [&](int a, int b, int c) {
            // Out-of-range neighbours are clamped to the edge cell, the same rule the kernel's
            // result is checked against.
            a = std::min(std::max(a, 0), dom.nx - 1);
            b = std::min(std::max(b, 0), dom.ny - 1);
            c = std::min(std::max(c, 0), dom.nz - 1);
            return before[At(a, b, c)];
          };
          const float sum = div[At(i, j, k)] + q(i - 1, j, k) + q(i + 1, j, k) + q(i, j - 1, k) + q(i, j + 1, k) +
                            q(i, j, k - 1) + q(i, j, k + 1);
          const float old = before[At(i, j, k)];
          // With a factor of 1.7 the cell overshoots the mean: 0.8 with a target of 0.6 becomes
          // 0.8 + 1.7 * (0.6 - 0.8) = 0.46.
          p[At(i, j, k)] = old + 1.7f * (sum / 6.0f - old);
        }
  }
  const auto got = Get(4);
  // Every cell must match the replay, not only the worked one.
  for (size_t n = 0; n < cells; ++n) ASSERT_NEAR(got[n], p[n], 1e-5f) << n;
  // A worked cell: (3, 2, 3) of parity 0, pressure 0.8, neighbours summing to 4.8, divergence -0.5.
  EXPECT_NEAR(got[At(3, 2, 3)], 0.8f + 1.7f * ((div[At(3, 2, 3)] + 4.8f) / 6.0f - 0.8f), 1e-5f);
}

// The pressure is 2i + j + 3k and the starting velocities are the constants (10, -4, 0.25); the
// kernel subtracts 0.25 times the neighbour difference of pressure along each axis.
TEST_F(GridWorkedValues, ProjectionSubtractsTheCentralPressureGradient) {
  Set(0, [](int, int, int) { return 10.0f; });
  Set(1, [](int, int, int) { return -4.0f; });
  Set(2, [](int, int, int) { return 0.25f; });
  Set(4, [](int i, int j, int k) { return 2.0f * i + 1.0f * j + 3.0f * k; });
  GALE_LAUNCH(gale::kProject, Blocks(), Block(), fields[0], fields[1], fields[2], static_cast<const float*>(fields[4]),
              dom);
  const auto u = Get(0), v = Get(1), w = Get(2);
  // Interior: D f = 0.25 * (f[+1] - f[-1]) = 0.5 * slope; at a boundary half that.
  struct Case {
    int i, j, k;
    float u, v, w;
  };
  // Interior cells subtract 0.25 * 4 = 1 in x, 0.25 * 2 = 0.5 in y and 0.25 * 6 = 1.5 in z. In the
  // corner (0, 0, 5) every axis is one-sided, giving 0.5, 0.25 and 0.75. Its w of -0.5 is kept,
  // because only the bottom layer is held at zero.
  const Case cases[] = {
      {3, 2, 3, 10.0f - 1.0f, -4.0f - 0.5f, 0.25f - 1.5f},
      {0, 0, 5, 10.0f - 0.5f, -4.0f - 0.25f, 0.25f - 0.75f},
      {3, 2, 0, 10.0f - 1.0f, -4.0f - 0.5f, 0.0f},  // bottom layer: w = max(0.25 - 0.75, 0)
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(u[At(c.i, c.j, c.k)], c.u) << c.i << "," << c.j << "," << c.k;
    EXPECT_FLOAT_EQ(v[At(c.i, c.j, c.k)], c.v) << c.i << "," << c.j << "," << c.k;
    EXPECT_FLOAT_EQ(w[At(c.i, c.j, c.k)], c.w) << c.i << "," << c.j << "," << c.k;
  }
}

TEST_F(GridWorkedValues, ConfinementPushesAlongNormalCrossVorticity) {
  // |curl| grows with x, the curl points up: N = +x, N x curl = (0, -1, 0).
  Set(4, [](int, int, int) { return 0.0f; });
  Set(5, [](int, int, int) { return 0.0f; });
  Set(6, [](int, int, int) { return 1.0f; });
  Set(7, [](int i, int, int) { return static_cast<float>(i); });
  // The velocity starts at zero, so the result is the confinement push alone.
  for (int f = 0; f < 3; ++f) Set(f, [](int, int, int) { return 0.0f; });
  const float eps = 0.1f, dt = 0.5f;
  // Fields 4 to 6 give the curl (0, 0, 1), and field 7 gives its magnitude i, whose gradient sets
  // N. The push is scaled by eps * cell * dt = 0.1 * 2 * 0.5.
  GALE_LAUNCH(gale::kConfine, Blocks(), Block(), fields[0], fields[1], fields[2], static_cast<const float*>(fields[4]),
              static_cast<const float*>(fields[5]), static_cast<const float*>(fields[6]),
              static_cast<const float*>(fields[7]), dom, eps, dt);
  const auto u = Get(0), v = Get(1), w = Get(2);
  const float expectV = -eps * dom.cell * dt;  // -0.1
  EXPECT_NEAR(u[At(3, 2, 2)], 0.0f, 1e-7f);
  EXPECT_NEAR(v[At(3, 2, 2)], expectV, 1e-6f);
  EXPECT_NEAR(w[At(3, 2, 2)], 0.0f, 1e-7f);
  EXPECT_NEAR(v[At(0, 4, 5)], expectV, 1e-6f);  // the one-sided gradient still has unit direction
}

TEST_F(GridWorkedValues, AdvectionCorrectsTheBackTraceAndLimitsIt) {
  // Velocity along x only, u = a * i (cells per step scaled by dt / cell); fields 0..2 are u, v, w.
  struct Case {
    float a;         // u = a * i in m/s
    bool spike;      // source 10 at i = 3, else 0; otherwise source = i
    float keep;
    float expect;    // destination at cell (3, 2, 2)
  };
  // dt 0.1, cell 2: s = 0.05. a = 4: X = 2.4, Y = 2.4 * 1.2 = 2.88, phi = 2.4 + 0.5 (3 - 2.88) = 2.46.
  // a = 10 with the spike: X = 1.5, phi1 = 0, Y = 2.25, phi2 = 2.5, phi = 3.75, limited to [0, 0] = 0.
  const Case cases[] = {{4.0f, false, 1.0f, 2.46f}, {4.0f, false, 0.5f, 1.23f}, {10.0f, true, 1.0f, 0.0f}};
  for (const Case& c : cases) {
    // Velocity grows with the cell index. With s = dt / cell = 0.05 and a = 4, cell 3 traces back
    // 0.05 * 12 = 0.6 cells, to X = 2.4.
    Set(0, [&](int i, int, int) { return c.a * i; });
    Set(1, [](int, int, int) { return 0.0f; });
    Set(2, [](int, int, int) { return 0.0f; });
    // A source equal to i reads back exactly the traced position, so phi at X is X itself. The
    // spike case makes the corrected value overshoot, so the limiter must act.
    Set(3, [&](int i, int, int) { return c.spike ? (i == 3 ? 10.0f : 0.0f) : static_cast<float>(i); });
    GALE_LAUNCH(gale::kAdvect, Blocks(), Block(), static_cast<const float*>(fields[3]), fields[4],
                static_cast<const float*>(fields[0]), static_cast<const float*>(fields[1]),
                static_cast<const float*>(fields[2]), dom, 0.1f, c.keep);
    // The limiter bounds the result by the source values around the traced point. Near X = 1.5
    // those values are 0, so 3.75 is cut to 0.
    EXPECT_NEAR(Get(4)[At(3, 2, 2)], c.expect, 1e-5f) << "a " << c.a << " spike " << c.spike << " keep " << c.keep;
  }
}

TEST_F(GridWorkedValues, SourcesPickUpUnderStrongWindAndFillTheLowFunnel) {
  gale::VortexParams vp = DefaultVortexParams();
  // With zero flare and no turbulence, the core radius is 2 at every height.
  vp.coreRadius = 2.0f;
  vp.flare = 0.0f;
  vp.cloudBase = 40.0f;
  vp.turbLarge = vp.turbMedium = vp.turbSmall = 0.0f;
  const float dt = 0.5f;
  // The funnel term is 0.5 dt times a smoothstep of the height fraction. Here h = 5 / 40 / 0.3 ≈
  // 0.4167 gives 0.3762, so the term is 0.25 * 0.3762 ≈ 0.0940.
  const float funnel = 0.5f * dt * [] {
    const float h = 5.0f / 40.0f / 0.3f;  // cell centre 5 m up
    return h * h * (3.0f - 2.0f * h);
  }();
  struct Case {
    int i, j, k;
    float funnelWidth;
    bool pickup;  // within two cells of the base
    float funnelShare;
  };
  // Cell centres: i = 4 gives x = 2, i = 5 gives x = 4, and j = 2 gives y = 0. Layers k = 0, 1 and
  // 2 lie at 1, 3 and 5 m.
  const Case cases[] = {
      {3, 2, 2, 1.0f, false, funnel},  // on the axis
      {4, 2, 2, 1.0f, false, funnel},  // r = 2 < 1.2 Rc
      {5, 2, 2, 1.0f, false, 0.0f},    // r = 4: outside the funnel
      {3, 2, 2, 0.0f, false, 0.0f},    // no funnel width
      {5, 1, 0, 0.0f, true, 0.0f},     // 1 m up: ground pickup only
      {1, 4, 1, 0.0f, true, 0.0f},     // 3 m up: still within two cells
  };
  for (const Case& c : cases) {
    // The field is cleared before each case, so the result is the source of one step only.
    Set(3, [](int, int, int) { return 0.0f; });
    GALE_LAUNCH(gale::kSource, Blocks(), Block(), fields[3], dom, vp, c.funnelWidth, dt);
    float expect = c.funnelShare;
    if (c.pickup) {
      float wind[3];
      gale::VortexWindAt(vp, dom.originX + (c.i + 0.5f) * dom.cell, dom.originY + (c.j + 0.5f) * dom.cell,
                         (c.k + 0.5f) * dom.cell, wind);
      // Pickup rises from 0 at 35 percent of maxWind to full at 80 percent, clamped to [0, 1]. It
      // then goes through the same smoothstep and is scaled by dt.
      const float h = std::fmin(std::fmax((std::hypot(wind[0], wind[1]) / vp.maxWind - 0.35f) / 0.45f, 0.0f), 1.0f);
      expect += h * h * (3.0f - 2.0f * h) * dt;
      // Both pickup cases must see wind above 35 percent of maxWind; otherwise the comparison
      // would pass trivially on zero.
      EXPECT_GT(h, 0.0f) << "the case should see pickup";
    }
    EXPECT_NEAR(Get(3)[At(c.i, c.j, c.k)], expect, 1e-5f) << c.i << "," << c.j << "," << c.k;
  }
}

}  // namespace
