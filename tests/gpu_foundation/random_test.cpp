// The hash, the random stream and the seeding rule of every kernel that draws random numbers.
#include "gpu/random.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using gale::hash32;
using gale::RandomStream;

TEST(Hash32, ZeroIsFixedAndTheHashIsABijectionOnASample) {
  EXPECT_EQ(hash32(0u), 0u);
  std::set<unsigned int> seen;
  for (unsigned int i = 0; i < 100000; ++i) seen.insert(hash32(i));
  EXPECT_EQ(seen.size(), 100000u);  // no collisions: the hash is a permutation of 32-bit words
}

TEST(RandomStream, StreamFromStateZeroGivesTheKnownNumbers) {
  RandomStream r(0u);
  EXPECT_FLOAT_EQ(r.next(), 0.0077651143f);
  EXPECT_FLOAT_EQ(r.next(), 0.6252667308f);
  EXPECT_FLOAT_EQ(r.next(), 0.0034385920f);
}

TEST(RandomStream, NumbersUseTheTop24BitsAndNeverReachOne) {
  EXPECT_EQ(gale::unitFromTop24(0xFFFFFFFFu), 16777215.0f / 16777216.0f);
  EXPECT_LT(gale::unitFromTop24(0xFFFFFFFFu), 1.0f);
  EXPECT_EQ(gale::unitFromTop24(0x000000FFu), 0.0f);  // the low byte never shows
  RandomStream r(12345u);
  double sum = 0.0;
  for (int i = 0; i < 100000; ++i) {
    const float u = r.next();
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
    sum += u;
  }
  EXPECT_NEAR(sum / 100000.0, 0.5, 0.01);
}

TEST(EmitSeeding, FirstBirthOfSeedOneGivesTheKnownDraws) {
  RandomStream r(gale::emitStreamSeed(1u, 0ull, 0u));
  EXPECT_NEAR(r.next(), 0.2481525f, 1e-7f);
  EXPECT_NEAR(r.next(), 0.6026325f, 1e-7f);
  EXPECT_NEAR(r.next(), 0.0371560f, 1e-7f);
  EXPECT_NEAR(r.next(), 0.4883183f, 1e-7f);
}

TEST(EmitSeeding, BirthCountIsMixedIn64Bits) {
  // Birth 1 after 2^32 - 1 births is birth number 2^32: its low word is 0 like birth 0's, only the
  // carry into the high word tells them apart. A 32-bit sum would repeat the first particles.
  EXPECT_NE(gale::emitStreamSeed(1u, 0xFFFFFFFFull, 1u), gale::emitStreamSeed(1u, 0ull, 0u));
  // The same absolute birth number gives the same stream however it is split between count and index.
  EXPECT_EQ(gale::emitStreamSeed(9u, 1000ull, 5u), gale::emitStreamSeed(9u, 1005ull, 0u));
  EXPECT_EQ(gale::emitStreamSeed(9u, 0xFFFFFFF0ull, 0x20u), gale::emitStreamSeed(9u, 0x100000010ull, 0u));
  // The user's seed changes every birth.
  for (unsigned int i = 0; i < 64; ++i) EXPECT_NE(gale::emitStreamSeed(1u, 77ull, i), gale::emitStreamSeed(2u, 77ull, i));
}

TEST(BurstSeeding, IndependentOfTheUserSeedAndFollowsTheBirthNumber) {
  const unsigned int s = gale::burstStreamSeed(500ull, 3u);
  EXPECT_EQ(s, hash32((3u + 500u) * 0x9E3779B1u + 77u));
  EXPECT_EQ(s, gale::burstStreamSeed(503ull, 0u));
  EXPECT_NE(s, gale::burstStreamSeed(500ull, 4u));
}

TEST(ViewSeeding, SlotNumbersAreFixedPerSlot) {
  EXPECT_EQ(gale::viewKeepNumber(0u), 0.0f);  // slot 0 is kept whenever its kind's fraction is above 0
  EXPECT_NEAR(gale::viewKeepNumber(1u), 0.5149214f, 1e-7f);
  int below = 0;
  for (unsigned int i = 0; i < 100000; ++i) below += gale::viewKeepNumber(i) < 0.25f ? 1 : 0;
  EXPECT_NEAR(below / 100000.0, 0.25, 0.01);
}

TEST(TurbulenceSeeding, LatticeSeedsPerAxisAndOctave) {
  EXPECT_EQ(gale::turbLatticeSeed(0u, 2u, 0u), 0x3C6EF362u);
  EXPECT_EQ(gale::turbLatticeSeed(0u, 2u, 1u), 0x8FF34739u);
  EXPECT_EQ(gale::turbLatticeSeed(0u, 1u, 1u), 0xF1BBCD88u);
  EXPECT_EQ(gale::turbLatticeSeed(1u, 0u, 0u), 0xDAA66D13u);
}

TEST(TurbulenceSeeding, LatticeValuesRepeatEveryEightPointsAndStayInRange) {
  const unsigned int s = gale::turbLatticeSeed(1u, 0u, 0u);
  for (int i = -9; i < 9; ++i) {
    for (int j = -9; j < 9; ++j) {
      const float v = gale::turbLatticeValue(i, j, 3, s);
      EXPECT_GE(v, -1.0f);
      EXPECT_LT(v, 1.0f);
      EXPECT_EQ(v, gale::turbLatticeValue(i + 8, j - 16, 3 + 8, s));
    }
  }
  const unsigned int key = (1u * 73856093u) ^ (2u * 19349663u) ^ (3u * 83492791u) ^ s;
  EXPECT_EQ(gale::turbLatticeValue(1, 2, 3, s), static_cast<float>(hash32(key) >> 8) / 8388608.0f - 1.0f);
}

}  // namespace
