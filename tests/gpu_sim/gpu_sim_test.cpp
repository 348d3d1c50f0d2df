// The GPU simulation through its host API on small rings: creation, determinism and reset, conservation
// between statistics and read-back, bursts, grid placement and shifts, terrain upload, density splats,
// the device query and null contexts.
#include "gpu/gpu_sim.h"
#include "gpu/gpu_sim_context.h"
#include "gpu/ground.h"
#include "gpu/step_plan.h"
#include "sim_test_util.h"

#include <cpurt_control.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using simtest::Download;
using simtest::ReadRing;
using simtest::RingBytes;
using simtest::Upload;

// Length of one frame at 24 frames per second; it is the step length passed to every StepGpuSim
// call and turns a frame index into vortex time.
constexpr float kFrame = 1.0f / 24.0f;

// Default settings with a chosen ring capacity and fixed dust, debris and cloud birth rates, so
// every test starts from the same population rules; the capacity defaults to 4096 slots.
SimSettings SmallSim(int capacity = 4096) {
  SimSettings sim = DefaultSimSettings();
  sim.maxParticles = capacity;
  sim.dustBirthRate = 600.0f;
  sim.debrisBirthRate = 40.0f;
  sim.cloudBirthRate = 400.0f;
  return sim;
}

// The hybrid flag is 0 for the analytic run and 1 for the hybrid one, matching the
// AnalyticAndHybrid suites; 16 cells per side and 4 pressure iterations keep each grid step cheap.
GridSettings SmallGrid(int hybrid) {
  GridSettings grid = DefaultGridSettings();
  grid.hybrid = hybrid;
  grid.gridRes = 16;
  grid.pressureIters = 4;
  return grid;
}

// Vortex for a given frame: time = frame * kFrame and baseX = 6 * time, so the funnel drifts 6
// units per second along x; for example frame 24 gives time 1 and baseX 6.
gale::VortexParams FrameVortex(int frame, unsigned int seed = 1) {
  gale::VortexParams vp = DefaultVortexParams();
  vp.time = frame * kFrame;
  vp.driftX = 6.0f;
  vp.baseX = vp.driftX * vp.time;
  vp.seed = seed;
  return vp;
}

// Owns one simulation for the length of a scope; creation failure is recorded with EXPECT so the
// test goes on with a null context, and the destructor calls DestroyGpuSim even then, which
// NullContext shows is accepted.
struct SimHandle {
  GpuSim* ctx = nullptr;
  std::string err;
  SimHandle(const SimSettings& sim, const GridSettings& grid) {
    ctx = CreateGpuSim(sim, grid, err);
    EXPECT_NE(ctx, nullptr) << err;
  }
  ~SimHandle() { DestroyGpuSim(ctx); }
  // Copying is deleted so exactly one handle destroys each context.
  SimHandle(const SimHandle&) = delete;
  SimHandle& operator=(const SimHandle&) = delete;
  // Steps to the given frame with FrameVortex; an ASSERT failure here returns only from this
  // member, so the calling test keeps running after it.
  void Step(int frame, const SimSettings& sim, const GridSettings& grid, unsigned int seed = 1) {
    ASSERT_TRUE(StepGpuSim(ctx, FrameVortex(frame, seed), sim, grid, kFrame, err)) << err;
  }
};

// A burst box of half extent 2 centred 20 units up with a fixed colour; the count is a float so
// tests can pass fractional, negative, NaN and infinite counts.
gale::Burst BurstAt(float x, float y, float count) {
  gale::Burst b{};
  b.centre[0] = x;
  b.centre[1] = y;
  b.centre[2] = 20.0f;
  b.halfExtent[0] = b.halfExtent[1] = b.halfExtent[2] = 2.0f;
  b.count = count;
  b.colour = 0x405060u;
  return b;
}

// Requests below 1024 slots, including 0 and negative ones, come back as 1024, while 1025 is kept;
// creating and destroying each case must leave no device buffer, array or texture live.
TEST(CreateGpuSim, RingHoldsAtLeast1024SlotsAndStartsEmpty) {
  const cpurt::LiveAllocations before = cpurt::Live();
  struct Case {
    int32_t requested, capacity;
  };
  for (const Case c : {Case{0, 1024}, Case{500, 1024}, Case{1024, 1024}, Case{1025, 1025}, Case{-7, 1024}}) {
    SimHandle h(SmallSim(c.requested), SmallGrid(0));
    const GpuSimStats s = GetGpuSimStats(h.ctx);
    EXPECT_EQ(s.capacity, c.capacity);
    EXPECT_EQ(s.liveDust + s.liveDebris + s.liveCondensation, 0);
    EXPECT_EQ(s.gridCells, 0);
    EXPECT_EQ(s.deviceBytes, 0u);
    // 36 bytes per slot matches a float4 position, a float4 velocity and a 32-bit info word.
    EXPECT_EQ(h.ctx->particleBytes, int64_t(c.capacity) * 36);
    // A w of -1 in the position marks a free slot, so a new ring holds no particle.
    for (const float4& p : Download(h.ctx->part.pos, c.capacity)) ASSERT_EQ(p.w, -1.0f);
  }
  const cpurt::LiveAllocations after = cpurt::Live();
  EXPECT_EQ(after.deviceBuffers, before.deviceBuffers);
  EXPECT_EQ(after.arrays, before.arrays);
  EXPECT_EQ(after.textures, before.textures);
}

// The parameter is the hybrid flag passed to SmallGrid.
class Determinism : public ::testing::TestWithParam<int> {};

// Runs frames 1..frames, queueing two bursts just before frame 2, and returns a copy of the whole
// ring; the second burst's count of 90.5 checks fractional counts.
RingBytes RunFrames(SimHandle& h, const SimSettings& sim, const GridSettings& grid, int frames, unsigned int seed) {
  const gale::Burst bursts[2] = {BurstAt(60, 0, 150), BurstAt(-80, 40, 90.5f)};
  for (int f = 1; f <= frames; ++f) {
    if (f == 2) QueueBursts(h.ctx, bursts, 2);
    h.Step(f, sim, grid, seed);
  }
  return ReadRing(h.ctx);
}

