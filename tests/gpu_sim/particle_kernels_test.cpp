// The particle kernels launched directly on small rings: birth kinds, slots, seeding and draw order,
// burst assignment and colours, motion against floor and terrain, death, live counts, peak wind, the
// view sample and the density splat.
#include "gpu/kernels.h"
#include "gpu/launch.h"
#include "gpu/random.h"
#include "gpu/records.h"
#include "gpu/wind.h"
#include "sim_test_util.h"

#include <cpurt_control.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {

using simtest::Download;
using simtest::TestRing;
using simtest::Upload;

// Builds an emit record from the default settings with emit seed 0, so only the start, the
// capacity and the three counts vary between tests.
gale::EmitD EmitRecord(int start, int capacity, int nDust, int nDebris, int nCondensation) {
  const SimSettings sim = DefaultSimSettings();
  gale::EmitD e{};
  e.start = start;
  e.capacity = capacity;
  e.nDust = nDust;
  e.nDebris = nDebris;
  e.nCondensation = nCondensation;
  e.seed = 0;
  e.dustLife = sim.dustLife;
  e.debrisLife = sim.debrisLife;
  e.cloudLife = sim.cloudLife;
  e.pickupRadius = sim.pickupRadius;
  e.funnelWidth = sim.funnelWidth;
  e.floorZ = sim.floorZ;
  return e;
}

// Launches one thread per birth. The total is summed in 64 bits before sizing the launch, and the
// device is synchronised so launch errors appear here.
void Emit(const TestRing& ring, const gale::EmitD& e, const gale::VortexParams& vp, const gale::HFD& hf) {
  const long long total = static_cast<long long>(e.nDust) + e.nDebris + e.nCondensation;
  GALE_LAUNCH(gale::kEmit, dim3(BlocksFor(total)), dim3(256), ring.part, e, vp, hf);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
}

// Uses the default lags and contact settings, but with a fast condensation lag of 0.05, the floor
// at 0 and kill limits so far away that no particle dies by distance.
gale::MoveD MoveRecord(float dt) {
  const SimSettings sim = DefaultSimSettings();
  gale::MoveD m{};
  m.dt = dt;
  m.dustLag = sim.dustLag;
  m.debrisLag = sim.debrisLag;
  m.cloudLag = 0.05f;
  m.debrisWeight = sim.debrisWeight;
  m.floorZ = 0.0f;
  m.bounce = sim.bounce;
  m.friction = sim.friction;
  m.killRadius = 1e6f;
  m.killHeight = 1e6f;
  return m;
}

// The live particle counts per kind and the peak sampled wind speed, copied back from one kMove
// launch.
struct MoveResult {
  int alive[3];
  float maxWind;
};

// Runs one kMove over the whole ring with a zero-initialised GridRef and the given turbulence
// value, then downloads the three counts and the peak and frees both buffers.
MoveResult Move(const TestRing& ring, const gale::MoveD& m, const gale::VortexParams& vp, const gale::HFD& hf,
                unsigned long long turb = 0) {
  int* alive = simtest::DeviceAlloc<int>(3);
  float* peak = simtest::DeviceAlloc<float>(1);
  gale::GridRef grid{};
  GALE_LAUNCH_BARRIER(gale::kMove, dim3(BlocksFor(ring.part.capacity)), dim3(256), ring.part, m, vp, turb, grid, hf,
                      alive, peak);
  MoveResult r{};
  const std::vector<int> a = Download(alive, 3);
  r.alive[0] = a[0];
  r.alive[1] = a[1];
  r.alive[2] = a[2];
  r.maxWind = Download(peak, 1)[0];
  cudaFree(alive);
  cudaFree(peak);
  return r;
}

// A context holding only a height field: a convenient owner of the terrain texture for kernel tests.
struct Terrain {
  GpuSim* ctx = nullptr;
  // Builds a context for 1024 particles and uploads the height field. A failure is reported as a
  // test failure, but construction carries on.
  Terrain(int width, int height, float ox, float oy, float cell, const std::vector<float>& heights) {
    std::string err;
    SimSettings sim = DefaultSimSettings();
    sim.maxParticles = 1024;
    ctx = CreateGpuSim(sim, DefaultGridSettings(), err);
    EXPECT_NE(ctx, nullptr) << err;
    const HeightFieldDesc desc{width, height, ox, oy, cell, heights.data()};
    EXPECT_TRUE(UploadHeightField(ctx, desc, err)) << err;
  }
  // The context owns the terrain; the record returned by hf() is used only while the Terrain
  // lives.
  ~Terrain() { DestroyGpuSim(ctx); }
  const gale::HFD& hf() const { return ctx->hf; }
};

// A zero-initialised height-field record, passed wherever a test wants no terrain.
const gale::HFD kNoTerrain{};

