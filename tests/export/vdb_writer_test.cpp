// Tests of the OpenVDB writer: files read back by the OpenVDB library, exact sizes and offsets, the
// root key range, the UUID, and failures that must leave an existing file alone.
#include <gtest/gtest.h>
#include <openvdb/io/File.h>
#include <openvdb/openvdb.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "export/vdb_writer.h"
#include "export_test_util.h"
#include "vdb_reader.h"

using export_test::FileSizeLimit;
using export_test::ReadBytes;
using export_test::TempDir;
using export_test::Wide;
using export_test::WriteText;

namespace {

using export_test::ActiveVoxels;
using export_test::Voxels;

// Sets voxels in a VdbSparseGrid, writes them with WriteFile and reads the file back through
// OpenVDB, so that an independent reader judges the output. Byte-level tests predict file sizes as
// kFixedBytes plus per-node topology and buffer bytes, and read header and descriptor fields
// straight from the file. Other tests cover root-key encoding, the coordinate range, zero and
// non-finite values, copies and moves, UUID form, and refusals that must leave any existing target
// unchanged and create no other file. OpenVDB is initialised once for the suite, before any read.
constexpr size_t kGridPartBytes = 453;  // compression, metadata, the scale-and-translate transform
// 65 + 59 + 453 = 577 bytes that do not depend on the voxels; an empty grid adds only a 16-byte
// tree.
constexpr size_t kFixedBytes = 65 + 59 + kGridPartBytes;  // header, grid descriptor, grid part
constexpr double kNoShift[3] = {0.0, 0.0, 0.0};

class VdbWriterTest : public ::testing::Test {
 protected:
  // OpenVDB must register its grid types before io::File can read a grid, so this runs once for
  // the whole suite, before any test.
  static void SetUpTestSuite() { openvdb::initialize(); }

  // Writes `grid` and reads it back with the OpenVDB library; null on any failure.
  openvdb::FloatGrid::Ptr WriteAndRead(const VdbSparseGrid& grid, const std::string& name, double voxelSize = 1.0,
                                       std::array<int32_t, 3> bmin = {0, 0, 0},
                                       std::array<int32_t, 3> bmax = {0, 0, 0},
                                       std::array<double, 3> translation = {0.0, 0.0, 0.0}) {
    std::string error;
    // bmin and bmax are written as the file_bbox_min and file_bbox_max metadata; a failed write is
    // reported with the writer's message and nothing is read.
    if (!grid.WriteFile(Wide(dir_.Path(name)).c_str(), voxelSize, translation.data(), bmin.data(), bmax.data(),
                        &error)) {
      ADD_FAILURE() << "WriteFile: " << error;
      return nullptr;
    }
    return export_test::ReadVdb(dir_.Path(name));
  }

  // Values run 0.5, 0.75, 1.0 and so on: never zero, which SetVoxel would ignore, and all
  // distinct, so a voxel read back at the wrong coordinate shows up as a wrong value.
  static Voxels Fill(VdbSparseGrid& grid, const std::vector<std::array<int32_t, 3>>& coords) {
    Voxels set;
    float value = 0.5f;
    for (const auto& c : coords) {
      EXPECT_TRUE(grid.SetVoxel(c[0], c[1], c[2], value));
      set[c] = value;
      value += 0.25f;
    }
    return set;
  }

