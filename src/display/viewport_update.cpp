// TornadoObj's per-node viewport update: keeps the icon, funnel outline, particle, storm-cloud and
// lightning render items up to date, submits them, drives the simulation to the displayed frame and
// builds the storm cloud; also the logo size read.
#include "shell/tornado_obj.h"

#include "display/funnel_outline.h"
#include "display/icon_badge.h"
#include "display/particle_points.h"
#include "display/point_item.h"
#include "display/storm_items.h"
#include "display/storm_records.h"
#include "sim/param_translation.h"
#include "storm/cloud_animation.h"
#include "storm/lightning.h"
#include "storm/storm_cloud.h"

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

// The prompt line's text while the storm cloud is brought up to date.
const MCHAR* const kStormCloudPrompt = _M("BrimwellTornado: storm cloud...");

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

void EmptyItem(PointItem* item)
{
    if (!item) return;
    item->positions.clear();
    item->colours.clear();
    ++item->version;
}

// Shows a text on the prompt line for as long as it lives: popped on every way out.
class PromptScope {
public:
    explicit PromptScope(const MCHAR* text) : ip_(GetCOREInterface())
    {
        if (ip_) ip_->PushPrompt(text);
    }
    ~PromptScope()
    {
        if (ip_) ip_->PopPrompt();
    }
    PromptScope(const PromptScope&) = delete;
    PromptScope& operator=(const PromptScope&) = delete;

private:
    Interface* ip_;
};

// The icon, outline and particle half of a redraw; may throw when memory runs out.
void UpdateItems(TornadoObj& obj, TimeValue t, INode* node, const Matrix3& objectTM, const DisplayTransform& xf,
                 IRenderItemContainer& targetRenderItemContainer)
{
    if (!obj.iconItem) obj.iconItem = NewItem(true);
    if (!obj.outlineItem) obj.outlineItem = NewItem(true);
    if (!obj.particleItem) obj.particleItem = NewItem(false);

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
    const int32_t frame = FrameOfTime(t);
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
}

// The storm half of a redraw: the cloud built (or found in its cache) or reset, the lightning of the
// moment collected, the cloud turned and lit. The new vertices are built aside and only then handed to
// both items together; may throw when memory runs out, with the items still as they were.
void UpdateStormItems(TornadoObj& obj, TimeValue t, INode* node, const DisplayTransform& xf,
                      IRenderItemContainer& targetRenderItemContainer)
{
    if (!obj.stormItem) obj.stormItem = NewItem(false);
    if (!obj.lightningItem) obj.lightningItem = NewItem(true);
    gale::VortexParams vp;
    StormSettings storm;
    FillStormRecords(obj, t, node, vp, storm);
    if (storm.stormCloud) {
        PromptScope prompt(kStormCloudPrompt);
        BuildStormCloud(vp, storm, obj.stormCloudCache);
    } else {
        obj.stormCloudCache = StormCloudCache();  // no points, key 0, build time 0, base shift 0
    }
    std::vector<BoltSegment> segments;
    std::vector<FlashLight> lights;
    CollectLightning(vp, storm, vp.baseZ, segments, lights);
    std::vector<float> animated;
    std::vector<uint32_t> words;
    AnimateStormCloud(vp, storm, obj.stormCloudCache, lights, animated, words);

    std::vector<Point3> cloudPositions, linePositions;
    std::vector<uint32_t> cloudColours, lineColours;
    BuildStormPoints(animated, words, xf, cloudPositions, cloudColours);
    BuildLightningLines(segments, xf, linePositions, lineColours);
    SetItemVertices(*obj.stormItem, std::move(cloudPositions), std::move(cloudColours));
    SetItemVertices(*obj.lightningItem, std::move(linePositions), std::move(lineColours));

    if (!obj.stormItem->positions.empty())
        Submit(targetRenderItemContainer, obj.stormItem, RenderItemVisible_Shaded);
    if (!obj.lightningItem->positions.empty())
        Submit(targetRenderItemContainer, obj.lightningItem, RenderItemVisible_Shaded);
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
    Matrix3 objectTM;
    objectTM.IdentityMatrix();
    if (node) objectTM = node->GetObjectTM(t);
    DisplayTransform xf;
    xf.unitsPerMetre = GetUnitsPerMetre(t);
    xf.inverseObjectTM = Inverse(objectTM);
    // Nothing may escape into the host, and each half fails alone: a sample too large for memory leaves
    // the particles off screen, a storm that cannot get its memory leaves the cloud and the lightning off
    // screen; the next redraw tries again.
    try {
        UpdateItems(*this, t, node, objectTM, xf, targetRenderItemContainer);
    } catch (...) {
        EmptyItem(particleItem);
        displayedFrame = INT_MIN;
        displayHash = 0;
        lastDisplayNode = node;
    }
    try {
        UpdateStormItems(*this, t, node, xf, targetRenderItemContainer);
    } catch (...) {
        EmptyItem(stormItem);
        EmptyItem(lightningItem);
    }
    return true;
}