// Four births from slot 6 of an 8-slot ring take slots 6, 7, 0 and 1: dust first, then debris,
// then condensation. The slots in between keep -1, the dead marker the tests read from pos.w.
TEST(EmitKernel, KindsFollowTheCountsAndSlotsWrapTheRing) {
  TestRing ring(8);
  Emit(ring, EmitRecord(6, 8, 2, 1, 1), DefaultVortexParams(), kNoTerrain);
  const auto pos = ring.Pos();
  const auto info = ring.Info();
  const int slots[4] = {6, 7, 0, 1};
  const unsigned int kinds[4] = {0, 0, 1, 2};
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(pos[slots[t]].w, 0.0f) << "slot " << slots[t];
    EXPECT_EQ(info[slots[t]] >> 24, kinds[t]) << "slot " << slots[t];
  }
  for (int s = 2; s < 6; ++s) EXPECT_EQ(pos[s].w, -1.0f) << "untouched slot " << s;
  // The low 24 bits of the info word hold the birth colour, and the top byte holds the kind.
  EXPECT_EQ(info[6] & 0xFFFFFFu, gale::kDustBirthColour);
  EXPECT_EQ(info[1] & 0xFFFFFFu, gale::kCondensationBirthColour);

  // Starting at the last slot, the second birth wraps around to slot 0.
  TestRing last(8);
  Emit(last, EmitRecord(7, 8, 2, 0, 0), DefaultVortexParams(), kNoTerrain);
  EXPECT_EQ(last.Pos()[7].w, 0.0f);
  EXPECT_EQ(last.Pos()[0].w, 0.0f);
}

TEST(EmitKernel, FirstDustBirthFollowsTheSeedingAndDrawOrder) {
  // User seed 1 and births-so-far 0: birth 0 draws 0.2481525, 0.6026325, 0.0371560, 0.4883183.
  gale::VortexParams vp = DefaultVortexParams();
  vp.seed = 1;
  TestRing ring(1024);
  Emit(ring, EmitRecord(0, 1024, 1, 0, 0), vp, kNoTerrain);
  const float4 p = ring.Pos()[0];
  const float4 v = ring.Vel()[0];
  // Dust rings reach 3 core radii, against 1.6 for debris.
  const float rc = vp.coreRadius;
  const float ri = 0.25f * rc;
  const float ro = 3.0f * rc;
  const float radius = std::sqrt(ri * ri + 0.6026325f * (ro * ro - ri * ri));
  // Dust draws in this order: angle, radial share, height, lifespan.
  const float angle = 0.2481525f * 6.2831853f;
  EXPECT_NEAR(p.x, radius * std::cos(angle), 1e-3f);
  EXPECT_NEAR(p.y, radius * std::sin(angle), 1e-3f);
  // The height is 0.5 to 2.5 above the default floor, and the lifespan is 14 scaled by 0.6 to 1.4.
  EXPECT_NEAR(p.z, 0.5f + 2.0f * 0.0371560f, 1e-5f);
  EXPECT_NEAR(v.w, 14.0f * (0.6f + 0.8f * 0.4883183f), 1e-4f);
  // Dust is born with no vertical speed.
  EXPECT_EQ(v.z, 0.0f);
}

// Checks 4000 dust and 4000 debris births against their rings and heights. The ground is taken as
// the higher of floorZ and the terrain.
TEST(EmitKernel, DustAndDebrisAreBornOnTheirRingsAboveTheGroundOrTerrain) {
  gale::VortexParams vp = DefaultVortexParams();
  vp.baseX = 100.0f;
  vp.baseY = -50.0f;
  vp.leanX = 300.0f;  // the foot stays at the base
  const int n = 4000;
  struct Case {
    float floorZ;
    float terrain;  // height of a flat terrain over the whole birth area (-1e30: none)
    float expectGround;
  };
  // With no terrain, or terrain at 1, the floor at 5 is the ground; terrain at 50 lifts the ground
  // to 50.
  const Case cases[] = {{5.0f, -1e30f, 5.0f}, {5.0f, 50.0f, 50.0f}, {5.0f, 1.0f, 5.0f}};
  for (const Case& c : cases) {
    std::vector<float> heights(64 * 64, c.terrain);
    // 64 cells of 20 m from (-500, -600) cover x up to 780 and y up to 680, which contains every
    // birth around (100, -50).
    Terrain terrain(64, 64, -500.0f, -600.0f, 20.0f, heights);
    TestRing ring(2 * n);
    gale::EmitD e = EmitRecord(0, 2 * n, n, n, 0);
    e.floorZ = c.floorZ;
    Emit(ring, e, vp, terrain.hf());
    const auto pos = ring.Pos();
    const auto vel = ring.Vel();
    for (int i = 0; i < 2 * n; ++i) {
      const bool dust = i < n;
      // The radius is measured in core radii from the base, which the lean does not move.
      const float r = std::hypot(pos[i].x - vp.baseX, pos[i].y - vp.baseY) / vp.coreRadius;
      ASSERT_GE(r, 0.25f - 1e-4f) << i;
      ASSERT_LE(r, (dust ? 3.0f : 1.6f) + 1e-4f) << i;
      ASSERT_GE(pos[i].z, c.expectGround + 0.5f - 1e-4f) << i;
      ASSERT_LE(pos[i].z, c.expectGround + 2.5f + 1e-4f) << i;
      if (!dust) {
        // Debris rises at 5 up to 15 and lives 18 to 42.
        ASSERT_GE(vel[i].z, 5.0f);
        ASSERT_LT(vel[i].z, 15.0f);
        ASSERT_GE(vel[i].w, 0.6f * 30.0f - 1e-3f);
        ASSERT_LE(vel[i].w, 1.4f * 30.0f + 1e-3f);
      }
    }
  }
}

