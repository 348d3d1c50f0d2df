// Colour words and per-kind tables of the device records; the byte layouts themselves are pinned by
// static_asserts in the header, which both compilers check.
#include "gpu/records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ColourWords, TheThreeLayoutsPlaceRedGreenBlueAsDocumented) {
  constexpr unsigned int r = 0x86, g = 0x70, b = 0x4F;
  const unsigned int info = gale::makeInfoWord(static_cast<unsigned int>(gale::ParticleKind::Debris), 0x86704Fu);
  EXPECT_EQ(info, 0x0186704Fu);
  EXPECT_EQ(gale::infoKind(info), 1u);
  EXPECT_EQ(gale::infoRed(info), r);
  EXPECT_EQ(gale::infoGreen(info), g);
  EXPECT_EQ(gale::infoBlue(info), b);

  const unsigned int host = gale::makeHostColour(r, g, b);
  EXPECT_EQ(host, 0x004F7086u);
  EXPECT_EQ(gale::hostRed(0xFF000000u | host), r);  // the top byte of a host colour is ignored
  EXPECT_EQ(gale::hostGreen(host), g);
  EXPECT_EQ(gale::hostBlue(host), b);

  EXPECT_EQ(gale::makeViewColour(2u, r, g, b), 0x024F7086u);
}

TEST(ColourWords, InfoWordKeepsOnlyTheLow24BitsOfTheColour) {
  EXPECT_EQ(gale::makeInfoWord(2u, 0xFFC8C4BEu), 0x02C8C4BEu);
  EXPECT_EQ(gale::makeInfoWord(0u, gale::kCondensationBirthColour), 0x00C8C4BEu);
}

TEST(ParticleKinds, ValuesAndPerKindTables) {
  EXPECT_EQ(static_cast<unsigned int>(gale::ParticleKind::Dust), 0u);
  EXPECT_EQ(static_cast<unsigned int>(gale::ParticleKind::Debris), 1u);
  EXPECT_EQ(static_cast<unsigned int>(gale::ParticleKind::Condensation), 2u);
  EXPECT_EQ(static_cast<unsigned int>(gale::ParticleKind::StormCloud), 3u);

  gale::EmitD e{};
  e.dustLife = 14.0f;
  e.debrisLife = 30.0f;
  e.cloudLife = 6.0f;
  EXPECT_EQ(gale::lifeOfKind(e, 0u), 14.0f);
  EXPECT_EQ(gale::lifeOfKind(e, 1u), 30.0f);
  EXPECT_EQ(gale::lifeOfKind(e, 2u), 6.0f);

  gale::MoveD m{};
  m.dustLag = 0.15f;
  m.debrisLag = 1.8f;
  m.cloudLag = 0.5f;
  EXPECT_EQ(gale::lagOfKind(m, 0u), 0.15f);
  EXPECT_EQ(gale::lagOfKind(m, 1u), 1.8f);
  EXPECT_EQ(gale::lagOfKind(m, 2u), 0.5f);
}

TEST(BurstRecord, BytesAreTheSavedLayout) {
  // A burst is saved with the scene as 32 raw bytes: three floats of centre, three of half extent,
  // the count as a float and the colour word, little-endian.
  const float words[8] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 250.0f, 0.0f};
  unsigned char bytes[32];
  std::memcpy(bytes, words, 28);
  const unsigned int colour = 0x00112233u;
  std::memcpy(bytes + 28, &colour, 4);
  gale::Burst b;
  std::memcpy(&b, bytes, sizeof b);
  EXPECT_EQ(b.centre[2], 3.0f);
  EXPECT_EQ(b.halfExtent[0], 4.0f);
  EXPECT_EQ(b.count, 250.0f);
  EXPECT_EQ(b.colour, 0x00112233u);
  EXPECT_EQ(bytes[28], 0x33);  // red (low byte of the host colour) comes first on disk
}

}  // namespace
