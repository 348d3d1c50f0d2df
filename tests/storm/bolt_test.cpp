// Bolt generator: empty bolts, ends on the ground and on the target, tree structure, branch budget,
// branching decisions that never shift the random sequence, and reproducibility.
#include "storm/bolt.h"
#include "storm/lcg.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Lcg, StepAndUniform) {
  EXPECT_EQ(Lcg(0u), 1013904223u);
  EXPECT_EQ(Lcg(1u), 1664525u + 1013904223u);
  uint32_t s = 0;
  EXPECT_FLOAT_EQ(LcgDraw(s), static_cast<float>(1013904223u >> 8) / 16777216.0f);
  EXPECT_EQ(s, 1013904223u);
  EXPECT_LT(LcgUnit(0xFFFFFFFFu), 1.0f);
}

TEST(BuildBolt, TooShortLeavesEverythingUntouched) {
  struct Case {
    float origin[3];
    bool toGround;
    float groundZ;
    float target[3];
  };
  const Case cases[] = {
      {{0, 0, 119.0f}, true, 100.0f, {0, 0, 0}},        // 19 m above the ground
      {{0, 0, 1000.0f}, false, 0.0f, {10, 10, 1005}},   // 15 m from the target
      {{0, 0, NAN}, true, 0.0f, {0, 0, 0}},             // not a number
  };
  for (const Case& c : cases) {
    StrikeWork work;
    work.nodes.resize(3);
    work.mainChannel.resize(2);
    uint32_t state = 12345u;
    BuildBolt(state, c.origin, c.toGround, c.groundZ, c.target, 0.6f, 1.5f, work);
    EXPECT_TRUE(work.nodes.empty());
    EXPECT_TRUE(work.mainChannel.empty());
    EXPECT_EQ(state, 12345u);
  }
}

void ExpectTree(const StrikeWork& w) {
  ASSERT_FALSE(w.nodes.empty());
  EXPECT_EQ(w.nodes[0].parent, -1);
  for (size_t i = 1; i < w.nodes.size(); ++i) {
    ASSERT_GE(w.nodes[i].parent, 0);
    ASSERT_LT(w.nodes[i].parent, static_cast<int32_t>(i));
    ASSERT_GT(w.nodes[i].pathLength, w.nodes[static_cast<size_t>(w.nodes[i].parent)].pathLength);
  }
  ASSERT_FALSE(w.mainChannel.empty());
  EXPECT_EQ(w.mainChannel.back(), 0);
  for (size_t j = 0; j + 1 < w.mainChannel.size(); ++j)
    EXPECT_EQ(w.nodes[static_cast<size_t>(w.mainChannel[j])].parent, w.mainChannel[j + 1]);
}

TEST(BuildBolt, GroundStrikesEndExactlyOnTheGround) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    uint32_t state = seed * 7777u;
    StrikeWork w;
    const float origin[3] = {100.0f, -50.0f, 1400.0f};
    const float target[3] = {300.0f, 100.0f, 20.0f};
    BuildBolt(state, origin, true, 20.0f, target, 0.6f, 1.5f, w);
    ExpectTree(w);
    const LeaderNode& tip = w.nodes[static_cast<size_t>(w.mainChannel.front())];
    EXPECT_EQ(tip.z, 20.0f) << seed;
    for (const LeaderNode& n : w.nodes) ASSERT_GE(n.z, 20.0f);
    int branchNodes = 0;
    for (const LeaderNode& n : w.nodes) branchNodes += n.intensity < 1.0f;
    EXPECT_LE(branchNodes, 2600);
    EXPECT_LE(w.nodes.size(), 1u + 3999u + 2600u);
  }
}

TEST(BuildBolt, CloudStrikesEndOnTheTargetOrAfterTheLastStep) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    uint32_t state = seed;
    StrikeWork w;
    const float origin[3] = {0.0f, 0.0f, 1500.0f};
    const float target[3] = {900.0f, 300.0f, 1800.0f};
    BuildBolt(state, origin, false, 0.0f, target, 0.6f, 1.0f, w);
    ExpectTree(w);
    const LeaderNode& tip = w.nodes[static_cast<size_t>(w.mainChannel.front())];
    const bool onTarget = tip.x == target[0] && tip.y == target[1] && tip.z == target[2];
    EXPECT_TRUE(onTarget || w.mainChannel.size() == 4000u) << seed;
  }
}

