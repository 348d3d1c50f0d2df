// Matrix3: a 4x3 affine transform stored as four rows (three axes and the translation); points are row
// vectors, so p * M applies M, and A * B applies A first.
#pragma once
#include "point3.h"

class CoreExport Matrix3 : public MaxHeapOperators {
 public:
  Matrix3() { IdentityMatrix(); }
  // Matrix3(false) zeroes all four rows, axes included, where the default constructor gives
  // identity.
  explicit Matrix3(bool init) { if (init) IdentityMatrix(); else Zero(); }
  Matrix3(const Point3& u, const Point3& v, const Point3& n, const Point3& t) { m[0] = u; m[1] = v; m[2] = n; m[3] = t; }
  Matrix3& IdentityMatrix() { m[0] = Point3(1.f, 0.f, 0.f); m[1] = Point3(0.f, 1.f, 0.f); m[2] = Point3(0.f, 0.f, 1.f); m[3] = Point3(0.f, 0.f, 0.f); return *this; }
  Matrix3& Zero() { m[0] = m[1] = m[2] = m[3] = Point3(0.f, 0.f, 0.f); return *this; }
  // Exact float comparison, so a product that should be identity but carries rounding error is
  // not.
  bool IsIdentity() const { return *this == Matrix3(); }
  Point3& operator[](int i) { return m[i]; }
  const Point3& operator[](int i) const { return m[i]; }
  Point3 GetRow(int i) const { return m[i]; }
  void SetRow(int i, const Point3& p) { m[i] = p; }
  Point3 GetTrans() const { return m[3]; }
  void SetTrans(const Point3& p) { m[3] = p; }
  void NoTrans() { m[3] = Point3(0.f, 0.f, 0.f); }
  void Translate(const Point3& p) { m[3] += p; }
  // Moves by p given in the matrix's own axes, a translation applied before M: with the x axis
  // scaled to (2,0,0), PreTranslate((1,0,0)) adds (2,0,0) to the translation.
  void PreTranslate(const Point3& p) { m[3] += VectorTransform(p); }
  // Scales every row componentwise, translation included, so the scale acts after M.
  void Scale(const Point3& s) { for (int i = 0; i < 4; ++i) m[i] = m[i] * s; }
  void RotateZ(float angle);
  // Row-vector product p.x*row0 + p.y*row1 + p.z*row2 + row3: identity axes with translation
  // (5,0,0) send (1,2,3) to (6,2,3).
  Point3 PointTransform(const Point3& p) const { return Point3(p.x * m[0].x + p.y * m[1].x + p.z * m[2].x + m[3].x, p.x * m[0].y + p.y * m[1].y + p.z * m[2].y + m[3].y, p.x * m[0].z + p.y * m[1].z + p.z * m[2].z + m[3].z); }
  // Same product without row 3, so directions and offsets ignore translation.
  Point3 VectorTransform(const Point3& p) const { return Point3(p.x * m[0].x + p.y * m[1].x + p.z * m[2].x, p.x * m[0].y + p.y * m[1].y + p.z * m[2].y, p.x * m[0].z + p.y * m[1].z + p.z * m[2].z); }
  Matrix3 operator*(const Matrix3& b) const;
  Matrix3& operator*=(const Matrix3& b) { return *this = *this * b; }
  bool operator==(const Matrix3& b) const { return m[0] == b.m[0] && m[1] == b.m[1] && m[2] == b.m[2] && m[3] == b.m[3]; }
  bool operator!=(const Matrix3& b) const { return !(*this == b); }
  void Invert();

 private:
  Point3 m[4];
};
// p * M applies M to p as a point, translation included.
inline Point3 operator*(const Point3& p, const Matrix3& a) { return a.PointTransform(p); }
inline Point3 VectorTransform(const Matrix3& a, const Point3& p) { return a.VectorTransform(p); }
CoreExport Matrix3 Inverse(const Matrix3& m);
CoreExport Matrix3 TransMatrix(const Point3& p);
CoreExport Matrix3 ScaleMatrix(const Point3& s);
CoreExport Matrix3 RotateZMatrix(float angle);
