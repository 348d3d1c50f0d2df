// Tests of the icon badge geometry: segment and triangle counts, the worked positions of the name and
// the plate, glyph layout, circles, and the logo-size fallback.
#include "display/icon_badge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The bounds start inverted at plus and minus 1e30, so the first point replaces all four. An empty
// range leaves them inverted.
struct Extent {
    float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
};

// from skips the leading vertices, so the plate after the 48 disc vertices can be measured on its
// own.
Extent ExtentOf(const std::vector<Point3>& pts, size_t from = 0)
{
    Extent e;
    for (size_t i = from; i < pts.size(); ++i) {
        e.minX = std::fmin(e.minX, pts[i].x);
        e.maxX = std::fmax(e.maxX, pts[i].x);
        e.minY = std::fmin(e.minY, pts[i].y);
        e.maxY = std::fmax(e.maxY, pts[i].y);
    }
    return e;
}

// Both builders append line segments as vertex pairs, all with z = 0. The emblem adds 232 vertices
// (116 segments) and the text adds 112 after it.
TEST(IconBadge, FullBadgeAtLogoSizeOneHas344Vertices)
{
    std::vector<Point3> v;
    BuildLogoEmblem(v, 0.0f, 0.0f, 3.5f);
    EXPECT_EQ(v.size(), 232u);
    EXPECT_EQ(v.size(), static_cast<size_t>(2 * kEmblemSegments));
    const size_t emblem = v.size();
    BuildLogoText(v, 0.0f, 0.0f, 3.5f, kBadgeText);
    EXPECT_EQ(v.size() - emblem, 112u);
    EXPECT_EQ(v.size(), 344u);
    for (const Point3& p : v) EXPECT_EQ(p.z, 0.0f);
}

TEST(IconBadge, CountsDoNotDependOnScale)
{
    // Scales from 0.035 to 350000 give the same counts, so scale only moves vertices and never
    // changes the segment count.
    for (float c : {0.035f, 1.0f, 3.5f, 350000.0f}) {
        std::vector<Point3> e, t;
        BuildLogoEmblem(e, 2.0f, -1.0f, c);
        BuildLogoText(t, 2.0f, -1.0f, c, kBadgeText);
        EXPECT_EQ(e.size(), 232u) << c;
        EXPECT_EQ(t.size(), static_cast<size_t>(2 * kBadgeTextSegments)) << c;
    }
}

TEST(IconBadge, NameStartsAndEndsWhereTheLayoutSays)
{
    std::vector<Point3> t;
    BuildLogoText(t, 0.0f, 0.0f, 3.5f, kBadgeText);
    // With W = 3.5, 1.15 W is 4.025 and the baseline at 0.42 W is -1.47. The advance 0.288 W is
    // 1.008 and the cell 0.186 W is 0.651. So 4.025 + 14 × 1.008 + 0.651 = 18.788.
    const Extent e = ExtentOf(t);
    EXPECT_NEAR(e.minX, 4.025f, 1e-5f);    // 1.15 W
    EXPECT_NEAR(e.minY, -1.47f, 1e-5f);    // baseline 0.42 W below the pivot
    EXPECT_NEAR(e.maxY, -1.47f + 1.05f, 1e-5f);  // cap height 0.3 W (no Q in the name)
    EXPECT_NEAR(e.maxX, 18.788f, 1e-4f);   // 1.15 W + 14 advances + one cell
    // The first stroke is B's stem, up from the baseline.
    EXPECT_NEAR(t[0].x, 4.025f, 1e-5f);
    EXPECT_NEAR(t[0].y, -1.47f, 1e-5f);
    EXPECT_NEAR(t[1].y, -0.42f, 1e-5f);
}

TEST(IconBadge, TextIsOffsetByItsOrigin)
{
    std::vector<Point3> a, b;
    // A different origin translates every vertex and changes nothing else.
    BuildLogoText(a, 0.0f, 0.0f, 3.5f, "AB");
    BuildLogoText(b, 10.0f, -4.0f, 3.5f, "AB");
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(b[i].x - a[i].x, 10.0f, 1e-5f);
        EXPECT_NEAR(b[i].y - a[i].y, -4.0f, 1e-5f);
    }
}