  TempDir dir_;
};

TEST_F(VdbWriterTest, CoordinatesAcrossNodeEdgesReadBackExactly) {
  // Pairs straddle the boundaries of 128-voxel and 4096-voxel nodes on both sides of zero; 7
  // values on each axis give 7^3 = 343 voxels.
  const int32_t edges[] = {-4097, -1, 0, 127, 128, 4095, 4096};
  std::vector<std::array<int32_t, 3>> coords;
  for (int32_t x : edges)
    for (int32_t y : edges)
      for (int32_t z : edges) coords.push_back({x, y, z});
  VdbSparseGrid grid;
  const Voxels want = Fill(grid, coords);
  EXPECT_EQ(grid.ActiveVoxelCount(), 343);
  openvdb::FloatGrid::Ptr back = WriteAndRead(grid, "edges.vdb", 1.0, {-4097, -4097, -4097}, {4096, 4096, 4096});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->getName(), "density");
  EXPECT_EQ(back->activeVoxelCount(), 343u);
  EXPECT_EQ(ActiveVoxels(*back), want);
  EXPECT_EQ(back->background(), 0.0f);
  // An inactive voxel must read the zero background.
  EXPECT_EQ(back->tree().getValue(openvdb::Coord(1, 1, 1)), 0.0f);
}

TEST_F(VdbWriterTest, EmptyGridIsTheFixedPartsAndAnEmptyTree) {
  VdbSparseGrid grid;
  // The box has min above max on y, which checks that the bounding box metadata is stored as given
  // and not reordered or recomputed.
  openvdb::FloatGrid::Ptr back = WriteAndRead(grid, "empty.vdb", 0.5, {-3, 4, -5}, {6, -7, 8});
  EXPECT_EQ(ReadBytes(dir_.Path("empty.vdb")).size(), kFixedBytes + 16);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->activeVoxelCount(), 0u);
  EXPECT_TRUE(back->empty());
  EXPECT_EQ(back->metaValue<openvdb::Vec3i>("file_bbox_min"), openvdb::Vec3i(-3, 4, -5));
  EXPECT_EQ(back->metaValue<openvdb::Vec3i>("file_bbox_max"), openvdb::Vec3i(6, -7, 8));
  EXPECT_EQ(back->metaValue<int64_t>("file_voxel_count"), 0);
  // For an empty grid, file_mem_bytes equals the 16-byte tree.
  EXPECT_EQ(back->metaValue<int64_t>("file_mem_bytes"), 16);
}

TEST_F(VdbWriterTest, OneVoxelGivesOneNodeOfEachLevel) {
  VdbSparseGrid grid;
  ASSERT_TRUE(grid.SetVoxel(5, 6, 7, 0.75f));
  openvdb::FloatGrid::Ptr back = WriteAndRead(grid, "one.vdb");
  // One chain of nodes: two 4096-byte masks for the 32^3 children of the top internal node, two
  // 512-byte masks for the 16^3 children of the next, one byte after each pair, and the leaf's
  // 64-byte mask (8^3 bits).
  const size_t topology = 16 + 12 + 4096 + 4096 + 1 + 512 + 512 + 1 + 64;
  // The leaf buffer is its 64-byte mask, one byte, and a single 4-byte float, since only active
  // values are stored.
  const size_t buffers = 64 + 1 + 4;
  EXPECT_EQ(ReadBytes(dir_.Path("one.vdb")).size(), kFixedBytes + topology + buffers);
  ASSERT_TRUE(back);
  EXPECT_EQ(ActiveVoxels(*back), (Voxels{{{5, 6, 7}, 0.75f}}));
  EXPECT_EQ(back->metaValue<int64_t>("file_voxel_count"), 1);
  EXPECT_EQ(back->metaValue<int64_t>("file_mem_bytes"), static_cast<int64_t>(topology + buffers));
}

