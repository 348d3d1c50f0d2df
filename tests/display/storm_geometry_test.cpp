// The storm's viewport vertices and the lightning prisms as pure functions: which segments are drawn
// and meshed, their colours, the prism's side vectors, radius, rings, faces and orientation, the cap.
#include "display/lightning_mesh.h"
#include "display/storm_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Builds a BoltSegment from two Point3 ends, copied axis by axis into its end arrays. Width comes
// before intensity, and the mesh test reads p0/p1 back as three-element arrays.
BoltSegment Segment(Point3 a, Point3 b, float width, float intensity)
{
    return BoltSegment{{a.x, a.y, a.z}, {b.x, b.y, b.z}, width, intensity};
}

// An identity object transform makes prism vertices come out in the segment's own space, so
// expected values can be written directly.
Matrix3 Identity()
{
    Matrix3 m;
    m.IdentityMatrix();
    return m;
}

// Compares each axis separately with the same tolerance and tags every failure with the label, so
// the report shows which case broke.
void ExpectNear(const Point3& a, const Point3& b, float tol, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// ---- thresholds and colours ----------------------------------------------------------------------------

TEST(StormGeometry, DrawAndMeshThresholds)
{
    struct Case {
        float intensity;
        bool drawn, meshed;
    };
    // The cases put the line cutoff between 0.0299 and 0.03 and the prism cutoff between 0.02 and
    // 0.021. NaN passes neither comparison, so it is neither drawn nor meshed.
    const Case cases[] = {
        {0.03f, true, true},   {0.0299f, false, true}, {0.025f, false, true}, {0.021f, false, true},
        {0.02f, false, false}, {0.0f, false, false},   {1.5f, true, true},    {NAN, false, false},
    };
    for (const Case& c : cases) {
        // With one segment, a drawn case yields exactly its two end points, each with its own
        // colour word.
        const std::vector<BoltSegment> one = {Segment(Point3(0, 0, 100), Point3(5, 0, 90), 1.0f, c.intensity)};
        std::vector<Point3> pos;
        std::vector<uint32_t> col;
        BuildLightningLines(one, DisplayTransform(), pos, col);
        EXPECT_EQ(pos.size(), c.drawn ? 2u : 0u) << c.intensity;
        EXPECT_EQ(col.size(), pos.size()) << c.intensity;
        EXPECT_EQ(CountLightningPrisms(one), c.meshed ? 1u : 0u) << c.intensity;
    }
}

TEST(StormGeometry, LineColoursFollowTheIntensity)
{
    // m = min(i + 0.35, 1); red q(0.82 m), green q(0.88 m), blue q(m), q(v) = trunc(255 v + 0.5):
    // 0.03 -> m 0.38: 79.96, 85.77, 97.4; 0.5 -> m 0.85: 178.2, 191.2, 217.3; from 0.65 on m = 1.
    struct Case {
        float intensity;
        uint32_t red, green, blue;
    };
    // From 0.65 on, m clamps to 1, so 0.65, 1.0 and 4.0 give the same word:
    // trunc(0.82*255+0.5)=209, trunc(0.88*255+0.5)=224, and 255.
    const Case cases[] = {{0.03f, 79, 85, 97},   {0.5f, 178, 191, 217}, {0.65f, 209, 224, 255},
                          {1.0f, 209, 224, 255}, {4.0f, 209, 224, 255}};
    for (const Case& c : cases) {
        // The word holds red in the low byte, then green, then blue, with a full 0xFF alpha in the
        // top byte.
        const uint32_t w = LightningLineColour(c.intensity);
        EXPECT_EQ(w & 0xFFu, c.red) << c.intensity;
        EXPECT_EQ((w >> 8) & 0xFFu, c.green) << c.intensity;
        EXPECT_EQ((w >> 16) & 0xFFu, c.blue) << c.intensity;
        EXPECT_EQ(w >> 24, 0xFFu) << c.intensity;
    }
}

TEST(StormGeometry, LinesGoThroughTheDisplayTransformInListOrder)
{
    DisplayTransform xf;
    // Ends are scaled by unitsPerMetre and then mapped by inverseObjectTM. Multiplying back by tm
    // must therefore give the ends times 100, e.g. (1, 2, 300) becomes (100, 200, 30000).
    xf.unitsPerMetre = 100.0f;
    Matrix3 tm = RotateZMatrix(0.5f);
    tm.SetTrans(Point3(300.0f, -20.0f, 5.0f));
    xf.inverseObjectTM = Inverse(tm);
    // The middle segment at 0.01 is below the draw cutoff and is skipped. The third segment
    // therefore fills positions and colours 2 and 3, and col[2] takes its colour.
    const std::vector<BoltSegment> segs = {Segment(Point3(1, 2, 300), Point3(3, 4, 280), 1.0f, 0.9f),
                                           Segment(Point3(9, 9, 9), Point3(8, 8, 8), 1.0f, 0.01f),
                                           Segment(Point3(-5, 0, 250), Point3(-6, 1, 200), 1.0f, 0.2f)};
    std::vector<Point3> pos;
    std::vector<uint32_t> col;
    BuildLightningLines(segs, xf, pos, col);
    ASSERT_EQ(pos.size(), 4u);
    ExpectNear(pos[0] * tm, Point3(100, 200, 30000), 0.05f, "first end in object space");
    ExpectNear(pos[3] * tm, Point3(-600, 100, 20000), 0.05f, "last end of the third segment");
    EXPECT_EQ(col[0], LightningLineColour(0.9f));
    EXPECT_EQ(col[2], LightningLineColour(0.2f));
}

TEST(StormGeometry, CloudPointsTakeOpaqueColoursInPlaceOfTheirKind)
{
    DisplayTransform xf;
    xf.unitsPerMetre = 2.0f;
    const std::vector<float> animated = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Three points' worth of floats but only two colour words: the shorter input sets the count.
    // The 0x03 top byte is replaced by opaque 0xFF.
    const std::vector<uint32_t> words = {0x03112233u, 0x03445566u};  // one point short: two are drawn
    std::vector<Point3> pos;
    std::vector<uint32_t> col;
    BuildStormPoints(animated, words, xf, pos, col);
    ASSERT_EQ(pos.size(), 2u);
    EXPECT_EQ(col[0], 0xFF112233u);
    EXPECT_EQ(col[1], 0xFF445566u);
    // The second point (4, 5, 6) times unitsPerMetre 2 gives (8, 10, 12).
    ExpectNear(pos[1], Point3(8, 10, 12), 1e-5f, "scaled to scene units");
}

// ---- prisms --------------------------------------------------------------------------------------------

TEST(LightningPrism, SideVectorsRadiusAndRings)
{
    struct Case {
        const char* what;
        Point3 p0, p1;
        float width, radius;
        Point3 e1;  // expected direction of vertex 0 from the first end
    };
    // dz sits just below the 0.9 switch on |d.z|, and dx makes (dx, 0, dz) a unit direction, so
    // the side vector comes from crossing with z instead of x.
    const float dz = 0.8999f, dx = std::sqrt(1.0f - dz * dz);
    // The expected radius is half the width but never below 0.05: width 0 and width 0.05 both give
    // 0.05, and width 3 gives 1.5. The zero-length segment takes the vertical case's side vector.
    const Case cases[] = {
        // Vertical: e1 = d x (1, 0, 0) = (0, 1, 0).
        {"vertical", Point3(0, 0, 0), Point3(0, 0, 50), 1.0f, 0.5f, Point3(0, 1, 0)},
        // |d.z| just below 0.9: e1 = normalise(d x (0, 0, 1)) = (0, -1, 0) for d in the xz plane.
        {"steep, below 0.9", Point3(10, 0, 0), Point3(10.0f + 20.0f * dx, 0.0f, 20.0f * dz), 1.0f, 0.5f, Point3(0, -1, 0)},
        {"zero length", Point3(5, 5, 5), Point3(5, 5, 5), 0.4f, 0.2f, Point3(0, 1, 0)},
        {"width 0", Point3(0, 0, 0), Point3(30, 0, 0), 0.0f, 0.05f, Point3(0, -1, 0)},
        {"width 0.05", Point3(0, 0, 0), Point3(30, 0, 0), 0.05f, 0.05f, Point3(0, -1, 0)},
        {"width 3", Point3(0, 0, 0), Point3(30, 0, 0), 3.0f, 1.5f, Point3(0, -1, 0)},
    };
    for (const Case& c : cases) {
        // Units 1 and the identity transform leave the vertices in segment space, so offsets from
        // p0 and p1 are direct.
        const LightningPrism p = BuildLightningPrism(Segment(c.p0, c.p1, c.width, 0.5f), 1.0f, Identity());
        ExpectNear(p.vertices[0] - c.p0, c.e1 * c.radius, 1e-4f, c.what);
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(Length(p.vertices[j] - c.p0), c.radius, 1e-4f) << c.what << " ring 0, vertex " << j;
            // The opposite vertex is the same offset at the other end.
            ExpectNear(p.vertices[3 + j] - c.p1, p.vertices[j] - c.p0, 1e-4f, c.what);
        }
        // The ring's offsets are 120 degrees apart: they sum to nothing.
        ExpectNear(p.vertices[0] + p.vertices[1] + p.vertices[2], c.p0 * 3.0f, 1e-3f, c.what);
    }
    const LightningPrism zero = BuildLightningPrism(Segment(Point3(5, 5, 5), Point3(5, 5, 5), 1.0f, 1.0f), 1.0f,
                                                    Identity());
    // Zero tolerance: with no length, each top-ring vertex must equal its bottom-ring partner
    // exactly.
    for (int j = 0; j < 3; ++j) ExpectNear(zero.vertices[j], zero.vertices[3 + j], 0.0f, "zero length: rings coincide");
}