TEST_P(Determinism, SameSettingsGiveTheSameRingAndResetReproducesIt) {
  const SimSettings sim = SmallSim();
  const GridSettings grid = SmallGrid(GetParam());
  SimHandle a(sim, grid);
  SimHandle b(sim, grid);
  const RingBytes ra = RunFrames(a, sim, grid, 12, 1);
  // The second run on a single worker: the result must not depend on how blocks are spread.
  cpurt::SetWorkerCount(1);
  const RingBytes rb = RunFrames(b, sim, grid, 12, 1);
  // Set back before the comparison so later tests do not run on the single worker.
  cpurt::SetWorkerCount(0);
  EXPECT_TRUE(ra == rb);
  EXPECT_EQ(GetGpuSimStats(a.ctx).liveDust, GetGpuSimStats(b.ctx).liveDust);
  // Makes sure the run produced dust, so the equal rings above are not two empty rings.
  EXPECT_GT(GetGpuSimStats(a.ctx).liveDust, 0);

  // Reset and rerun the same handle: in the analytic case the ring must match the first run byte
  // for byte.
  ResetGpuSim(a.ctx);
  const RingBytes again = RunFrames(a, sim, grid, 12, 1);
  if (GetParam() == 0) {
    EXPECT_TRUE(again == ra);
  } else {
    // A reset keeps the grid's contents, so the wind differs after it; the births do not.
    for (size_t i = 0; i < again.info.size(); ++i) ASSERT_EQ(again.info[i], ra.info[i]) << i;
  }
}

// Runs the determinism test once analytic and once hybrid.
INSTANTIATE_TEST_SUITE_P(AnalyticAndHybrid, Determinism, ::testing::Values(0, 1));

// Two runs differing only in the user seed: dust and condensation must land elsewhere while burst
// debris is identical slot for slot.
TEST(Determinism, UserSeedChangesDustAndCondensationButNotBurstDebris) {
  SimSettings sim = SmallSim();
  sim.debrisBirthRate = 0.0f;  // every debris particle comes from a burst
  const GridSettings grid = SmallGrid(0);
  SimHandle a(sim, grid);
  SimHandle b(sim, grid);
  const RingBytes ra = RunFrames(a, sim, grid, 6, 1);
  const RingBytes rb = RunFrames(b, sim, grid, 6, 987654);
  int debris = 0, others = 0, othersDiffer = 0;
  for (size_t i = 0; i < ra.pos.size(); ++i) {
    // Skips free slots; the negated test also skips a NaN age.
    if (!(ra.pos[i].w >= 0.0f)) continue;
    // The top byte of the info word is the kind, so each slot holds the same kind in both runs.
    ASSERT_EQ(ra.info[i] >> 24, rb.info[i] >> 24) << i;
    // Kind 1 is debris, the second of the three per-kind counts.
    if ((ra.info[i] >> 24) == 1u) {
      ++debris;
      ASSERT_EQ(std::memcmp(&ra.pos[i], &rb.pos[i], sizeof(float4)), 0) << i;
      ASSERT_EQ(std::memcmp(&ra.vel[i], &rb.vel[i], sizeof(float4)), 0) << i;
      ASSERT_EQ(ra.info[i], rb.info[i]);
    } else {
      ++others;
      othersDiffer += ra.pos[i].x != rb.pos[i].x;
    }
  }
  // 240 = 150 + 90: the 90.5 burst yields 90 particles, the fraction is dropped.
  EXPECT_EQ(debris, 240);
  EXPECT_GT(others, 30);
  // Every non-debris particle moved to a different x under the other seed.
  EXPECT_EQ(othersDiffer, others);
}

// Host copy of every live particle; pos and vel hold three floats per particle and count is set by
// FetchParticles.
struct Fetched {
  int32_t count = 0;
  std::vector<float> pos, vel, age;
  std::vector<uint8_t> kind;
  std::vector<int32_t> colour;
};

// Sizes each buffer for the full ring capacity so any number of live particles fits; a failed
// fetch is reported with EXPECT and returns whatever count was set.
Fetched FetchAll(GpuSim* ctx) {
  Fetched f;
  const size_t cap = static_cast<size_t>(ctx->part.capacity);
  f.pos.resize(3 * cap);
  f.vel.resize(3 * cap);
  f.age.resize(cap);
  f.kind.resize(cap);
  f.colour.resize(cap);
  std::string err;
  EXPECT_TRUE(FetchParticles(ctx, f.pos.data(), f.vel.data(), f.kind.data(), f.age.data(), f.colour.data(), f.count,
                             err))
      << err;
  return f;
}

struct ConservationCase {
  int hybrid;
  float coreRadius;  // 40: one substep per frame; 8: three, whose last alone gives the counts
  int substeps;
};

class Conservation : public ::testing::TestWithParam<ConservationCase> {};

