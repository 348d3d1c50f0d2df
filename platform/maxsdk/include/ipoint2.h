// IPoint2 and IPoint3: integer window points (window coordinates, y down).
#pragma once
#include "maxheap.h"
class IPoint2 : public MaxHeapOperators {
 public:
  int x, y;
  IPoint2() : x(0), y(0) {}
  IPoint2(int X, int Y) : x(X), y(Y) {}
  IPoint2 operator+(const IPoint2& b) const { return IPoint2(x + b.x, y + b.y); }
  // Offset between two window points, such as a drag: (120, 40) - (100, 50) gives (20, -10), where
  // the negative y means the pointer moved up.
  IPoint2 operator-(const IPoint2& b) const { return IPoint2(x - b.x, y - b.y); }
  bool operator==(const IPoint2& b) const { return x == b.x && y == b.y; }
};
class IPoint3 : public MaxHeapOperators {
 public:
  int x, y, z;
  IPoint3() : x(0), y(0), z(0) {}
  IPoint3(int X, int Y, int Z) : x(X), y(Y), z(Z) {}
};