// Replays the first two draws of each of 2000 condensation births: the first picks funnel or disc,
// and the second sets the funnel height.
TEST(EmitKernel, CondensationChoosesFunnelOrDiscFromItsFirstDraw) {
  gale::VortexParams vp = DefaultVortexParams();
  vp.baseZ = 10.0f;
  const int n = 2000;
  TestRing ring(n);
  gale::EmitD e = EmitRecord(0, n, 0, 0, n);
  e.seed = 12345;
  Emit(ring, e, vp, kNoTerrain);
  const auto pos = ring.Pos();
  int funnel = 0;
  for (int i = 0; i < n; ++i) {
    gale::RandomStream rng(gale::emitStreamSeed(vp.seed, e.seed, static_cast<unsigned int>(i)));
    const float u1 = rng.next();
    const float u2 = rng.next();
    if (u1 < 0.62f) {
      ++funnel;
      EXPECT_NEAR(pos[i].z, vp.baseZ + std::pow(u2, 0.7f) * vp.cloudBase, 1e-3f) << i;
    } else {
      // The ragged disc: 0.795 to 1.105 of the cloud base.
      EXPECT_GE(pos[i].z, vp.baseZ + 0.79f * vp.cloudBase) << i;
      EXPECT_LE(pos[i].z, vp.baseZ + 1.11f * vp.cloudBase) << i;
    }
  }
  // With a threshold of 0.62, the funnel's share should fall between one half and three quarters.
  EXPECT_GT(funnel, n / 2);
  EXPECT_LT(funnel, n * 3 / 4);
}

// A burst with half extent 1 around (x, 0, 10). The count is a float, and the colour is given
// red-low as on the host.
gale::Burst BurstAt(float x, float count, unsigned int colour) {
  gale::Burst b{};
  b.centre[0] = x;
  b.centre[1] = 0;
  b.centre[2] = 10;
  b.halfExtent[0] = b.halfExtent[1] = b.halfExtent[2] = 1.0f;
  b.count = count;
  b.colour = colour;
  return b;
}

TEST(EmitBurstsKernel, ThreadsGoToTheLastBurstWhosePrefixIsReached) {
  // Prefix sums 0, 5, 5: the middle burst has no particle; threads 5.. belong to the third.
  const std::vector<gale::Burst> bursts = {BurstAt(0, 5, 0x0000FF), BurstAt(100, 0.5f, 0x00FF00),
                                           BurstAt(200, 3, 0xFF0000)};
  // The prefix array holds each burst's first thread index. With three bursts and 8 births from
  // slot 14, threads 0 to 7 fill slots 14, 15 and 0 to 5.
  const std::vector<int> prefix = {0, 5, 5};
  gale::Burst* dBursts = simtest::DeviceAlloc<gale::Burst>(3);
  int* dPrefix = simtest::DeviceAlloc<int>(3);
  Upload(dBursts, bursts);
  Upload(dPrefix, prefix);
  TestRing ring(16);
  const unsigned long long birthsSoFar = 77;
  GALE_LAUNCH(gale::kEmitBursts, dim3(1), dim3(256), ring.part, static_cast<const gale::Burst*>(dBursts),
              static_cast<const int*>(dPrefix), 3, 8, 14, birthsSoFar);
  const auto pos = ring.Pos();
  const auto vel = ring.Vel();
  const auto info = ring.Info();
  for (int t = 0; t < 8; ++t) {
    // The slot wraps at the ring size of 16.
    const int slot = (14 + t) % 16;
    const float expectX = t < 5 ? 0.0f : 200.0f;
    // Each particle lies within the half extent of 1 of its burst's centre.
    EXPECT_NEAR(pos[slot].x, expectX, 1.0f) << "thread " << t;
    EXPECT_EQ(pos[slot].w, 0.0f);
    // Burst births are debris (kind 1), with lifespans from 18 to 42.
    EXPECT_EQ(info[slot] >> 24, 1u);
    EXPECT_GE(vel[slot].w, 18.0f - 1e-3f);
    EXPECT_LE(vel[slot].w, 42.0f + 1e-3f);
    // Host colours are red-low; the info word is red-high.
    if (t < 5) {
      EXPECT_EQ(info[slot] & 0x00FFFFu, 0u) << std::hex << info[slot];   // host red 0xFF
    }
    if (t >= 5) {
      EXPECT_EQ(info[slot] & 0xFFFF00u, 0u) << std::hex << info[slot];  // host blue 0xFF
    }
    EXPECT_NE(info[slot] & 0xFFFFFFu, 0u);
  }
  // Slots 6 to 13 lie outside the wrapped range and stay dead.
  for (int s = 6; s < 14; ++s) EXPECT_EQ(pos[s].w, -1.0f);
  cudaFree(dBursts);
  cudaFree(dPrefix);
}

