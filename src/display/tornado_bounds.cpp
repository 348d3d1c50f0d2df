// TornadoObj picking and bounds: the hit test on the icon's triangle footprint, and the local and world
// boxes that enclose the icon, the funnel's reach and the storm-cloud disc.
#include "shell/tornado_obj.h"

#include "display/hit_footprint.h"
#include "display/icon_badge.h"
#include "display/storm_reach.h"
#include "sim/param_translation.h"

#include <maxapi.h>

#include <vector>

int TornadoObj::HitTest(TimeValue t, INode* inode, int type, int crossing, int /*flags*/, IPoint2* p, ViewExp* vpt)
{
    // A missing viewport, node or pick point counts as no hit.
    if (!vpt || !vpt->IsAlive() || !inode || !p) return 0;
    GraphicsWindow* gw = vpt->getGW();
    if (!gw) return 0;

    HitRegion region;
    MakeHitRegion(region, type, crossing, kPickTolerance, p);
    WindowBox box;
    // When the region gives no window box, nothing is tested.
    if (!RegionWindowBox(region, box)) return 0;

    std::vector<Point3> tris;
    // The 18 footprint triangles are built in object space at the current logo size, giving 54
    // vertices.
    BuildIconTriangles(tris, GetLogoSize(t));
    // With the object transform set, wTransPoint maps each object-space vertex straight to window
    // coordinates.
    gw->setTransform(inode->GetObjectTM(t));
    // The window points are packed as x, y pairs, and depth is dropped.
    std::vector<float> xy(tris.size() * 2);
    for (size_t i = 0; i < tris.size(); ++i) {
        IPoint3 w;
        gw->wTransPoint(&tris[i], &w);
        xy[2 * i] = static_cast<float>(w.x);
        xy[2 * i + 1] = static_cast<float>(w.y);
    }
    return HitProjectedTriangles(xy.data(), tris.size(), box, RegionIsCrossing(region)) ? 1 : 0;
}

void TornadoObj::GetLocalBoundBox(TimeValue t, INode* /*inode*/, ViewExp* /*vp*/, Box3& box)
{
    // The box starts empty and is grown by the icon first, so a missing parameter block still
    // leaves the icon's bounds.
    box.Init();
    std::vector<Point3> tris;
    BuildIconTriangles(tris, GetLogoSize(t));
    for (const Point3& v : tris) box += v;
    if (!pblock2) return;

    StormReachParams reach;
    const struct {
        ParamID id;
        float* value;
    } reads[] = {{pb_leanX, &reach.leanX},           {pb_leanY, &reach.leanY},
                 {pb_coreRadius, &reach.coreRadius}, {pb_flare, &reach.flare},
                 {pb_pickupRadius, &reach.pickupRadius}, {pb_mesoRadius, &reach.mesoRadius},
                 {pb_cloudBase, &reach.cloudBase},   {pb_stormRadius, &reach.stormRadius},
                 {pb_stormDepth, &reach.stormDepth}};
    // Each read passes the field's current value of 0 as its fallback.
    for (const auto& r : reads) *r.value = ParamAt(pblock2, r.id, t, *r.value);
    // The reach values are in metres, so they are scaled to scene units here.
    AddStormReach(box, reach, GetUnitsPerMetre(t));
}

void TornadoObj::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box)
{
    Box3 local;
    GetLocalBoundBox(t, inode, vp, local);
    box.Init();
    // Without a node, the world box stays empty.
    if (!inode) return;
    const Matrix3 tm = inode->GetObjectTM(t);
    // All eight corners are transformed, because under rotation any corner can become the extreme
    // one.
    for (int i = 0; i < 8; ++i) box += local[i] * tm;
}
