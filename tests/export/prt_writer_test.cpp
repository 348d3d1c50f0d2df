// Tests of the PRT writer: Adler-32, the stored zlib stream (read back by zlib), header, sizes, failures.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "export/adler32.h"
#include "export/prt_writer.h"
#include "export_test_util.h"
#include "prt_reader.h"

using export_test::FileSizeLimit;
using export_test::Inflate;
using export_test::ReadBytes;
using export_test::TempDir;
using export_test::Wide;
using export_test::WriteText;

namespace {

// Adler-32 exactly as RFC 1950 defines it: both sums reduced after every byte.
uint32_t AdlerPerByte(const uint8_t* p, size_t n) {
  // The sum a starts at 1 and b at 0, and b goes in the high half; the single byte 0x01 gives a =
  // 2, b = 2, so 0x00020002.
  uint32_t a = 1, b = 0;
  for (size_t i = 0; i < n; ++i) {
    a = (a + p[i]) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

// Kind 0 is all 0xFF, which makes the largest sums, and kind 1 is all zero. Any other kind gives
// pseudo-random bytes seeded from n and kind, so every run repeats them exactly.
std::vector<uint8_t> Pattern(size_t n, int kind) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(static_cast<uint32_t>(n * 7 + kind));
  for (size_t i = 0; i < n; ++i) {
    v[i] = kind == 0 ? 0xFF : kind == 1 ? 0x00 : static_cast<uint8_t>(rng());
  }
  return v;
}

// The fixed seed repeats the same records on every run; colour and age map [-100, 100] onto [0,
// 1], MtlIndex cycles through 0..3 and ID equals the index.
std::vector<PrtParticle> MakeParticles(int32_t n) {
  std::vector<PrtParticle> p(static_cast<size_t>(n));
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> u(-100.f, 100.f);
  for (int32_t i = 0; i < n; ++i) {
    PrtParticle& r = p[i];
    for (int k = 0; k < 3; ++k) {
      r.Position[k] = u(rng);
      r.Velocity[k] = u(rng);
      r.Color[k] = (u(rng) + 100.f) / 200.f;
    }
    r.Age = (u(rng) + 100.f) / 200.f;
    r.MtlIndex = i % 4;
    r.ID = i;
  }
  return p;
}

// Little-endian reads of the header fields, independent of the host's byte order.
uint32_t Le32(const std::vector<uint8_t>& f, size_t at) {
  return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
}

uint64_t Le64(const std::vector<uint8_t>& f, size_t at) {
  return uint64_t(Le32(f, at)) | uint64_t(Le32(f, at + 4)) << 32;
}

struct StoredBlock {
  bool final;
  uint32_t len;
};

// The stored deflate blocks of the stream that starts at `at`, checking each block's NLEN.
std::vector<StoredBlock> Blocks(const std::vector<uint8_t>& f, size_t at) {
  // Skips the 2-byte zlib header. Each stored block is then one byte holding the final bit (BTYPE
  // 00, so only 0 or 1), then LEN, then NLEN, then LEN data bytes.
  std::vector<StoredBlock> blocks;
  at += 2;
  for (;;) {
    if (at + 5 > f.size()) {
      ADD_FAILURE() << "stream ends inside a block header";
      break;
    }
    const uint32_t len = f[at + 1] | f[at + 2] << 8;
    const uint32_t nlen = f[at + 3] | f[at + 4] << 8;
    // NLEN must be the one's complement of LEN; for LEN 10 that is 0xFFF5.
    EXPECT_EQ(len ^ 0xFFFF, nlen);
    EXPECT_TRUE(f[at] == 0 || f[at] == 1);
    blocks.push_back({f[at] == 1, len});
    at += 5 + len;
    // `at - 5 - len` is back at this block's first byte, which holds its final flag.
    if (f[at - 5 - len] == 1) break;
  }
  // The file must end with exactly the 4-byte Adler-32 trailer after the final block.
  EXPECT_EQ(at + 4, f.size()) << "only the trailer follows the final block";
  return blocks;
}

TEST(Adler32, MatchesThePerByteDefinitionAndZlib) {
  // The lengths straddle 16, 5552 (the longest run zlib sums before it must reduce), 65535 and
  // 65536, plus one odd length and one large one.
  const size_t lengths[] = {0, 1, 15, 16, 17, 31, 5551, 5552, 5553, 5568, 65535, 65536, 200003, 1 << 20};
  for (int kind = 0; kind < 3; ++kind) {
    for (size_t n : lengths) {
      const std::vector<uint8_t> d = Pattern(n, kind);
      const uint32_t want = AdlerPerByte(d.data(), n);
      EXPECT_EQ(Adler32Update(1, d.data(), n), want) << "length " << n << " kind " << kind;
      EXPECT_EQ(static_cast<uint32_t>(adler32(1, d.data(), static_cast<uInt>(n))), want);
      for (int level = 0; level <= 2; ++level) {
        // Levels that are not available on this machine are skipped, not failed.
        if (!Adler32HasLevel(level)) continue;
        EXPECT_EQ(Adler32UpdateLevel(level, 1, d.data(), n), want) << "level " << level << " length " << n;
      }
    }
  }
}

TEST(Adler32, ContinuesAcrossPiecesOfAnyAlignment) {
  const std::vector<uint8_t> d = Pattern(300001, 2);
  const uint32_t whole = AdlerPerByte(d.data(), d.size());
  // Pieces of 1, 7, 16, 5553 and 65535 bytes break the data at every kind of alignment; the
  // running value carried through each call must end equal to the one-pass checksum.
  for (size_t cut : {size_t(1), size_t(7), size_t(16), size_t(5553), size_t(65535)}) {
    uint32_t adler = 1;
    size_t pos = 0;
    while (pos < d.size()) {
      const size_t n = std::min(cut, d.size() - pos);
      adler = Adler32Update(adler, d.data() + pos, n);
      pos += n;
    }
    EXPECT_EQ(adler, whole) << "pieces of " << cut;
  }
  // A misaligned start must not matter either.
  for (int level = 0; level <= 2; ++level) {
    // Starting 3 bytes into the buffer misaligns the data for every level.
    EXPECT_EQ(Adler32UpdateLevel(level, 1, d.data() + 3, 100000), AdlerPerByte(d.data() + 3, 100000));
  }
  // Level 0 is always reported present, and level 3 never is.
  EXPECT_TRUE(Adler32HasLevel(0));
  EXPECT_FALSE(Adler32HasLevel(3));
}

TEST(Adler32, ContinuesFromAnyStartingValue) {
  // Starting values near the modulus (and unreduced ones, as zlib accepts) with all-0xFF data stress
  // the largest sums the deferred reductions can meet.
  const std::vector<uint8_t> d = Pattern(40000, 0);
  for (uint32_t start : {1u, 0u, 0xFFF0FFF0u, 0xFFFFFFFFu, 0x12345678u}) {
    // The reference splits the starting value into a (low half) and b (high half), each reduced
    // mod 65521; 0xFFFFFFFF gives a0 = b0 = 65535 % 65521 = 14.
    const uint32_t a0 = (start & 0xFFFF) % 65521, b0 = (start >> 16) % 65521;
    uint32_t a = a0, b = b0;
    for (uint8_t x : d) {
      a = (a + x) % 65521;
      b = (b + a) % 65521;
    }
    for (int level = 0; level <= 2; ++level) {
      EXPECT_EQ(Adler32UpdateLevel(level, start, d.data(), d.size()), b << 16 | a) << std::hex << start;
    }
    // zlib is only compared when both halves are already below 65521; 0xFFF10000 is 65521 << 16.
    if (start < 0xFFF10000u && (start & 0xFFFF) < 65521) {
      EXPECT_EQ(static_cast<uint32_t>(adler32(start, d.data(), static_cast<uInt>(d.size()))), b << 16 | a);
    }
  }
}

TEST(WriteZlibStored, BlockFramingOfEdgeLengths) {
  struct Case {
    size_t length;
    std::vector<StoredBlock> blocks;
  };
  // 65535 is the longest stored block, so 65536 bytes split into 65535 + 1 and 65535 * 2 + 10
  // bytes into three blocks.
  const Case cases[] = {
      {0, {{true, 0}}},
      {1, {{true, 1}}},
      {65535, {{true, 65535}}},
      {65536, {{false, 65535}, {true, 1}}},
      {65535 * 2 + 10, {{false, 65535}, {false, 65535}, {true, 10}}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> d = Pattern(c.length, 2);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(WriteZlibStored(f, d.data(), d.size()));
    // ftell after the write gives the stream's length, and rewind moves back to the start so it
    // can be read.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(f)));
    std::rewind(f);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    // The size is 2 header bytes, 5 per block, the data and 4 trailer bytes; for 65536 that is 2 +
    // 10 + 65536 + 4 = 65552.
    EXPECT_EQ(bytes.size(), 2 + 5 * c.blocks.size() + c.length + 4);
    // 0x78 0x01 is the zlib header; as a 16-bit value, 0x7801 = 30721 = 31 * 991, a multiple of
    // 31.
    EXPECT_EQ(bytes[0], 0x78);
    EXPECT_EQ(bytes[1], 0x01);
    const std::vector<StoredBlock> got = Blocks(bytes, 0);
    ASSERT_EQ(got.size(), c.blocks.size()) << "length " << c.length;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].final, c.blocks[i].final);
      EXPECT_EQ(got[i].len, c.blocks[i].len);
    }
    std::vector<uint8_t> back;
    EXPECT_TRUE(Inflate(bytes.data(), bytes.size(), back, c.length));
    EXPECT_EQ(back, d);
  }
  // Empty input: one empty final block and the Adler-32 of nothing, 1.
  FILE* f = std::tmpfile();
  ASSERT_TRUE(WriteZlibStored(f, nullptr, 0));
  std::vector<uint8_t> bytes(11);
  std::rewind(f);
  ASSERT_EQ(std::fread(bytes.data(), 1, 11, f), 11u);
  std::fclose(f);
  // The bytes are the header, a final block byte 01, LEN 0000, NLEN FFFF, then the Adler-32 value
  // 1 written big-endian.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 1}));
}