TEST(EmitBurstsKernel, BrightenedChannelsStopAt255AndIgnoreTheUserSeed) {
  const int n = 512;
  const std::vector<gale::Burst> bursts = {BurstAt(0, n, 0x6480FAu)};  // red 250, green 128, blue 100
  const std::vector<int> prefix = {0};
  gale::Burst* dBursts = simtest::DeviceAlloc<gale::Burst>(1);
  int* dPrefix = simtest::DeviceAlloc<int>(1);
  Upload(dBursts, bursts);
  Upload(dPrefix, prefix);
  TestRing ring(n);
  // Two blocks of 256 threads handle 512 births from slot 0, with births-so-far 1000.
  GALE_LAUNCH(gale::kEmitBursts, dim3(2), dim3(256), ring.part, static_cast<const gale::Burst*>(dBursts),
              static_cast<const int*>(dPrefix), 1, n, 0, 1000ULL);
  const auto info = ring.Info();
  int clamped = 0;
  for (int t = 0; t < n; ++t) {
    // The stream is seeded from births-so-far and the thread index alone; the vortex seed is not
    // involved.
    gale::RandomStream rng(gale::burstStreamSeed(1000ULL, static_cast<unsigned int>(t)));
    // Seven draws for position, velocity and lifespan come first; the eighth sets the brightness.
    for (int d = 0; d < 7; ++d) rng.next();
    // The brightness runs from 0.8 to 1.2. Red 250 reaches 255 once f is at least 1.02, which
    // happens when the draw is 0.55 or more, so some threads must clamp.
    const float f = 0.8f + 0.4f * rng.next();
    const unsigned int red = std::min(static_cast<unsigned int>(f * 250.0f), 255u);
    const unsigned int green = std::min(static_cast<unsigned int>(f * 128.0f), 255u);
    const unsigned int blue = std::min(static_cast<unsigned int>(f * 100.0f), 255u);
    ASSERT_EQ(info[t], 0x01000000u | red << 16 | green << 8 | blue) << "thread " << t;
    clamped += red == 255u;
  }
  // At least one clamped red shows that the clamp case was exercised.
  EXPECT_GT(clamped, 0);
  cudaFree(dBursts);
  cudaFree(dPrefix);
}

// 60 steps of 0.05 make 3 time units, many times both lags, so both velocities have settled on
// their targets: dust sinks at 0.6 and condensation stops.
TEST(MoveKernel, DustSinksAtSettlingSpeedAndCondensationComesToRest) {
  TestRing ring(256);
  // Starting at a height of 500 keeps both particles far from the floor at 0 for the whole run.
  ring.Set(0, float4{0, 0, 500, 0}, float4{3, -2, 4, 100}, 0u << 24);
  ring.Set(1, float4{10, 0, 500, 0}, float4{3, -2, 4, 100}, 2u << 24);
  const gale::VortexParams vp = simtest::StillAir();
  for (int s = 0; s < 60; ++s) Move(ring, MoveRecord(0.05f), vp, kNoTerrain);
  const auto vel = ring.Vel();
  EXPECT_NEAR(vel[0].x, 0.0f, 1e-3f);
  EXPECT_NEAR(vel[0].z, -0.6f, 1e-3f);
  EXPECT_NEAR(vel[1].x, 0.0f, 1e-3f);
  EXPECT_NEAR(vel[1].z, 0.0f, 1e-3f);
}

