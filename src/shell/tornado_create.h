// TornadoCreateCB: the creation mouse callback; one click in a viewport places a tornado.
#pragma once

#include <max.h>

class TornadoCreateCB : public CreateMouseCallBack {
public:
    int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override;
};
