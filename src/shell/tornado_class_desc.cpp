// The class descriptor's identity answers and the allocation of new objects.
#include "shell/tornado_class_desc.h"

#include "shell/shell_statics.h"
#include "shell/tornado_obj.h"

#include <cstring>
#include <new>

TornadoObj* NewTornadoObj() {
    void* storage = TornadoObj::operator new(sizeof(TornadoObj), std::nothrow);
    if (!storage) return nullptr;
    std::memset(storage, 0, sizeof(TornadoObj));
    try {
        return new (storage) TornadoObj();
    } catch (...) {
        // Nothing may be thrown into the host: a failed construction is reported as no object.
        TornadoObj::operator delete(storage);
        return nullptr;
    }
}

void* TornadoObjClassDesc::Create(BOOL /*loading*/) { return NewTornadoObj(); }
const MCHAR* TornadoObjClassDesc::ClassName() { return TORNADO_CLASS_NAME; }
const MCHAR* TornadoObjClassDesc::NonLocalizedClassName() { return TORNADO_CLASS_NAME; }
Class_ID TornadoObjClassDesc::ClassID() { return TORNADO_CLASS_ID; }
const MCHAR* TornadoObjClassDesc::Category() { return TORNADO_CATEGORY; }
HINSTANCE TornadoObjClassDesc::HInstance() { return hInstance; }
