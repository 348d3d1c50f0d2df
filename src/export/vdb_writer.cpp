// OpenVDB density files: a sparse float grid laid out like OpenVDB's 5-4-3 tree and its file writer.
#include "export/vdb_writer.h"

#include <atomic>
#include <bitset>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

#include "export/atomic_file.h"
#include "export/byte_stream.h"

namespace {

constexpr uint32_t kFileFormatVersion = 224;
constexpr uint32_t kLibraryMajor = 10;
constexpr uint32_t kLibraryMinor = 0;
constexpr uint32_t kCompressActiveMask = 2;
constexpr size_t kHeaderBytes = 65;
constexpr size_t kDescriptorBytes = 59;
constexpr size_t kLevel5MaskBytes = 4096;  // 32^3 bits
constexpr size_t kLevel4MaskBytes = 512;   // 16^3 bits
constexpr size_t kLeafMaskBytes = 64;      // 8^3 bits

bool InRange(int32_t c) { return c >= VdbSparseGrid::kMinCoord && c <= VdbSparseGrid::kMaxCoord; }

// Counts set bits eight bytes at a time, so bytes must be a multiple of 8; memcpy reads each word
// without an alignment demand.
int64_t MaskBits(const uint8_t* mask, size_t bytes) {
  int64_t n = 0;
  for (size_t i = 0; i < bytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, mask + i, 8);
    n += static_cast<int64_t>(std::bitset<64>(w).count());
  }
  return n;
}

// Byte counts used only to reserve the topology and buffer streams before WriteTree fills them.
struct TreeSizes {
  size_t level5 = 0, level4 = 0, leaves = 0;
  int64_t active = 0;
  size_t TopologyBytes() const {
    // 16 for WriteTree's four leading 4-byte fields; per level-5 node a 12-byte origin, two masks
    // and a byte; per level-4 node two masks and a byte; per leaf one mask.
    return 16 + level5 * (12 + 2 * kLevel5MaskBytes + 1) + level4 * (2 * kLevel4MaskBytes + 1) +
           leaves * kLeafMaskBytes;
  }
  size_t BufferBytes() const {
    // Per leaf its mask again and a compression byte, plus four bytes for each active value.
    return leaves * (kLeafMaskBytes + 1) + static_cast<size_t>(active) * sizeof(float);
  }
};

// A full walk of the tree on every call, so LeafCount and ActiveVoxelCount each cost one walk.
TreeSizes Measure(const std::map<uint64_t, VdbSparseGrid::Level5Node>& root) {
  TreeSizes s;
  s.level5 = root.size();
  for (const auto& n5 : root) {
    s.level4 += n5.second.size();
    for (const auto& n4 : n5.second) {
      s.leaves += n4.second.size();
      for (const auto& leaf : n4.second) s.active += MaskBits(leaf.second.valueMask, kLeafMaskBytes);
    }
  }
  return s;
}

// Bit n lives in byte n / 8 at position n % 8, lowest first: bit 13 is byte 1, bit 5.
void SetBit(uint8_t* mask, int32_t bit) { mask[bit >> 3] |= static_cast<uint8_t>(1u << (bit & 7)); }

