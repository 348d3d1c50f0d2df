// CreateMouseCallBack: the creation callback's mouse messages and results.
#pragma once
#include "ipoint2.h"
#include "matrix3.h"

class ViewExp;

#define MOUSE_ABORT 0
#define MOUSE_IDLE 1
#define MOUSE_POINT 2
#define MOUSE_MOVE 3
#define MOUSE_DBLCLICK 4
#define MOUSE_INIT 5
#define MOUSE_UNINIT 6
#define MOUSE_FREEMOVE 7
#define MOUSE_KEYBOARD 8
#define MOUSE_PROPCLICK 9
#define MOUSE_SNAPCLICK 10

// The results proc returns: continue receiving messages, stop creation, or abort it.
#define CREATE_CONTINUE 1
#define CREATE_STOP 0
#define CREATE_ABORT -1

#define SNAP_IN_3D (1 << 0)
#define SNAP_IN_PLANE (1 << 1)

// Bit flags combined with OR in proc's flags argument, so a left click with Shift held is
// MOUSE_SHIFT | MOUSE_LBUTTON, which is 9.
#define MOUSE_SHIFT (1 << 0)
#define MOUSE_CTRL (1 << 1)
#define MOUSE_ALT (1 << 2)
#define MOUSE_LBUTTON (1 << 3)

class CoreExport CreateMouseCallBack : public MaxHeapOperators {
 public:
  virtual ~CreateMouseCallBack();
  // msg is one of the MOUSE_ codes above, m is the screen position, and mat is passed by reference
  // so proc can write a matrix back. The return is one of the CREATE_ results.
  virtual int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) = 0;
  // By default the mode asked for is returned unchanged.
  virtual int override(int mode) { return mode; }
  virtual BOOL StartNewCreation() { return TRUE; }
  virtual BOOL TolerateOrthoMode() { return FALSE; }
};