TEST(LightningPrism, ColoursUnitsAndTransform)
{
    // Prism colour is (0.8, 0.88, 1) times min(intensity, 1). So 0.5 gives (0.4, 0.44, 0.5), and 2
    // clamps to the full colour.
    const LightningPrism half = BuildLightningPrism(Segment(Point3(0, 0, 0), Point3(0, 0, 9), 1, 0.5f), 1.0f, Identity());
    ExpectNear(half.colour, Point3(0.4f, 0.44f, 0.5f), 1e-6f, "intensity 0.5");
    const LightningPrism two = BuildLightningPrism(Segment(Point3(0, 0, 0), Point3(0, 0, 9), 1, 2.0f), 1.0f, Identity());
    ExpectNear(two.colour, Point3(0.8f, 0.88f, 1.0f), 1e-6f, "intensity 2");

    Matrix3 tm = RotateZMatrix(1.1f);
    tm.SetTrans(Point3(1000.0f, 50.0f, 0.0f));
    const BoltSegment s = Segment(Point3(3, 4, 500), Point3(2, 6, 420), 2.0f, 1.0f);
    // Both builds scale by 100. The local one is built through the inverse transform, so mapping
    // its vertices by tm must reproduce the world build, whose first ring is centred on (300, 400,
    // 50000).
    const LightningPrism world = BuildLightningPrism(s, 100.0f, Identity());
    const LightningPrism local = BuildLightningPrism(s, 100.0f, Inverse(tm));
    for (int j = 0; j < 6; ++j) ExpectNear(local.vertices[j] * tm, world.vertices[j], 0.05f, "object space");
    ExpectNear((world.vertices[0] + world.vertices[1] + world.vertices[2]) / 3.0f, Point3(300, 400, 50000), 0.05f,
               "ring centred on the scaled end");
}

