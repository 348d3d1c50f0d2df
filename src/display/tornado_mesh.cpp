// TornadoObj's render mesh: the lightning bolts of the evaluated time as vertex-coloured prisms when both
// "Lightning" and "Render as mesh" are on, an empty mesh otherwise; valid at that one instant.
#include "shell/tornado_obj.h"

#include "display/lightning_mesh.h"
#include "display/storm_records.h"
#include "sim/param_translation.h"
#include "storm/lightning.h"

#include <new>
#include <vector>

namespace {

// The node the mesh is placed by: the node drawn last while a walk of the scene still finds it holding
// this object (it may have been deleted, or given another object, since), else the scene's node for it.
INode* MeshNode(TornadoObj& obj)
{
    if (obj.lastDisplayNode && SceneNodeHoldsObject(obj.lastDisplayNode, &obj)) return obj.lastDisplayNode;
    return FindNodeForObject(&obj);
}

} // namespace

void TornadoObj::BuildMesh(TimeValue t)
{
    EmptyMesh(mesh);
    ivalid.SetInstant(t);  // every other time builds again
    const bool wanted = pblock2 && ParamAt(pblock2, pb_lightning, t, 0) != 0 &&
                        ParamAt(pblock2, pb_lightningMesh, t, 0) != 0;
    if (wanted) {
        INode* node = MeshNode(*this);
        gale::VortexParams vp;
        StormSettings storm;
        FillStormRecords(*this, t, node, vp, storm);
        Matrix3 toObject;
        toObject.IdentityMatrix();
        if (node) toObject = Inverse(node->GetObjectTM(t));
        // Nothing may escape into the host: without the memory for it the mesh stays empty.
        try {
            std::vector<BoltSegment> segments;
            std::vector<FlashLight> lights;  // the flash lights are not meshed
            CollectLightning(vp, storm, vp.baseZ, segments, lights);
            FillLightningMesh(mesh, segments, GetUnitsPerMetre(t), toObject);
        } catch (const std::bad_alloc&) {
            EmptyMesh(mesh);
        }
    }
    mesh.InvalidateGeomCache();
    mesh.InvalidateTopologyCache();
}