TEST_F(VdbWriterTest, DenseBlockAcrossLeafNodeAndRootEdges) {
  // 24 voxels a side starting at (120, -12, 4084): crosses x = 128, y = 0 and z = 4096.
  VdbSparseGrid grid;
  Voxels want;
  for (int32_t z = 4084; z < 4108; ++z)
    for (int32_t y = -12; y < 12; ++y)
      for (int32_t x = 120; x < 144; ++x) {
        // Values stay in (0.01, 1.01) and never reach zero; at (120, -12, 4084) the sum is 3720 -
        // 204 + 28588 = 32104, whose low byte is 104, giving 0.01 + 104/256 = 0.41625.
        const float v = 0.01f + static_cast<float>((x * 31 + y * 17 + z * 7) & 255) / 256.0f;
        grid.SetVoxel(x, y, z, v);
        want[{x, y, z}] = v;
      }
  EXPECT_EQ(grid.ActiveVoxelCount(), 24 * 24 * 24);
  openvdb::FloatGrid::Ptr back = WriteAndRead(grid, "dense.vdb", 0.1, {120, -12, 4084}, {143, 11, 4107});
  ASSERT_TRUE(back);
  EXPECT_EQ(ActiveVoxels(*back), want);
  // Leaves are aligned 8-voxel cubes: x 120..143 spans 3, y -12..11 spans 4 and z 4084..4107 spans
  // 4, so both sides should count 48.
  EXPECT_EQ(back->tree().leafCount(), grid.LeafCount());
  const openvdb::CoordBBox box = back->evalActiveVoxelBoundingBox();
  EXPECT_EQ(box.min(), openvdb::Coord(120, -12, 4084));
  EXPECT_EQ(box.max(), openvdb::Coord(143, 11, 4107));
}

TEST_F(VdbWriterTest, GridMetadataAndTransform) {
  VdbSparseGrid grid;
  grid.SetVoxel(4, 0, 0, 1.0f);
  grid.SetVoxel(-8, 2, 0, 2.0f);
  openvdb::FloatGrid::Ptr back = WriteAndRead(grid, "meta.vdb", 0.25, {-8, 0, 0}, {4, 2, 0}, {0.125, -3.5, 1e6});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->getGridClass(), openvdb::GRID_FOG_VOLUME);
  EXPECT_EQ(back->metaValue<std::string>("file_compression"), "active values");
  EXPECT_EQ(back->metaValue<int64_t>("file_voxel_count"), 2);
  EXPECT_EQ(back->transform().mapType(), "UniformScaleTranslateMap");
  EXPECT_EQ(back->voxelSize(), openvdb::Vec3d(0.25, 0.25, 0.25));
  // Index (4, -8, 2) maps to 4*0.25 + 0.125, -8*0.25 - 3.5 and 2*0.25 + 1e6; every term is exact
  // in double, so exact equality holds.
  EXPECT_EQ(back->indexToWorld(openvdb::Coord(4, -8, 2)), openvdb::Vec3d(1.125, -5.5, 1e6 + 0.5));
  EXPECT_EQ(back->worldToIndex(openvdb::Vec3d(1.125, -3.5, 1e6)), openvdb::Vec3d(4.0, 0.0, 0.0));
}

TEST_F(VdbWriterTest, DescriptorOffsetsPointAtTheParts) {
  VdbSparseGrid grid;
  grid.SetVoxel(0, 0, 0, 1.0f);
  grid.SetVoxel(9000, -300, 17, 2.0f);
  ASSERT_TRUE(WriteAndRead(grid, "off.vdb"));
  const std::vector<uint8_t> f = ReadBytes(dir_.Path("off.vdb"));
  // Reads 8 bytes in host byte order at the given offset.
  auto i64 = [&f](size_t at) {
    int64_t v;
    std::memcpy(&v, f.data() + at, 8);
    return v;
  };
  // Header: magic, format 224, library 10.0, offsets flag.
  EXPECT_EQ(i64(0), 0x56444220);
  // Each of these single bytes is the low byte of a 4-byte field, so the check assumes a
  // little-endian host.
  EXPECT_EQ(f[8], 224);
  EXPECT_EQ(f[12], 10);
  EXPECT_EQ(f[16], 0);
  EXPECT_EQ(f[20], 1);
  // After the 65-byte header come the length-prefixed 7-character grid name, a length-prefixed
  // 16-byte string and 4 more bytes, so the three 8-byte offsets start at byte 100.
  const size_t descriptorOffsets = 65 + (4 + 7) + (4 + 16) + 4;
  const int64_t gridPos = i64(descriptorOffsets), blockPos = i64(descriptorOffsets + 8),
                endPos = i64(descriptorOffsets + 16);
  // 100 + 3 * 8 = 124 = 65 + 59: the grid part begins right after the descriptor.
  EXPECT_EQ(gridPos, 124);
  // The two voxels lie in different 4096-wide root nodes (origins x 0 and x 8192), so each gets a
  // full chain: 12 + (4096 + 4096 + 1) + (512 + 512 + 1) + 64 bytes.
  const int64_t topology = 16 + 2 * (12 + 8193 + 1025 + 64);
  EXPECT_EQ(blockPos, static_cast<int64_t>(kFixedBytes) + topology);
  EXPECT_EQ(endPos, static_cast<int64_t>(f.size()));
  // Two leaf buffers of 64 + 1 + 4 bytes each.
  EXPECT_EQ(endPos - blockPos, 2 * (64 + 1 + 4));
}