// Each frame the per-kind statistics must equal a count over the read-back, through ring wraps and
// the population cap; every 20 frames the full view is also compared with the read-back positions.
TEST_P(Conservation, StatisticsMatchTheRingAndTheFullViewReturnsEveryLiveParticle) {
  SimSettings sim = SmallSim(2048);
  sim.dustBirthRate = 1e6f;  // far beyond the ring: the population cap and the ring wrap both act
  // A half-second dust life makes particles die and get replaced during the run.
  sim.dustLife = 0.5f;
  GridSettings grid = SmallGrid(GetParam().hybrid);
  grid.domainSize = 480.0f;  // 30 m cells keep the grid small for the thin core
  SimHandle h(sim, grid);
  gale::VortexParams vp = FrameVortex(0);
  vp.coreRadius = GetParam().coreRadius;
  // The chosen core radius must give the expected number of substeps per frame.
  ASSERT_EQ(gpusim::SubstepCount(vp, kFrame), GetParam().substeps);
  ViewSettings view = DefaultViewSettings();
  view.maxPoints = 4096;
  std::vector<float> xyz(3 * 4096);
  std::vector<uint32_t> colours(4096);
  const int frames = GetParam().substeps == 1 ? 80 : 40;  // both wrap the ring
  for (int f = 1; f <= frames; ++f) {
    // Only the time advances; baseX stays 0, so the funnel does not drift in this test.
    vp.time = f * kFrame;
    ASSERT_TRUE(StepGpuSim(h.ctx, vp, sim, grid, kFrame, h.err)) << h.err;
    const GpuSimStats s = GetGpuSimStats(h.ctx);
    const Fetched all = FetchAll(h.ctx);
    // Tally by kind; every simulated particle must report an age between 0 and 1.
    int32_t perKind[3] = {0, 0, 0};
    for (int32_t i = 0; i < all.count; ++i) {
      ASSERT_LT(all.kind[i], 3);
      ++perKind[all.kind[i]];
      ASSERT_GE(all.age[i], 0.0f);
      ASSERT_LE(all.age[i], 1.0f);
    }
    ASSERT_EQ(s.liveDust, perKind[0]) << "frame " << f;
    ASSERT_EQ(s.liveDebris, perKind[1]) << "frame " << f;
    ASSERT_EQ(s.liveCondensation, perKind[2]) << "frame " << f;
    ASSERT_LE(all.count, s.capacity);

    // A 4096-point budget is twice the 2048-slot ring, so the view returns every live particle;
    // sorting both lists compares them as sets of positions, ignoring order.
    if (f % 20 == 0) {
      int32_t n = 0;
      ASSERT_TRUE(FetchView(h.ctx, view, xyz.data(), colours.data(), n, h.err)) << h.err;
      ASSERT_EQ(n, all.count);
      std::vector<std::array<float, 3>> a(n), b(n);
      for (int32_t i = 0; i < n; ++i) {
        a[i] = {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
        b[i] = {all.pos[3 * i], all.pos[3 * i + 1], all.pos[3 * i + 2]};
      }
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      ASSERT_TRUE(a == b);
      EXPECT_GE(GetGpuSimStats(h.ctx).viewMs, 0.0);
    }
  }
  EXPECT_GT(GetGpuSimStats(h.ctx).liveDust, 500);
  // More than 2048 emitted particles in a 2048-slot ring proves the ring wrapped.
  EXPECT_GT(h.ctx->emitted, 2048u);
}

INSTANTIATE_TEST_SUITE_P(AnalyticAndHybrid, Conservation,
                         ::testing::Values(ConservationCase{0, 40.0f, 1}, ConservationCase{1, 40.0f, 1},
                                           ConservationCase{0, 8.0f, 3}, ConservationCase{1, 8.0f, 3}));

// The view budget caps the number of points returned, and the view's buffer grows to the largest
// budget asked for but never shrinks.
TEST(FetchView, BudgetAndBufferGrowth) {
  const SimSettings sim = SmallSim();
  SimHandle h(sim, SmallGrid(0));
  for (int f = 1; f <= 8; ++f) h.Step(f, sim, SmallGrid(0));
  const GpuSimStats s = GetGpuSimStats(h.ctx);
  const int32_t live = s.liveDust + s.liveDebris + s.liveCondensation;
  ASSERT_GT(live, 50);

  ViewSettings view = DefaultViewSettings();
  std::vector<float> xyz(3 * 4096);
  std::vector<uint32_t> col(4096);
  int32_t n = -1;
  view.maxPoints = 0;  // behaves as 1
  ASSERT_TRUE(FetchView(h.ctx, view, xyz.data(), col.data(), n, h.err));
  EXPECT_EQ(n, 1);
  view.maxPoints = 20;  // the keep fractions aim at 20; the sample never holds more
  ASSERT_TRUE(FetchView(h.ctx, view, xyz.data(), col.data(), n, h.err));
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 20);
  // The buffer grew to hold the 20-point budget.
  EXPECT_EQ(h.ctx->viewCapacity, 20);
  view.maxPoints = 10;
  ASSERT_TRUE(FetchView(h.ctx, view, xyz.data(), col.data(), n, h.err));
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 10);
  EXPECT_EQ(h.ctx->viewCapacity, 20);  // never shrinks

  view.maxPoints = 4096;
  view.showFraction[0] = 0.0f;  // no dust
  view.showFraction[1] = 5.0f;  // counts as 1
  view.showFraction[2] = -1.0f;
  ASSERT_TRUE(FetchView(h.ctx, view, xyz.data(), col.data(), n, h.err));
  // With dust and condensation hidden (negative counts as 0) and debris fully shown, the view
  // returns exactly the live debris.
  EXPECT_EQ(n, s.liveDebris);
  // The returned colour word carries the kind in its top byte, here 1 for debris.
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(col[i] >> 24, 1u);
}

