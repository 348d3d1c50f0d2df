// The lightning render mesh: every bolt segment bright enough as a thin three-sided prism with vertex
// colours, built into the object's mesh with each array sized once.
#pragma once

#include "storm/lightning.h"

#include <matrix3.h>
#include <mesh.h>

#include <cstddef>
#include <vector>

// Segments of an intensity above this are meshed (one of exactly 0.02 is not).
constexpr float kLightningMeshThreshold = 0.02f;

// The most prisms a mesh holds; further segments are dropped, in list order.
constexpr size_t kMaxLightningPrisms = 200000;

// One prism: vertices 0-2 ring the segment's first end, 3-5 its second, vertex 3 + j opposite vertex j;
// all six take one colour (red, green, blue in [0, 1]).
struct LightningPrism {
    Point3 vertices[6];
    Point3 colour;
};

// The prism of one segment (ends in world metres), its vertices as (p x unitsPerMetre) x toObject:
// axis d = p1 - p0 normalised ((0, 0, 1) when shorter than 0.0001), side vectors e1 = normalise(d x z)
// (d x x when |d.z| >= 0.9) and e2 = d x e1, radius max(width / 2, 0.05) m, ring vertex j at angle
// j x 120 degrees, colour (0.8 v, 0.88 v, v) with v = min(intensity, 1).
LightningPrism BuildLightningPrism(const BoltSegment& segment, float unitsPerMetre, const Matrix3& toObject);

// The faces of a prism: vertex offsets from the prism's first vertex and the visibility of the three
// edges (the diagonal of each side quad is hidden). Counter-clockwise seen from outside; no end caps.
struct PrismFace {
    int v[3];
    int edgeVisible[3];
};
extern const PrismFace kPrismFaces[6];

// How many prisms the segments make: those above the threshold, at most kMaxLightningPrisms.
size_t CountLightningPrisms(const std::vector<BoltSegment>& segments);

// Leaves the mesh with no vertices, faces, vertex colours or colour faces.
void EmptyMesh(Mesh& mesh);

// Replaces the mesh's contents with the prisms of the kept segments, in list order: 6 vertices, faces,
// vertex colours and colour faces per prism, each face with smoothing group 1 and material 0. Every array
// is allocated once at its final size. Throws std::bad_alloc when the memory cannot be had (the mesh is
// then left empty).
void FillLightningMesh(Mesh& mesh, const std::vector<BoltSegment>& segments, float unitsPerMetre,
                       const Matrix3& toObject);