TEST_F(VdbWriterTest, NodeKeysOfANegativeVoxel) {
  VdbSparseGrid grid;
  ASSERT_TRUE(grid.SetVoxel(-1, 0, 0, 3.0f));
  ASSERT_EQ(grid.Root().size(), 1u);
  const auto& n5 = *grid.Root().begin();
  int32_t o[3];
  // x = -1 floors to the root origin -4096.
  VdbSparseGrid::DecodeRootKey(n5.first, o[0], o[1], o[2]);
  EXPECT_EQ((std::array<int32_t, 3>{o[0], o[1], o[2]}), (std::array<int32_t, 3>{-4096, 0, 0}));
  ASSERT_EQ(n5.second.size(), 1u);
  // The offset within that root node is 4095; 4095 / 128 = 31 on x gives child index 31 * 32 * 32
  // = 31 << 10.
  EXPECT_EQ(n5.second.begin()->first, 31 << 10);
  const auto& n4 = n5.second.begin()->second;
  ASSERT_EQ(n4.size(), 1u);
  // Within the 128-voxel child the offset is 127; 127 / 8 = 15 gives 15 * 16 * 16 = 15 << 8.
  EXPECT_EQ(n4.begin()->first, 15 << 8);
  const VdbSparseGrid::Leaf& leaf = n4.begin()->second;
  // Within the leaf the offset is 7 on x, so the index is 7 * 64 = 448, held in mask byte 56 at
  // bit 0.
  EXPECT_EQ(leaf.values[448], 3.0f);
  EXPECT_EQ(leaf.valueMask[448 >> 3], 1u << (448 & 7));
  EXPECT_TRUE(leaf.touched);
}

TEST_F(VdbWriterTest, RootKeysRoundTripAndSortLikeTheirOrigins) {
  const int32_t coords[] = {VdbSparseGrid::kMinCoord, -4097, -4096, -1, 0, 4095, 4096, VdbSparseGrid::kMaxCoord};
  std::vector<std::pair<uint64_t, std::array<int32_t, 3>>> keys;
  for (int32_t x : coords)
    for (int32_t y : coords)
      for (int32_t z : {coords[0], coords[3], coords[7]}) {
        const uint64_t key = VdbSparseGrid::RootKey(x, y, z);
        int32_t o[3];
        VdbSparseGrid::DecodeRootKey(key, o[0], o[1], o[2]);
        // Floor division gives the root origin: -4097 / 4096 floors to -2, so the origin is -8192,
        // while -1 gives -4096.
        const std::array<int32_t, 3> origin = {int32_t(std::floor(x / 4096.0) * 4096),
                                               int32_t(std::floor(y / 4096.0) * 4096),
                                               int32_t(std::floor(z / 4096.0) * 4096)};
        EXPECT_EQ((std::array<int32_t, 3>{o[0], o[1], o[2]}), origin);
        keys.push_back({key, origin});
      }
  std::sort(keys.begin(), keys.end());
  // Sorting the raw keys must order origins lexicographically by x, then y, then z.
  for (size_t i = 1; i < keys.size(); ++i) EXPECT_LE(keys[i - 1].second, keys[i].second);
}