// Topology T and buffers B in one walk. Internal nodes carry no tiles, so their value masks are zero
// and each is followed by the compression byte 0 (inactive values equal the background) and no values.
void WriteTree(const std::map<uint64_t, VdbSparseGrid::Level5Node>& root, ByteStream& t, ByteStream& b) {
  t.AppendInt32(1);      // buffer count
  t.AppendFloat(0.0f);   // background
  t.AppendUInt32(0);     // tiles
  t.AppendUInt32(static_cast<uint32_t>(root.size()));
  uint8_t mask5[kLevel5MaskBytes];
  uint8_t mask4[kLevel4MaskBytes];
  float active[512];
  for (const auto& n5 : root) {
    int32_t o[3];
    VdbSparseGrid::DecodeRootKey(n5.first, o[0], o[1], o[2]);
    for (int32_t c : o) t.AppendInt32(c);
    std::memset(mask5, 0, sizeof mask5);
    // Child keys are bit indices in the parent's mask, so the mask marks exactly the children
    // written after it.
    for (const auto& n4 : n5.second) SetBit(mask5, n4.first);
    t.AppendBytes(mask5, sizeof mask5);
    t.AppendZeros(kLevel5MaskBytes);
    t.AppendUInt8(0);
    for (const auto& n4 : n5.second) {
      std::memset(mask4, 0, sizeof mask4);
      for (const auto& leaf : n4.second) SetBit(mask4, leaf.first);
      t.AppendBytes(mask4, sizeof mask4);
      t.AppendZeros(kLevel4MaskBytes);
      t.AppendUInt8(0);
      for (const auto& entry : n4.second) {
        const VdbSparseGrid::Leaf& leaf = entry.second;
        t.AppendBytes(leaf.valueMask, kLeafMaskBytes);
        b.AppendBytes(leaf.valueMask, kLeafMaskBytes);
        b.AppendUInt8(0);
        size_t count = 0;
        // Only active values are gathered, in mask order, matching the active-values compression:
        // a first mask byte of 0b00000101 takes values[0] and values[2].
        for (int32_t byte = 0; byte < 64; ++byte) {
          const uint8_t bits = leaf.valueMask[byte];
          if (bits == 0) continue;
          for (int32_t bit = 0; bit < 8; ++bit) {
            if (bits & (1u << bit)) active[count++] = leaf.values[byte * 8 + bit];
          }
        }
        static_assert(sizeof(float) == 4, "float32 voxel values");
        b.AppendBytes(active, count * sizeof(float));  // little-endian host: floats as stored
      }
    }
  }
}

void WriteGridPart(ByteStream& g, double voxelSize, const double (&translation)[3], const int32_t (&bmin)[3],
                   const int32_t (&bmax)[3], int64_t memBytes, int64_t voxelCount) {
  g.AppendUInt32(kCompressActiveMask);
  // Seven metadata entries follow, one per append below.
  g.AppendUInt32(7);
  g.AppendStringMeta("class", "fog volume");
  g.AppendVec3iMeta("file_bbox_max", bmax);
  g.AppendVec3iMeta("file_bbox_min", bmin);
  g.AppendStringMeta("file_compression", "active values");
  g.AppendInt64Meta("file_mem_bytes", memBytes);
  g.AppendInt64Meta("file_voxel_count", voxelCount);
  g.AppendStringMeta("name", "density");
  // OpenVDB's uniform scale-and-translate map: the translation, then the scale map's five triples.
  g.AppendString("UniformScaleTranslateMap");
  for (double t : translation) g.AppendDouble(t);
  const double v = voxelSize;
  const double r = 1.0 / v;
  // Voxel size twice, then its inverse, inverse squared and half inverse: 0.5 gives 0.5, 0.5, 2,
  // 4, 1, each repeated for x, y and z.
  const double triples[5] = {v, v, r, r * r, r * 0.5};
  for (double value : triples) {
    for (int i = 0; i < 3; ++i) g.AppendDouble(value);
  }
}

// Each step (adding a constant, xor with a shift, multiplying by an odd number) is invertible
// modulo 2^64, so distinct inputs give distinct outputs.
uint64_t SplitMix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Fixed for the process: entropy from the system where it has any, the start time, an address.
uint64_t ProcessSeed() {
  // A function-local static: computed once, on the first call, and returned unchanged afterwards.
  static const uint64_t seed = [] {
    uint64_t s = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    s ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) << 1;
    s ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&s));
    try {
      std::random_device device;
      // When the device works, two draws fill the high and low 32 bits.
      s ^= (static_cast<uint64_t>(device()) << 32) ^ device();
    } catch (...) {
      // No entropy source: time and address alone still differ between runs.
    }
    return SplitMix(s);
  }();
  return seed;
}

}  // namespace

// lastLeaf_ points into other's nodes, so the copy does not take it over.
VdbSparseGrid::VdbSparseGrid(const VdbSparseGrid& other) : root_(other.root_), refused_(other.refused_) {}

VdbSparseGrid::VdbSparseGrid(VdbSparseGrid&& other) noexcept
    : root_(std::move(other.root_)), refused_(other.refused_) {
  // other keeps no nodes and no cached leaf, so it can be filled again from scratch.
  other.root_.clear();
  other.refused_ = 0;
  other.lastLeaf_ = nullptr;
}