// Debris at 0.1 heading down at 10 would reach -0.9 in one 0.1 step. Instead it is held at the
// floor, with its vertical speed reversed and scaled by bounce (10 * 0.2 = 2) and its horizontal
// speed scaled by 1 - friction (2 * 0.4 = 0.8).
TEST(MoveKernel, FloorStopsAParticleWithItsVerticalSpeedReversed) {
  TestRing ring(256);
  // Debris with a very long lag keeps its own velocity; no gravity.
  ring.Set(0, float4{0, 0, 0.1f, 0}, float4{2, 0, -10, 100}, 1u << 24);
  gale::MoveD m = MoveRecord(0.1f);
  m.debrisLag = 1e9f;
  m.debrisWeight = 0.0f;
  m.floorZ = 0.0f;
  m.bounce = 0.2f;
  m.friction = 0.6f;
  Move(ring, m, simtest::StillAir(), kNoTerrain);
  const float4 p = ring.Pos()[0];
  const float4 v = ring.Vel()[0];
  EXPECT_EQ(p.z, 0.0f);
  EXPECT_NEAR(v.z, 2.0f, 1e-5f);
  EXPECT_NEAR(v.x, 2.0f * 0.4f, 1e-5f);
  // x moved by the speed before contact: 0.1 * 2 = 0.2.
  EXPECT_NEAR(p.x, 0.2f, 1e-5f);

  // bounce 0 and friction 1: a landing particle stops dead.
  ring.Set(0, float4{0, 0, 0.1f, 0}, float4{2, 1, -10, 100}, 1u << 24);
  m.bounce = 0.0f;
  m.friction = 1.0f;
  Move(ring, m, simtest::StillAir(), kNoTerrain);
  const float4 v2 = ring.Vel()[0];
  EXPECT_EQ(v2.x, 0.0f);
  EXPECT_EQ(v2.y, 0.0f);
  EXPECT_EQ(v2.z, 0.0f);
}

// A debris particle at x = 9.9 moving at 2 reaches 10.1 in one 0.1 step and meets a step. From z =
// 1, steps of 2 and 3.9 are landed on, but steps of 4.1 and 5 act as walls.
TEST(MoveKernel, TerrainLandsSmallStepsAndBouncesOffWalls) {
  struct Case {
    float stepHeight;  // terrain height for x >= 10 (0 before)
    float startZ;
    bool lands;
  };
  const Case cases[] = {{2.0f, 1.0f, true}, {5.0f, 1.0f, false}, {3.9f, 1.0f, true}, {4.1f, 1.0f, false}};
  for (const Case& c : cases) {
    std::vector<float> heights(4 * 1);
    heights[0] = 0.0f;
    heights[1] = c.stepHeight;
    heights[2] = c.stepHeight;
    heights[3] = c.stepHeight;
    Terrain terrain(4, 1, 0.0f, -5.0f, 10.0f, heights);  // cells of 10 m: x in [10, 40) is the step
    TestRing ring(256);
    ring.Set(0, float4{9.9f, 0, c.startZ, 0}, float4{2, 0, 0, 100}, 1u << 24);
    gale::MoveD m = MoveRecord(0.1f);
    m.debrisLag = 1e9f;
    m.debrisWeight = 0.0f;
    m.floorZ = -100.0f;
    m.bounce = 0.5f;
    m.friction = 0.25f;
    Move(ring, m, simtest::StillAir(), terrain.hf());
    const float4 p = ring.Pos()[0];
    const float4 v = ring.Vel()[0];
    if (c.lands) {
      // Landing puts the particle on the step top, keeps its new x and scales vx by 1 - friction:
      // 2 * 0.75 = 1.5.
      EXPECT_EQ(p.z, c.stepHeight) << c.stepHeight;
      EXPECT_NEAR(p.x, 10.1f, 1e-4f);
      EXPECT_NEAR(v.x, 2.0f * 0.75f, 1e-5f);
    } else {
      // A wall returns the particle to its old position and reverses vx, scaled by bounce: 2 * 0.5
      // = 1, backwards.
      EXPECT_EQ(p.x, 9.9f) << c.stepHeight;  // back to where it was
      EXPECT_EQ(p.z, c.startZ);
      EXPECT_NEAR(v.x, -1.0f, 1e-5f);
    }
  }
}

// Six dust slots are set up to die by different causes, while one debris and one condensation slot
// survive and each adds to its own kind's count.
TEST(MoveKernel, DeathByAgeDistanceHeightOrNaN) {
  TestRing ring(256);
  const unsigned int dust = 0u << 24;
  // An age of 0.95 plus dt 0.1 passes the lifespan of 1.
  ring.Set(0, float4{0, 0, 50, 0.95f}, float4{0, 0, 0, 1.0f}, dust);     // ages past its lifespan
  ring.Set(1, float4{2000, 0, 50, 0}, float4{0, 0, 0, 100}, dust);       // beyond the kill radius
  ring.Set(2, float4{0, 0, 2000, 0}, float4{0, 0, 0, 100}, dust);        // above the kill height
  ring.Set(3, float4{NAN, 0, 50, 0}, float4{0, 0, 0, 100}, dust);        // NaN position
  ring.Set(4, float4{0, 0, 50, NAN}, float4{0, 0, 0, 100}, dust);        // NaN age: dead already
  ring.Set(5, float4{0, 0, 50, 0}, float4{0, 0, 0, NAN}, dust);          // NaN lifespan
  ring.Set(6, float4{0, 0, 50, 0}, float4{0, 0, 0, 100}, 1u << 24);      // survives (debris)
  ring.Set(7, float4{0, 0, 50, 0}, float4{0, 0, 0, 100}, 2u << 24);      // survives (condensation)
  gale::MoveD m = MoveRecord(0.1f);
  m.killRadius = 1000.0f;
  m.killHeight = 1000.0f;
  const MoveResult r = Move(ring, m, simtest::StillAir(), kNoTerrain);
  const auto pos = ring.Pos();
  // Every slot that dies is marked -1; slot 4 was already dead and is skipped.
  for (int s = 0; s < 6; ++s) {
    if (s == 4) continue;
    EXPECT_EQ(pos[s].w, -1.0f) << "slot " << s;
  }
  EXPECT_TRUE(std::isnan(pos[4].w));  // a dead slot is left alone
  // The surviving debris ages by dt, from 0 to 0.1.
  EXPECT_NEAR(pos[6].w, 0.1f, 1e-6f);
  EXPECT_EQ(r.alive[0], 0);
  EXPECT_EQ(r.alive[1], 1);
  EXPECT_EQ(r.alive[2], 1);
}