TEST(IconBadge, RepeatedLetterIsShiftedByOneAdvance)
{
    const float W = 3.5f;
    std::vector<Point3> v;
    // A draws 6 vertices (three strokes), so the second A begins at vertex 6, exactly one advance
    // of 0.288 W to the right.
    BuildLogoText(v, 0.0f, 0.0f, W, "AA");
    ASSERT_EQ(v.size(), 12u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_NEAR(v[i + 6].x - v[i].x, 0.288f * W, 1e-5f);
        EXPECT_EQ(v[i + 6].y, v[i].y);
    }
    // A's crossbar at mid height from 0.22 to 0.78 of the cell.
    EXPECT_NEAR(v[4].x, 1.15f * W + 0.22f * 0.186f * W, 1e-5f);
    EXPECT_NEAR(v[4].y, -0.42f * W + 0.5f * 0.3f * W, 1e-5f);
}

TEST(IconBadge, LettersWithoutGlyphOnlyAdvance)
{
    const float W = 2.0f;
    std::vector<Point3> jak, a;
    // J and K draw nothing but still take an advance. So the only A in "JAK" matches a lone A
    // shifted by one advance.
    BuildLogoText(jak, 0.0f, 0.0f, W, "JAK");
    BuildLogoText(a, 0.0f, 0.0f, W, "A");
    ASSERT_EQ(jak.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(jak[i].x - a[i].x, 0.288f * W, 1e-5f);

    std::vector<Point3> none;
    // Lowercase letters, the space, the digit, the hyphen, Z and K draw nothing. Neither this
    // string nor a null text appends anything.
    BuildLogoText(none, 0.0f, 0.0f, W, "jkz Z1-K");
    EXPECT_TRUE(none.empty());
    BuildLogoText(none, 0.0f, 0.0f, W, nullptr);
    EXPECT_TRUE(none.empty());
}

TEST(IconBadge, OnlyTheTailOfQLeavesItsCell)
{
    const float W = 1.0f;
    std::vector<Point3> q;
    // Q draws 10 vertices. The first 8 stay within the cell width of 0.186, and only the last
    // stroke ends at 1.15 cells across and 0.12 of the cap height below the baseline.
    BuildLogoText(q, 0.0f, 0.0f, W, "Q");
    ASSERT_EQ(q.size(), 10u);
    const Extent body = ExtentOf(std::vector<Point3>(q.begin(), q.begin() + 8));
    EXPECT_NEAR(body.maxX, 1.15f + 0.186f, 1e-6f);
    EXPECT_NEAR(q[9].x, 1.15f + 1.15f * 0.186f, 1e-6f);
    EXPECT_NEAR(q[9].y, -0.42f - 0.12f * 0.3f, 1e-6f);
}

TEST(IconBadge, CircleRunsFromAngleZeroAndClosesToFloatPrecision)
{
    std::vector<Point3> v;
    // The circle's centre ends up at (4, 6), the first coordinate pair plus the second. It has
    // radius 0.5, is drawn as 12 segments (24 vertices), and starts at angle 0, which is (4.5, 6).
    AddLogoCircle(v, 1.0f, 2.0f, 3.0f, 4.0f, 0.5f, 12);
    ASSERT_EQ(v.size(), 24u);
    EXPECT_EQ(v.front().x, 4.5f);
    EXPECT_EQ(v.front().y, 6.0f);
    // Consecutive segments share their ends exactly; the last end is computed at 2 pi.
    for (size_t i = 1; i + 1 < v.size(); i += 2) {
        EXPECT_EQ(v[i].x, v[i + 1].x);
        EXPECT_EQ(v[i].y, v[i + 1].y);
    }
    EXPECT_NEAR(v.back().x, 4.5f, 1e-6f);
    EXPECT_NEAR(v.back().y, 6.0f, 1e-6f);
    for (const Point3& p : v) EXPECT_NEAR(std::hypot(p.x - 4.0f, p.y - 6.0f), 0.5f, 1e-6f);
    // A quarter turn after three of twelve segments.
    EXPECT_NEAR(v[5].x, 4.0f, 1e-6f);
    EXPECT_NEAR(v[5].y, 6.5f, 1e-6f);
}

TEST(IconBadge, CircleWithoutSegmentsAppendsNothing)
{
    std::vector<Point3> v;
    // A zero or negative segment count appends nothing.
    AddLogoCircle(v, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0);
    AddLogoCircle(v, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, -3);
    EXPECT_TRUE(v.empty());
}

TEST(IconBadge, EmblemPartsSitWhereTheLayoutSays)
{
    const float c = 2.0f;
    std::vector<Point3> v;
    // The emblem's vertex order is five lobes of 14 segments (vertices 0 to 139), then a
    // 24-segment ellipse, then two 3-segment side triangles, then two 8-segment eyes. That gives
    // 140 + 48 + 12 + 32 = 232.
    BuildLogoEmblem(v, 0.0f, 0.0f, c);
    // First lobe: theta = 0.14 pi, radius 0.34 c, first point at angle 0 of its circle.
    const float th = 0.14f * 3.14159265f;
    EXPECT_NEAR(v[0].x, -0.62f * c * std::cos(th) + 0.34f * c, 1e-5f);
    EXPECT_NEAR(v[0].y, 0.62f * c * std::sin(th) + 0.2f * c, 1e-5f);
    // The ellipse starts after 5 x 14 segments at (0.52 c, -0.3 c) and reaches its top after 6 segments.
    EXPECT_NEAR(v[140].x, 0.52f * c, 1e-6f);
    EXPECT_NEAR(v[140].y, -0.3f * c, 1e-6f);
    EXPECT_NEAR(v[140 + 11].x, 0.0f, 1e-5f);
    EXPECT_NEAR(v[140 + 11].y, 0.74f * c - 0.3f * c, 1e-5f);
    // Left side triangle first: A, B, C = (-0.5 c, -0.18 c), (-0.95 c, -0.52 c), (-0.48 c, -0.46 c).
    const size_t tri = 140 + 48;
    EXPECT_NEAR(v[tri].x, -0.5f * c, 1e-6f);
    EXPECT_NEAR(v[tri + 1].x, -0.95f * c, 1e-6f);
    EXPECT_NEAR(v[tri + 3].y, -0.46f * c, 1e-6f);
    // The right triangle begins 6 vertices later and mirrors the left one in x.
    EXPECT_NEAR(v[tri + 6].x, 0.5f * c, 1e-6f);
    // Eyes last: radius 0.06 c around (-0.22 c, -0.3 c) and then (0.22 c, -0.3 c).
    EXPECT_NEAR(v[tri + 12].x, -0.22f * c + 0.06f * c, 1e-6f);
    EXPECT_NEAR(v[tri + 28].x, 0.22f * c + 0.06f * c, 1e-6f);
    EXPECT_EQ(v.size(), tri + 44);
}

TEST(IconBadge, EmblemIsOffsetByItsOrigin)
{
    std::vector<Point3> a, b;
    BuildLogoEmblem(a, 0.0f, 0.0f, 3.5f);
    // Moving the origin shifts every emblem vertex by the same offset.
    BuildLogoEmblem(b, -7.0f, 3.0f, 3.5f);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(b[i].x - a[i].x, -7.0f, 1e-5f);
        EXPECT_NEAR(b[i].y - a[i].y, 3.0f, 1e-5f);
    }
}

