// A scene object from another plug-in whose mesh conversion and bounding box throw an exception of their
// own: a collider target or city building that shows whether an exception escapes the plug-in's commands
// and buttons.
#pragma once

#include <object.h>
#include <triobj.h>

#include <stdexcept>

class ThrowingMeshObject : public GeomObject {
public:
    ObjectState Eval(TimeValue) override { return ObjectState(this); }
    CreateMouseCallBack* GetCreateMouseCallBack() override { return nullptr; }
    Class_ID ClassID() override { return Class_ID(0x7a11, 0x0bad); }
    int CanConvertToType(Class_ID id) override { return id == triObjectClassID; }
    Object* ConvertToType(TimeValue, Class_ID) override { throw std::runtime_error("mesh plug-in crashed"); }
    void GetDeformBBox(TimeValue, Box3&, Matrix3* = nullptr, BOOL = FALSE) override
    {
        throw std::runtime_error("mesh plug-in crashed");
    }
};