// Writes three slots by hand: FetchParticles must count with null outputs, skip the free slot and
// compute age as pos.w over a lifespan held in vel.w and floored at 0.001.
TEST(FetchParticles, NullBuffersStillCountAndRelativeAgeFloorsTheLifespan) {
  SimHandle h(SmallSim(1024), SmallGrid(0));
  gale::PartD& p = h.ctx->part;
  // Slot 12 has w = -1 and is free, so only slots 10 and 11 are live.
  const float4 pos[3] = {{1, 2, 3, 0.5f}, {4, 5, 6, 2.0f}, {7, 8, 9, -1.0f}};
  const float4 vel[3] = {{0.1f, 0.2f, 0.3f, 0.0f}, {0, 0, 0, 4.0f}, {0, 0, 0, 1.0f}};
  // Top byte kind, low 24 bits colour: 0x02ABCDEF is kind 2 with colour 0xABCDEF.
  const unsigned int info[3] = {0x02ABCDEFu, 0x01123456u, 0x00000000u};
  cudaMemcpy(p.pos + 10, pos, sizeof(pos), cudaMemcpyHostToDevice);
  cudaMemcpy(p.vel + 10, vel, sizeof(vel), cudaMemcpyHostToDevice);
  cudaMemcpy(p.info + 10, info, sizeof(info), cudaMemcpyHostToDevice);
  int32_t n = -1;
  ASSERT_TRUE(FetchParticles(h.ctx, nullptr, nullptr, nullptr, nullptr, nullptr, n, h.err));
  EXPECT_EQ(n, 2);
  const Fetched f = FetchAll(h.ctx);
  ASSERT_EQ(f.count, 2);
  // Slot 10 has lifespan 0, floored to 0.001, so age is 0.5 / 0.001 = 500; slot 11 gives 2 / 4 =
  // 0.5.
  EXPECT_FLOAT_EQ(f.age[0], 0.5f / 0.001f);
  EXPECT_FLOAT_EQ(f.age[1], 0.5f);
  EXPECT_EQ(f.kind[0], 2);
  EXPECT_EQ(f.kind[1], 1);
  EXPECT_EQ(f.colour[0], 0xABCDEF);
  // vel[2] is the z velocity of the first live particle and pos[3] the x of the second.
  EXPECT_EQ(f.vel[2], 0.3f);
  EXPECT_EQ(f.pos[3], 4.0f);
}

// Bursts are served in queue order until a quarter of the ring, 1024 of 4096 slots, is used in one
// step; what is left over is dropped, not carried to the next step.
TEST(Bursts, QueueOrderAndTheQuarterRingCap) {
  SimSettings sim = SmallSim(4096);
  // No continuous births, so every emitted particle comes from a burst.
  sim.dustBirthRate = sim.debrisBirthRate = sim.cloudBirthRate = 0.0f;
  const GridSettings grid = SmallGrid(0);
  SimHandle h(sim, grid);
  const gale::Burst bursts[3] = {BurstAt(100, 0, 1000), BurstAt(0, 100, 500), BurstAt(-100, 0, 1500)};
  QueueBursts(h.ctx, bursts, 3);
  h.Step(1, sim, grid);
  // 1000 from the first burst plus 24 of the second's 500 reach the 1024 cap, and the third gets
  // none.
  EXPECT_EQ(h.ctx->emitted, 1024u);
  EXPECT_EQ(h.ctx->cursor, 1024);
  EXPECT_TRUE(h.ctx->pendingBursts.empty());
  const Fetched f = FetchAll(h.ctx);
  int near[3] = {0, 0, 0};
  for (int32_t i = 0; i < f.count; ++i) {
    for (int b = 0; b < 3; ++b) {
      // A particle counts for a burst if it lies within 20 units of that centre in x and y.
      if (std::hypot(f.pos[3 * i] - bursts[b].centre[0], f.pos[3 * i + 1] - bursts[b].centre[1]) < 20.0f) ++near[b];
    }
  }
  EXPECT_EQ(near[0], 1000);
  EXPECT_EQ(near[1], 24);
  EXPECT_EQ(near[2], 0);
  // All 1024 burst particles are debris.
  EXPECT_EQ(GetGpuSimStats(h.ctx).liveDebris, 1024);
}

TEST(Bursts, BadCountsAreSanitisedAndSmallOnesLaunchNothing) {
  SimSettings sim = SmallSim(4096);
  sim.dustBirthRate = sim.debrisBirthRate = sim.cloudBirthRate = 0.0f;
  const GridSettings grid = SmallGrid(0);
  SimHandle h(sim, grid);

  // Counts of 0.9 and -4 give no whole particle.
  const gale::Burst small[2] = {BurstAt(0, 0, 0.9f), BurstAt(0, 0, -4.0f)};
  QueueBursts(h.ctx, small, 2);
  // No malloc during the step shows that no burst buffer was allocated.
  const uint64_t mallocs = cpurt::CallCount(cpurt::Op::Malloc);
  h.Step(1, sim, grid);
  EXPECT_EQ(cpurt::CallCount(cpurt::Op::Malloc), mallocs);  // no burst buffers, no launch
  EXPECT_EQ(h.ctx->emitted, 0u);
  EXPECT_TRUE(h.ctx->pendingBursts.empty());

  // NaN counts as 0; infinity is held below 2^31, so the infinite burst takes the whole quarter ring.
  const gale::Burst bad[3] = {BurstAt(100, 0, NAN), BurstAt(-100, 0, INFINITY), BurstAt(0, 100, 5)};
  QueueBursts(h.ctx, bad, 3);
  h.Step(2, sim, grid);
  // The 5-particle burst is queued after the infinite one, which already fills the 1024 cap.
  EXPECT_EQ(h.ctx->emitted, 1024u);
  const Fetched f = FetchAll(h.ctx);
  int atInfinite = 0;
  // Counts particles within 20 units of the infinite burst at (-100, 0).
  for (int32_t i = 0; i < f.count; ++i) atInfinite += std::hypot(f.pos[3 * i] + 100.0f, f.pos[3 * i + 1]) < 20.0f;
  EXPECT_EQ(atInfinite, 1024);

  QueueBursts(h.ctx, bad, 3);
  // A null array, a zero count and a negative count are ignored; only the first call queues three
  // bursts.
  QueueBursts(h.ctx, nullptr, 3);
  QueueBursts(h.ctx, bad, 0);
  QueueBursts(h.ctx, bad, -2);
  EXPECT_EQ(h.ctx->pendingBursts.size(), 3u);
  // Reset drops queued bursts that were never stepped.
  ResetGpuSim(h.ctx);
  EXPECT_TRUE(h.ctx->pendingBursts.empty());
}

