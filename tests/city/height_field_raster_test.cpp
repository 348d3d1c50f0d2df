// Collider rasteriser: grid size and cell rules, the seam tolerance, walls, overlaps and bad corners.
#include "city/height_field_raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Each triangle adds nine floats, x y z for three corners, in the flat layout RasteriseHeightField
// reads.
void AddTriangle(std::vector<float>& t, float x0, float y0, float z0, float x1, float y1, float z1, float x2,
                 float y2, float z2)
{
    t.insert(t.end(), {x0, y0, z0, x1, y1, z1, x2, y2, z2});
}

// A flat axis-aligned square at height z, split into tiles of `tile` metres, two triangles each.
std::vector<float> FlatSquare(float x0, float y0, float size, float tile, float z)
{
    std::vector<float> t;
    // The tile count is truncated, so FlatSquare(-50, -50, 100, 100, z) yields one tile of two
    // triangles.
    const int n = static_cast<int>(size / tile);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const float ax = x0 + i * tile, ay = y0 + j * tile;
            const float bx = ax + tile, by = ay + tile;
            AddTriangle(t, ax, ay, z, bx, ay, z, bx, by, z);
            AddTriangle(t, ax, ay, z, bx, by, z, ax, by, z);
        }
    return t;
}

// The heights are stored row-major: row iy starts at iy * nx.
float At(const ColliderGrid& g, int ix, int iy) { return g.heights[static_cast<size_t>(iy) * g.nx + ix]; }

TEST(HeightFieldRasterTest, NoTriangleLeavesTheGridUntouched)
{
    // This grid is preset so the test can show that a rejected input changes neither nx nor
    // cellSize.
    ColliderGrid g;
    g.nx = 7;
    g.cellSize = 3.0f;
    EXPECT_FALSE(RasteriseHeightField({}, 2.0f, g));
    EXPECT_FALSE(RasteriseHeightField({1, 2, 3, 4}, 2.0f, g));  // fewer than nine floats
    EXPECT_EQ(g.nx, 7);
    EXPECT_EQ(g.cellSize, 3.0f);
    EXPECT_TRUE(g.heights.empty());
}

TEST(HeightFieldRasterTest, HundredMetreSquareFillsAll51By51Cells)
{
    ColliderGrid g;
    // Cell 50's centre lies 1 m beyond the single 100 m tile, a barycentric weight of about -0.01.
    // The test expects it to count, unlike the -0.04 case below.
    ASSERT_TRUE(RasteriseHeightField(FlatSquare(-50, -50, 100, 100, 5.0f), 2.0f, g));
    EXPECT_EQ(g.nx, 51);
    EXPECT_EQ(g.ny, 51);
    EXPECT_EQ(g.cellSize, 2.0f);
    EXPECT_EQ(g.originX, -50.0f);
    EXPECT_EQ(g.originY, -50.0f);
    for (int iy = 0; iy < 51; ++iy)
        for (int ix = 0; ix < 51; ++ix) ASSERT_FLOAT_EQ(At(g, ix, iy), 5.0f) << ix << "," << iy;
}

TEST(HeightFieldRasterTest, SmallTilesLeaveTheCentresBeyondTheSquareEmpty)
{
    // Cut into 25 m tiles, the last row's and column's centres lie 1 m out: a weight of -0.04.
    ColliderGrid g;
    // With 25 m tiles, the outermost centre lies 1 m beyond a tile 25 m wide, a weight of -0.04.
    // That is past the tolerance, so the last row and column stay kNoTerrainHeight.
    ASSERT_TRUE(RasteriseHeightField(FlatSquare(0, 0, 100, 25, 5.0f), 2.0f, g));
    ASSERT_EQ(g.nx, 51);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(At(g, 50, i), kNoTerrainHeight) << i;
        EXPECT_EQ(At(g, i, 50), kNoTerrainHeight) << i;
        EXPECT_FLOAT_EQ(At(g, i, i), 5.0f) << i;
    }
}

TEST(HeightFieldRasterTest, TenKilometreTargetCoarsensTheCell)
{
    ColliderGrid g;
    // At 2 m a 10 km square would need 5001 cells per side. The cell is expected to grow to 10000
    // / 4096, capping the grid at 4097.
    ASSERT_TRUE(RasteriseHeightField(FlatSquare(0, 0, 10000, 10000, 0.0f), 2.0f, g));
    EXPECT_FLOAT_EQ(g.cellSize, 10000.0f / 4096.0f);
    EXPECT_EQ(g.nx, 4097);
    EXPECT_EQ(g.ny, 4097);
}

