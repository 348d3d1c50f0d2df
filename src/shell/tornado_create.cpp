// One click places the object at the snapped construction-plane point; it has no creation-time size.
#include "shell/tornado_create.h"

#include <maxapi.h>

int TornadoCreateCB::proc(ViewExp* vpt, int msg, int point, int /*flags*/, IPoint2 m, Matrix3& mat) {
    if (!vpt || !vpt->IsAlive()) return CREATE_ABORT;
    switch (msg) {
        case MOUSE_POINT:
        case MOUSE_MOVE:
            if (point == 0) {
                mat.SetTrans(vpt->SnapPoint(m, m, nullptr, 0));
                return CREATE_CONTINUE;
            }
            return CREATE_STOP;
        case MOUSE_ABORT:
            return CREATE_ABORT;
        default:
            return CREATE_CONTINUE;
    }
}
