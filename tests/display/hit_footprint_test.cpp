// Tests of window-space picking: the box of each region type and the crossing and window tests of
// projected triangles.
#include "display/hit_footprint.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds a region from a point list through MakeHitRegion with the shared pick tolerance. The
// vector is taken by value, so its data pointer stays valid for the whole call.
HitRegion Region(int type, int crossing, std::vector<IPoint2> pts)
{
    HitRegion r;
    MakeHitRegion(r, type, crossing, kPickTolerance, pts.data());
    return r;
}

TEST(HitRegionBox, EachRegionType)
{
    WindowBox b{};
    // A point region is grown by 4 pixels on each side, so the point (50, 60) yields the box
    // 46..54 by 56..64.
    ASSERT_TRUE(RegionWindowBox(Region(POINT_RGN, 0, {IPoint2(50, 60)}), b));
    EXPECT_EQ(b.xmin, 46.0f);
    EXPECT_EQ(b.xmax, 54.0f);
    EXPECT_EQ(b.ymin, 56.0f);
    EXPECT_EQ(b.ymax, 64.0f);

    // The two rectangle corners are given out of order. The box still comes out as min and max on
    // each axis.
    ASSERT_TRUE(RegionWindowBox(Region(RECT_RGN, 1, {IPoint2(90, 10), IPoint2(20, 70)}), b));
    EXPECT_EQ(b.xmin, 20.0f);
    EXPECT_EQ(b.xmax, 90.0f);
    EXPECT_EQ(b.ymin, 10.0f);
    EXPECT_EQ(b.ymax, 70.0f);

    // The second circle point sets the radius, not a corner. The distance from (100, 100) to (103,
    // 104) is 5, so the box runs from 95 to 105.
    ASSERT_TRUE(RegionWindowBox(Region(CIRCLE_RGN, 0, {IPoint2(100, 100), IPoint2(103, 104)}), b));
    EXPECT_EQ(b.xmin, 95.0f);
    EXPECT_EQ(b.xmax, 105.0f);
    EXPECT_EQ(b.ymin, 95.0f);

    // Fence regions and unknown types report no box and return false.
    EXPECT_FALSE(RegionWindowBox(Region(FENCE_RGN, 1, {IPoint2(0, 0)}), b));
    HitRegion odd;
    odd.type = 0x40;
    EXPECT_FALSE(RegionWindowBox(odd, b));
}

TEST(HitRegionBox, PointRegionsAlwaysCross)
{
    // A point region crosses even when built with crossing 0. A rectangle follows its own flag,
    // and a circle built with 0 does not cross.
    EXPECT_TRUE(RegionIsCrossing(Region(POINT_RGN, 0, {IPoint2(1, 1)})));
    EXPECT_TRUE(RegionIsCrossing(Region(RECT_RGN, 1, {IPoint2(0, 0), IPoint2(1, 1)})));
    EXPECT_FALSE(RegionIsCrossing(Region(RECT_RGN, 0, {IPoint2(0, 0), IPoint2(1, 1)})));
    EXPECT_FALSE(RegionIsCrossing(Region(CIRCLE_RGN, 0, {IPoint2(0, 0), IPoint2(1, 1)})));
}

// One triangle (100, 100), (200, 100), (100, 200) and a second far away (400, 400), (410, 400), (400, 410).
const float kTris[] = {100, 100, 200, 100, 100, 200, 400, 400, 410, 400, 400, 410};

// The box is listed as xmin, xmax, ymin, ymax. The crossing flag picks the crossing test;
// otherwise the window test is used.
struct TriCase {
    const char* what;
    WindowBox box;
    bool crossing;
    bool hit;
};

class HitTriangles : public ::testing::TestWithParam<TriCase> {};

TEST_P(HitTriangles, Table)
{
    const TriCase& c = GetParam();
    // The count is in vertices (x, y float pairs), so 6 covers both triangles in kTris.
    EXPECT_EQ(HitProjectedTriangles(kTris, 6, c.box, c.crossing), c.hit) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Regions, HitTriangles,
    ::testing::Values(
        TriCase{"centre inside the first triangle", {120, 128, 120, 128}, true, true},
        TriCase{"centre on the hypotenuse counts as inside", {146, 154, 146, 154}, true, true},
        TriCase{"corner within the box", {196, 204, 96, 104}, true, true},
        TriCase{"box edge exactly on a corner", {200, 210, 90, 100}, true, true},
        TriCase{"near but outside everything", {205, 213, 105, 113}, true, false},
        TriCase{"box cuts an edge but holds no corner, centre outside", {140, 240, 140, 240}, true, false},
        TriCase{"second triangle's corner", {408, 420, 398, 402}, true, true},
        TriCase{"window around everything", {100, 410, 100, 410}, false, true},
        TriCase{"window around the first triangle only", {99, 201, 99, 201}, false, false},
        TriCase{"window missing one corner by a pixel", {100, 409, 100, 410}, false, false}),
    [](const ::testing::TestParamInfo<TriCase>& info) { return "case" + std::to_string(info.index); });

// Two vertices make no whole triangle, so nothing can be hit. A null array with count 0 also
// misses.
TEST(HitTrianglesEdge, PartialTriangleIsIgnoredInCrossingMode)
{
    const float two[] = {0, 0, 10, 0};
    EXPECT_FALSE(HitProjectedTriangles(two, 2, WindowBox{-5, 5, -5, 5}, true));
    EXPECT_FALSE(HitProjectedTriangles(nullptr, 0, WindowBox{-5, 5, -5, 5}, true));
    // Either winding holds the centre.
    const float cw[] = {0, 0, 0, 10, 10, 0};
    // The box centre (2, 2) lies inside the triangle (0, 0), (0, 10), (10, 0).
    EXPECT_TRUE(HitProjectedTriangles(cw, 3, WindowBox{1, 3, 1, 3}, true));
}

} // namespace
