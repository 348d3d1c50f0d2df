// The OpenVDB writer against the OpenVDB library writing the same fog volume of about a million voxels.
#include <benchmark/benchmark.h>
#include <openvdb/io/File.h>
#include <openvdb/openvdb.h>

#include <cmath>
#include <cstdio>

#include "bench_dir.h"
#include "export/vdb_writer.h"

namespace {

// A ball of radius 62 voxels with density falling off towards its edge: about 10^6 active voxels.
template <typename Set>
void FillFog(Set&& set) {
  // Radius 62 gives about 4/3 * pi * 62^3, roughly 998,000 voxels inside the ball.
  const int r = 62;
  for (int z = -r; z <= r; ++z)
    for (int y = -r; y <= r; ++y)
      for (int x = -r; x <= r; ++x) {
        // d is the distance from the centre as a fraction of the radius, so the density 1 - d*d is
        // 1 at the centre and 0.75 at half the radius.
        const float d = std::sqrt(float(x * x + y * y + z * z)) / r;
        // The offset moves the ball away from the origin: x spans 300 +/- 62 = 238..362, y spans
        // -102..22 and z spans 638..762, which are the bounds given to WriteFile.
        if (d < 1.0f) set(x + 300, y - 40, z + 700, 1.0f - d * d);
      }
}

void BM_VdbSparseGridWriteFile(benchmark::State& state) {
  VdbSparseGrid grid;
  FillFog([&grid](int x, int y, int z, float v) { grid.SetVoxel(x, y, z, v); });
  const std::wstring path = WidePath(BenchDir() + "/bwt_bench_density.vdb");
  // These bounds must enclose every voxel FillFog sets, as derived from its offset and radius.
  const int32_t bmin[3] = {238, -102, 638}, bmax[3] = {362, 22, 762};
  const double translation[3] = {0.05, 0.05, 0.05};
  for (auto _ : state) {
    // The voxel size 0.1 matches the linear transform given to the OpenVDB grid.
    if (!grid.WriteFile(path.c_str(), 0.1, translation, bmin, bmax)) state.SkipWithError("write failed");
  }
  // Both writers report their active voxel count, so it can be checked that they wrote the same
  // volume.
  state.counters["voxels"] = static_cast<double>(grid.ActiveVoxelCount());
  std::remove((BenchDir() + "/bwt_bench_density.vdb").c_str());
}

void OpenVdbWrite(benchmark::State& state, uint32_t compression) {
  // OpenVDB requires initialize() to register its grid types before grids are created or files
  // written.
  openvdb::initialize();
  openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(0.0f);
  grid->setName("density");
  grid->setGridClass(openvdb::GRID_FOG_VOLUME);
  grid->setTransform(openvdb::math::Transform::createLinearTransform(0.1));
  // The accessor caches the tree path it last visited, which makes FillFog's neighbouring setValue
  // calls cheaper.
  openvdb::FloatGrid::Accessor acc = grid->getAccessor();
  FillFog([&acc](int x, int y, int z, float v) { acc.setValue(openvdb::Coord(x, y, z), v); });
  const std::string path = BenchDir() + "/bwt_bench_openvdb.vdb";
  for (auto _ : state) {
    // Each iteration builds, writes and closes a new file object, so opening and closing are timed
    // along with the write.
    openvdb::io::File file(path);
    file.setCompression(compression);
    file.write({grid});
    file.close();
  }
  state.counters["voxels"] = static_cast<double>(grid->activeVoxelCount());
  std::remove(path.c_str());
}

// The same file layout as ours: active-mask compression, no zip or blosc.
void BM_OpenVdbActiveMask(benchmark::State& state) { OpenVdbWrite(state, openvdb::io::COMPRESS_ACTIVE_MASK); }
// Without compression, every voxel value is written out, which measures the raw write cost.
void BM_OpenVdbNoCompression(benchmark::State& state) { OpenVdbWrite(state, openvdb::io::COMPRESS_NONE); }

}  // namespace

BENCHMARK(BM_VdbSparseGridWriteFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenVdbActiveMask)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenVdbNoCompression)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
