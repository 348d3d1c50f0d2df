// TEMPORARY: a stand-in body for the export over the timeline until its own sources join the module. It
// refuses with a message; delete this file when they arrive.
#include "shell/tornado_obj.h"

bool TornadoObj::ExportFrames(bool /*volume*/, const std::wstring& /*path*/, std::wstring& message) {
    message = L"Export is not part of this build yet.";
    return false;
}
