// Reading VDB files back with the OpenVDB library, the independent reader.
#pragma once

#include <openvdb/openvdb.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace export_test {

using Voxels = std::map<std::array<int32_t, 3>, float>;

// The one float grid of the file, or null (with a test failure) when OpenVDB cannot read it.
inline openvdb::FloatGrid::Ptr ReadVdb(const std::string& path) {
  try {
    openvdb::io::File file(path);
    file.open(false);
    openvdb::GridPtrVecPtr grids = file.getGrids();
    file.close();
    if (grids->size() != 1) {
      ADD_FAILURE() << "grids in file: " << grids->size();
      return nullptr;
    }
    openvdb::FloatGrid::Ptr grid = openvdb::gridPtrCast<openvdb::FloatGrid>((*grids)[0]);
    if (!grid) ADD_FAILURE() << "not a float grid";
    return grid;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "OpenVDB could not read " << path << ": " << e.what();
    return nullptr;
  }
}

inline Voxels ActiveVoxels(const openvdb::FloatGrid& grid) {
  Voxels out;
  for (auto it = grid.cbeginValueOn(); it; ++it) {
    if (!it.isVoxelValue()) {
      ADD_FAILURE() << "unexpected active tile at " << it.getCoord();
      continue;
    }
    const openvdb::Coord c = it.getCoord();
    out[{c.x(), c.y(), c.z()}] = *it;
  }
  return out;
}

}  // namespace export_test
