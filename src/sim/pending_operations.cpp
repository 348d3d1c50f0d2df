// TEMPORARY: stand-in bodies for the city destruction and the export over the timeline until their own
// sources join the module. Each refuses with a message; delete this file when they arrive.
#include "shell/tornado_obj.h"

bool TornadoObj::WriteCityImpacts(TimeValue /*t*/, INode* /*node*/, std::wstring& message) {
    message = L"City destruction is not part of this build yet.";
    return false;
}

bool TornadoObj::ExportFrames(bool /*volume*/, const std::wstring& /*path*/, std::wstring& message) {
    message = L"Export is not part of this build yet.";
    return false;
}