TEST_F(VdbWriterTest, CoordinatesAtTheRangeLimitsAreWrittenAndRead) {
  const int32_t lo = VdbSparseGrid::kMinCoord, hi = VdbSparseGrid::kMaxCoord;
  EXPECT_EQ(lo, -1048576);
  EXPECT_EQ(hi, 1048575);
  VdbSparseGrid grid;
  const Voxels want = Fill(grid, {{lo, lo, lo}, {hi, hi, hi}, {lo, 0, hi}, {hi, lo, 0}, {0, 0, 0}});
  openvdb::FloatGrid::Ptr back = WriteAndRead(grid, "limits.vdb", 1.0, {lo, lo, lo}, {hi, hi, hi});
  ASSERT_TRUE(back);
  EXPECT_EQ(ActiveVoxels(*back), want);
}

TEST_F(VdbWriterTest, CoordinatesPastTheRangeAreRefusedAndNoFileIsWritten) {
  const int32_t lo = VdbSparseGrid::kMinCoord, hi = VdbSparseGrid::kMaxCoord;
  const std::array<int32_t, 3> outside[] = {
      {lo - 1, 0, 0}, {0, lo - 1, 0}, {0, 0, lo - 1}, {hi + 1, 0, 0}, {0, hi + 1, 0},
      {0, 0, hi + 1}, {INT32_MIN, 0, 0}, {0, 0, INT32_MAX}, {lo + 2097152, 0, 0}};
  const std::string target = dir_.Path("refused.vdb");
  WriteText(target, "previous");
  for (const auto& c : outside) {
    VdbSparseGrid grid;
    grid.SetVoxel(1, 2, 3, 1.0f);
    EXPECT_FALSE(grid.SetVoxel(c[0], c[1], c[2], 1.0f)) << c[0] << " " << c[1] << " " << c[2];
    // A zero value returns true even outside the range, and RefusedVoxelCount stays at 1.
    EXPECT_TRUE(grid.SetVoxel(c[0], c[1], c[2], 0.0f)) << "zero values are ignored anywhere";
    EXPECT_EQ(grid.RefusedVoxelCount(), 1);
    EXPECT_EQ(grid.ActiveVoxelCount(), 1);
    std::string error;
    const int32_t box[3] = {0, 0, 0};
    // One refused voxel makes the whole grid unwritable, and the error names the cause.
    EXPECT_FALSE(grid.WriteFile(Wide(target).c_str(), 1.0, kNoShift, box, box, &error));
    EXPECT_NE(error.find("outside"), std::string::npos) << error;
    // The same refusal holds when no error string is passed; new.vdb must not appear.
    EXPECT_FALSE(grid.WriteFile(Wide(dir_.Path("new.vdb")).c_str(), 1.0, kNoShift, box, box));
  }
  const std::vector<uint8_t> now = ReadBytes(target);
  EXPECT_EQ(std::string(now.begin(), now.end()), "previous");
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"refused.vdb"});
}

TEST_F(VdbWriterTest, ZeroValuesAreIgnoredAndTheLastWriteWins) {
  VdbSparseGrid grid;
  EXPECT_TRUE(grid.SetVoxel(1, 1, 1, 0.0f));
  // Negative zero counts as zero as well.
  EXPECT_TRUE(grid.SetVoxel(1, 1, 1, -0.0f));
  EXPECT_TRUE(grid.Empty());
  grid.SetVoxel(1, 1, 1, 2.0f);
  grid.SetVoxel(1, 1, 1, -5.0f);
  grid.SetVoxel(1, 1, 1, 0.0f);  // ignored: the voxel keeps -5
  // NaN and infinity are not zero, so they are stored and must read back unchanged.
  grid.SetVoxel(2, 1, 1, std::nanf(""));
  grid.SetVoxel(3, 1, 1, INFINITY);
  EXPECT_EQ(grid.ActiveVoxelCount(), 3);
  openvdb::FloatGrid::Ptr back = WriteAndRead(grid, "zero.vdb");
  ASSERT_TRUE(back);
  const Voxels got = ActiveVoxels(*back);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got.at({1, 1, 1}), -5.0f);
  EXPECT_TRUE(std::isnan(got.at({2, 1, 1})));
  EXPECT_EQ(got.at({3, 1, 1}), INFINITY);
}