VdbSparseGrid& VdbSparseGrid::operator=(const VdbSparseGrid& other) {
  if (this != &other) {
    root_ = other.root_;
    refused_ = other.refused_;
    // The cached leaf pointed into the maps just replaced.
    lastLeaf_ = nullptr;
  }
  return *this;
}

VdbSparseGrid& VdbSparseGrid::operator=(VdbSparseGrid&& other) noexcept {
  if (this != &other) {
    root_ = std::move(other.root_);
    refused_ = other.refused_;
    lastLeaf_ = nullptr;
    other.root_.clear();
    other.refused_ = 0;
    other.lastLeaf_ = nullptr;
  }
  return *this;
}

uint64_t VdbSparseGrid::RootKey(int32_t x, int32_t y, int32_t z) {
  // Floor division by 4096 is an arithmetic shift; the product stays within int32 for int32 input.
  const uint64_t fx = static_cast<uint64_t>((x >> 12) * 4096 + (1 << 20));
  const uint64_t fy = static_cast<uint64_t>((y >> 12) * 4096 + (1 << 20));
  const uint64_t fz = static_cast<uint64_t>((z >> 12) * 4096 + (1 << 20));
  return (fx << 42) | (fy << 21) | fz;
}

void VdbSparseGrid::DecodeRootKey(uint64_t key, int32_t& ox, int32_t& oy, int32_t& oz) {
  // Masks each 21-bit field and removes the bias, giving back the node origin: -4096 for the key
  // of x = -1.
  ox = static_cast<int32_t>((key >> 42) & 0x1FFFFF) - (1 << 20);
  oy = static_cast<int32_t>((key >> 21) & 0x1FFFFF) - (1 << 20);
  oz = static_cast<int32_t>(key & 0x1FFFFF) - (1 << 20);
}

bool VdbSparseGrid::SetVoxel(int32_t x, int32_t y, int32_t z, float value) {
  if (value == 0.0f) return true;  // +0 and -0; NaN compares unequal and is stored
  if (!InRange(x) || !InRange(y) || !InRange(z)) {
    ++refused_;
    return false;
  }
  // Clearing the low three bits gives the 8-voxel leaf origin; -1 gives -8.
  const int32_t lx = x & ~7, ly = y & ~7, lz = z & ~7;
  Leaf* leaf = lastLeaf_;
  // Consecutive voxels of one leaf, as in an x-innermost loop, reuse the cached leaf and skip
  // three map lookups.
  if (leaf == nullptr || lx != lastLeafOrigin_[0] || ly != lastLeafOrigin_[1] || lz != lastLeafOrigin_[2]) {
    // key5 takes bits 7..11 of each coordinate (x highest) and key4 bits 3..6: x = 200, y = z = 0
    // gives key5 = 1 << 10 = 1024 and key4 = 9 << 8 = 2304.
    const int32_t key5 = ((x >> 7) & 31) << 10 | ((y >> 7) & 31) << 5 | ((z >> 7) & 31);
    const int32_t key4 = ((x >> 3) & 15) << 8 | ((y >> 3) & 15) << 4 | ((z >> 3) & 15);
    // operator[] creates any missing node on the way down.
    leaf = &root_[RootKey(x, y, z)][key5][key4];
    lastLeaf_ = leaf;  // map nodes never move, so the pointer stays valid while the grid lives
    lastLeafOrigin_[0] = lx;
    lastLeafOrigin_[1] = ly;
    lastLeafOrigin_[2] = lz;
  }
  // Leaf offset with x most significant: x = 200, y = 3, z = 5 give 0 * 64 + 3 * 8 + 5 = 29.
  const int32_t n = (x & 7) << 6 | (y & 7) << 3 | (z & 7);
  leaf->values[n] = value;
  SetBit(leaf->valueMask, n);
  leaf->touched = true;
  return true;
}

size_t VdbSparseGrid::LeafCount() const { return Measure(root_).leaves; }

int64_t VdbSparseGrid::ActiveVoxelCount() const { return Measure(root_).active; }

