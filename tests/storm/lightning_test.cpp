// Lightning: slots and strokes over time, flash values, strike geometry and lights, the strike
// cache and its capacity, and CollectLightning called from several threads at once.
#include "storm/lightning.h"

#include "gpu/records.h"
#include "gpu/wind.h"
#include "sim/sim_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>

namespace {

class Lightning : public ::testing::Test {
 protected:
  void SetUp() override {
    vp = DefaultVortexParams();
    vp.baseX = 30.0f;
    vp.baseZ = 15.0f;
    storm = DefaultStormSettings();
    storm.branching = 0.2f;  // keeps the bolts of these tests light
  }
  gale::VortexParams vp;
  StormSettings storm;
};

// Finds a time at which slot i of the default settings is flashing.
float FlashTimeOf(int64_t slot, float c, int32_t seed) {
  return LightningSlotTiming(slot, c, seed, 0.0f).start + 0.01f;
}

TEST_F(Lightning, NothingWhenOffWithoutStrikesOrBeforeTheStart) {
  std::vector<BoltSegment> segs{BoltSegment{}};
  std::vector<FlashLight> lights{FlashLight{}};
  const float lit = FlashTimeOf(3, 5.0f, storm.lightningSeed);
  vp.time = lit;
  StormSettings off = storm;
  off.lightning = 0;
  CollectLightning(vp, off, vp.baseZ, segs, lights);
  EXPECT_TRUE(segs.empty() && lights.empty());
  StormSettings none = storm;
  none.strikesPerMinute = 0.0f;
  CollectLightning(vp, none, vp.baseZ, segs, lights);
  EXPECT_TRUE(segs.empty() && lights.empty());
  none.strikesPerMinute = NAN;
  CollectLightning(vp, none, vp.baseZ, segs, lights);
  EXPECT_TRUE(segs.empty() && lights.empty());
  for (float t : {-0.5f, -100.0f, NAN}) {
    gale::VortexParams before = vp;
    before.time = t;
    CollectLightning(before, storm, vp.baseZ, segs, lights);
    EXPECT_TRUE(segs.empty() && lights.empty()) << t;
  }
  CollectLightning(vp, storm, vp.baseZ, segs, lights);
  EXPECT_FALSE(segs.empty());
}

TEST_F(Lightning, ExaminesTheSlotsOfTheLastTwoSeconds) {
  // 12 strikes per minute: 5 s slots; at 10.3 s slots 1 and 2.
  const float c = 5.0f, T = 10.3f;
  vp.time = T;
  std::vector<BoltSegment> segs;
  std::vector<FlashLight> lights;
  CollectLightning(vp, storm, vp.baseZ, segs, lights);
  size_t expectedLights = 0;
  for (int64_t i = 0; i <= 4; ++i) {
    const StrikeTiming t = LightningSlotTiming(i, c, storm.lightningSeed, T);
    EXPECT_GE(t.start, i * c);
    EXPECT_LT(t.start, i * c + 0.8f * c);
    if (i == 1 || i == 2) {
      if (t.flash * storm.lightningBrightness >= 0.01f)
        expectedLights += GetStrike(t.hash, vp, storm, vp.baseZ).lights.size();
    }
    if (i == 2 && t.start > T) {
      EXPECT_EQ(t.flash, 0.0f);  // slot 2's strike has not begun yet
    }
  }
  EXPECT_EQ(lights.size(), expectedLights);
}

TEST_F(Lightning, StrokeCountsAndTheFirstStrokesFlash) {
  std::set<int> counts;
  for (int64_t i = 0; i < 400; ++i) {
    const StrikeTiming t = LightningSlotTiming(i, 5.0f, 3, 0.0f);
    ASSERT_GE(t.strokes, 2);
    ASSERT_LE(t.strokes, 5);
    counts.insert(t.strokes);
    const StrikeTiming atStart = LightningSlotTiming(i, 5.0f, 3, t.start);
    EXPECT_FLOAT_EQ(atStart.flash, 1.12f);  // stroke 0 at age 0 plus the glow
    const StrikeTiming late = LightningSlotTiming(i, 5.0f, 3, t.start + 1.5f);
    EXPECT_LT(late.flash, 0.01f);  // all strokes decayed, glow over
  }
  EXPECT_EQ(counts.size(), 4u);
  // A new lightning seed moves every strike.
  int moved = 0;
  for (int64_t i = 0; i < 50; ++i)
    moved += LightningSlotTiming(i, 5.0f, 3, 0.0f).start != LightningSlotTiming(i, 5.0f, 4, 0.0f).start;
  EXPECT_GE(moved, 49);
}

TEST_F(Lightning, StrikeGeometryAndLights) {
  const float zc = vp.cloudBase + vp.baseZ;
  for (float toGround : {1.0f, 0.0f}) {
    StormSettings s = storm;
    s.toGround = toGround;
    for (uint32_t h = 1; h <= 25; ++h) {
      const Strike st = GetStrike(h * 0x01000193u, vp, s, vp.baseZ);
      ASSERT_FALSE(st.segments.empty());
      ASSERT_GE(st.lights.size(), 2u);
      ASSERT_LE(st.lights.size(), 11u);
      EXPECT_EQ(st.lights.back().intensity, 1.5f);  // the origin
      EXPECT_GT(st.lights.back().position[2], zc);
      for (size_t k = 0; k + 1 < st.lights.size(); ++k) {
        const FlashLight& l = st.lights[k];
        EXPECT_EQ(l.intensity, l.position[2] > zc - 50.0f ? 1.0f : 0.35f);
      }
      // The first light is the tip of the main leader: on the ground for a ground strike.
      if (toGround == 1.0f) {
        EXPECT_EQ(st.lights.front().position[2], vp.baseZ);
      } else {
        EXPECT_GT(st.lights.front().position[2], zc);
      }
      for (const BoltSegment& seg : st.segments) {
        ASSERT_GE(seg.width, 0.05f);
        ASSERT_GT(seg.intensity, 0.0f);
        ASSERT_LE(seg.intensity, 1.0f);
      }
      EXPECT_EQ(st.segments.size() % 4, 0u);
    }
  }
}

TEST_F(Lightning, CollectedListsAreScaledAndPlacedOverTheFunnel) {
  const float c = 5.0f;
  const StrikeTiming t = LightningSlotTiming(6, c, storm.lightningSeed, 0.0f);
  vp.time = t.start;  // exactly the first stroke: flash 1.12
  vp.leanX = 40.0f;
  storm.lightningBrightness = 0.5f;
  std::vector<BoltSegment> segs;
  std::vector<FlashLight> lights;
  CollectLightning(vp, storm, vp.baseZ, segs, lights);
  const Strike st = GetStrike(t.hash, vp, storm, vp.baseZ);
  float cx = 0, cy = 0;
  gale::AxisCentre(vp, vp.cloudBase, &cx, &cy);
  // Other slots of the window may add strikes after this one; slot 6 is the last slot.
  ASSERT_GE(segs.size(), st.segments.size());
  const size_t off = segs.size() - st.segments.size();
  const float v = 1.12f * 0.5f;
  for (size_t k = 0; k < st.segments.size(); k += 31) {
    EXPECT_FLOAT_EQ(segs[off + k].p0[0], st.segments[k].p0[0] + cx);
    EXPECT_FLOAT_EQ(segs[off + k].p1[1], st.segments[k].p1[1] + cy);
    EXPECT_EQ(segs[off + k].p0[2], st.segments[k].p0[2]);
    EXPECT_EQ(segs[off + k].width, st.segments[k].width);
    EXPECT_NEAR(segs[off + k].intensity, st.segments[k].intensity * v, 1e-5f);
  }
  EXPECT_NEAR(lights.back().intensity, 1.5f * v, 1e-5f);
  // Two evaluations of the same instant give the same lists.
  std::vector<BoltSegment> segs2;
  std::vector<FlashLight> lights2;
  CollectLightning(vp, storm, vp.baseZ, segs2, lights2);
  ASSERT_EQ(segs.size(), segs2.size());
  EXPECT_EQ(std::memcmp(segs.data(), segs2.data(), segs.size() * sizeof(BoltSegment)), 0);
}

TEST_F(Lightning, TheCacheIsEmptiedWhenTheTwoHundredFiftyEighthStrikeArrives) {
  StormSettings light = storm;
  light.branching = 0.0f;
  ClearStrikeCache();
  for (uint32_t h = 0; h < kStrikeCacheCapacity; ++h) GetStrike(h, vp, light, vp.baseZ);
  EXPECT_EQ(StrikeCacheSize(), 257u);
  const Strike again = GetStrike(5u, vp, light, vp.baseZ);  // a hit adds nothing
  EXPECT_EQ(StrikeCacheSize(), 257u);
  GetStrike(1000u, vp, light, vp.baseZ);
  EXPECT_EQ(StrikeCacheSize(), 1u);
  // Emptying changes no result, only the time to get it.
  const Strike rebuilt = GetStrike(5u, vp, light, vp.baseZ);
  ASSERT_EQ(again.segments.size(), rebuilt.segments.size());
  EXPECT_EQ(std::memcmp(again.segments.data(), rebuilt.segments.data(), again.segments.size() * sizeof(BoltSegment)), 0);
  // Lightning settings that shape a bolt are part of the key.
  const size_t before = StrikeCacheSize();
  StormSettings wider = light;
  wider.lightningWidth = 3.0f;
  GetStrike(5u, vp, wider, vp.baseZ);
  EXPECT_EQ(StrikeCacheSize(), before + 1);
}

TEST_F(Lightning, UnusableSettingsGiveDefinedResults) {
  const float bad[] = {NAN, INFINITY, -INFINITY, 1e30f};
  std::vector<BoltSegment> segs;
  std::vector<FlashLight> lights;
  for (float v : bad) {
    for (int field = 0; field < 5; ++field) {
      gale::VortexParams p = vp;
      StormSettings s = storm;
      p.time = FlashTimeOf(2, 5.0f, s.lightningSeed);
      if (field == 0) s.stormRadius = v;
      if (field == 1) s.stormDepth = v;
      if (field == 2) s.lightningWidth = v;
      if (field == 3) s.toGround = v;
      if (field == 4) p.time = v;
      CollectLightning(p, s, p.baseZ, segs, lights);
      for (const BoltSegment& seg : segs) ASSERT_FALSE(seg.width < 0.05f);
      EXPECT_LE(StrikeCacheSize(), kStrikeCacheCapacity);
    }
  }
  // An absurd strike rate examines a bounded, well-defined set of slots.
  StormSettings fast = storm;
  fast.strikesPerMinute = 1e30f;
  vp.time = 5.0f;
  CollectLightning(vp, fast, vp.baseZ, segs, lights);
  SUCCEED();
}

TEST_F(Lightning, SeveralThreadsCollectAtOnce) {
  // Each thread evaluates its own instants and settings while the others fill and empty the shared
  // cache; every result must equal the one computed alone.
  struct Job {
    gale::VortexParams vp;
    StormSettings storm;
    std::vector<BoltSegment> segs;
    std::vector<FlashLight> lights;
  };
  std::vector<Job> jobs;
  for (int i = 0; i < 24; ++i) {
    Job j{vp, storm, {}, {}};
    j.storm.strikesPerMinute = 60.0f + 10.0f * (i % 4);
    j.storm.lightningSeed = i % 5;
    // An instant inside a flash of its slot, so every job has bolts to copy.
    const float c = 60.0f / j.storm.strikesPerMinute;
    j.vp.time = LightningSlotTiming(3 + i, c, j.storm.lightningSeed, 0.0f).start + 0.02f * (i % 3);
    CollectLightning(j.vp, j.storm, j.vp.baseZ, j.segs, j.lights);
    EXPECT_FALSE(j.segs.empty());
    jobs.push_back(std::move(j));
  }
  ClearStrikeCache();
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      std::vector<BoltSegment> segs;
      std::vector<FlashLight> lights;
      for (int round = 0; round < 3; ++round)
        for (size_t i = static_cast<size_t>(t); i < jobs.size() + t; ++i) {
          const Job& j = jobs[i % jobs.size()];
          CollectLightning(j.vp, j.storm, j.vp.baseZ, segs, lights);
          if (segs.size() != j.segs.size() || lights.size() != j.lights.size() ||
              (!segs.empty() && std::memcmp(segs.data(), j.segs.data(), segs.size() * sizeof(BoltSegment)) != 0))
            ++mismatches;
          if (t == 0 && i % 7 == 0) ClearStrikeCache();
          (void)StrikeCacheSize();
        }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_LE(StrikeCacheSize(), kStrikeCacheCapacity);
}

}  // namespace