// Peak wind is sampled only at slots that are multiples of 64, and the kinds cycle as s % 3.
TEST(MoveKernel, CountsLivePerKindAcrossBlocksAndSamplesPeakWindEvery64Slots) {
  const int capacity = 1000;  // not a multiple of the block: the last block has idle threads
  TestRing ring(capacity);
  const gale::VortexParams vp = DefaultVortexParams();
  // Slots 1..63 only: no sampled slot lives, so the peak stays 0.
  for (int s = 1; s < 64; ++s) ring.Set(s, float4{45.0f, 0, 10, 0}, float4{0, 0, 0, 100}, (s % 3) << 24);
  MoveResult r = Move(ring, MoveRecord(0.01f), vp, kNoTerrain);
  EXPECT_EQ(r.maxWind, 0.0f);
  EXPECT_EQ(r.alive[0] + r.alive[1] + r.alive[2], 63);
  EXPECT_EQ(r.alive[0], 21);

  // Filling slots 64 to 999 brings in the sampled slots 64, 128 and so on, for 999 live particles
  // in all.
  for (int s = 64; s < capacity; ++s) ring.Set(s, float4{45.0f, 0, 10, 0}, float4{0, 0, 0, 100}, (s % 3) << 24);
  r = Move(ring, MoveRecord(0.01f), vp, kNoTerrain);
  EXPECT_EQ(r.alive[0] + r.alive[1] + r.alive[2], capacity - 1);
  EXPECT_GT(r.maxWind, 10.0f);
  float expected[3];
  gale::VortexWindAt(vp, 45.0f, 0.0f, 10.0f, expected);
  // The upper bound allows up to twice the analytic speed at the test point.
  EXPECT_LT(r.maxWind, 2.0f * std::sqrt(expected[0] * expected[0] + expected[1] * expected[1] +
                                        expected[2] * expected[2]));
}

// kKillAll writes -1 into pos.w of all 300 slots and leaves positions, velocities and info
// untouched.
TEST(KillAllKernel, MarksEverySlotDeadAndKeepsTheRest) {
  TestRing ring(300);
  for (int s = 0; s < 300; s += 7) ring.Set(s, float4{1, 2, 3, 4}, float4{5, 6, 7, 8}, 0x02ABCDEFu);
  // Two blocks of 256 threads cover 300 slots; the count argument limits the writes.
  GALE_LAUNCH(gale::kKillAll, dim3(2), dim3(256), ring.part.pos, 300);
  const auto pos = ring.Pos();
  for (int s = 0; s < 300; ++s) ASSERT_EQ(pos[s].w, -1.0f);
  EXPECT_EQ(pos[7].x, 1.0f);
  EXPECT_EQ(ring.Info()[7], 0x02ABCDEFu);
}

// counter is the number of kept particles and can exceed maxPoints; xyz and colours hold only the
// first min(counter, maxPoints).
struct ViewOut {
  int counter;
  std::vector<float> xyz;
  std::vector<unsigned int> colours;
};

// Downloads only the points that were written: the smaller of counter and maxPoints.
ViewOut RunView(const TestRing& ring, const gale::ViewD& view) {
  float* xyz = simtest::DeviceAlloc<float>(3 * static_cast<size_t>(view.maxPoints));
  unsigned int* col = simtest::DeviceAlloc<unsigned int>(view.maxPoints);
  int* counter = simtest::DeviceAlloc<int>(1);
  GALE_LAUNCH(gale::kView, dim3(BlocksFor(ring.part.capacity)), dim3(256), ring.part, view, xyz, col, counter);
  ViewOut out;
  out.counter = Download(counter, 1)[0];
  const int n = std::min(out.counter, view.maxPoints);
  out.xyz = Download(xyz, 3 * static_cast<size_t>(n));
  out.colours = Download(col, n);
  cudaFree(xyz);
  cudaFree(col);
  cudaFree(counter);
  return out;
}

