// Tests of the particle part of the viewport (which cached points are drawn, their colours and their
// object-space positions), the particle item's change key, and the funnel outline.
#include "display/funnel_outline.h"
#include "display/particle_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A cached frame holding every kind (3 = storm-cloud point) twice, with distinct positions and colours.
CachedFrame AllKindsFrame()
{
    // Eight points are stored as flat x, y, z triples, and point i gets kind i % 4 in the top byte
    // of its colour, so points 3 and 7 are storm-cloud points. For example, i = 5 gives position
    // (51, -10, 5.5) and colour 0x01102035.
    CachedFrame f;
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t kind = i % 4;
        f.positions.push_back(10.0f * static_cast<float>(i) + 1.0f);
        f.positions.push_back(-2.0f * static_cast<float>(i));
        f.positions.push_back(0.5f + static_cast<float>(i));
        f.colours.push_back(kind << 24 | (0x102030u + i));
    }
    return f;
}

TEST(ParticlePoints, EveryCombinationOfShowFlags)
{
    const CachedFrame frame = AllKindsFrame();
    DisplayTransform xf;  // identity, 1 unit per metre
    // Each mask sets one flag per bit: bit 0 is dust (kind 0), bit 1 is debris (kind 1) and bit 2
    // is condensation (kind 2). The expected list follows the same rule in frame order, so the
    // test checks both the filtering and that the kept points stay in order.
    for (int mask = 0; mask < 8; ++mask) {
        ParticleShowFlags show;
        show.dust = mask & 1;
        show.debris = (mask >> 1) & 1;
        show.condensation = (mask >> 2) & 1;
        // The outputs start with one entry already in them, so a correct count shows that
        // BuildParticleVertices replaces their contents rather than appending to them.
        std::vector<Point3> pos = {Point3(1.0f, 1.0f, 1.0f)};  // old contents are replaced
        std::vector<uint32_t> col = {7u};
        BuildParticleVertices(frame, show, xf, pos, col);
        ASSERT_EQ(pos.size(), col.size());

        std::vector<size_t> expected;
        for (size_t i = 0; i < 8; ++i) {
            const uint32_t kind = i % 4;
            if (kind != 3 && ((mask >> kind) & 1)) expected.push_back(i);
        }
        ASSERT_EQ(pos.size(), expected.size()) << "mask " << mask;
        for (size_t j = 0; j < expected.size(); ++j) {
            const size_t i = expected[j];
            // The drawn colour keeps the low 24 bits and replaces the top byte, which held the
            // kind, with 0xFF. Point 5 becomes 0xFF102035.
            EXPECT_EQ(col[j], 0xFF000000u | (0x102030u + static_cast<uint32_t>(i))) << "mask " << mask;
            // With the identity transform and one unit per metre, each vertex must equal its
            // cached position exactly, not just nearly.
            EXPECT_EQ(pos[j].x, frame.positions[3 * i]);
            EXPECT_EQ(pos[j].y, frame.positions[3 * i + 1]);
            EXPECT_EQ(pos[j].z, frame.positions[3 * i + 2]);
        }
    }
}

TEST(ParticlePoints, KindIsTakenFromTheLowTwoBitsOfTheTopByte)
{
    ParticleShowFlags show;  // all on
    // A top byte of 0 is dust whatever the low 24 colour bits are.
    EXPECT_TRUE(ParticleShown(0x00FFFFFFu, show));
    EXPECT_TRUE(ParticleShown(0x01000000u, show));
    EXPECT_TRUE(ParticleShown(0x02000000u, show));
    EXPECT_FALSE(ParticleShown(0x03000000u, show));
    EXPECT_FALSE(ParticleShown(0xFF000000u, show));   // masked to 3: a storm-cloud point
    EXPECT_TRUE(ParticleShown(0xFC000000u, show));    // masked to 0: dust
    show.dust = 0;
    EXPECT_FALSE(ParticleShown(0xFC123456u, show));
    show = ParticleShowFlags{};
    // Flags are read as true or false, so 5 counts as on.
    show.debris = 5;                                  // any non-zero flag shows
    EXPECT_TRUE(ParticleShown(0x01000000u, show));
}