TEST(WriteZlibStored, ReportsAFullDevice) {
  // Every write to /dev/full fails, so the writer must report failure; where the device is missing
  // the test is skipped. A null stream must fail as well.
  FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  const std::vector<uint8_t> d = Pattern(300000, 2);
  EXPECT_FALSE(WriteZlibStored(full, d.data(), d.size()));
  std::fclose(full);
  EXPECT_FALSE(WriteZlibStored(nullptr, d.data(), d.size()));
}

TEST(PrtFile, HeaderAndChannelTableByteForByte) {
  TempDir dir;
  const std::vector<PrtParticle> p = MakeParticles(3);
  ASSERT_TRUE(WritePrtFile(Wide(dir.Path("h.prt")).c_str(), p.data(), 3));
  const std::vector<uint8_t> f = ReadBytes(dir.Path("h.prt"));
  ASSERT_GE(f.size(), kPrtHeaderBytes);
  const uint8_t magic[8] = {0xC0, 0x50, 0x52, 0x54, 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_EQ(std::memcmp(f.data(), magic, 8), 0);
  // Offsets hold 56 at byte 8, the signature at 12 (32 bytes, NUL-padded), 1 at 44, the 64-bit
  // count at 48, 4 at 56, the channel count 6 at 60 and 44 at 64, which is the stride of the
  // channel table.
  EXPECT_EQ(Le32(f, 8), 56u);
  char sig[32] = "Extensible Particle Format";
  EXPECT_EQ(std::memcmp(f.data() + 12, sig, 32), 0) << "signature padded with NUL bytes";
  EXPECT_EQ(Le32(f, 44), 1u);
  EXPECT_EQ(Le64(f, 48), 3u);
  EXPECT_EQ(Le32(f, 56), 4u);
  EXPECT_EQ(Le32(f, 60), 6u);
  EXPECT_EQ(Le32(f, 64), 44u);
  struct Channel {
    const char* name;
    uint32_t type, arity, offset;
  };
  // The offsets and arities add up to a 48-byte record: three 12-byte vectors, then three 4-byte
  // fields.
  const Channel channels[] = {{"Position", 4, 3, 0},  {"Velocity", 4, 3, 12}, {"Color", 4, 3, 24},
                              {"Age", 4, 1, 36},      {"MtlIndex", 1, 1, 40},  {"ID", 1, 1, 44}};
  for (int i = 0; i < 6; ++i) {
    // The table starts at 68, with 44 bytes per channel: a 32-byte name and three 32-bit fields.
    const size_t at = 68 + 44 * i;
    char name[32] = {};
    std::strcpy(name, channels[i].name);
    EXPECT_EQ(std::memcmp(f.data() + at, name, 32), 0) << channels[i].name;
    EXPECT_EQ(Le32(f, at + 32), channels[i].type);
    EXPECT_EQ(Le32(f, at + 36), channels[i].arity);
    EXPECT_EQ(Le32(f, at + 40), channels[i].offset);
  }
  // The zlib stream starts right after the 68 + 6 * 44 = 332 header bytes.
  EXPECT_EQ(f[332], 0x78);
  EXPECT_EQ(f[333], 0x01);
}

struct SizeCase {
  int32_t count;
  uint64_t fileBytes;
  std::vector<uint32_t> blockLengths;
};

class PrtFileSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PrtFileSizes, SizeBlocksAndContentReadBackByZlib) {
  const SizeCase& c = GetParam();
  TempDir dir;
  const std::vector<PrtParticle> p = MakeParticles(c.count);
  // A copy taken before the write shows that the writer leaves its input records unchanged.
  const std::vector<PrtParticle> before = p;
  ASSERT_TRUE(WritePrtFile(Wide(dir.Path("s.prt")).c_str(), p.data(), c.count));
  EXPECT_EQ(std::memcmp(before.data(), p.data(), p.size() * sizeof(PrtParticle)), 0);
  const std::vector<uint8_t> f = ReadBytes(dir.Path("s.prt"));
  EXPECT_EQ(f.size(), c.fileBytes);
  EXPECT_EQ(PrtFileSize(static_cast<uint64_t>(c.count)), c.fileBytes);
  const std::vector<StoredBlock> blocks = Blocks(f, kPrtHeaderBytes);
  ASSERT_EQ(blocks.size(), c.blockLengths.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].len, c.blockLengths[i]);
    EXPECT_EQ(blocks[i].final, i + 1 == blocks.size());
  }
  std::vector<uint8_t> back;
  const size_t dataBytes = p.size() * sizeof(PrtParticle);
  ASSERT_TRUE(Inflate(f.data() + kPrtHeaderBytes, f.size() - kPrtHeaderBytes, back, dataBytes));
  ASSERT_EQ(back.size(), dataBytes);
  EXPECT_EQ(std::memcmp(back.data(), p.data(), dataBytes), 0);
  // Only the target is left in the folder, with no temporary file beside it.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"s.prt"});
}