// Uses the same keep fraction for every kind and one colour per kind, with height shading off and
// a range of 600 above 0.
gale::ViewD ViewRecord(float keep, int maxPoints) {
  gale::ViewD v{};
  v.keepFraction[0] = v.keepFraction[1] = v.keepFraction[2] = keep;
  v.kindColour[0] = 0x4F6A86u;
  v.kindColour[1] = 0x2B3440u;
  v.kindColour[2] = 0xC8C4BEu;
  v.maxPoints = maxPoints;
  v.shadeByHeight = 0;
  v.shadeBaseZ = 0;
  v.shadeRange = 600;
  return v;
}

// All 1024 slots are kept, so the counter reaches 1024 but only 100 points are written. x carries
// the slot number, so 100 distinct x values show that no point was overwritten.
TEST(ViewKernel, BudgetWritesExactlyMaxPointsAndKeepsCounting) {
  TestRing ring(1024);
  for (int s = 0; s < 1024; ++s) ring.Set(s, float4{float(s), 0, 0, 0}, float4{0, 0, 0, 10}, (s % 3) << 24);
  const ViewOut out = RunView(ring, ViewRecord(1.0f, 100));
  EXPECT_EQ(out.counter, 1024);
  ASSERT_EQ(out.xyz.size(), 300u);
  std::set<float> distinct;
  for (int n = 0; n < 100; ++n) distinct.insert(out.xyz[3 * n]);
  EXPECT_EQ(distinct.size(), 100u);  // no output slot written twice
}

// viewKeepNumber gives each slot a fixed number, and a slot is kept when that number is below the
// keep fraction, so the chosen set is the same on every call.
TEST(ViewKernel, TheSameSlotsAreChosenEveryTime) {
  EXPECT_EQ(gale::viewKeepNumber(0), 0.0f);
  EXPECT_NEAR(gale::viewKeepNumber(1), 0.5149214f, 1e-7f);
  TestRing ring(1024);
  for (int s = 0; s < 1024; ++s) ring.Set(s, float4{float(s), 0, 0, 0}, float4{0, 0, 0, 10}, 0u);
  const ViewOut tiny = RunView(ring, ViewRecord(1e-9f, 1024));
  // A keep fraction of 1e-9 admits only numbers below it, here slot 0 alone.
  ASSERT_EQ(tiny.counter, 1);  // slot 0's number is exactly 0
  EXPECT_EQ(tiny.xyz[0], 0.0f);
  const ViewOut half = RunView(ring, ViewRecord(0.5f, 1024));
  std::set<int> chosen;
  for (int n = 0; n < half.counter; ++n) chosen.insert(static_cast<int>(half.xyz[3 * n]));
  // With keep 0.5, the written slots are exactly those whose number is below 0.5.
  for (int s = 0; s < 1024; ++s) {
    EXPECT_EQ(chosen.count(s) == 1, gale::viewKeepNumber(static_cast<unsigned int>(s)) < 0.5f) << s;
  }
}

// Output colours put red in the low byte and the kind in the top byte. Dust takes its kind colour,
// while debris keeps its own. With shading on, dust is scaled from 0.75 at z = 0 to 1.1 at the 600
// range.
TEST(ViewKernel, ColoursSwapToRedLowAndShadeByHeight) {
  TestRing ring(256);
  ring.Set(0, float4{0, 0, 0, 0}, float4{0, 0, 0, 10}, 0u << 24 | 0x123456u);        // dust at the base
  ring.Set(1, float4{1, 0, 600, 0}, float4{0, 0, 0, 10}, 0u << 24 | 0x123456u);      // dust at the cloud base
  ring.Set(2, float4{2, 0, 0, 0}, float4{0, 0, 0, 10}, 1u << 24 | 0x102030u);        // debris: own colour
  ring.Set(3, float4{3, 0, 300, 0}, float4{0, 0, 0, 10}, 2u << 24 | 0xC8C4BEu);      // condensation half way
  gale::ViewD view = ViewRecord(1.0f, 16);
  view.kindColour[0] = 0x00FF8040u;  // red 0x40, green 0x80, blue 0xFF
  view.shadeByHeight = 1;
  const ViewOut out = RunView(ring, view);
  ASSERT_EQ(out.counter, 4);
  // Clamps a channel to [0, 1] and rounds it to a byte.
  auto byte = [](float c) { return static_cast<unsigned int>(std::fmin(std::fmax(c, 0.0f), 1.0f) * 255.0f + 0.5f); };
  auto shaded = [&](unsigned int r, unsigned int g, unsigned int b, float f, unsigned int kind) {
    return kind << 24 | byte(b / 255.0f * f) << 16 | byte(g / 255.0f * f) << 8 | byte(r / 255.0f * f);
  };
  for (int n = 0; n < 4; ++n) {
    const int slot = static_cast<int>(out.xyz[3 * n]);
    unsigned int expect = 0;
    switch (slot) {
      case 0: expect = shaded(0x40, 0x80, 0xFF, 0.75f, 0); break;
      // 0xFF * 1.1 is past 255, so byte() clamps it.
      case 1: expect = shaded(0x40, 0x80, 0xFF, 1.1f, 0); break;
      case 2: expect = shaded(0x10, 0x20, 0x30, 0.75f, 1); break;
      case 3: expect = shaded(0xBE, 0xC4, 0xC8, 0.775f, 2); break;
    }
    EXPECT_EQ(out.colours[n], expect) << "slot " << slot << std::hex << " got " << out.colours[n];
  }
  // The shaded blue of the dust at the cloud base is held at 255.
  for (int n = 0; n < 4; ++n) {
    if (static_cast<int>(out.xyz[3 * n]) == 1) {
      EXPECT_EQ((out.colours[n] >> 16) & 0xFFu, 255u);
    }
  }
}