TEST(ParticlePoints, UnevenSampleIsDrawnUpToWholePoints)
{
    CachedFrame f = AllKindsFrame();
    // Cutting the positions to 17 floats leaves five whole triples and a partial sixth. The count
    // follows the whole triples, even though eight colours remain.
    f.positions.resize(3 * 5 + 2);
    std::vector<Point3> pos;
    std::vector<uint32_t> col;
    BuildParticleVertices(f, ParticleShowFlags{}, DisplayTransform{}, pos, col);
    EXPECT_EQ(pos.size(), 4u);  // points 0, 1, 2 and 4 of the first five; 3 is a storm-cloud point
    CachedFrame empty;
    // The empty frame is built into vectors that still hold four vertices, so empty results show
    // they were cleared.
    BuildParticleVertices(empty, ParticleShowFlags{}, DisplayTransform{}, pos, col);
    EXPECT_TRUE(pos.empty());
    EXPECT_TRUE(col.empty());
}

// The matrix rotates by 0.7 radians about Z, doubles the x row and then translates. Because it is
// not orthonormal, only a true inverse maps the points back, not a transpose.
Matrix3 RotatedMoved()
{
    Matrix3 tm = RotateZMatrix(0.7f);
    tm.SetRow(0, tm.GetRow(0) * 2.0f);  // scaled x axis
    tm.SetTrans(Point3(120.0f, -35.0f, 12.5f));
    return tm;
}

TEST(ParticlePoints, WorldToObjectSpaceRoundTrip)
{
    const Matrix3 objectTM = RotatedMoved();
    DisplayTransform xf;
    // This gives about 39.37 units per metre.
    xf.unitsPerMetre = 100.0f / 2.54f;  // inches
    xf.inverseObjectTM = Inverse(objectTM);
    const CachedFrame frame = AllKindsFrame();
    std::vector<Point3> pos;
    std::vector<uint32_t> col;
    BuildParticleVertices(frame, ParticleShowFlags{}, xf, pos, col);
    // Six of the eight points are drawn: kinds 0, 1 and 2, twice each.
    ASSERT_EQ(pos.size(), 6u);
    size_t j = 0;
    for (size_t i = 0; i < 8; ++i) {
        if (i % 4 == 3) continue;
        // Multiplying by the object TM and dividing by units per metre undoes the display
        // transform, which takes metres times unitsPerMetre through inverseObjectTM. The 1e-3
        // tolerance allows for float error through the scale and the inverse.
        const Point3 world = pos[j++] * objectTM / xf.unitsPerMetre;
        EXPECT_NEAR(world.x, frame.positions[3 * i], 1e-3f);
        EXPECT_NEAR(world.y, frame.positions[3 * i + 1], 1e-3f);
        EXPECT_NEAR(world.z, frame.positions[3 * i + 2], 1e-3f);
    }
}

TEST(ParticleChangeKey, MovesWithFrameFlagsBytesAndTransform)
{
    const ParticleShowFlags all;
    const Matrix3 tm = RotatedMoved();
    // The arguments are flags, frame, byte count and transform. Equal inputs must give equal keys,
    // and each argument alone must change the key.
    const uint64_t base = ParticleChangeKey(all, 12, 4096, tm);
    EXPECT_EQ(base, ParticleChangeKey(all, 12, 4096, tm));

    EXPECT_NE(base, ParticleChangeKey(all, 13, 4096, tm));
    EXPECT_NE(base, ParticleChangeKey(all, 12, 4112, tm));
    // Masks 0 to 6 cover every flag combination except all three on, which is the base.
    for (int mask = 0; mask < 7; ++mask) {
        ParticleShowFlags s;
        s.dust = mask & 1;
        s.debris = (mask >> 1) & 1;
        s.condensation = (mask >> 2) & 1;
        EXPECT_NE(base, ParticleChangeKey(s, 12, 4096, tm)) << mask;
    }
    // All twelve entries are moved one at a time, including row 3, the translation. So every
    // component must reach the key at a resolution finer than 0.002.
    for (int row = 0; row < 4; ++row) {
        for (int c = 0; c < 3; ++c) {
            Matrix3 moved = tm;
            Point3 r = moved.GetRow(row);
            r[c] += 0.002f;
            moved.SetRow(row, r);
            EXPECT_NE(base, ParticleChangeKey(all, 12, 4096, moved)) << row << "," << c;
        }
    }
}

TEST(ParticleChangeKey, SubMilliUnitMoveKeepsTheKey)
{
    Matrix3 tm;
    // Scaled by 1000 as in WorkedValue, 10.0001 and 10.0004 both give 10000, and 20.0002 and
    // 20.0003 both give 20000. So moves this small leave the key the same.
    tm.SetTrans(Point3(10.0001f, 20.0002f, 30.0f));
    Matrix3 nudged;
    nudged.SetTrans(Point3(10.0004f, 20.0003f, 30.0f));
    EXPECT_EQ(ParticleChangeKey(ParticleShowFlags{}, 5, 0, tm), ParticleChangeKey(ParticleShowFlags{}, 5, 0, nudged));
}