TEST(StepGpuSim, FractionalBirthsCarryAcrossSteps) {
  // 0.3 dust births per substep: none in the first three steps, one in the fourth, then 0.2 carried.
  SimSettings sim = SmallSim(1024);
  // 7.2 births per second over one 1/24 s substep is 0.3 births per step.
  sim.dustBirthRate = 0.3f * 24.0f;
  sim.debrisBirthRate = sim.cloudBirthRate = 0.0f;
  const GridSettings grid = SmallGrid(0);
  SimHandle h(sim, grid);
  ASSERT_EQ(gpusim::SubstepCount(FrameVortex(1), kFrame), 1);
  // The carry runs 0.3, 0.6, 0.9, 1.2 (one birth, 0.2 left), 0.5, 0.8, 1.1 (second birth), leaving
  // 0.1 after frame 7.
  const uint64_t expected[] = {0, 0, 0, 1, 1, 1, 2};
  for (int f = 1; f <= 7; ++f) {
    h.Step(f, sim, grid);
    EXPECT_EQ(h.ctx->emitted, expected[f - 1]) << "frame " << f;
  }
  // carry[0] holds the dust fraction.
  EXPECT_NEAR(h.ctx->carry[0], 0.1f, 1e-5f);
  ResetGpuSim(h.ctx);
  EXPECT_EQ(h.ctx->carry[0], 0.0f);
}

// Counts kernel launches per grid substep: buoyancy and the curl and confinement pair are skipped
// when their strength is 0, and a negative iteration count runs no pressure pass.
TEST(GridSubstep, SkipsTheTermsThatAreSwitchedOff) {
  SimHandle h(SmallSim(1024), SmallGrid(1));
  const gale::VortexParams vp = DefaultVortexParams();
  struct Case {
    float buoyancy, vorticity;
    int pressureIters;
    uint64_t launches;  // force, source, [buoy], [curl, confine], divergence, 2 x iters, project, 4 advect
  };
  // 30 iterations give 6 + 60 + 1 + 4 = 71; no buoyancy 70; no vorticity 69; both off with 0
  // iterations 8; -3 iterations act as 0, giving 11.
  for (const Case c : {Case{1.0f, 0.4f, 30, 71}, Case{0.0f, 0.4f, 30, 70}, Case{1.0f, 0.0f, 30, 69},
                       Case{0.0f, 0.0f, 0, 8}, Case{1.0f, 0.4f, -3, 11}}) {
    GridSettings grid = SmallGrid(1);
    grid.buoyancy = c.buoyancy;
    grid.vorticity = c.vorticity;
    grid.pressureIters = c.pressureIters;
    // Places the grid first so its fields exist for the substep.
    ASSERT_TRUE(PlaceGrid(h.ctx, vp, grid, h.err)) << h.err;
    // Keeps the current field pointers to check which arrays the results end up in.
    float* u = h.ctx->u;
    float* density = h.ctx->density;
    const uint64_t before = cpurt::CallCount(cpurt::Op::Launch);
    GridSubstep(h.ctx, vp, grid, 0.02f);
    EXPECT_EQ(cpurt::CallCount(cpurt::Op::Launch) - before, c.launches) << c.pressureIters;
    // The advected fields come back in the exchanged arrays.
    EXPECT_EQ(h.ctx->uNext, u);
    EXPECT_EQ(h.ctx->divergence, density);
  }
}

// Reset clears the particles, cursor, counters, bursts and statistics, but keeps the grid
// allocated with its contents and marks it unplaced.
TEST(ResetGpuSim, ClearsTheStepStateAndStatisticsButKeepsTheGrid) {
  const SimSettings sim = SmallSim();
  const GridSettings grid = SmallGrid(1);
  SimHandle h(sim, grid);
  for (int f = 1; f <= 3; ++f) h.Step(f, sim, grid);
  const GpuSimStats before = GetGpuSimStats(h.ctx);
  // Device memory is the particle ring plus 52 bytes, 13 floats, per grid cell.
  EXPECT_EQ(before.deviceBytes, uint64_t(h.ctx->particleBytes) + uint64_t(before.gridCells) * 52u);
  EXPECT_GT(before.gridCells, 0);
  EXPECT_GT(before.maxWind, 0.0f);
  // Snapshot of the grid's u field to show reset does not touch it.
  const std::vector<float> u = Download(h.ctx->u, size_t(before.gridCells));
  const gale::Burst burst = BurstAt(0, 0, 10);
  // A queued burst to show that reset drops it.
  QueueBursts(h.ctx, &burst, 1);

  ResetGpuSim(h.ctx);
  const GpuSimStats s = GetGpuSimStats(h.ctx);
  EXPECT_EQ(s.capacity, before.capacity);
  EXPECT_EQ(s.liveDust + s.liveDebris + s.liveCondensation, 0);
  EXPECT_EQ(s.gridCells, 0);
  EXPECT_EQ(s.deviceBytes, 0u);
  EXPECT_EQ(s.maxWind, 0.0f);
  EXPECT_EQ(s.stepMs, 0.0);
  EXPECT_EQ(h.ctx->cursor, 0);
  EXPECT_EQ(h.ctx->emitted, 0u);
  EXPECT_TRUE(h.ctx->pendingBursts.empty());
  EXPECT_TRUE(h.ctx->gridAllocated);
  // Unplaced means the next PlaceGrid re-anchors without shifting the fields.
  EXPECT_FALSE(h.ctx->gridPlaced);
  EXPECT_EQ(Download(h.ctx->u, size_t(before.gridCells)), u);
  for (const float4& p : Download(h.ctx->part.pos, h.ctx->part.capacity)) ASSERT_EQ(p.w, -1.0f);
}

// A hybrid grid of 16 x 16 x 8 cells of 10 m, placed at baseX 0 before each test.
class GridPlacement : public ::testing::Test {
 protected:
  SimSettings sim = SmallSim(1024);
  GridSettings grid = SmallGrid(1);
  gale::VortexParams vp = DefaultVortexParams();
  // Built in SetUp after the domain settings change, and deleted in TearDown.
  SimHandle* h = nullptr;
  size_t cells = 0;

