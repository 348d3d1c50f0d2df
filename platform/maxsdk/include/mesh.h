// Mesh: triangle faces over a vertex array, with an optional vertex-colour channel.
#pragma once
#include "box3.h"

#define EDGE_INVIS 0
#define EDGE_VIS 1

class CoreExport Face : public MaxHeapOperators {
 public:
  // Indices into Mesh::verts; setVerts casts from int to DWORD, so a negative index wraps to a
  // huge value.
  DWORD v[3] = {0, 0, 0};
  DWORD smGroup = 0;
  DWORD flags = 0;
  void setVerts(int a, int b, int c) { v[0] = (DWORD)a; v[1] = (DWORD)b; v[2] = (DWORD)c; }
  void setVerts(const int* vrt) { setVerts(vrt[0], vrt[1], vrt[2]); }
  DWORD getVert(int i) const { return v[i]; }
  void setSmGroup(DWORD g) { smGroup = g; }
  // Keeps the low 16 bits of flags (which hold the edge-visibility bits) and puts the id in the
  // high 16, so id 5 over flags 0x3 gives 0x00050003.
  void setMatID(unsigned short id) { flags = (flags & 0xffff) | ((DWORD)id << 16); }
  // Visibility of the three edges (bits 0..2 of the flags).
  void setEdgeVisFlags(int va, int vb, int vc) { flags = (flags & ~7u) | (va ? 1u : 0u) | (vb ? 2u : 0u) | (vc ? 4u : 0u); }
  // Reads bit edge of flags, and only edges 0 to 2 are set by setEdgeVisFlags. For example,
  // setEdgeVisFlags(1, 0, 1) leaves the low bits at 101, so getEdgeVis(1) returns 0.
  int getEdgeVis(int edge) const { return (flags >> edge) & 1; }
};

class CoreExport TVFace : public MaxHeapOperators {
 public:
  // Indices into Mesh::vertCol, one TVFace per entry of faces when the colour channel is on.
  DWORD t[3] = {0, 0, 0};
  void setTVerts(int a, int b, int c) { t[0] = (DWORD)a; t[1] = (DWORD)b; t[2] = (DWORD)c; }
  DWORD getTVert(int i) const { return t[i]; }
};

class CoreExport Mesh : public MaxHeapOperators {
 public:
  // numVerts, numFaces and numCVerts are the lengths of verts, faces (and vcFace) and vertCol
  // respectively. The array pointers stay null until the counts are set.
  int numVerts = 0;
  int numFaces = 0;
  int numCVerts = 0;
  Point3* verts = nullptr;
  Face* faces = nullptr;
  VertColor* vertCol = nullptr;
  TVFace* vcFace = nullptr;  // one per face when the colour channel is on

  Mesh() = default;
  Mesh(const Mesh& o);
  Mesh& operator=(const Mesh& o);
  ~Mesh();

  BOOL setNumVerts(int n, BOOL keep = FALSE, BOOL synchronous = FALSE);
  BOOL setNumFaces(int n, BOOL keep = FALSE, BOOL synchronous = FALSE);
  BOOL setNumVertCol(int n, BOOL keep = FALSE);
  BOOL setNumVCFaces(int n, BOOL keep = FALSE, int oldCt = 0);
  int getNumVerts() const { return numVerts; }
  int getNumFaces() const { return numFaces; }
  int getNumVertCol() const { return numCVerts; }
  // No bounds check is made: i must be below numVerts as set by setNumVerts.
  void setVert(int i, const Point3& p) { verts[i] = p; }
  void setVert(int i, float x, float y, float z) { verts[i] = Point3(x, y, z); }
  Point3& getVert(int i) { return verts[i]; }
  const Point3& getVert(int i) const { return verts[i]; }
  // Invalidating only bumps a counter; the two counters are independent, so a geometry-only edit
  // leaves TopologyCacheVersion unchanged.
  void InvalidateGeomCache() { ++geomVersion_; }
  void InvalidateTopologyCache() { ++topoVersion_; }
  void buildNormals() {}
  void buildBoundingBox() {}
  Box3 getBoundingBox(Matrix3* tm = nullptr) const;
  void FreeAll();
  // How often the caches were invalidated (lets the host and tests see rebuilds).
  int GeomCacheVersion() const { return geomVersion_; }
  int TopologyCacheVersion() const { return topoVersion_; }

 private:
  // Both counters start at 0, so after two InvalidateGeomCache calls GeomCacheVersion returns 2.
  int geomVersion_ = 0, topoVersion_ = 0;
};