TEST(ParticleChangeKey, WorkedValue)
{
    // Identity transform, all flags on, frame 1, no bytes: k0 = 14 ^ 0x9E3779B97F4A7C15, then twelve rounds.
    uint64_t k = 14u ^ 0x9E3779B97F4A7C15ull;
    // These are the identity's twelve entries row by row, each scaled by 1000: the diagonal 1
    // becomes 1000 and the zero translation stays 0.
    const int64_t comps[12] = {1000, 0, 0, 0, 1000, 0, 0, 0, 1000, 0, 0, 0};
    // The multiply wraps modulo 2^64 as unsigned arithmetic, so the expected key is fully defined.
    for (int64_t c : comps) k = static_cast<uint64_t>(c) ^ (k * 0x4E67C6A7ull);
    EXPECT_EQ(ParticleChangeKey(ParticleShowFlags{}, 1, 0, Matrix3()), k);
}

TEST(ParticleChangeKey, NegativeFrameAndBadTransformAreWellDefined)
{
    const ParticleShowFlags all;
    EXPECT_EQ(ParticleChangeKey(all, -1, 0, Matrix3()), ParticleChangeKey(all, -1, 0, Matrix3()));
    EXPECT_NE(ParticleChangeKey(all, -1, 0, Matrix3()), ParticleChangeKey(all, 1, 0, Matrix3()));
    // -1 taken as the unsigned value 0xFFFFFFFF.
    uint64_t k = 14u ^ (0xFFFFFFFFull * 0x9E3779B97F4A7C15ull);
    const int64_t comps[12] = {1000, 0, 0, 0, 1000, 0, 0, 0, 1000, 0, 0, 0};
    for (int64_t c : comps) k = static_cast<uint64_t>(c) ^ (k * 0x4E67C6A7ull);
    EXPECT_EQ(ParticleChangeKey(all, -1, 0, Matrix3()), k);

    Matrix3 wild;
    wild.SetTrans(Point3(std::numeric_limits<float>::quiet_NaN(), 1e30f, -std::numeric_limits<float>::infinity()));
    // NaN and the infinities must still give a repeatable key. The test compares keys, never the
    // NaN values themselves.
    EXPECT_EQ(ParticleChangeKey(all, 0, 0, wild), ParticleChangeKey(all, 0, 0, wild));
}

TEST(ParticleChangeKey, GenerationSeparatesEqualSizedSamples)
{
    const uint64_t key = ParticleChangeKey(ParticleShowFlags{}, 3, 1600, Matrix3());
    // Generation 0 leaves the key unchanged, while different generations give different keys. This
    // tells apart two samples with the same frame and byte count.
    EXPECT_EQ(FoldFrameGeneration(key, 0), key);
    EXPECT_NE(FoldFrameGeneration(key, 7), FoldFrameGeneration(key, 8));
    EXPECT_NE(FoldFrameGeneration(key, 7), key);
}

TEST(FunnelOutline, DefaultShapeHas336VerticesAndTheTopCircleAtTheLean)
{
    FunnelShape s;
    s.baseX = 5.0f;
    s.baseY = -3.0f;
    s.baseZ = 1.0f;
    s.cloudBase = 600.0f;
    s.leanX = 80.0f;
    s.leanY = -40.0f;
    s.leanPower = 2.0f;
    s.coreRadius = 40.0f;
    s.flare = 3.0f;
    s.pickupRadius = 3.0f;
    DisplayTransform xf;
    std::vector<Point3> v;
    BuildFunnelOutline(s, xf, v);
    // 336 = 48 axis vertices (24 segments stored as pairs) plus three circles of 96 vertices.
    ASSERT_EQ(v.size(), 336u);
    ASSERT_EQ(kOutlineVertices, 336);

    // Axis: from the base up the lean curve to the cloud base at the full lean.
    EXPECT_NEAR(v[0].x, 5.0f, 1e-4f);
    EXPECT_NEAR(v[0].z, 1.0f, 1e-4f);
    // The top of the axis is the base plus the full lean and the cloud base: 5 + 80 = 85, -3 - 40
    // = -43, and 1 + 600 = 601.
    EXPECT_NEAR(v[47].x, 85.0f, 1e-3f);
    EXPECT_NEAR(v[47].y, -43.0f, 1e-3f);
    EXPECT_NEAR(v[47].z, 601.0f, 1e-3f);
    // Half way up, the lean power 2 gives a quarter of the lean.
    EXPECT_NEAR(v[23].x, 5.0f + 0.25f * 80.0f, 1e-3f);
    // The axis is a line list, so each segment starts at the height where the one before it ended.
    for (int i = 1; i < 24; ++i) EXPECT_EQ(v[2 * i].z, v[2 * i - 1].z);

    // Checks 96 vertices at radius r and height z around (cx, cy), starting at +x and returning
    // there at the end.
    auto ring = [&](size_t first, float cx, float cy, float z, float r) {
        for (size_t i = first; i < first + 96; ++i) {
            EXPECT_NEAR(std::hypot(v[i].x - cx, v[i].y - cy), r, 1e-2f) << i;
            EXPECT_NEAR(v[i].z, z, 1e-3f) << i;
        }
        EXPECT_NEAR(v[first].x, cx + r, 1e-3f);
        EXPECT_NEAR(v[first + 95].x, cx + r, 1e-2f);  // closed at 2 pi
    };
    // The first two rings are centred on the base, 0.2 above it; the third is centred on the
    // leaned top at the cloud base.
    ring(48, 5.0f, -3.0f, 1.2f, 40.0f);
    ring(144, 5.0f, -3.0f, 1.2f, 120.0f);
    ring(240, 85.0f, -43.0f, 601.0f, 160.0f);
}