// Passes the inverse cell size, so a cell of 0 gives an infinite inverse.
std::vector<float> Splat(const TestRing& ring, int nx, int ny, int nz, float ox, float oy, float oz, float cell,
                         float wDust, float wDebris, float wCloud) {
  const size_t cells = static_cast<size_t>(nx) * ny * nz;
  float* d = simtest::DeviceAlloc<float>(cells);
  GALE_LAUNCH(gale::kSplat, dim3(BlocksFor(ring.part.capacity)), dim3(256), ring.part, d, nx, ny, nz, ox, oy, oz,
              1.0f / cell, wDust, wDebris, wCloud);
  std::vector<float> out = Download(d, cells);
  cudaFree(d);
  return out;
}

// Cell (1, 2, 3), with 2 m cells from (10, 20, 30), is centred at (13, 25, 37) and has index (3 *
// 5 + 2) * 4 + 1 = 69. A debris particle there puts its whole weight of 0.15 in that cell.
TEST(SplatKernel, CellCentreTakesTheWholeWeightAndEdgesKeepTheirShare) {
  TestRing ring(256);
  // Cell (1, 2, 3) of a 4 x 5 x 6 box with 2 m cells at origin (10, 20, 30): centre (13, 25, 37).
  ring.Set(0, float4{13, 25, 37, 0}, float4{0, 0, 0, 10}, 1u << 24);
  std::vector<float> d = Splat(ring, 4, 5, 6, 10, 20, 30, 2, 0.08f, 0.15f, 0.12f);
  const size_t centre = (3 * 5 + 2) * 4 + 1;
  for (size_t c = 0; c < d.size(); ++c) EXPECT_EQ(d[c], c == centre ? 0.15f : 0.0f) << c;

  // On the box's lower x face (half a cell outside the first cell centre): half the weight lands.
  ring.Set(0, float4{10, 25, 37, 0}, float4{0, 0, 0, 10}, 2u << 24);
  d = Splat(ring, 4, 5, 6, 10, 20, 30, 2, 0.08f, 0.15f, 0.5f);
  float sum = 0;
  for (float v : d) sum += v;
  EXPECT_NEAR(sum, 0.25f, 1e-6f);
  EXPECT_NEAR(d[(3 * 5 + 2) * 4 + 0], 0.25f, 1e-6f);

  // Far outside, NaN or an infinite inverse cell: nothing, and no out-of-range index.
  ring.Set(0, float4{1e30f, NAN, 37, 0}, float4{0, 0, 0, 10}, 0u);
  d = Splat(ring, 4, 5, 6, 10, 20, 30, 2, 0.08f, 0.15f, 0.5f);
  for (float v : d) EXPECT_EQ(v, 0.0f);
  ring.Set(0, float4{13, 25, 37, 0}, float4{0, 0, 0, 10}, 0u);
  // With a cell of 0 the inverse is infinite, and again nothing is written.
  d = Splat(ring, 4, 5, 6, 10, 20, 30, 0.0f, 0.08f, 0.15f, 0.5f);
  for (float v : d) EXPECT_EQ(v, 0.0f);
}

// A live dust particle well inside spreads its weight over nearby cells, and these sum to 0.08;
// the slot with age -1 adds nothing.
TEST(SplatKernel, ParticleWellInsideSumsToItsWeight) {
  TestRing ring(256);
  ring.Set(0, float4{12.3f, 26.1f, 35.7f, 0}, float4{0, 0, 0, 10}, 0u);
  ring.Set(1, float4{13.3f, 27.1f, 36.7f, -1}, float4{0, 0, 0, 10}, 0u);  // dead: adds nothing
  const std::vector<float> d = Splat(ring, 4, 5, 6, 10, 20, 30, 2, 0.08f, 0.15f, 0.12f);
  // The sum is kept in double so accumulation error stays well below the 1e-6 tolerance.
  double sum = 0;
  for (float v : d) sum += v;
  EXPECT_NEAR(sum, 0.08, 1e-6);
}

}  // namespace