  void SetUp() override {
    grid.domainSize = 160.0f;  // 16 cells of 10 m
    vp.cloudBase = 64.0f;      // ceil(80 / 10) = 8 layers
    h = new SimHandle(sim, grid);
    Place(0.0f);
    cells = size_t(16) * 16 * 8;
  }
  void TearDown() override { delete h; }
  void Place(float baseX) {
    vp.baseX = baseX;
    ASSERT_TRUE(PlaceGrid(h->ctx, vp, grid, h->err)) << h->err;
  }
  // Flat index with x fastest, then y, then z, on the 16-cell sides.
  size_t At(int i, int j, int k) const { return (size_t(k) * 16 + j) * 16 + i; }
  // Distinct nonzero values offset + n + 1, so a shifted or cleared cell is visible and the offset
  // keeps the four fields apart.
  std::vector<float> Pattern(float offset) const {
    std::vector<float> v(cells);
    for (size_t n = 0; n < cells; ++n) v[n] = offset + float(n) + 1.0f;
    return v;
  }
};

TEST_F(GridPlacement, AnchorsOnTheFunnelInWholeCells) {
  const gale::DomD& d = h->ctx->dom;
  EXPECT_EQ(d.nx, 16);
  EXPECT_EQ(d.ny, 16);
  EXPECT_EQ(d.nz, 8);
  EXPECT_FLOAT_EQ(d.cell, 10.0f);
  EXPECT_FLOAT_EQ(d.invCell, 0.1f);
  // The grid is placed in whole cells around the funnel at x = 0: -8 cells of 10 m puts its edge
  // at -80.
  EXPECT_EQ(h->ctx->gridOriginX, -8);
  EXPECT_FLOAT_EQ(d.originX, -80.0f);
  EXPECT_FLOAT_EQ(d.originY, -80.0f);
  EXPECT_EQ(GetGpuSimStats(h->ctx).gridCells, 2048);
  // The grid's bottom follows the vortex baseZ.
  vp.baseZ = 12.0f;
  Place(0.0f);
  EXPECT_FLOAT_EQ(h->ctx->dom.originZ, 12.0f);
}

TEST_F(GridPlacement, MovingThreeCellsShiftsTheCarriedFieldsAndClearsTheUncoveredColumns) {
  Upload(h->ctx->u, Pattern(0));
  Upload(h->ctx->v, Pattern(10000));
  Upload(h->ctx->w, Pattern(20000));
  Upload(h->ctx->density, Pattern(30000));
  Place(9.0f);  // floor(0.9) = 0: less than a cell, nothing moves
  EXPECT_EQ(Download(h->ctx->u, cells), Pattern(0));
  Place(35.0f);  // floor(3.5) = 3 cells
  // -8 + 3 = -5 cells, so the x origin is -50.
  EXPECT_EQ(h->ctx->gridOriginX, -5);
  EXPECT_FLOAT_EQ(h->ctx->dom.originX, -50.0f);
  const float* fields[4] = {h->ctx->u, h->ctx->v, h->ctx->w, h->ctx->density};
  for (int f = 0; f < 4; ++f) {
    const std::vector<float> old = Pattern(10000.0f * f);
    const std::vector<float> now = Download(fields[f], cells);
    for (int k = 0; k < 8; ++k)
      for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) {
          // After moving 3 cells in +x, cell i holds what was in cell i + 3; the last three
          // columns, i = 13..15, have no source and read 0.
          ASSERT_EQ(now[At(i, j, k)], i < 13 ? old[At(i + 3, j, k)] : 0.0f) << f << ":" << i << "," << j << "," << k;
        }
  }
}

TEST_F(GridPlacement, ResetReanchorsWithoutShiftingAndAShapeChangeClearsEverything) {
  Upload(h->ctx->u, Pattern(0));
  ResetGpuSim(h->ctx);
  Place(200.0f);  // far away, but the grid is not placed after a reset
  // 200 / 10 = 20 cells to the funnel, minus 8, gives origin 12.
  EXPECT_EQ(h->ctx->gridOriginX, 12);
  EXPECT_EQ(Download(h->ctx->u, cells), Pattern(0));

  grid.gridRes = 20;  // new shape: reallocated and zeroed, no shift
  Place(200.0f);
  EXPECT_EQ(h->ctx->dom.nx, 20);
  // 160 / 20 gives 8 m cells; the same 80 m height over 8 m cells gives 10 layers, so 20 * 20 * 10
  // cells.
  EXPECT_EQ(GetGpuSimStats(h->ctx).gridCells, 20 * 20 * 10);
  for (float x : Download(h->ctx->u, size_t(20 * 20 * 10))) ASSERT_EQ(x, 0.0f);
}

// A step with hybrid off frees the grid's 13 buffers and its memory but leaves the reported cell
// count.
TEST_F(GridPlacement, AnalyticStepReleasesTheGrid) {
  grid.hybrid = 1;
  ASSERT_TRUE(StepGpuSim(h->ctx, vp, sim, grid, kFrame, h->err)) << h->err;
  const GpuSimStats on = GetGpuSimStats(h->ctx);
  // 1024 slots of 36 bytes plus 2048 cells of 52 bytes.
  EXPECT_EQ(on.deviceBytes, uint64_t(1024) * 36 + uint64_t(2048) * 52);
  const size_t buffers = cpurt::Live().deviceBuffers;
  grid.hybrid = 0;
  ASSERT_TRUE(StepGpuSim(h->ctx, vp, sim, grid, kFrame, h->err)) << h->err;
  EXPECT_FALSE(h->ctx->gridAllocated);
  EXPECT_EQ(h->ctx->u, nullptr);
  // 13 buffers, matching 52 bytes per cell at 4 bytes each.
  EXPECT_EQ(cpurt::Live().deviceBuffers, buffers - 13);
  EXPECT_EQ(GetGpuSimStats(h->ctx).deviceBytes, uint64_t(1024) * 36);
  EXPECT_EQ(GetGpuSimStats(h->ctx).gridCells, 2048);  // unchanged when released
}