TEST(FunnelOutline, GoesThroughTheDisplayTransform)
{
    FunnelShape s;
    s.cloudBase = 100.0f;
    s.coreRadius = 10.0f;
    s.pickupRadius = 2.0f;
    s.leanPower = 1.0f;
    Matrix3 tm;
    tm.SetTrans(Point3(1000.0f, 0.0f, 0.0f));
    DisplayTransform xf;
    xf.unitsPerMetre = 2.0f;
    xf.inverseObjectTM = Inverse(tm);
    std::vector<Point3> v;
    BuildFunnelOutline(s, xf, v);
    ASSERT_EQ(v.size(), 336u);
    // The scale is 2 and the translation 1000 is inverted. So the origin maps to x = -1000, 100 m
    // maps to 200 units, a 10 m radius maps to 20 - 1000, and 0.2 m maps to 0.4.
    EXPECT_NEAR(v[0].x, -1000.0f, 1e-3f);
    EXPECT_NEAR(v[47].z, 200.0f, 1e-3f);
    EXPECT_NEAR(v[48].x, 20.0f - 1000.0f, 1e-3f);
    EXPECT_NEAR(v[48].z, 0.4f, 1e-5f);

    std::vector<Point3> circle;
    const float u = 1.0f;
    const Matrix3 id;
    // The context holds pointers to the output, the scale and the transform, so these locals must
    // outlive the call.
    OutlineContext ctx{&circle, &u, &id};
    AddOutlineCircle(ctx, 0.0f, 0.0f, 3.0f, 1.0f);
    ASSERT_EQ(circle.size(), 96u);
    // The circle is a line list of 48 segments, and each segment's end is repeated as the next
    // one's start.
    for (size_t i = 1; i + 1 < circle.size(); i += 2) EXPECT_TRUE(circle[i] == circle[i + 1]);
}

} // namespace

namespace {

TEST(FrameGeneration, EveryStoreGetsANewSerial)
{
    FrameCacheMap cache;
    FrameCacheOrder order;
    uint64_t bytes = 0;
    auto sample = [] {
        CachedFrame f;
        f.positions = {1.0f, 2.0f, 3.0f};
        f.colours = {0x01000000u};
        return f;
    };
    StoreCachedFrame(cache, order, bytes, 1u << 20, 4, sample(), true);
    StoreCachedFrame(cache, order, bytes, 1u << 20, 5, sample(), true);
    const uint64_t g4 = cache.at(4).generation, g5 = cache.at(5).generation;
    // Generations start above 0 and rise with each store.
    EXPECT_NE(g4, 0u);
    EXPECT_GT(g5, g4);
    // The same frame stepped again with a sample of the same size: same bytes, new serial.
    const uint64_t before = bytes;
    // Replacing frame 4 with a sample of the same size leaves the byte total unchanged. Since
    // flags, frame and bytes are then the same, only the generation can tell the new sample from
    // the old.
    StoreCachedFrame(cache, order, bytes, 1u << 20, 4, sample(), true);
    EXPECT_EQ(bytes, before);
    EXPECT_GT(cache.at(4).generation, g5);
}

} // namespace