bool VdbSparseGrid::WriteFile(const wchar_t* path, double voxelSize, const double translation[3],
                              const int32_t bmin[3], const int32_t bmax[3], std::string* error) const {
  auto fail = [error](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  // Any refused voxel blocks the whole file rather than writing a grid without it.
  if (refused_ > 0) {
    return fail(std::to_string(refused_) + " voxels lie outside " + std::to_string(kMinCoord) + ".." +
                std::to_string(kMaxCoord) + " and cannot be placed in the file's tree");
  }
  // Written with ! so that NaN fails the check too.
  if (!(voxelSize > 0.0) || !std::isfinite(voxelSize)) return fail("the voxel size must be positive");
  if (translation == nullptr || !std::isfinite(translation[0]) || !std::isfinite(translation[1]) ||
      !std::isfinite(translation[2]))
    return fail("the translation must be finite");
  if (bmin == nullptr || bmax == nullptr) return fail("no bounding box");
  const double shift[3] = {translation[0], translation[1], translation[2]};
  const int32_t lo[3] = {bmin[0], bmin[1], bmin[2]};
  const int32_t hi[3] = {bmax[0], bmax[1], bmax[2]};

  const TreeSizes sizes = Measure(root_);
  ByteStream t, b;
  // Reserved from one walk so the appends in WriteTree need not reallocate.
  t.Reserve(sizes.TopologyBytes());
  b.Reserve(sizes.BufferBytes());
  WriteTree(root_, t, b);

  ByteStream h;
  h.AppendVdbMagic();
  h.AppendUInt32(kFileFormatVersion);
  h.AppendUInt32(kLibraryMajor);
  h.AppendUInt32(kLibraryMinor);
  h.AppendUInt8(1);  // the grid descriptor carries stream offsets
  const std::string uuid = MakeUuidString();
  h.AppendBytes(uuid.data(), uuid.size());
  h.AppendUInt32(0);  // no file metadata
  h.AppendUInt32(1);  // one grid

  ByteStream g;
  WriteGridPart(g, voxelSize, shift, lo, hi, static_cast<int64_t>(t.Size() + b.Size()), sizes.active);

  ByteStream d;
  d.AppendString("density");
  d.AppendString("Tree_float_5_4_3");
  d.AppendString("");  // no instance parent
  // The offsets assume h and d are exactly kHeaderBytes and kDescriptorBytes long, 65 + 59 = 124;
  // changing any field or string appended to either needs these constants changed with it.
  const int64_t gridPos = static_cast<int64_t>(kHeaderBytes + kDescriptorBytes);
  // Buffers start after the grid part and topology; endPos is the end of the file.
  const int64_t blockPos = gridPos + static_cast<int64_t>(g.Size() + t.Size());
  const int64_t endPos = blockPos + static_cast<int64_t>(b.Size());
  d.AppendInt64(gridPos);
  d.AppendInt64(blockPos);
  d.AppendInt64(endPos);

  AtomicFileWriter file;
  if (!file.Open(path)) return fail(file.Error());
  // Written in the order the offsets above were computed for.
  for (const ByteStream* part : {&h, &d, &g, &t, &b}) {
    if (!file.Write(part->Data(), part->Size())) return fail(file.Error());
  }
  if (!file.Commit()) return fail(file.Error());
  return true;
}

std::string MakeUuidString() {
  // A per-process random base plus a call counter through a bijective mix: no two calls of one
  // process share a state, whatever the clock says, and processes differ by their seeds.
  static std::atomic<uint64_t> calls{0};
  const uint64_t n = calls.fetch_add(1, std::memory_order_relaxed) + 1;
  // Multiplying n by an odd constant is invertible, and so is SplitMix, so distinct call numbers
  // give distinct states under one seed.
  uint64_t x = SplitMix(ProcessSeed() + n * 0xD1B54A32D192ED03ull);
  if (x == 0) x = 0x2545F4914F6CDD1Dull;  // xorshift never leaves zero
  static const char kHex[] = "0123456789abcdef";
  std::string text(36, '-');
  for (int i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    // One xorshift step per hex digit, skipping the four hyphen positions.
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    text[i] = kHex[x & 15];
  }
  // Marks a version-4 random UUID: '4' opens the third group and the fourth opens with 8, 9, a or
  // b.
  text[14] = '4';
  text[19] = kHex[8 + (x & 3)];
  return text;
}