TEST(IconTriangles, DiscAndPlateAtLogoSizeOne)
{
    // The stale vertex must be gone afterwards, because BuildIconTriangles replaces the vector
    // rather than appending to it.
    std::vector<Point3> t = {Point3(9.0f, 9.0f, 9.0f)};  // old contents are replaced
    BuildIconTriangles(t, 1.0f);
    ASSERT_EQ(t.size(), static_cast<size_t>(3 * kIconTriangles));
    // The first 16 triangles fan out from the origin to a rim of radius 3.5 times the logo size.
    // Each one starts where the previous one ended.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(t[3 * i].x, 0.0f);
        EXPECT_EQ(t[3 * i].y, 0.0f);
        EXPECT_NEAR(std::hypot(t[3 * i + 1].x, t[3 * i + 1].y), 3.5f, 1e-5f);
        EXPECT_NEAR(std::hypot(t[3 * i + 2].x, t[3 * i + 2].y), 3.5f, 1e-5f);
        if (i > 0) {
            EXPECT_EQ(t[3 * i + 1].x, t[3 * (i - 1) + 2].x);
        }
    }
    EXPECT_NEAR(t[1].x, 3.5f, 1e-6f);
    // The plate is the name's box grown by 0.045 W, which is 0.1575 at W = 3.5. So 4.025 - 0.1575
    // = 3.8675 and -0.42 × 3.5 + 0.1575 = -0.2625.
    const Extent plate = ExtentOf(t, 48);
    EXPECT_NEAR(plate.minX, 3.8675f, 1e-5f);
    EXPECT_NEAR(plate.maxX, 18.9455f, 1e-4f);
    EXPECT_NEAR(plate.minY, -1.6275f, 1e-5f);
    EXPECT_NEAR(plate.maxY, -0.2625f, 1e-5f);
    // Triangle 1: (left, bottom), (right, bottom), (right, top); triangle 2: (left, bottom), (right, top), (left, top).
    EXPECT_EQ(t[49].y, t[48].y);
    EXPECT_EQ(t[50].x, t[49].x);
    EXPECT_EQ(t[53].x, t[51].x);
    EXPECT_EQ(t[53].y, t[52].y);
    for (const Point3& p : t) EXPECT_EQ(p.z, 0.0f);
}