// One particle is 48 bytes: 332 + 2 + 5 + 48 + 4 = 391. 1365 * 48 = 65520 fits in one block. 1366
// * 48 = 65568 needs 65535 + 33, and 5000 * 48 = 240000 is 3 * 65535 + 43395.
INSTANTIATE_TEST_SUITE_P(
    Counts, PrtFileSizes,
    ::testing::Values(SizeCase{1, 391, {48}}, SizeCase{1365, 332 + 2 + 5 + 65520 + 4, {65520}},
                      SizeCase{1366, 332 + 2 + 10 + 65568 + 4, {65535, 33}},
                      SizeCase{5000, 332 + 2 + 20 + 240000 + 4, {65535, 65535, 65535, 43395}}));

TEST(PrtFile, SizesUseSixtyFourBitArithmetic) {
  // 50 million particles are 2.4 GB of records, past what a 32-bit product can hold.
  const uint64_t n = 50000000;
  // 50 000 000 * 48 = 2 400 000 000, which is past 2^31.
  const uint64_t data = n * 48;
  EXPECT_GT(data, uint64_t(1) << 31);
  // The number of blocks is the data length divided by 65535, rounded up.
  EXPECT_EQ(PrtFileSize(n), 332 + 2 + 5 * ((data + 65534) / 65535) + data + 4);
  EXPECT_EQ(PrtFileSize(INT32_MAX), 332 + 2 + 5 * ((uint64_t(INT32_MAX) * 48 + 65534) / 65535) +
                                        uint64_t(INT32_MAX) * 48 + 4);
}

