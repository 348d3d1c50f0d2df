// Views of the host: a camera (perspective or orthographic, looking along its -z), the graphics window
// that projects object points to integer window pixels (x right, y down), and the view the creation
// callback and hit tests receive, whose SnapPoint lands on the ground plane z = 0.
#pragma once
#include <gfx.h>
#include <maxapi.h>

namespace bwt::sdk {

struct Camera {
  Matrix3 cameraToWorld;     // camera axes (x right, y up, z back) and position
  bool perspective = true;
  float fov = 0.8f;          // horizontal field of view in radians (perspective)
  float width = 100.0f;      // horizontal extent in world units (orthographic)
  int pixelsX = 640, pixelsY = 480;
};

// Camera looking from eye at target with the world z axis up.
CoreExport Camera LookAt(const Point3& eye, const Point3& target, bool perspective, float fovOrWidth, int px, int py);
// Perspective camera that frames a world box from a raised three-quarter direction.
CoreExport Camera FrameBox(const Box3& box, int px, int py);
// Orthographic top view centred on a world point, unitsAcross wide.
CoreExport Camera TopView(const Point3& centre, float unitsAcross, int px, int py);
// World point to window pixels; false when it lies behind the camera.
CoreExport bool ProjectPoint(const Camera& cam, const Point3& world, float& x, float& y, float& depth);

class CoreExport HostGraphicsWindow : public GraphicsWindow {
 public:
  explicit HostGraphicsWindow(const Camera& cam) : cam_(cam) {}
  void setTransform(const Matrix3& m) override { tm_ = m; }
  Matrix3 getTransform() override { return tm_; }
  DWORD hTransPoint(const Point3* in, IPoint3* out) override;
  DWORD wTransPoint(const Point3* in, IPoint3* out) override;
  DWORD transPoint(const Point3* in, Point3* out) override;
  int getWinSizeX() override { return cam_.pixelsX; }
  int getWinSizeY() override { return cam_.pixelsY; }
  void SetCamera(const Camera& c) { cam_ = c; }
  const Camera& GetCamera() const { return cam_; }

 private:
  Camera cam_;
  Matrix3 tm_;
};

class CoreExport HostView : public ViewExp {
 public:
  explicit HostView(const Camera& cam) : gw_(cam) {}
  bool IsAlive() const override { return alive_; }
  Point3 SnapPoint(const IPoint2& in, IPoint2& out, Matrix3* plane2d = nullptr, DWORD flags = 0) override;
  GraphicsWindow* getGW() override { return &gw_; }
  void GetAffineTM(Matrix3& tm) override { tm = Inverse(gw_.GetCamera().cameraToWorld); }
  BOOL IsPerspView() override { return gw_.GetCamera().perspective; }
  float GetFOV() override { return gw_.GetCamera().fov; }
  void SetAlive(bool a) { alive_ = a; }
  // Grid snapping of SnapPoint: 0 (off) or the grid spacing in world units.
  void SetSnapSpacing(float s) { snap_ = s; }
  // The window point that shows a ground point (for clicks given in world coordinates).
  IPoint2 WindowPointOf(const Point3& world);
  HostGraphicsWindow& Window() { return gw_; }

 private:
  HostGraphicsWindow gw_;
  bool alive_ = true;
  float snap_ = 0.0f;
};

}  // namespace bwt::sdk
