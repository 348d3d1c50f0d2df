// Cameras, the graphics window's projection to window pixels and the host view's ground-plane snapping.
#include <cmath>

#include "bwt/view.h"

namespace bwt::sdk {

Camera LookAt(const Point3& eye, const Point3& target, bool perspective, float fovOrWidth, int px, int py) {
  Camera c;
  Point3 back = (eye - target).Normalize();
  if (back.LengthSquared() == 0.0f) back = Point3(0.0f, 0.0f, 1.0f);
  Point3 up(0.0f, 0.0f, 1.0f);
  if (std::fabs(back % up) > 0.999f) up = Point3(0.0f, 1.0f, 0.0f);
  Point3 right = (up ^ back).Normalize();
  Point3 camUp = back ^ right;
  c.cameraToWorld = Matrix3(right, camUp, back, eye);
  c.perspective = perspective;
  if (perspective) c.fov = fovOrWidth; else c.width = fovOrWidth;
  c.pixelsX = px;
  c.pixelsY = py;
  return c;
}

Camera FrameBox(const Box3& box, int px, int py) {
  Point3 centre = box.IsEmpty() ? Point3(0.0f, 0.0f, 0.0f) : box.Center();
  float radius = box.IsEmpty() ? 10.0f : std::fmax(box.Width().Length() * 0.5f, 1e-3f);
  const float fov = 0.8f;
  // The tighter of the horizontal and vertical fields decides the distance.
  float vfov = 2.0f * std::atan(std::tan(fov * 0.5f) * (float)py / (float)px);
  float half = std::fmin(fov, vfov) * 0.5f;
  float dist = radius / std::sin(half) * 1.05f;
  Point3 dir = Point3(1.0f, -1.6f, 0.75f).Normalize();
  return LookAt(centre + dir * dist, centre, true, fov, px, py);
}

Camera TopView(const Point3& centre, float unitsAcross, int px, int py) {
  Camera c;
  c.cameraToWorld = Matrix3(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f), Point3(0.0f, 0.0f, 1.0f),
                            Point3(centre.x, centre.y, centre.z + 1000.0f));
  c.perspective = false;
  c.width = unitsAcross;
  c.pixelsX = px;
  c.pixelsY = py;
  return c;
}

bool ProjectPoint(const Camera& cam, const Point3& world, float& x, float& y, float& depth) {
  Point3 p = world * Inverse(cam.cameraToWorld);
  depth = -p.z;
  float sx, sy;
  if (cam.perspective) {
    if (depth <= 1e-6f) return false;
    float f = (float)cam.pixelsX * 0.5f / std::tan(cam.fov * 0.5f);
    sx = p.x / depth * f;
    sy = p.y / depth * f;
  } else {
    float f = (float)cam.pixelsX / cam.width;
    sx = p.x * f;
    sy = p.y * f;
  }
  x = (float)cam.pixelsX * 0.5f + sx;
  y = (float)cam.pixelsY * 0.5f - sy;
  return true;
}

// Window coordinates: the frame of mouse points and hit regions, origin at the top left, y down.
DWORD HostGraphicsWindow::wTransPoint(const Point3* in, IPoint3* out) {
  float x, y, d;
  bool ok = ProjectPoint(cam_, *in * tm_, x, y, d);
  // Clamp in float before the conversion so far-away or NaN points stay defined.
  x = std::fmin(std::fmax(x, -1e9f), 1e9f);
  y = std::fmin(std::fmax(y, -1e9f), 1e9f);
  out->x = (int)std::floor(x);
  out->y = (int)std::floor(y);
  out->z = (int)std::fmin(std::fmax(d, -1e9f), 1e9f);
  return ok ? 0 : 1;
}

// Device coordinates keep the origin at the bottom left (y up), so they differ from window coordinates
// by a vertical flip; code that compares projected points with hit regions must use wTransPoint.
DWORD HostGraphicsWindow::hTransPoint(const Point3* in, IPoint3* out) {
  DWORD r = wTransPoint(in, out);
  out->y = cam_.pixelsY - 1 - out->y;
  return r;
}

DWORD HostGraphicsWindow::transPoint(const Point3* in, Point3* out) {
  float x, y, d;
  bool ok = ProjectPoint(cam_, *in * tm_, x, y, d);
  *out = Point3(x, y, d);
  return ok ? 0 : 1;
}

Point3 HostView::SnapPoint(const IPoint2& in, IPoint2& out, Matrix3*, DWORD) {
  const Camera& c = gw_.GetCamera();
  float nx = ((float)in.x - (float)c.pixelsX * 0.5f), ny = ((float)c.pixelsY * 0.5f - (float)in.y);
  Point3 origin, dir;
  if (c.perspective) {
    float f = (float)c.pixelsX * 0.5f / std::tan(c.fov * 0.5f);
    origin = c.cameraToWorld.GetTrans();
    dir = c.cameraToWorld.VectorTransform(Point3(nx / f, ny / f, -1.0f));
  } else {
    float s = c.width / (float)c.pixelsX;
    origin = Point3(nx * s, ny * s, 0.0f) * c.cameraToWorld;
    dir = c.cameraToWorld.VectorTransform(Point3(0.0f, 0.0f, -1.0f));
  }
  Point3 p(0.0f, 0.0f, 0.0f);
  if (std::fabs(dir.z) > 1e-9f) {
    float k = -origin.z / dir.z;
    p = origin + dir * k;
    p.z = 0.0f;
  }
  if (snap_ > 0.0f) {
    p.x = std::round(p.x / snap_) * snap_;
    p.y = std::round(p.y / snap_) * snap_;
  }
  out = in;
  return p;
}

IPoint2 HostView::WindowPointOf(const Point3& world) {
  float x, y, d;
  ProjectPoint(gw_.GetCamera(), world, x, y, d);
  x = std::fmin(std::fmax(x, -1e9f), 1e9f);
  y = std::fmin(std::fmax(y, -1e9f), 1e9f);
  return IPoint2((int)std::lround(x), (int)std::lround(y));
}

}  // namespace bwt::sdk
