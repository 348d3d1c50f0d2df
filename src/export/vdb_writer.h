// OpenVDB density files: a sparse float grid laid out like OpenVDB's 5-4-3 tree and its file writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// Sparse voxel store with the levels of OpenVDB's "Tree_float_5_4_3": level-5 nodes of 4096 voxels a
// side under a root map, level-4 nodes of 128, leaves of 8. Map keys equal OpenVDB's child and voxel
// offsets, so walking the maps in key order visits nodes in the order the file needs.
class VdbSparseGrid {
 public:
  struct Leaf {
    uint8_t valueMask[64] = {};  // bit n in byte n >> 3, least significant bit first
    float values[512] = {};
    bool touched = false;
  };
  using Level4Node = std::map<int32_t, Leaf>;        // key4 -> leaf
  using Level5Node = std::map<int32_t, Level4Node>;  // key5 -> level-4 node

  // The root key holds each level-5 origin + 2^20 in 21 bits, which addresses these coordinates.
  static constexpr int32_t kMinCoord = -(1 << 20);
  static constexpr int32_t kMaxCoord = (1 << 20) - 1;

  VdbSparseGrid() = default;
  VdbSparseGrid(const VdbSparseGrid& other);
  VdbSparseGrid(VdbSparseGrid&& other) noexcept;
  VdbSparseGrid& operator=(const VdbSparseGrid& other);
  VdbSparseGrid& operator=(VdbSparseGrid&& other) noexcept;

  // Stores a voxel; a value of zero (either sign) is ignored. The last write to a voxel wins.
  // A voxel outside kMinCoord..kMaxCoord on any axis is refused (false): the grid remembers it and
  // WriteFile then fails rather than write a file whose nodes would alias.
  bool SetVoxel(int32_t x, int32_t y, int32_t z, float value);

  // Root key of the level-5 node holding the voxel (coordinates within kMinCoord..kMaxCoord).
  static uint64_t RootKey(int32_t x, int32_t y, int32_t z);
  static void DecodeRootKey(uint64_t key, int32_t& ox, int32_t& oy, int32_t& oz);

  // Writes the grid as an OpenVDB file (format 224, one float grid "density", active-mask compression)
  // with the box metadata bmin..bmax. Index space maps to world space by scale and translation: voxel
  // (x, y, z) is centred at (x, y, z) * voxelSize + translation, in scene units. The file replaces an
  // existing one only once complete. False, leaving any existing file as it was, when the grid holds
  // refused voxels, the voxel size is not a positive finite number, the translation is not finite, or
  // the file cannot be written; `error`, when given, then receives the reason.
  bool WriteFile(const wchar_t* path, double voxelSize, const double translation[3], const int32_t bmin[3],
                 const int32_t bmax[3], std::string* error = nullptr) const;

  const std::map<uint64_t, Level5Node>& Root() const { return root_; }
  bool Empty() const { return root_.empty(); }
  size_t LeafCount() const;
  int64_t ActiveVoxelCount() const;
  int64_t RefusedVoxelCount() const { return refused_; }

 private:
  std::map<uint64_t, Level5Node> root_;
  int64_t refused_ = 0;
  // The leaf of the previous SetVoxel: dense fills touch the same leaf for eight voxels in a row.
  Leaf* lastLeaf_ = nullptr;
  int32_t lastLeafOrigin_[3] = {0, 0, 0};
};

// A random version-4 UUID in lower case, 36 characters; every call gives a different text.
std::string MakeUuidString();
