// Point3: three floats with the vector operations the plug-in uses (difference, Length, CrossProd,
// DotProd, Normalize, scaling).
#pragma once
#include <cmath>
#include "maxheap.h"

class Point3 : public MaxHeapOperators {
 public:
  float x, y, z;
  Point3() : x(0), y(0), z(0) {}
  Point3(float X, float Y, float Z) : x(X), y(Y), z(Z) {}
  Point3(double X, double Y, double Z) : x((float)X), y((float)Y), z((float)Z) {}
  // The int overload makes Point3(0, 0, 1) an exact match instead of an ambiguous choice between
  // the float and double constructors.
  Point3(int X, int Y, int Z) : x((float)X), y((float)Y), z((float)Z) {}
  // Reads a[0] to a[2]; the caller must supply at least three floats.
  explicit Point3(const float* a) : x(a[0]), y(a[1]), z(a[2]) {}
  // Indexes x, y, z through &x, relying on the three floats being laid out contiguously. Only 0 to
  // 2 are valid and nothing is checked.
  float& operator[](int i) { return (&x)[i]; }
  const float& operator[](int i) const { return (&x)[i]; }
  // The implicit conversion exposes the same three floats as an array for C-style calls.
  operator float*() { return &x; }
  Point3 operator-() const { return Point3(-x, -y, -z); }
  Point3 operator+(const Point3& b) const { return Point3(x + b.x, y + b.y, z + b.z); }
  Point3 operator-(const Point3& b) const { return Point3(x - b.x, y - b.y, z - b.z); }
  Point3 operator*(float f) const { return Point3(x * f, y * f, z * f); }
  Point3 operator/(float f) const { return Point3(x / f, y / f, z / f); }
  // Multiplies componentwise, not as a dot product: (1,2,3)*(4,5,6) is (4,10,18), while
  // (1,2,3)%(4,5,6) is the dot product 32.
  Point3 operator*(const Point3& b) const { return Point3(x * b.x, y * b.y, z * b.z); }
  float operator%(const Point3& b) const { return x * b.x + y * b.y + z * b.z; }  // dot product
  // Cross product: (1,0,0)^(0,1,0) is (0,0,1). ^ binds more loosely than + and ==, so a^b+c parses
  // as a^(b+c) and needs parentheses.
  Point3 operator^(const Point3& b) const { return Point3(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x); }
  Point3& operator+=(const Point3& b) { x += b.x; y += b.y; z += b.z; return *this; }
  Point3& operator-=(const Point3& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
  Point3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
  Point3& operator/=(float f) { x /= f; y /= f; z /= f; return *this; }
  // Exact float comparison with no tolerance, so a vector computed two ways may compare unequal.
  bool operator==(const Point3& b) const { return x == b.x && y == b.y && z == b.z; }
  bool operator!=(const Point3& b) const { return !(*this == b); }
  Point3& Set(float X, float Y, float Z) { x = X; y = Y; z = Z; return *this; }
  float Length() const { return std::sqrt(x * x + y * y + z * z); }
  float LengthSquared() const { return x * x + y * y + z * z; }
  // Returns a new vector and leaves this one unchanged: (3,0,4) has length 5 and becomes
  // (0.6,0,0.8). A zero vector returns zero rather than dividing by zero.
  Point3 Normalize() const {
    float l = Length();
    return l != 0.0f ? Point3(x / l, y / l, z / l) : Point3(0.0f, 0.0f, 0.0f);
  }
  static const Point3 Origin;
  static const Point3 XAxis, YAxis, ZAxis;
};
inline Point3 operator*(float f, const Point3& a) { return a * f; }
inline float Length(const Point3& v) { return v.Length(); }
inline float LengthSquared(const Point3& v) { return v.LengthSquared(); }
inline float DotProd(const Point3& a, const Point3& b) { return a % b; }
inline Point3 CrossProd(const Point3& a, const Point3& b) { return a ^ b; }
inline Point3 Normalize(const Point3& v) { return v.Normalize(); }
// Identical to Normalize, so it has the same zero-vector handling.
inline Point3 FNormalize(const Point3& v) { return v.Normalize(); }
// VertColor is the same type as Point3, so colours have all of Point3's arithmetic and indexing.
typedef Point3 VertColor;
