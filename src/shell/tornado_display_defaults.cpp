// The object's display requirement and display preparation: no special display requirement, and nothing
// to prepare before the per-node update.
#include "shell/tornado_obj.h"

unsigned long TornadoObj::GetObjectDisplayRequirement() const { return 0; }

bool TornadoObj::PrepareDisplay(const MaxSDK::Graphics::UpdateDisplayContext& /*prepareDisplayContext*/) {
    return true;
}