// Heights are looked up by whole cell over a half-open area; outside it, or at NaN, there is no
// ground, and a bad upload clears the field and frees its array and texture.
TEST(UploadHeightField, LookupCellsAndNoTerrainOutside) {
  SimHandle h(SmallSim(1024), SmallGrid(0));
  const std::vector<float> heights = {1, 2, 3, 4, 5, 6};  // 3 x 2
  // 3 x 2 cells of size 2 from (10, 20), so texelsPerUnit = 1 / 2.
  const HeightFieldDesc desc{3, 2, 10.0f, 20.0f, 2.0f, heights.data()};
  const size_t arrays = cpurt::Live().arrays, textures = cpurt::Live().textures;
  ASSERT_TRUE(UploadHeightField(h.ctx, desc, h.err)) << h.err;
  const gale::HFD& hf = h.ctx->hf;
  EXPECT_EQ(hf.active, 1);
  EXPECT_FLOAT_EQ(hf.texelsPerUnit, 0.5f);
  // x 13.9 is 1.95 cells in, row 0, so heights[1] = 2.
  EXPECT_EQ(gale::groundHeight(hf, 10.0f + 3.9f, 20.5f), 2.0f);  // cell 1
  // x 15.9 is column 2 and y 22.1 row 1, so heights[1 * 3 + 2] = 6.
  EXPECT_EQ(gale::groundHeight(hf, 10.0f + 5.9f, 20.0f + 2.1f), 6.0f);
  EXPECT_EQ(gale::groundHeight(hf, 9.99f, 21.0f), gale::kNoGround);   // left of the field
  // 10 + 3 * 2 = 16 is already outside.
  EXPECT_EQ(gale::groundHeight(hf, 16.0f, 21.0f), gale::kNoGround);   // at originX + width * cell
  // y 24 = 20 + 2 * 2, the far edge in y, is outside too.
  EXPECT_EQ(gale::groundHeight(hf, 12.0f, 24.0f), gale::kNoGround);
  EXPECT_EQ(gale::groundHeight(hf, NAN, 21.0f), gale::kNoGround);
  // One array and one texture back the uploaded field.
  EXPECT_EQ(cpurt::Live().arrays, arrays + 1);
  EXPECT_EQ(cpurt::Live().textures, textures + 1);

  // A second upload replaces the first completely.
  const std::vector<float> flat(16, 7.0f);
  ASSERT_TRUE(UploadHeightField(h.ctx, HeightFieldDesc{4, 4, 0, 0, 1, flat.data()}, h.err));
  EXPECT_EQ(gale::groundHeight(h.ctx->hf, 3.5f, 3.5f), 7.0f);
  // The replacement frees the first field's array and texture.
  EXPECT_EQ(cpurt::Live().arrays, arrays + 1);
  EXPECT_EQ(cpurt::Live().textures, textures + 1);

  // No terrain: null heights, empty sizes, or a cell size without a finite inverse.
  const HeightFieldDesc none[] = {{4, 4, 0, 0, 1, nullptr}, {0, 4, 0, 0, 1, flat.data()}, {4, -1, 0, 0, 1, flat.data()},
                                  {4, 4, 0, 0, 0.0f, flat.data()}, {4, 4, 0, 0, NAN, flat.data()},
                                  {4, 4, 0, 0, -2.0f, flat.data()}};
  for (const HeightFieldDesc& d : none) {
    // Upload a valid field first so each bad description must also release one that is active.
    ASSERT_TRUE(UploadHeightField(h.ctx, HeightFieldDesc{4, 4, 0, 0, 1, flat.data()}, h.err));
    ASSERT_TRUE(UploadHeightField(h.ctx, d, h.err));
    EXPECT_EQ(h.ctx->hf.active, 0);
    EXPECT_EQ(gale::groundHeight(h.ctx->hf, 1.0f, 1.0f), gale::kNoGround);
    EXPECT_EQ(cpurt::Live().arrays, arrays);
    EXPECT_EQ(cpurt::Live().textures, textures);
  }
}