TEST(LightningMesh, FaceTableEdgeFlagsAndOutwardTriangles)
{
    // The faint segment is dropped, leaving four prisms of six vertices and six faces each, which
    // is the 24 asserted below.
    const std::vector<BoltSegment> segs = {
        Segment(Point3(0, 0, 100), Point3(0, 0, 0), 2.0f, 1.0f),      // straight down
        Segment(Point3(0, 0, 0), Point3(40, -10, 30), 1.0f, 0.3f),    // shallow
        Segment(Point3(5, 5, 5), Point3(5, 5, 5), 1.0f, 0.3f),        // zero length
        Segment(Point3(0, 0, 0), Point3(1, 2, 30), 1.0f, 0.01f),      // too faint: not meshed
        Segment(Point3(-3, 2, 60), Point3(-1, 2, 20), 0.5f, 0.9f),    // steep
    };
    Mesh mesh;
    FillLightningMesh(mesh, segs, 1.0f, Identity());
    ASSERT_EQ(mesh.getNumVerts(), 24);
    ASSERT_EQ(mesh.getNumFaces(), 24);
    ASSERT_EQ(mesh.getNumVertCol(), 24);
    ASSERT_NE(mesh.vcFace, nullptr);
    // Each pair of rows covers one side quad: ring vertices j and j+1 and their partners j+3 and
    // j+4, wrapping 2 back to 0. The zero in each vis row hides the shared diagonal between the
    // quad's two triangles.
    const int table[6][3] = {{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}, {2, 0, 3}, {2, 3, 5}};
    const int vis[6][3] = {{1, 1, 0}, {0, 1, 1}, {1, 1, 0}, {0, 1, 1}, {1, 1, 0}, {0, 1, 1}};
    // Indices of the segments that become prisms, in list order; index 3 is the faint one.
    const int kept[4] = {0, 1, 2, 4};
    for (int k = 0; k < 4; ++k) {
        const BoltSegment& s = segs[kept[k]];
        const Point3 p0(s.p0[0], s.p0[1], s.p0[2]), p1(s.p1[0], s.p1[1], s.p1[2]);
        const Point3 axis = Length(p1 - p0) < 1e-4f ? Point3(0, 0, 1) : Normalize(p1 - p0);
        for (int f = 0; f < 6; ++f) {
            const Face& face = mesh.faces[6 * k + f];
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(static_cast<int>(face.getVert(i)), 6 * k + table[f][i]) << k << " " << f;
                EXPECT_EQ(face.getEdgeVis(i), vis[f][i]) << k << " " << f;
                // The vertex-colour faces reuse the geometry indices, since each prism vertex
                // carries its own colour.
                EXPECT_EQ(mesh.vcFace[6 * k + f].getTVert(i), face.getVert(i));
            }
            EXPECT_EQ(face.smGroup, 1u);
            EXPECT_EQ(face.flags >> 16, 0u) << "material 0";
            // Orientation is checked only for prisms with length; the zero-length prism is still
            // checked for indices, flags and colour above.
            if (Length(p1 - p0) < 1e-4f) continue;  // a flat prism has no outside
            // Counter-clockwise seen from outside: the normal points away from the axis.
            const Point3 a = mesh.verts[face.getVert(0)], b = mesh.verts[face.getVert(1)], c = mesh.verts[face.getVert(2)];
            const Point3 n = CrossProd(b - a, c - a);
            const Point3 centre = (a + b + c) / 3.0f;
            // The face centre's offset from the axis with its along-axis part removed points
            // outward, so a face wound counter-clockwise from outside has a normal with positive
            // dot product against it.
            const Point3 out = (centre - p0) - axis * DotProd(centre - p0, axis);
            EXPECT_GT(DotProd(n, out), 0.0f) << "prism " << k << " face " << f;
        }
        for (int j = 0; j < 6; ++j) ExpectNear(mesh.vertCol[6 * k + j], Point3(0.8f, 0.88f, 1.0f) * std::fmin(s.intensity, 1.0f), 1e-6f, "colour");
    }
}