TEST(PrtFile, NoParticlesWritesNothing) {
  TempDir dir;
  WriteText(dir.Path("old.prt"), "old");
  const std::vector<PrtParticle> p = MakeParticles(2);
  // Zero, negative and the most negative counts must all fail with an error text, create no new
  // file and leave old.prt at its 3 bytes.
  for (int32_t count : {0, -1, INT32_MIN}) {
    std::string error;
    EXPECT_FALSE(WritePrtFile(Wide(dir.Path("new.prt")).c_str(), p.data(), count, &error));
    EXPECT_FALSE(WritePrtFile(Wide(dir.Path("old.prt")).c_str(), p.data(), count));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"old.prt"});
  EXPECT_EQ(ReadBytes(dir.Path("old.prt")).size(), 3u);
}

TEST(PrtFile, ReplacesAnExistingFile) {
  TempDir dir;
  WriteText(dir.Path("r.prt"), std::string(100000, 'x'));
  const std::vector<PrtParticle> p = MakeParticles(1);
  ASSERT_TRUE(WritePrtFile(Wide(dir.Path("r.prt")).c_str(), p.data(), 1));
  // A size of 391 shows that the larger old file was fully replaced, not overwritten only at its
  // start.
  EXPECT_EQ(ReadBytes(dir.Path("r.prt")).size(), 391u);
}