TEST_F(VdbWriterTest, CopiesAndMovesKeepTheirOwnVoxels) {
  VdbSparseGrid a;
  a.SetVoxel(1, 1, 1, 1.0f);
  VdbSparseGrid b = a;
  b.SetVoxel(2, 1, 1, 2.0f);  // same leaf as a's last write: must land in b only
  EXPECT_EQ(a.ActiveVoxelCount(), 1);
  EXPECT_EQ(b.ActiveVoxelCount(), 2);
  VdbSparseGrid c = std::move(b);
  c.SetVoxel(3, 1, 1, 3.0f);
  // The moved-from grid can still be written to, and after the move it holds only this voxel.
  b.SetVoxel(4, 1, 1, 4.0f);
  EXPECT_EQ(c.ActiveVoxelCount(), 3);
  EXPECT_EQ(b.ActiveVoxelCount(), 1);
  a = c;
  a.SetVoxel(5, 1, 1, 5.0f);
  EXPECT_EQ(c.ActiveVoxelCount(), 3);
  c = std::move(a);
  c.SetVoxel(6, 1, 1, 6.0f);
  // Voxel 4 went only to the moved-from b, so c holds 1, 2, 3, 5 and 6.
  EXPECT_EQ(c.ActiveVoxelCount(), 5);
  openvdb::FloatGrid::Ptr back = WriteAndRead(c, "copy.vdb");
  ASSERT_TRUE(back);
  EXPECT_EQ(ActiveVoxels(*back),
            (Voxels{{{1, 1, 1}, 1.f}, {{2, 1, 1}, 2.f}, {{3, 1, 1}, 3.f}, {{5, 1, 1}, 5.f}, {{6, 1, 1}, 6.f}}));
}

TEST_F(VdbWriterTest, UuidsHaveTheVersionFourFormAndNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 20000; ++i) {
    const std::string u = MakeUuidString();
    ASSERT_EQ(u.size(), 36u);
    for (int k = 0; k < 36; ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(u[k], '-');
      } else {
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(u[k])) && !std::isupper(static_cast<unsigned char>(u[k])))
            << u;
      }
    }
    // Version nibble 4 at index 14 and variant 8, 9, a or b at index 19, in lowercase hex.
    EXPECT_EQ(u[14], '4');
    EXPECT_NE(std::string("89ab").find(u[19]), std::string::npos) << u;
    EXPECT_TRUE(seen.insert(u).second) << "repeated " << u;
  }
  // Two files written back to back carry different UUIDs in their headers.
  VdbSparseGrid grid;
  ASSERT_TRUE(WriteAndRead(grid, "u1.vdb"));
  ASSERT_TRUE(WriteAndRead(grid, "u2.vdb"));
  const std::vector<uint8_t> f1 = ReadBytes(dir_.Path("u1.vdb")), f2 = ReadBytes(dir_.Path("u2.vdb"));
  ASSERT_EQ(f1.size(), f2.size());
  // The 36-character UUID sits in header bytes 21 to 56; every byte after it must match between
  // the two files.
  EXPECT_NE(std::string(f1.begin() + 21, f1.begin() + 57), std::string(f2.begin() + 21, f2.begin() + 57));
  EXPECT_TRUE(std::equal(f1.begin() + 57, f1.end(), f2.begin() + 57)) << "only the UUID differs";
}

