// TornadoObjClassDesc: the class descriptor through which the host lists and creates tornado objects.
#pragma once

#include <max.h>
#include <iparamb2.h>

class TornadoObj;

class TornadoObjClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return TRUE; }
    // A new object, or null when it cannot be allocated; loading objects are built the same way.
    void* Create(BOOL loading = FALSE) override;
    const MCHAR* ClassName() override;
    const MCHAR* NonLocalizedClassName() override;
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override;
    const MCHAR* Category() override;
    HINSTANCE HInstance() override;
};

// Allocates an object from the host's heap, zero-filled, and constructs it; null on failure (nothing thrown).
TornadoObj* NewTornadoObj();