TEST(LightningMesh, CapsAtTwoHundredThousandPrismsInListOrder)
{
    std::vector<BoltSegment> segs;
    // There are 200,010 strong segments, with a faint 0.02 segment slipped in after every
    // thousandth. Faint ones take no slot, so the cap counts only meshed prisms and 6 × 200,000
    // gives 1,200,000.
    for (int i = 0; i < 200010; ++i) {
        const float x = static_cast<float>(i);
        segs.push_back(Segment(Point3(x, 0.0f, 10.0f), Point3(x, 0.0f, 0.0f), 1.0f, 0.5f));
        if (i % 1000 == 0) segs.push_back(Segment(Point3(-x, 0.0f, 10.0f), Point3(-x, 0.0f, 0.0f), 1.0f, 0.02f));  // skipped
    }
    EXPECT_EQ(CountLightningPrisms(segs), kMaxLightningPrisms);
    Mesh mesh;
    FillLightningMesh(mesh, segs, 1.0f, Identity());
    ASSERT_EQ(mesh.getNumVerts(), 1200000);
    ASSERT_EQ(mesh.getNumFaces(), 1200000);
    ASSERT_EQ(mesh.getNumVertCol(), 1200000);
    // Prism k comes from the k-th kept segment, whose x is k; the last is the 200,000th.
    EXPECT_NEAR((mesh.verts[0].x + mesh.verts[1].x + mesh.verts[2].x) / 3.0f, 0.0f, 1e-3f);
    // Prism 1001 still has x = 1001 although two faint segments precede it in the list, showing
    // skipped segments do not shift later prisms.
    EXPECT_NEAR((mesh.verts[6 * 1001].x + mesh.verts[6 * 1001 + 1].x + mesh.verts[6 * 1001 + 2].x) / 3.0f, 1001.0f, 1e-2f);
    const int last = 6 * 199999;
    // The tolerance is wider because float spacing near x = 2e5 is coarse.
    EXPECT_NEAR((mesh.verts[last].x + mesh.verts[last + 1].x + mesh.verts[last + 2].x) / 3.0f, 199999.0f, 0.05f);

    // Filled again with fewer: nothing of the old contents is kept.
    FillLightningMesh(mesh, std::vector<BoltSegment>(segs.begin(), segs.begin() + 3), 1.0f, Identity());
    // The first three entries are strong x=0, faint x=0 and strong x=1. Two are meshed, and the
    // mesh shrinks to their 12 vertices.
    EXPECT_EQ(mesh.getNumVerts(), 12);  // two meshed, one at 0.02 skipped
    EXPECT_EQ(mesh.getNumFaces(), 12);
}

} // namespace
