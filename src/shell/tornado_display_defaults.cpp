// The object's display requirement, display preparation and render mesh: no special display requirement,
// nothing to prepare before the per-node update, and an empty mesh until the lightning mesh is built.
#include "shell/tornado_obj.h"

unsigned long TornadoObj::GetObjectDisplayRequirement() const { return 0; }

bool TornadoObj::PrepareDisplay(const MaxSDK::Graphics::UpdateDisplayContext& /*prepareDisplayContext*/) {
    return true;
}

void TornadoObj::BuildMesh(TimeValue /*t*/) {
    mesh.setNumVerts(0);
    mesh.setNumFaces(0);
    ivalid = FOREVER;
}
