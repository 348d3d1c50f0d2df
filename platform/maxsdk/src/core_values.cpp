// Value classes of the SDK stand-in: the heap operators, MSTR formatting, Matrix3, Box3, Mesh, hit regions
// and the out-of-line destructors that anchor the interface classes in this library.
#include <cstdlib>
#include <cstring>

#include <max.h>
#include <iparamb2.h>
#include <simpobj.h>

#include "bwt/win32_host.h"

void* MaxHeapOperators::operator new(size_t size) {
  // A zero-size request allocates one byte so the result is non-null; an allocation failure throws
  // bad_alloc.
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
// The nothrow form returns null on failure instead of throwing.
void* MaxHeapOperators::operator new(size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* MaxHeapOperators::operator new[](size_t size) { return operator new(size); }
void MaxHeapOperators::operator delete(void* p) noexcept { std::free(p); }
void MaxHeapOperators::operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void MaxHeapOperators::operator delete[](void* p) noexcept { std::free(p); }

int WStr::printf(const MCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int r = bwt::win32::FormatWide(s_, format, args);
  va_end(args);
  return r;
}

const Point3 Point3::Origin(0.0f, 0.0f, 0.0f);
const Point3 Point3::XAxis(1.0f, 0.0f, 0.0f);
const Point3 Point3::YAxis(0.0f, 1.0f, 0.0f);
const Point3 Point3::ZAxis(0.0f, 0.0f, 1.0f);

Matrix3 Matrix3::operator*(const Matrix3& b) const {
  Matrix3 r(false);
  // Row-vector order: this transform applies first, then b. The axis rows go through b's 3x3 part
  // and the translation row through all of b. So TransMatrix(p) * RotateZMatrix(a) moves first and
  // then rotates.
  for (int i = 0; i < 3; ++i) r.m[i] = b.VectorTransform(m[i]);
  r.m[3] = b.PointTransform(m[3]);
  return r;
}

// Post-multiplies, so the rotation about the world Z axis applies after the existing transform.
void Matrix3::RotateZ(float angle) { *this = *this * RotateZMatrix(angle); }

void Matrix3::Invert() {
  const Point3 &a = m[0], &b = m[1], &c = m[2];
  // Determinant of the 3x3 part by cofactor expansion along the first row.
  float det = a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
  if (det == 0.0f) return;  // singular: left as it is, as the SDK does
  float inv = 1.0f / det;
  Matrix3 r(false);
  // The 3x3 inverse is built as the adjugate scaled by 1/det.
  r.m[0] = Point3((b.y * c.z - b.z * c.y) * inv, (a.z * c.y - a.y * c.z) * inv, (a.y * b.z - a.z * b.y) * inv);
  r.m[1] = Point3((b.z * c.x - b.x * c.z) * inv, (a.x * c.z - a.z * c.x) * inv, (a.z * b.x - a.x * b.z) * inv);
  r.m[2] = Point3((b.x * c.y - b.y * c.x) * inv, (a.y * c.x - a.x * c.y) * inv, (a.x * b.y - a.y * b.x) * inv);
  // A point maps as p*A + t, so the inverse maps q back as (q - t)*A^-1. That makes the new
  // translation -(t*A^-1).
  r.m[3] = -r.VectorTransform(m[3]);
  *this = r;
}

Matrix3 Inverse(const Matrix3& m) {
  Matrix3 r = m;
  r.Invert();
  return r;
}
Matrix3 TransMatrix(const Point3& p) {
  Matrix3 r;
  r.SetTrans(p);
  return r;
}
Matrix3 ScaleMatrix(const Point3& s) {
  Matrix3 r;
  r.Scale(s);
  return r;
}
Matrix3 RotateZMatrix(float angle) {
  float c = std::cos(angle), s = std::sin(angle);
  // Row-vector rotation: (1,0,0) maps to (cos, sin, 0), so a positive angle turns
  // counter-clockwise seen from +Z.
  return Matrix3(Point3(c, s, 0.0f), Point3(-s, c, 0.0f), Point3(0.0f, 0.0f, 1.0f), Point3(0.0f, 0.0f, 0.0f));
}

Box3& Box3::operator+=(const Point3& p) {
  // The first point added to an empty box sets both corners. After that, min and max grow per
  // axis.
  if (IsEmpty()) { pmin = pmax = p; return *this; }
  pmin = Point3(std::fmin(pmin.x, p.x), std::fmin(pmin.y, p.y), std::fmin(pmin.z, p.z));
  pmax = Point3(std::fmax(pmax.x, p.x), std::fmax(pmax.y, p.y), std::fmax(pmax.z, p.z));
  return *this;
}
Box3& Box3::operator+=(const Box3& b) {
  // Adding an empty box changes nothing; otherwise its two corners are enough.
  if (b.IsEmpty()) return *this;
  *this += b.pmin;
  *this += b.pmax;
  return *this;
}
Box3 Box3::operator*(const Matrix3& tm) const {
  Box3 r;
  if (IsEmpty()) return r;
  // All 8 corners are transformed, so the result encloses the whole turned box and not just its
  // two corner points.
  for (int i = 0; i < 8; ++i) r += (*this)[i] * tm;
  return r;
}

// ---- Mesh ----
Mesh::Mesh(const Mesh& o) { *this = o; }
Mesh& Mesh::operator=(const Mesh& o) {
  // Self-assignment returns early, because the resizes below would free the arrays being copied
  // from.
  if (this == &o) return *this;
  // Each array is first sized to o's counts and then filled by a raw byte copy from o.
  setNumVerts(o.numVerts);
  setNumFaces(o.numFaces);
  setNumVertCol(o.numCVerts);
  // Vertex-colour faces are made only when o has them, one per face.
  setNumVCFaces(o.vcFace ? o.numFaces : 0);
  if (numVerts) std::memcpy((void*)verts, o.verts, sizeof(Point3) * numVerts);
  if (numFaces) std::memcpy((void*)faces, o.faces, sizeof(Face) * numFaces);
  if (numCVerts) std::memcpy((void*)vertCol, o.vertCol, sizeof(VertColor) * numCVerts);
  if (vcFace && o.vcFace) std::memcpy((void*)vcFace, o.vcFace, sizeof(TVFace) * numFaces);
  return *this;
}
Mesh::~Mesh() { FreeAll(); }

template <class T>
static T* Regrow(T* old, int oldCount, int n, BOOL keep) {
  // Allocates new storage, or null when n <= 0. With keep set it copies the first min(oldCount, n)
  // elements, then frees the old array. Growing 8 to 12 with keep copies 8 and leaves 4
  // default-built.
  T* p = n > 0 ? new T[(size_t)n] : nullptr;
  if (keep && old && p) {
    int k = oldCount < n ? oldCount : n;
    for (int i = 0; i < k; ++i) p[i] = old[i];
  }
  delete[] old;
  return p;
}

BOOL Mesh::setNumVerts(int n, BOOL keep, BOOL) {
  if (n < 0) return FALSE;
  verts = Regrow(verts, numVerts, n, keep);
  numVerts = n;
  return TRUE;
}
BOOL Mesh::setNumFaces(int n, BOOL keep, BOOL) {
  if (n < 0) return FALSE;
  faces = Regrow(faces, numFaces, n, keep);
  // Vertex-colour faces follow the face count so the two stay one to one.
  if (vcFace) vcFace = Regrow(vcFace, numFaces, n, keep);
  numFaces = n;
  return TRUE;
}
BOOL Mesh::setNumVertCol(int n, BOOL keep) {
  if (n < 0) return FALSE;
  vertCol = Regrow(vertCol, numCVerts, n, keep);
  numCVerts = n;
  return TRUE;
}
BOOL Mesh::setNumVCFaces(int n, BOOL keep, int oldCt) {
  if (n < 0) return FALSE;
  // With oldCt 0 the old length is taken as numFaces when vcFace exists.
  vcFace = Regrow(vcFace, oldCt ? oldCt : (vcFace ? numFaces : 0), n, keep);
  return TRUE;
}
Box3 Mesh::getBoundingBox(Matrix3* tm) const {
  Box3 b;
  // Each vertex goes through tm when one is given. With no vertices the box stays empty.
  for (int i = 0; i < numVerts; ++i) b += tm ? verts[i] * *tm : verts[i];
  return b;
}
void Mesh::FreeAll() {
  delete[] verts; verts = nullptr; numVerts = 0;
  delete[] faces; faces = nullptr; numFaces = 0;
  delete[] vertCol; vertCol = nullptr; numCVerts = 0;
  delete[] vcFace; vcFace = nullptr;
}

// ---- hit regions ----
void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsi, IPoint2* p) {
  hr.type = (DWORD)type;
  hr.crossing = crossing;
  hr.epsilon = epsi;
  switch (type) {
    case POINT_RGN:
      hr.pt.x = p[0].x;
      hr.pt.y = p[0].y;
      break;
    case RECT_RGN:
      hr.rect.left = p[0].x; hr.rect.top = p[0].y;
      hr.rect.right = p[1].x; hr.rect.bottom = p[1].y;
      break;
    case CIRCLE_RGN: {
      hr.circle.x = p[0].x;
      hr.circle.y = p[0].y;
      double dx = p[1].x - p[0].x, dy = p[1].y - p[0].y;
      // The radius is the distance from the centre to the second point, truncated to LONG; (0,0)
      // and (3,4) give 5.
      hr.circle.r = (LONG)std::sqrt(dx * dx + dy * dy);
      break;
    }
    // Other region types set only type, crossing and epsilon.
    default:
      break;
  }
}

// ---- out-of-line anchors ----
BaseInterface::~BaseInterface() = default;
// Defaulted destructors defined out of line, so these classes' virtual tables are emitted with
// this file.
BaseInterfaceServer::~BaseInterfaceServer() = default;
ISave::~ISave() = default;
ILoad::~ILoad() = default;
CreateMouseCallBack::~CreateMouseCallBack() = default;
GraphicsWindow::~GraphicsWindow() = default;
View::~View() = default;
ViewExp::~ViewExp() = default;
Interface::~Interface() = default;
ParamMap2UserDlgProc::~ParamMap2UserDlgProc() = default;
IParamMap2::~IParamMap2() = default;
PBAccessor::~PBAccessor() = default;
ClassDesc::~ClassDesc() = default;
RemapDir::~RemapDir() = default;
INode::~INode() = default;
