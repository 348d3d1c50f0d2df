// Viewport, hit-test, bounds and render-mesh operations of the object as they stand until the display code
// provides them: nothing is drawn, nothing is hit, the bounds are a point at the pivot and the mesh is empty.
// Each definition here is removed when its real one joins the module.
#include "shell/tornado_obj.h"

unsigned long TornadoObj::GetObjectDisplayRequirement() const { return 0; }

bool TornadoObj::PrepareDisplay(const MaxSDK::Graphics::UpdateDisplayContext& /*prepareDisplayContext*/) {
    return true;
}

// Replaced by the viewport code's own definitions once the display library holds them.
#ifndef BWT_HAVE_VIEWPORT_DISPLAY
bool TornadoObj::UpdatePerNodeItems(const MaxSDK::Graphics::UpdateDisplayContext& /*updateDisplayContext*/,
                                    MaxSDK::Graphics::UpdateNodeContext& /*nodeContext*/,
                                    MaxSDK::Graphics::IRenderItemContainer& /*targetRenderItemContainer*/) {
    return true;
}

int TornadoObj::HitTest(TimeValue /*t*/, INode* /*inode*/, int /*type*/, int /*crossing*/, int /*flags*/,
                        IPoint2* /*p*/, ViewExp* /*vpt*/) {
    return 0;
}

void TornadoObj::GetLocalBoundBox(TimeValue /*t*/, INode* /*inode*/, ViewExp* /*vp*/, Box3& box) {
    box.Init();
    box += Point3(0.0f, 0.0f, 0.0f);
}

void TornadoObj::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* /*vp*/, Box3& box) {
    box.Init();
    box += inode ? inode->GetObjectTM(t).GetTrans() : Point3(0.0f, 0.0f, 0.0f);
}
#endif

void TornadoObj::BuildMesh(TimeValue /*t*/) {
    mesh.setNumVerts(0);
    mesh.setNumFaces(0);
    ivalid = FOREVER;
}
