// Box3: an axis-aligned box of two corners; Init empties it, += grows it, [] gives the 8 corners.
#pragma once
#include "matrix3.h"

class CoreExport Box3 : public MaxHeapOperators {
 public:
  Point3 pmin, pmax;
  Box3() { Init(); }
  Box3(const Point3& p, const Point3& q) : pmin(p), pmax(q) {}
  void Init() { pmin = Point3(1e30f, 1e30f, 1e30f); pmax = Point3(-1e30f, -1e30f, -1e30f); }
  bool IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }
  Point3 Min() const { return pmin; }
  Point3 Max() const { return pmax; }
  Point3 Center() const { return (pmin + pmax) / 2.0f; }
  Point3 Width() const { return pmax - pmin; }
  // Corner i: bit 0 picks x, bit 1 y, bit 2 z (0 = min, 1 = max).
  Point3 operator[](int i) const { return Point3((i & 1) ? pmax.x : pmin.x, (i & 2) ? pmax.y : pmin.y, (i & 4) ? pmax.z : pmin.z); }
  Box3& operator+=(const Point3& p);
  Box3& operator+=(const Box3& b);
  Box3 operator*(const Matrix3& tm) const;  // box of the 8 transformed corners
  bool Contains(const Point3& p) const { return p.x >= pmin.x && p.x <= pmax.x && p.y >= pmin.y && p.y <= pmax.y && p.z >= pmin.z && p.z <= pmax.z; }
  void MakeCube(const Point3& p, float side) { pmin = p - Point3(side, side, side) / 2.0f; pmax = p + Point3(side, side, side) / 2.0f; }
  void EnlargeBy(float s) { pmin -= Point3(s, s, s); pmax += Point3(s, s, s); }
};
