// Bolt segments into thin vertex-coloured prisms of the object's mesh.
#include "display/lightning_mesh.h"

#include <cmath>
#include <new>

const PrismFace kPrismFaces[6] = {
    {{0, 1, 4}, {1, 1, 0}}, {{0, 4, 3}, {0, 1, 1}}, {{1, 2, 5}, {1, 1, 0}},
    {{1, 5, 4}, {0, 1, 1}}, {{2, 0, 3}, {1, 1, 0}}, {{2, 3, 5}, {0, 1, 1}},
};

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

bool Meshed(const BoltSegment& s) { return s.intensity > kLightningMeshThreshold; }  // NaN is not

} // namespace

LightningPrism BuildLightningPrism(const BoltSegment& s, float u, const Matrix3& toObject)
{
    // A segment shorter than 0.0001 gets the z axis, so the ring below always has a usable frame
    // even for a degenerate bolt piece.
    const Point3 p0(s.p0[0], s.p0[1], s.p0[2]);
    const Point3 p1(s.p1[0], s.p1[1], s.p1[2]);
    Point3 d = p1 - p0;
    const float length = Length(d);
    d = length < 0.0001f ? Point3(0.0f, 0.0f, 1.0f) : d / length;
    // Crossing with z is only safe while d is away from z: with |d.z| < 0.9 the cross product has
    // length at least sqrt(1 - 0.81), about 0.44, before normalising; otherwise the x axis is
    // used.
    const Point3 e1 = Normalize(std::fabs(d.z) < 0.9f ? CrossProd(d, Point3(0.0f, 0.0f, 1.0f))
                                                      : CrossProd(d, Point3(1.0f, 0.0f, 0.0f)));
    // d and e1 are orthogonal unit vectors, so e2 is already unit length and needs no normalising.
    const Point3 e2 = CrossProd(d, e1);
    // A width of 0.04 gives r = 0.05, so very thin bolts still get a visible tube.
    const float r = std::fmax(0.5f * s.width, 0.05f);
    LightningPrism prism;
    for (int j = 0; j < 3; ++j) {
        const float theta = static_cast<float>(j) * kTwoPi / 3.0f;
        // Both ends use the same offset o, so each side edge runs parallel to the axis.
        const Point3 o = (e2 * std::sin(theta) + e1 * std::cos(theta)) * r;
        // Scaled to scene units before toObject, which works in scene units.
        prism.vertices[j] = ((p0 + o) * u) * toObject;
        prism.vertices[3 + j] = ((p1 + o) * u) * toObject;
    }
    // Intensity 0.5 gives colour (0.4, 0.44, 0.5); any intensity of 1 or more gives (0.8, 0.88,
    // 1).
    const float v = std::fmin(s.intensity, 1.0f);
    prism.colour = Point3(0.8f * v, 0.88f * v, v);
    return prism;
}

size_t CountLightningPrisms(const std::vector<BoltSegment>& segments)
{
    size_t n = 0;
    for (const BoltSegment& s : segments)
        if (Meshed(s) && ++n == kMaxLightningPrisms) break;
    return n;
}

void EmptyMesh(Mesh& mesh)
{
    mesh.setNumVerts(0);
    mesh.setNumFaces(0);
    mesh.setNumVertCol(0);
    mesh.setNumVCFaces(0);
}

void FillLightningMesh(Mesh& mesh, const std::vector<BoltSegment>& segments, float u, const Matrix3& toObject)
{
    EmptyMesh(mesh);  // nothing old is kept, and no array is copied when resized
    const size_t n = CountLightningPrisms(segments);
    const int count = static_cast<int>(6 * n);  // at most 1,200,000
    // Any failed resize, or an allocation throw from the setters, ends in the catch below.
    try {
        if (!mesh.setNumVerts(count) || !mesh.setNumFaces(count) || !mesh.setNumVertCol(count) ||
            !mesh.setNumVCFaces(count))
            throw std::bad_alloc();
    } catch (...) {
        // Emptying drops arrays that may have been partly resized, so the mesh is never left with
        // mismatched counts before the exception reaches the caller.
        EmptyMesh(mesh);
        throw;
    }
    size_t k = 0;
    for (const BoltSegment& s : segments) {
        // Stops at the same n the arrays were sized for, so a capped list never writes past them.
        if (k == n) break;
        if (!Meshed(s)) continue;
        const LightningPrism prism = BuildLightningPrism(s, u, toObject);
        // Prism k owns vertices and faces 6k to 6k + 5, because the six faces and six vertices per
        // prism share one base index.
        const int w = static_cast<int>(6 * k);
        for (int j = 0; j < 6; ++j) {
            mesh.setVert(w + j, prism.vertices[j]);
            mesh.vertCol[w + j] = prism.colour;
            // Faces 2q and 2q + 1 cover the side quad between ring vertices q and q + 1, with the
            // last quad wrapping from vertex 2 back to 0.
            const PrismFace& pf = kPrismFaces[j];
            Face& f = mesh.faces[w + j];
            f.setVerts(w + pf.v[0], w + pf.v[1], w + pf.v[2]);
            f.setEdgeVisFlags(pf.edgeVisible[0], pf.edgeVisible[1], pf.edgeVisible[2]);
            f.setSmGroup(1);
            f.setMatID(0);
            // The colour faces index the same slots as the geometric faces, since every vertex has
            // its own colour entry.
            mesh.vcFace[w + j].setTVerts(w + pf.v[0], w + pf.v[1], w + pf.v[2]);
        }
        ++k;
    }
}