// One particle well inside the volume: its splat over the funnel grid and over a fixed box must
// each sum to that kind's weight.
TEST(SplatDensity, AParticleWellInsideSumsToItsKindsWeight) {
  SimHandle h(SmallSim(1024), SmallGrid(0));
  const gale::VortexParams vp = DefaultVortexParams();
  int32_t nx = 0, ny = 0, nz = 0;
  float ox = 0, oy = 0, oz = 0, cell = 0;
  const uint64_t calls = cpurt::CallCount(cpurt::Op::Any);
  // A null volume returns only the box's size and origin, with no runtime call.
  ASSERT_TRUE(SplatDensity(h.ctx, vp, 16, nullptr, nx, ny, nz, ox, oy, oz, cell, h.err));
  EXPECT_EQ(cpurt::CallCount(cpurt::Op::Any), calls);  // only the box, no device work
  EXPECT_EQ(nx, 16);
  EXPECT_FLOAT_EQ(cell, 80.0f);
  EXPECT_EQ(nz, 9);  // ceil(690 / 80)

  struct Case {
    unsigned int kind;
    float box, funnel;
  };
  // Per-kind weights: dust 0.08 and debris 0.15 in both volumes; condensation 0.5 in the box but
  // 0.12 in the funnel grid.
  for (const Case c : {Case{0, 0.08f, 0.08f}, Case{1, 0.15f, 0.15f}, Case{2, 0.5f, 0.12f}}) {
    // Slot 5 is overwritten each round, so only one particle is live at a time.
    const float4 p{33.3f, -71.7f, 123.4f, 1.0f};
    const float4 v{0, 0, 0, 10};
    const unsigned int info = c.kind << 24;
    cudaMemcpy(h.ctx->part.pos + 5, &p, sizeof(p), cudaMemcpyHostToDevice);
    cudaMemcpy(h.ctx->part.vel + 5, &v, sizeof(v), cudaMemcpyHostToDevice);
    cudaMemcpy(h.ctx->part.info + 5, &info, sizeof(info), cudaMemcpyHostToDevice);

    std::vector<float> volume(size_t(nx) * ny * nz);
    ASSERT_TRUE(SplatDensity(h.ctx, vp, 16, volume.data(), nx, ny, nz, ox, oy, oz, cell, h.err)) << h.err;
    double sum = 0;
    for (float x : volume) sum += x;
    EXPECT_NEAR(sum, c.funnel, 1e-6) << c.kind;

    std::vector<float> box(10 * 12 * 14);
    // 10 x 12 x 14 cells of 7.5 from (0, -100, 50) span x 0..75, y -100..-10 and z 50..155, which
    // hold the particle at (33.3, -71.7, 123.4).
    ASSERT_TRUE(SplatDensityBox(h.ctx, 0, -100, 50, 10, 12, 14, 7.5f, box.data(), h.err)) << h.err;
    sum = 0;
    for (float x : box) sum += x;
    EXPECT_NEAR(sum, c.box, 1e-6) << c.kind;
  }

  std::vector<float> out(8, -1.0f);
  h.err.clear();
  // A zero, negative or NaN cell size, a zero dimension or a null output all fail without writing
  // an error or touching the output.
  for (float badCell : {0.0f, -1.0f, NAN}) {
    EXPECT_FALSE(SplatDensityBox(h.ctx, 0, 0, 0, 2, 2, 2, badCell, out.data(), h.err));
  }
  EXPECT_FALSE(SplatDensityBox(h.ctx, 0, 0, 0, 0, 2, 2, 1.0f, out.data(), h.err));
  EXPECT_FALSE(SplatDensityBox(h.ctx, 0, 0, 0, 2, 2, 2, 1.0f, nullptr, h.err));
  EXPECT_TRUE(h.err.empty());
  EXPECT_EQ(out[0], -1.0f);
}

// The device name is cut to fit the buffer with a terminator, and without a device the query fails
// without writing.
TEST(QueryGpuDevice, NameIsTruncatedToTheBufferAndNoDeviceWritesNothing) {
  char name[64];
  uint64_t freeBytes = 0;
  ASSERT_TRUE(QueryGpuDevice(name, sizeof(name), &freeBytes));
  EXPECT_GT(std::strlen(name), 0u);
  EXPECT_GT(freeBytes, 0u);
  char one[1] = {'x'};
  // A one-byte buffer receives only the terminator.
  ASSERT_TRUE(QueryGpuDevice(one, 1, nullptr));
  EXPECT_EQ(one[0], '\0');
  char three[3] = {'x', 'x', 'x'};
  ASSERT_TRUE(QueryGpuDevice(three, 3, nullptr));
  EXPECT_EQ(three[2], '\0');
  // Three bytes hold two characters plus the terminator, or fewer when the name is shorter.
  EXPECT_EQ(std::strlen(three), std::min<size_t>(2, std::strlen(name)));

  // With no device the call fails and leaves the name and free bytes as they were.
  cpurt::SetDevicePresent(false);
  char untouched[8] = "keep";
  freeBytes = 77;
  EXPECT_FALSE(QueryGpuDevice(untouched, sizeof(untouched), &freeBytes));
  EXPECT_STREQ(untouched, "keep");
  EXPECT_EQ(freeBytes, 77u);
  // After cpurt::Reset no runtime error is left pending.
  cpurt::Reset();
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

// Every entry point takes a null context: void ones return, queries return zeros and fallible ones
// return false; only StepGpuSim writes an error.
TEST(NullContext, EveryFunctionToleratesIt) {
  std::string err = "unchanged";
  const SimSettings sim = SmallSim();
  const GridSettings grid = SmallGrid(0);
  const gale::VortexParams vp = DefaultVortexParams();
  DestroyGpuSim(nullptr);
  ResetGpuSim(nullptr);
  ReleaseGrid(nullptr);
  const gale::Burst b = BurstAt(0, 0, 5);
  QueueBursts(nullptr, &b, 1);
  const GpuSimStats s = GetGpuSimStats(nullptr);
  EXPECT_EQ(s.capacity, 0);
  EXPECT_EQ(s.deviceBytes, 0u);
  EXPECT_EQ(s.stepMs, 0.0);
  EXPECT_FALSE(UploadHeightField(nullptr, HeightFieldDesc{}, err));
  EXPECT_FALSE(PlaceGrid(nullptr, vp, grid, err));
  GridSubstep(nullptr, vp, grid, 0.01f);
  float xyz[3];
  uint32_t col[1];
  int32_t n = 5;
  EXPECT_FALSE(FetchView(nullptr, DefaultViewSettings(), xyz, col, n, err));
  // A failed fetch sets the count to 0.
  EXPECT_EQ(n, 0);
  n = 5;
  EXPECT_FALSE(FetchParticles(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, n, err));
  EXPECT_EQ(n, 0);
  int32_t nx = 0, ny = 0, nz = 0;
  float ox, oy, oz, cell;
  EXPECT_FALSE(SplatDensity(nullptr, vp, 16, nullptr, nx, ny, nz, ox, oy, oz, cell, err));
  EXPECT_FALSE(SplatDensityBox(nullptr, 0, 0, 0, 2, 2, 2, 1, xyz, err));
  // None of the calls above wrote to err.
  EXPECT_EQ(err, "unchanged");
  EXPECT_FALSE(StepGpuSim(nullptr, vp, sim, grid, kFrame, err));
  EXPECT_EQ(err, "no simulation");
}

}  // namespace
