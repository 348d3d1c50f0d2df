// TornadoObj's per-node viewport update: keeps the icon, funnel outline and particle render items up to
// date, submits them, and drives the simulation to the displayed frame; also the logo size read.
#include "shell/tornado_obj.h"

#include "display/funnel_outline.h"
#include "display/icon_badge.h"
#include "display/particle_points.h"
#include "display/point_item.h"
#include "sim/param_translation.h"

#include <Graphics/CustomRenderItemHandle.h>
#include <Graphics/IRenderItemContainer.h>
#include <maxapi.h>

#include <climits>
#include <utility>
#include <vector>

using namespace MaxSDK::Graphics;

namespace {

// Icon badge, funnel outline and particles colours (red in the low byte, alpha 0xFF on top).
constexpr uint32_t kIconColour = 0xFFB4FFE0u;
constexpr uint32_t kOutlineColour = 0xFFFFC040u;

PointItem* NewItem(bool lines)
{
    PointItem* item = new PointItem();
    item->AddRef();
    item->lines = lines;
    return item;
}

// Hands the arrays over to the item and marks it changed.
void SetItemVertices(PointItem& item, std::vector<Point3>&& positions, std::vector<uint32_t>&& colours)
{
    item.positions = std::move(positions);
    item.colours = std::move(colours);
    ++item.version;
}

void Submit(IRenderItemContainer& target, PointItem* item, RenderItemVisibilityGroup group)
{
    CustomRenderItemHandle handle;
    handle.Initialize();
    handle.SetVisibilityGroup(group);
    handle.SetCustomImplementation(item);
    target.AddRenderItem(handle);
}

// One redraw's work on the items; may throw when memory runs out.
void UpdateItems(TornadoObj& obj, TimeValue t, INode* node, IRenderItemContainer& targetRenderItemContainer)
{
    if (!obj.iconItem) obj.iconItem = NewItem(true);
    if (!obj.outlineItem) obj.outlineItem = NewItem(true);
    if (!obj.particleItem) obj.particleItem = NewItem(false);

    const Matrix3 objectTM = node ? node->GetObjectTM(t) : Matrix3();
    DisplayTransform xf;
    xf.unitsPerMetre = obj.GetUnitsPerMetre(t);
    xf.inverseObjectTM = Inverse(objectTM);

    // Icon badge, in object space; replaced only when its geometry changed.
    {
        const float c = 3.5f * ClampLogoScale(obj.GetLogoSize(t));
        std::vector<Point3> badge;
        badge.reserve(2 * (kEmblemSegments + kBadgeTextSegments));
        BuildLogoEmblem(badge, 0.0f, 0.0f, c);
        BuildLogoText(badge, 0.0f, 0.0f, c, kBadgeText);
        if (obj.iconItem->positions != badge) {
            std::vector<uint32_t> colours(badge.size(), kIconColour);
            SetItemVertices(*obj.iconItem, std::move(badge), std::move(colours));
        }
    }

    // Funnel outline, rebuilt on every call (the vortex moves with time and node).
    {
        gale::VortexParams vp;
        SimSettings sim;
        GridSettings grid;
        ViewSettings view;
        SetDefaultRecords(&vp, &sim, &grid, &view, nullptr);
        obj.FillSimRecords(t, node, vp, sim, grid, view);
        FunnelShape shape;
        shape.baseX = vp.baseX;
        shape.baseY = vp.baseY;
        shape.baseZ = vp.baseZ;
        shape.cloudBase = vp.cloudBase;
        shape.leanX = vp.leanX;
        shape.leanY = vp.leanY;
        shape.leanPower = vp.leanPower;
        shape.coreRadius = vp.coreRadius;
        shape.flare = vp.flare;
        shape.pickupRadius = sim.pickupRadius;
        std::vector<Point3> outline;
        BuildFunnelOutline(shape, xf, outline);
        std::vector<uint32_t> colours(outline.size(), kOutlineColour);
        SetItemVertices(*obj.outlineItem, std::move(outline), std::move(colours));
    }

    Submit(targetRenderItemContainer, obj.iconItem, RenderItemVisible_Gizmo);
    Submit(targetRenderItemContainer, obj.outlineItem, RenderItemVisible_Gizmo);

    // Particles of the displayed frame, from the frame cache.
    const int32_t frame = static_cast<int32_t>(t / GetTicksPerFrame());
    if (obj.Simulate(t, node, true)) {
        const auto cached = obj.frameCache.find(frame);
        ParticleShowFlags show;
        show.dust = ParamAt(obj.pblock2, pb_showDust, t, 1);
        show.debris = ParamAt(obj.pblock2, pb_showDebris, t, 1);
        show.condensation = ParamAt(obj.pblock2, pb_showCondensation, t, 1);
        uint64_t key = ParticleChangeKey(show, frame, obj.cacheBytes, objectTM);
        if (cached != obj.frameCache.end()) {
            // The byte count alone misses a re-simulation that leaves the sample sizes unchanged.
            key = FoldFrameGeneration(key, cached->second.generation);
            if (key != obj.displayHash) {
                obj.displayHash = key;
                std::vector<Point3> positions;
                std::vector<uint32_t> colours;
                BuildParticleVertices(cached->second, show, xf, positions, colours);
                SetItemVertices(*obj.particleItem, std::move(positions), std::move(colours));
            }
        }
        obj.displayedFrame = frame;
    } else if (obj.displayedFrame != INT_MIN) {
        SetItemVertices(*obj.particleItem, std::vector<Point3>(), std::vector<uint32_t>());
        obj.displayedFrame = INT_MIN;
        obj.displayHash = 0;
    }
    if (!obj.particleItem->positions.empty())
        Submit(targetRenderItemContainer, obj.particleItem, RenderItemVisible_Shaded);

    obj.lastDisplayNode = node;

    // The storm-cloud and lightning items exist from the first update on; the storm display fills them.
    if (!obj.stormItem) obj.stormItem = NewItem(false);
    if (!obj.lightningItem) obj.lightningItem = NewItem(true);
}

} // namespace

float TornadoObj::GetLogoSize(TimeValue t) { return ParamAt(pblock2, pb_logoSize, t, 1.0f); }

bool TornadoObj::UpdatePerNodeItems(const UpdateDisplayContext& updateDisplayContext, UpdateNodeContext& nodeContext,
                                    IRenderItemContainer& targetRenderItemContainer)
{
    const TimeValue t = updateDisplayContext.GetDisplayTime();
    INode* node = nodeContext.GetRenderNode().GetMaxNode();
    // While another thread uses the object (a renderer fetching a frame) its caches may change under the
    // update: this redraw leaves the object out rather than wait.
    std::unique_lock<std::recursive_mutex> inUse(operationLock, std::try_to_lock);
    if (!inUse.owns_lock()) return true;
    // Nothing may escape into the host: a sample too large for memory leaves the particles off screen, and
    // the next redraw tries again.
    try {
        UpdateItems(*this, t, node, targetRenderItemContainer);
    } catch (...) {
        if (particleItem) SetItemVertices(*particleItem, {}, {});
        displayedFrame = INT_MIN;
        displayHash = 0;
        lastDisplayNode = node;
    }
    return true;
}
