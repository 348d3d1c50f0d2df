// GraphicsWindow and hit regions: a view's projection to integer window coordinates (y down) for hit tests.
#pragma once
#include "ipoint2.h"
#include "matrix3.h"

#define POINT_RGN 0x0001
#define RECT_RGN 0x0002
#define CIRCLE_RGN 0x0004
#define FENCE_RGN 0x0008

typedef struct { LONG x, y, r; } CIRCLE;

class CoreExport HitRegion : public MaxHeapOperators {
 public:
  DWORD type = POINT_RGN;
  int crossing = TRUE;
  int epsilon = 0;
  union {
    POINT pt;
    RECT rect;
    CIRCLE circle;
  };
  HitRegion() { rect.left = rect.top = rect.right = rect.bottom = 0; }
};
// Fills a region from one point (point region: p[0]) or two (rectangle corners; circle centre and a point
// on its rim).
CoreExport void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsi, IPoint2* p);

class CoreExport GraphicsWindow : public MaxHeapOperators {
 public:
  virtual ~GraphicsWindow();
  virtual void setTransform(const Matrix3& m) = 0;
  virtual Matrix3 getTransform() = 0;
  // Object point through the current transform and the view to window pixels (x right, y down, z depth).
  virtual DWORD hTransPoint(const Point3* in, IPoint3* out) = 0;
  virtual DWORD wTransPoint(const Point3* in, IPoint3* out) = 0;
  virtual DWORD transPoint(const Point3* in, Point3* out) = 0;
  virtual int getWinSizeX() = 0;
  virtual int getWinSizeY() = 0;
  virtual DWORD getRndLimits() { return 0; }
};