TEST(BuildBolt, BranchBudgetAndFadeLimits) {
  uint32_t state = 99u;
  StrikeWork w;
  const float origin[3] = {0.0f, 0.0f, 8000.0f};
  const float target[3] = {0.0f, 0.0f, 0.0f};
  BuildBolt(state, origin, true, 0.0f, target, 2.0f, 2.0f, w);  // tall and heavily branched
  ExpectTree(w);
  std::vector<bool> main(w.nodes.size(), false);
  for (int32_t i : w.mainChannel) main[static_cast<size_t>(i)] = true;
  size_t branchNodes = 0;
  for (size_t i = 0; i < w.nodes.size(); ++i) {
    if (main[i]) continue;
    ++branchNodes;
    // A branch node keeps at least 0.25 of the intensity and 0.06 of the width of its branch.
    EXPECT_GT(w.nodes[i].intensity, 0.0f);
    EXPECT_LT(w.nodes[i].width, 2.0f);
    EXPECT_GE(w.nodes[i].width, 0.06f * 0.55f * 0.55f * 0.55f * 2.0f * 0.999f);
  }
  EXPECT_GT(branchNodes, 0u);
  EXPECT_LE(branchNodes, 2600u);
}

TEST(BuildBolt, BranchDecisionsNeverShiftTheMainLeader) {
  // With branching too small for any branch to start, the decision draws still happen, so the main
  // leader is exactly the one of branching 0.
  const float origin[3] = {10.0f, 20.0f, 1200.0f};
  const float target[3] = {0.0f, 0.0f, 0.0f};
  uint32_t a = 5u, b = 5u;
  StrikeWork wa, wb;
  BuildBolt(a, origin, true, 0.0f, target, 0.0f, 1.0f, wa);
  BuildBolt(b, origin, true, 0.0f, target, 1e-12f, 1.0f, wb);
  ASSERT_EQ(wa.nodes.size(), wb.nodes.size());
  for (size_t i = 0; i < wa.nodes.size(); ++i) {
    EXPECT_EQ(wa.nodes[i].x, wb.nodes[i].x);
    EXPECT_EQ(wa.nodes[i].z, wb.nodes[i].z);
  }
  EXPECT_EQ(wa.nodes.size(), wa.mainChannel.size());  // branching 0: only the main leader
  EXPECT_EQ(a, b);
}

TEST(BuildBolt, SameStateSameBolt) {
  const float origin[3] = {0.0f, 0.0f, 2000.0f};
  const float target[3] = {50.0f, 50.0f, 0.0f};
  uint32_t a = 314u, b = 314u;
  StrikeWork wa, wb;
  BuildBolt(a, origin, true, 0.0f, target, 0.8f, 1.5f, wa);
  BuildBolt(b, origin, true, 0.0f, target, 0.8f, 1.5f, wb);
  ASSERT_EQ(wa.nodes.size(), wb.nodes.size());
  EXPECT_EQ(wa.mainChannel, wb.mainChannel);
  for (size_t i = 0; i < wa.nodes.size(); ++i) {
    EXPECT_EQ(wa.nodes[i].x, wb.nodes[i].x);
    EXPECT_EQ(wa.nodes[i].y, wb.nodes[i].y);
    EXPECT_EQ(wa.nodes[i].parent, wb.nodes[i].parent);
  }
  EXPECT_EQ(a, b);
}

TEST(GrowLeader, ExhaustedBudgetStopsABranchBeforeItsFirstStep) {
  std::vector<LeaderNode> nodes{{0, 0, 500, -1, 1, 1, 0}};
  int32_t budget = 0;
  uint32_t state = 1u;
  const float dir[3] = {0, 0, -1}, target[3] = {0, 0, 0};
  EXPECT_EQ(GrowLeader(state, nodes, 0, dir, target, true, 0.0f, 12.0f, 300.0f, 1, 1.0f, 1.0f, 1.0f, false, budget), 0);
  EXPECT_EQ(nodes.size(), 1u);
  EXPECT_EQ(state, 1u);
}