TEST(PrtFile, WritesToANonAsciiPath) {
  TempDir dir;
  const std::vector<PrtParticle> p = MakeParticles(2);
  const std::wstring path = Wide(dir.Root()) + L"/Wirbel_\u00FC\u00DF_\u6F29_0001.prt";
  ASSERT_TRUE(WritePrtFile(path.c_str(), p.data(), 2));
  // The wide name is stored on disk as UTF-8, which is the byte string read back here.
  EXPECT_EQ(ReadBytes(dir.Path("Wirbel_\xC3\xBC\xC3\x9F_\xE6\xBC\xA9_0001.prt")).size(), PrtFileSize(2));
  EXPECT_EQ(dir.Entries().size(), 1u);
}

TEST(PrtFile, UnwritablePlacesFailAndCreateNothing) {
  TempDir dir;
  WriteText(dir.Path("plainfile"), "x");
  std::filesystem::create_directory(dir.Path("folder.prt"));
  const std::vector<PrtParticle> p = MakeParticles(10);
  // The places are a missing folder, a plain file used as a folder, and a path that is an existing
  // folder. Each must fail with an error that names the path and create nothing.
  const std::string places[] = {dir.Path("missing/a.prt"), dir.Path("plainfile/a.prt"), dir.Path("folder.prt")};
  for (const std::string& place : places) {
    std::string error;
    EXPECT_FALSE(WritePrtFile(Wide(place).c_str(), p.data(), 10, &error)) << place;
    EXPECT_NE(error.find(place), std::string::npos) << error;
  }
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"folder.prt", "plainfile"}));
}

// A disk that fills up at any point of the file: header, first block, a later block, the trailer, or
// only when the stream's buffer is flushed at close. The old file stays and nothing else is left.
TEST(PrtFile, AWriteFailingPartWayKeepsTheOldFile) {
  TempDir dir;
  const std::string target = dir.Path("frame.prt");
  const std::string old = "a good frame from before";
  WriteText(target, old);
  const std::vector<PrtParticle> one = MakeParticles(1);
  const std::vector<PrtParticle> many = MakeParticles(4000);
  struct Case {
    const std::vector<PrtParticle>* records;
    rlim_t limit;
  };
  // One particle makes a 391-byte file, so the limits land at its first byte, inside the header,
  // right after it and one byte short. 4000 particles make 332 + 2 + 15 + 192000 + 4 = 192353
  // bytes, so the limits fall at the start, in the header and in each of the three blocks.
  const Case cases[] = {{&one, 0},      {&one, 100},     {&one, 332},     {&one, 390},
                        {&many, 0},     {&many, 331},    {&many, 340},    {&many, 70000},
                        {&many, 150000}, {&many, 192000}};
  for (const Case& c : cases) {
    std::string error;
    bool ok;
    {
      // The limit is scoped to the write, so the checks after it read the file back without any
      // limit.
      FileSizeLimit cap(c.limit);
      ASSERT_TRUE(cap.ok());
      ok = WritePrtFile(Wide(target).c_str(), c.records->data(), static_cast<int32_t>(c.records->size()),
                        &error);
    }
    EXPECT_FALSE(ok) << "limit " << c.limit;
    EXPECT_FALSE(error.empty());
    std::vector<uint8_t> now = ReadBytes(target);
    // After every failure the target must still hold the old text byte for byte.
    EXPECT_TRUE(std::string(now.begin(), now.end()) == old) << "limit " << c.limit << ", size " << now.size();
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"frame.prt"}) << "limit " << c.limit;
  }
  // Exactly enough room succeeds.
  FileSizeLimit cap(PrtFileSize(many.size()));
  EXPECT_TRUE(WritePrtFile(Wide(target).c_str(), many.data(), static_cast<int32_t>(many.size())));
  EXPECT_EQ(ReadBytes(target).size(), PrtFileSize(many.size()));
}

}  // namespace