TEST_F(VdbWriterTest, BadVoxelSizesAreRefused) {
  VdbSparseGrid grid;
  grid.SetVoxel(0, 0, 0, 1.0f);
  const int32_t box[3] = {0, 0, 0};
  // Negative zero, infinity and NaN are refused like zero and negative sizes.
  for (double v : {0.0, -0.0, -1.0, double(NAN), double(INFINITY)}) {
    std::string error;
    EXPECT_FALSE(grid.WriteFile(Wide(dir_.Path("v.vdb")).c_str(), v, kNoShift, box, box, &error)) << v;
    EXPECT_FALSE(error.empty());
  }
  for (double t : {double(NAN), double(INFINITY), -double(INFINITY)}) {
    const double shifts[3][3] = {{t, 0, 0}, {0, t, 0}, {0, 0, t}};
    for (const auto& shift : shifts) {
      std::string error;
      EXPECT_FALSE(grid.WriteFile(Wide(dir_.Path("v.vdb")).c_str(), 1.0, shift, box, box, &error)) << t;
      EXPECT_NE(error.find("translation"), std::string::npos) << error;
    }
  }
  // A null translation or a null box minimum is refused without an error string.
  EXPECT_FALSE(grid.WriteFile(Wide(dir_.Path("v.vdb")).c_str(), 1.0, nullptr, box, box));
  EXPECT_FALSE(grid.WriteFile(Wide(dir_.Path("v.vdb")).c_str(), 1.0, kNoShift, nullptr, box));
  // None of the refused writes may leave a file behind.
  EXPECT_TRUE(dir_.Entries().empty());
}

TEST_F(VdbWriterTest, ExistingFileIsReplacedOnlyByAWholeFile) {
  VdbSparseGrid grid;
  // x = i % 40 and y = (i / 40) % 40; i / 1600 is 0 or 1, so z is 0 or 9, and values 1 to 3000 are
  // never zero.
  for (int32_t i = 0; i < 3000; ++i) grid.SetVoxel(i % 40, (i / 40) % 40, i / 1600 * 9, 1.0f + i);
  const std::string target = dir_.Path("frame.vdb");
  const std::string old = "the previous frame";
  WriteText(target, old);
  const int32_t box[3] = {0, 0, 0};
  ASSERT_TRUE(grid.WriteFile(Wide(dir_.Path("full.vdb")).c_str(), 1.0, kNoShift, box, box));
  // The full size is measured first so that every limit below it, up to size - 1, cuts the write
  // short.
  const rlim_t size = ReadBytes(dir_.Path("full.vdb")).size();
  std::filesystem::remove(dir_.Path("full.vdb"));
  for (rlim_t limit : {rlim_t(0), rlim_t(64), rlim_t(124), rlim_t(600), rlim_t(9000), size / 2, size - 1}) {
    std::string error;
    bool ok;
    {
      // The cap lives in its own scope, so it is gone before the target is read back and before
      // the final write.
      FileSizeLimit cap(limit);
      ASSERT_TRUE(cap.ok());
      ok = grid.WriteFile(Wide(target).c_str(), 1.0, kNoShift, box, box, &error);
    }
    EXPECT_FALSE(ok) << "limit " << limit;
    EXPECT_FALSE(error.empty());
    const std::vector<uint8_t> now = ReadBytes(target);
    EXPECT_TRUE(std::string(now.begin(), now.end()) == old) << "limit " << limit << ", size " << now.size();
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"frame.vdb"});
  }
  WriteText(dir_.Path("plainfile"), "x");
  // A missing directory and a path through a regular file must both fail, with the error naming
  // the path.
  for (const std::string& place : {dir_.Path("missing/a.vdb"), dir_.Path("plainfile/a.vdb")}) {
    std::string error;
    EXPECT_FALSE(grid.WriteFile(Wide(place).c_str(), 1.0, kNoShift, box, box, &error));
    EXPECT_NE(error.find(place), std::string::npos) << error;
  }
  // A write with no cap must then replace the old frame in full.
  openvdb::FloatGrid::Ptr back = WriteAndRead(grid, "frame.vdb");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->activeVoxelCount(), static_cast<openvdb::Index64>(grid.ActiveVoxelCount()));
}

}  // namespace