TEST(SubdivideBoltSegment, KeepsTheEndsAndTakesTwelveDraws) {
  const float a[3] = {0, 0, 100}, b[3] = {30, 0, 40};
  std::vector<float> pts(3, 9.0f);
  uint32_t state = 77u;
  SubdivideBoltSegment(state, a, b, 0.22f, pts);
  ASSERT_EQ(pts.size(), 15u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(pts[c], a[c]);
    EXPECT_EQ(pts[12 + c], b[c]);
  }
  uint32_t expected = 77u;
  for (int i = 0; i < 12; ++i) expected = Lcg(expected);
  EXPECT_EQ(state, expected);
  // The middle point stays within the jitter of the chord's midpoint.
  const float h = std::sqrt(30.0f * 30.0f + 60.0f * 60.0f);
  const float mx = pts[6] - 15.0f, my = pts[7], mz = pts[8] - 70.0f;
  EXPECT_LE(std::sqrt(mx * mx + my * my + mz * mz), h * 0.22f * std::sqrt(3.0f) + 1e-3f);
}

// The midpoints to the last bit: P2 from (P0, P4), then P1 from (P0, P2), then P3 from (P2, P4), each
// the chord's midpoint plus the offset v scaled by (0.5 + 0.5 u4), then by the length, then by the
// jitter, in that order. Stored bolts are compared bit for bit, so the order of the products matters.
TEST(SubdivideBoltSegment, MidpointsFollowTheOffsetTimesFactorTimesLengthTimesJitter) {
  struct Case {
    float a[3], b[3];
    uint32_t state;
    float jitter;
  };
  const Case cases[] = {
      {{0, 0, 100}, {30, 0, 40}, 77u, 0.22f},
      {{-312.5f, 88.25f, 2140.0f}, {-290.0f, 120.5f, 2050.75f}, 0xDEADBEEFu, 0.22f},
      {{1500.0f, -733.3f, 900.0f}, {1401.7f, -640.1f, 611.9f}, 12345u, 0.22f},
      {{5.0f, 5.0f, 5.0f}, {5.0f, 5.0f, 5.0f}, 9u, 0.22f},  // zero-length chord: d is left as is
      {{10.0f, -20.0f, 3000.0f}, {130.0f, 17.0f, 2890.0f}, 0x7F4A7C22u, 0.9f},
  };
  int differing = 0;
  for (const Case& c : cases) {
    for (uint32_t extra = 0; extra < 40; ++extra) {
      const uint32_t start = c.state + extra * 2654435761u;
      float P[5][3];
      for (int k = 0; k < 3; ++k) {
        P[0][k] = c.a[k];
        P[4][k] = c.b[k];
      }
      uint32_t s = start;
      const int order[3][3] = {{0, 4, 2}, {0, 2, 1}, {2, 4, 3}};
      for (const auto& o : order) {
        float d[3];
        for (int k = 0; k < 3; ++k) d[k] = P[o[1]][k] - P[o[0]][k];
        const float h = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (h > 1e-6f)
          for (float& dk : d) dk = dk / h;
        float v[3];
        for (float& vk : v) vk = 2.0f * LcgDraw(s) - 1.0f;
        const float u4 = LcgDraw(s);
        const float vd = v[0] * d[0] + v[1] * d[1] + v[2] * d[2];
        for (int k = 0; k < 3; ++k) v[k] = v[k] - vd * d[k];
        for (int k = 0; k < 3; ++k)
          P[o[2]][k] = (P[o[0]][k] + P[o[1]][k]) / 2.0f + v[k] * (0.5f + 0.5f * u4) * h * c.jitter;
      }
      std::vector<float> pts;
      uint32_t state = start;
      SubdivideBoltSegment(state, c.a, c.b, c.jitter, pts);
      ASSERT_EQ(pts.size(), 15u);
      EXPECT_EQ(state, s);
      for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 3; ++k)
          if (pts[static_cast<size_t>(3 * i + k)] != P[i][k]) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
