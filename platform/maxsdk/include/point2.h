// Point2: two floats.
#pragma once
#include "maxheap.h"
class Point2 : public MaxHeapOperators {
 public:
  float x, y;
  Point2() : x(0), y(0) {}
  Point2(float X, float Y) : x(X), y(Y) {}
  // The double overload gives Point2(0.5, 1.0) an exact match; both values are narrowed to float.
  Point2(double X, double Y) : x((float)X), y((float)Y) {}
};