TEST(HeightFieldRasterTest, VerticalWallMarksItsLineWithItsTopHeight)
{
    // A wall from (0,0) to (40,0), 12 m high, plus a ground triangle far away to widen the grid.
    std::vector<float> t;
    // The two wall triangles lie in the plane y = 0 and have no footprint. Row 0 must still take
    // their top height of 12, while row 1 (centre y = 3) stays empty.
    AddTriangle(t, 0, 0, 0, 40, 0, 0, 40, 0, 12);
    AddTriangle(t, 0, 0, 0, 40, 0, 12, 0, 0, 12);
    AddTriangle(t, 0, 20, 0, 40, 20, 0, 40, 40, 0);
    ColliderGrid g;
    ASSERT_TRUE(RasteriseHeightField(t, 2.0f, g));
    ASSERT_EQ(g.nx, 21);
    for (int ix = 0; ix < 21; ++ix) EXPECT_EQ(At(g, ix, 0), 12.0f) << ix;
    for (int ix = 0; ix < 21; ++ix) EXPECT_EQ(At(g, ix, 1), kNoTerrainHeight) << ix;
}

TEST(HeightFieldRasterTest, OverlappingTargetsKeepTheHigherSurface)
{
    std::vector<float> low = FlatSquare(0, 0, 40, 40, 1.0f);
    std::vector<float> high = FlatSquare(10, 10, 20, 20, 7.0f);
    // Both insertion orders are tried, so the higher surface must win whichever triangle comes
    // first.
    for (int order = 0; order < 2; ++order) {
        std::vector<float> t = order == 0 ? low : high;
        const std::vector<float>& second = order == 0 ? high : low;
        t.insert(t.end(), second.begin(), second.end());
        ColliderGrid g;
        ASSERT_TRUE(RasteriseHeightField(t, 2.0f, g));
        EXPECT_FLOAT_EQ(At(g, 10, 10), 7.0f);
        EXPECT_FLOAT_EQ(At(g, 2, 2), 1.0f);
    }
}

TEST(HeightFieldRasterTest, SlopedTriangleInterpolatesAtCellCentres)
{
    std::vector<float> t;
    // On the plane z = x with 10 m cells, the centre (5, 5) gives 5 and cell (3, 2), centred at
    // (35, 25), gives 35.
    AddTriangle(t, 0, 0, 0, 100, 0, 100, 0, 100, 0);  // z = x
    ColliderGrid g;
    ASSERT_TRUE(RasteriseHeightField(t, 10.0f, g));
    EXPECT_NEAR(At(g, 0, 0), 5.0f, 1e-3f);
    EXPECT_NEAR(At(g, 3, 2), 35.0f, 1e-3f);
}

TEST(HeightFieldRasterTest, NonFiniteCornersNeverCrashOrWriteGarbage)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> t = FlatSquare(0, 0, 20, 20, 3.0f);
    // Triangles with a NaN corner are dropped. The grid is sized from the 20 m square alone,
    // giving 11 cells, with height 3 at its centre.
    AddTriangle(t, nan, 0, 1, 5, 5, 1, 0, 5, 1);
    AddTriangle(t, 0, 0, nan, 5, 0, 1, 0, 5, 1);
    ColliderGrid g;
    ASSERT_TRUE(RasteriseHeightField(t, 2.0f, g));
    EXPECT_EQ(g.nx, 11);
    EXPECT_FLOAT_EQ(At(g, 5, 5), 3.0f);

    std::vector<float> bad;
    // Every corner here is non-finite. The grid must still have a bounded size and exactly nx * ny
    // heights.
    AddTriangle(bad, -inf, 0, 1, inf, 5, 1, 0, nan, 1);
    ColliderGrid h;
    ASSERT_TRUE(RasteriseHeightField(bad, 2.0f, h));
    EXPECT_GE(h.nx, 1);
    EXPECT_LE(h.nx, 4097);
    EXPECT_EQ(h.heights.size(), static_cast<size_t>(h.nx) * h.ny);
}

} // namespace
