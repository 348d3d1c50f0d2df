// Collider: collects target (or city) nodes, their triangles in metres, and rasterises them into the
// object's terrain grid.
#include "city/collider.h"

#include "shell/tornado_obj.h"
#include "shell/tornado_params.h"
#include "shell/wide_format.h"
#include "sim/param_translation.h"

#include <inode.h>
#include <maxapi.h>
#include <triobj.h>

#include <new>

namespace {

// Reported when the block is missing, or when no node was found and so no triangle could be
// rasterised.
const wchar_t kNothingCollides[] = L"No targets and no BrimwellCity in the scene: nothing collides but the ground.";

} // namespace

void FindCityBuildingNodes(INode* node, std::vector<INode*>& out)
{
    if (!node) return;
    MSTR value;
    // A node is appended before its children are walked, and a property that exists but holds
    // empty text does not mark a building.
    if (node->GetUserPropString(MSTR(CITY_BUILDING_PROPERTY), value) && value.Length() > 0) out.push_back(node);
    // The child count is read again after each child, as the scene may change under a walk.
    for (int i = 0; i < node->NumberOfChildren(); ++i) FindCityBuildingNodes(node->GetChildNode(i), out);
}

void FindCityNodes(INode* node, std::vector<INode*>& out)
{
    if (!node) return;
    if (Object* ref = node->GetObjectRef()) {
        if (Object* base = ref->FindBaseObject()) {
            MSTR name;
            base->GetClassName(name, true);
            if (name == MSTR(CITY_CLASS_NAME)) out.push_back(node);
        }
    }
    for (int i = 0; i < node->NumberOfChildren(); ++i) FindCityNodes(node->GetChildNode(i), out);
}

void CollectTriangles(const std::vector<INode*>& nodes, TimeValue t, float unitsPerMetre, std::vector<float>& triangles)
{
    for (INode* node : nodes) {
        // The world state is the node's object after its modifiers at t, so the collider follows
        // the evaluated mesh.
        const ObjectState& os = node->EvalWorldState(t, TRUE);
        Object* obj = os.obj;
        if (!obj || !obj->CanConvertToType(triObjectClassID)) continue;
        // The conversion may hand back the object itself or a new one; only a new one is released
        // at the end of the loop.
        Object* converted = obj->ConvertToType(t, triObjectClassID);
        if (!converted) continue;
        TriObject* tri = static_cast<TriObject*>(converted);
        const Mesh& mesh = tri->GetMesh();
        const Matrix3 tm = node->GetObjectTM(t);
        // A negative vertex count becomes zero, so the unsigned test below rejects every face of
        // that mesh.
        const DWORD numVerts = mesh.numVerts > 0 ? static_cast<DWORD>(mesh.numVerts) : 0u;
        for (int f = 0; f < mesh.numFaces; ++f) {
            const Face& face = mesh.faces[f];
            if (face.v[0] >= numVerts || face.v[1] >= numVerts || face.v[2] >= numVerts) continue;
            for (int c = 0; c < 3; ++c) {
                // The object transform takes the vertex to world units, and the division gives
                // metres; with 100 units per metre, a corner at x = 250 becomes 2.5.
                const Point3 p = (mesh.verts[face.v[c]] * tm) / unitsPerMetre;
                triangles.push_back(p.x);
                triangles.push_back(p.y);
                triangles.push_back(p.z);
            }
        }
        if (converted != obj) converted->MaybeAutoDelete();
    }
}

bool BuildColliderGrid(IParamBlock2* pb, TimeValue t, float unitsPerMetre, ColliderGrid& grid, std::wstring& message)
{
    const float minCell = ParamAt(pb, pb_colliderCell, t, 2.0f);

    std::vector<INode*> nodes;
    const int targets = pb->Count(pb_targets);
    // Empty target slots add nothing, so a list of only empty slots falls through to the city
    // search.
    for (int i = 0; i < targets; ++i)
        if (INode* node = pb->GetINode(pb_targets, t, i)) nodes.push_back(node);
    // Whole city objects are searched only when no marked building was found.
    if (nodes.empty()) {
        // Without the core interface the root is null and both walks end at once.
        INode* root = GetCOREInterface() ? GetCOREInterface()->GetRootNode() : nullptr;
        FindCityBuildingNodes(root, nodes);
        if (nodes.empty()) FindCityNodes(root, nodes);
    }

    std::vector<float> triangles;
    CollectTriangles(nodes, t, unitsPerMetre, triangles);
    if (!RasteriseHeightField(triangles, minCell, grid)) {
        // Nodes were found but gave no usable face, for example meshes whose faces all name
        // missing vertices.
        message = nodes.empty() ? kNothingCollides : L"The targets have no faces.";
        return false;
    }
    wchar_t text[256];
    FormatWide(text, 256, L"Collider: %d x %d cells of %.2f m from %d object(s), %.1f M triangles.", grid.nx,
               grid.ny, static_cast<double>(grid.cellSize), static_cast<int>(nodes.size()),
               static_cast<double>(triangles.size() / 9) / 1000000.0);
    message = text;
    return true;
}

bool TornadoObj::BuildCollider(TimeValue t, std::wstring& message)
{
    // The reset comes before any early return, so every failure leaves no heights, with the
    // collider marked built and not uploaded.
    colliderHeights.clear();
    colliderBuilt = true;
    colliderUploaded = false;
    if (!pblock2) {
        message = kNothingCollides;
        return false;
    }
    // The grid starts as a copy of the current layout, so a failed build, which leaves it
    // untouched, copies back the old size and origin with empty heights.
    ColliderGrid grid;
    grid.nx = colliderNx;
    grid.ny = colliderNy;
    grid.originX = colliderOriginX;
    grid.originY = colliderOriginY;
    grid.cellSize = colliderCellSize;
    try {
        const bool built = BuildColliderGrid(pblock2, t, GetUnitsPerMetre(t), grid, message);
        // On failure the seeded grid has no heights, so this also empties the terrain.
        colliderHeights = std::move(grid.heights);
        colliderNx = grid.nx;
        colliderNy = grid.ny;
        colliderOriginX = grid.originX;
        colliderOriginY = grid.originY;
        colliderCellSize = grid.cellSize;
        return built;
    } catch (const std::bad_alloc&) {
        // A scene too large for memory: no terrain, reported like any other collider message.
        colliderHeights.clear();
        message = L"Collider: out of memory; nothing collides but the ground.";
        return false;
    }
}