TEST(IconTriangles, PlateCoversTheName)
{
    for (float s : {0.5f, 1.0f, 40.0f}) {
        std::vector<Point3> tri, text;
        BuildIconTriangles(tri, s);
        // The name is built at 3.5 times the logo size to match the plate at every scale tested.
        BuildLogoText(text, 0.0f, 0.0f, 3.5f * s, kBadgeText);
        const Extent plate = ExtentOf(tri, 48), name = ExtentOf(text);
        EXPECT_LT(plate.minX, name.minX);
        EXPECT_GT(plate.maxX, name.maxX);
        EXPECT_LT(plate.minY, name.minY);
        EXPECT_GT(plate.maxY, name.maxY);
    }
}

TEST(IconTriangles, OutOfRangeLogoSizeFallsBackToOne)
{
    std::vector<Point3> one;
    BuildIconTriangles(one, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Scales outside 0.01 to 100000, including negative, NaN and infinite ones, produce geometry
    // identical to scale 1.
    for (float s : {0.0f, 0.005f, -2.0f, 100000.5f, 1000000.0f, nan, std::numeric_limits<float>::infinity()}) {
        std::vector<Point3> t;
        BuildIconTriangles(t, s);
        ASSERT_EQ(t.size(), one.size());
        for (size_t i = 0; i < t.size(); ++i) EXPECT_TRUE(t[i] == one[i]) << s << " vertex " << i;
    }
    std::vector<Point3> edge;
    // Both bounds are kept as given: 0.01 puts the first rim vertex at 3.5 × 0.01 = 0.035.
    BuildIconTriangles(edge, 0.01f);
    EXPECT_NEAR(edge[1].x, 0.035f, 1e-7f);
    // Reusing edge works because each build replaces the earlier contents.
    BuildIconTriangles(edge, 100000.0f);
    EXPECT_NEAR(edge[1].x, 350000.0f, 0.05f);
}

TEST(IconTriangles, ClampLogoScaleTable)
{
    struct Case { float in, out; };
    // The range is inclusive: 0.01 and 100000 stay as they are, while 0.0099, 100001 and -1 all
    // become 1.
    const Case cases[] = {{1.0f, 1.0f}, {2.0f, 2.0f}, {0.01f, 0.01f}, {0.0099f, 1.0f}, {100000.0f, 100000.0f},
                          {100001.0f, 1.0f}, {-1.0f, 1.0f}};
    for (const Case& c : cases) EXPECT_EQ(ClampLogoScale(c.in), c.out) << c.in;
}

} // namespace
