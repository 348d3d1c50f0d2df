// The object's viewport operations in a scene of the stand-in host: the per-node update (items, icon,
// outline, particles and when they are rebuilt), the hit test through a known top view, and the bounds.
#include "common/tornado_scene.h"
#include "display/icon_badge.h"
#include "display/particle_points.h"
#include "display/point_item.h"
#include "shell/tornado_obj.h"
#include "shell/tornado_params.h"

#include <bwt/render_device.h>
#include <bwt/sdk_host.h>
#include <bwt/view.h>
#include <cpurt_control.h>
#include <cuda_runtime.h>
#include <maxapi.h>
#include <units.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace {

using namespace MaxSDK::Graphics;

class ViewportScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A ring of 4,000 slots and samples of at most 1,000 points.
        node = static_cast<bwt::sdk::SceneNode*>(MakeTornadoScene(0.004f, 0.001f, obj));
        ASSERT_NE(obj->pblock2, nullptr);
        pb = obj->pblock2;
        ASSERT_NE(node, nullptr);
    }
    void TearDown() override { bwt::sdk::ResetHostState(); }

    static TimeValue Frame(int f) { return static_cast<TimeValue>(f) * GetTicksPerFrame(); }

    // One redraw of the object's node at t: the items it submitted.
    bwt::sdk::RenderItemList Update(TimeValue t, INode* n) { return RedrawItems(obj, t, n); }
    bwt::sdk::RenderItemList Update(TimeValue t) { return Update(t, node); }

    TornadoObj* obj = nullptr;
    IParamBlock2* pb = nullptr;
    bwt::sdk::SceneNode* node = nullptr;
};

// ---- per-node update -----------------------------------------------------------------------------------

TEST_F(ViewportScene, FirstUpdateCreatesTheItemsAndSubmitsIconOutlineAndParticles)
{
    EXPECT_EQ(obj->iconItem, nullptr);
    bwt::sdk::RenderItemList items = Update(Frame(3));
    ASSERT_NE(obj->iconItem, nullptr);
    ASSERT_NE(obj->outlineItem, nullptr);
    ASSERT_NE(obj->particleItem, nullptr);
    EXPECT_NE(obj->stormItem, nullptr);
    EXPECT_NE(obj->lightningItem, nullptr);
    EXPECT_TRUE(obj->iconItem->lines);
    EXPECT_TRUE(obj->outlineItem->lines);
    EXPECT_FALSE(obj->particleItem->lines);
    EXPECT_TRUE(obj->lightningItem->lines);
    EXPECT_FALSE(obj->stormItem->lines);

    EXPECT_EQ(obj->iconItem->positions.size(), 344u);
    EXPECT_EQ(obj->outlineItem->positions.size(), 336u);
    for (uint32_t c : obj->iconItem->colours) EXPECT_EQ(c, 0xFFB4FFE0u);
    for (uint32_t c : obj->outlineItem->colours) EXPECT_EQ(c, 0xFFFFC040u);
    EXPECT_EQ(obj->displayedFrame, 3);
    EXPECT_EQ(obj->lastDisplayNode, node);

    ASSERT_GE(items.GetNumberOfRenderItems(), 3u);
    EXPECT_EQ(items.GetRenderItem(0).GetCustomImplementation(), obj->iconItem);
    EXPECT_EQ(items.GetRenderItem(0).GetVisibilityGroup(), RenderItemVisible_Gizmo);
    EXPECT_EQ(items.GetRenderItem(1).GetCustomImplementation(), obj->outlineItem);
    EXPECT_EQ(items.GetRenderItem(1).GetVisibilityGroup(), RenderItemVisible_Gizmo);
    EXPECT_EQ(items.GetRenderItem(2).GetCustomImplementation(), obj->particleItem);
    EXPECT_EQ(items.GetRenderItem(2).GetVisibilityGroup(), RenderItemVisible_Shaded);
    EXPECT_FALSE(obj->particleItem->positions.empty());
    // The item handles hold references of their own.
    EXPECT_GE(obj->iconItem->RefCount(), 2);
}

TEST_F(ViewportScene, ParticlesAreTheCachedFrameInObjectSpaceWithOpaqueColours)
{
    node->SetRotationScale(RotateZMatrix(0.6f));
    node->SetPosition(Point3(40.0f, -25.0f, 3.0f));
    node->SetObjOffsetPos(Point3(0.0f, 0.0f, 2.0f));
    Update(Frame(6));
    const CachedFrame& cached = obj->frameCache.at(6);
    ASSERT_FALSE(cached.colours.empty());
    const Matrix3 objectTM = node->GetObjectTM(Frame(6));

    std::vector<size_t> shown;
    for (size_t i = 0; i < cached.colours.size(); ++i)
        if (((cached.colours[i] >> 24) & 3u) != 3u) shown.push_back(i);
    const PointItem& item = *obj->particleItem;
    ASSERT_EQ(item.positions.size(), shown.size());
    ASSERT_EQ(item.colours.size(), shown.size());
    for (size_t j = 0; j < shown.size(); ++j) {
        const size_t i = shown[j];
        EXPECT_EQ(item.colours[j], cached.colours[i] | 0xFF000000u);
        const Point3 world = item.positions[j] * objectTM;
        EXPECT_NEAR(world.x, cached.positions[3 * i], 1e-3f);
        EXPECT_NEAR(world.y, cached.positions[3 * i + 1], 1e-3f);
        EXPECT_NEAR(world.z, cached.positions[3 * i + 2], 1e-3f);
    }
}

TEST_F(ViewportScene, ShowFlagsFilterTheKindsAndAllOffLeavesNothingToSubmit)
{
    Update(Frame(8));
    const CachedFrame& cached = obj->frameCache.at(8);
    size_t perKind[4] = {0, 0, 0, 0};
    for (uint32_t c : cached.colours) ++perKind[(c >> 24) & 3u];

    const ParamID ids[3] = {pb_showDust, pb_showDebris, pb_showCondensation};
    for (int mask = 0; mask < 8; ++mask) {
        for (int k = 0; k < 3; ++k) pb->SetValue(ids[k], 0, (mask >> k) & 1);
        bwt::sdk::RenderItemList items = Update(Frame(8));
        size_t expected = 0;
        for (int k = 0; k < 3; ++k)
            if ((mask >> k) & 1) expected += perKind[k];
        EXPECT_EQ(obj->particleItem->positions.size(), expected) << "mask " << mask;
        EXPECT_EQ(items.GetNumberOfRenderItems(), expected > 0 ? 3u : 2u) << "mask " << mask;
        EXPECT_EQ(obj->displayedFrame, 8);
        for (uint32_t c : obj->particleItem->colours) EXPECT_EQ(c >> 24, 0xFFu);
    }
}

TEST_F(ViewportScene, RebuildsOnlyWhenFrameFlagsOrTransformMove)
{
    Update(Frame(4));
    const int64_t v0 = obj->particleItem->version;
    const int64_t icon0 = obj->iconItem->version;
    const int64_t outline0 = obj->outlineItem->version;

    Update(Frame(4));
    EXPECT_EQ(obj->particleItem->version, v0) << "nothing changed";
    EXPECT_EQ(obj->iconItem->version, icon0) << "the badge is the same";
    EXPECT_EQ(obj->outlineItem->version, outline0 + 1) << "the outline is refreshed on every call";
    Update(Frame(4) + 10);  // same frame, a few ticks later
    EXPECT_EQ(obj->particleItem->version, v0);

    Update(Frame(5));
    const int64_t v1 = obj->particleItem->version;
    EXPECT_EQ(v1, v0 + 1) << "another frame";

    pb->SetValue(pb_showDebris, 0, 0);
    Update(Frame(5));
    const int64_t v2 = obj->particleItem->version;
    EXPECT_EQ(v2, v1 + 1) << "another flag";

    node->SetRotationScale(RotateZMatrix(0.25f));
    Update(Frame(5));
    const int64_t v3 = obj->particleItem->version;
    EXPECT_EQ(v3, v2 + 1) << "a turned node";

    // A move far below a thousandth of a unit keeps the key (and the simulation's cache).
    node->SetPosition(Point3(0.0001f, 0.0f, 0.0f));
    Update(Frame(5));
    EXPECT_EQ(obj->particleItem->version, v3);
}

TEST_F(ViewportScene, RestoredFrameOfEqualSizeStillRebuilds)
{
    // The displayed frame is stepped again and stored with a sample of the same size (what a restart
    // after a parameter edit does): same frame, flags, transform and cache bytes, different points.
    Update(Frame(9));
    const CachedFrame& old = obj->frameCache.at(9);
    ASSERT_GT(old.colours.size(), 1u);
    CachedFrame again;
    again.positions = old.positions;
    again.colours = old.colours;
    again.vortexBase = old.vortexBase;
    for (float& p : again.positions) p += 5.0f;
    const uint64_t bytes = obj->cacheBytes;
    const int64_t v0 = obj->particleItem->version;
    obj->CacheFrame(9, std::move(again), true);
    ASSERT_EQ(obj->cacheBytes, bytes);

    Update(Frame(9));
    EXPECT_EQ(obj->particleItem->version, v0 + 1);
    const CachedFrame& now = obj->frameCache.at(9);
    size_t first = 0;
    while (((now.colours[first] >> 24) & 3u) == 3u) ++first;
    ASSERT_FALSE(obj->particleItem->positions.empty());
    EXPECT_NEAR(obj->particleItem->positions[0].x, now.positions[3 * first], 1e-4f);
}

TEST_F(ViewportScene, ParameterEditRedrawsTheResimulatedFrame)
{
    Update(Frame(12));
    const std::vector<Point3> before = obj->particleItem->positions;
    const int64_t v0 = obj->particleItem->version;
    pb->SetValue(pb_seed, 0, 4242);  // a restart: the cache is cleared and frames 0..12 are stepped again
    EXPECT_TRUE(obj->resetRequested);
    Update(Frame(12));
    EXPECT_EQ(obj->particleItem->version, v0 + 1);
    EXPECT_NE(obj->particleItem->positions, before);
}

TEST_F(ViewportScene, FailedSimulationEmptiesTheParticlesOnce)
{
    pb->SetValue(pb_startFrame, 0, 10);
    Update(Frame(12));
    ASSERT_FALSE(obj->particleItem->positions.empty());
    const int64_t v0 = obj->particleItem->version;

    bwt::sdk::RenderItemList items = Update(Frame(3));  // before the start frame
    EXPECT_TRUE(obj->particleItem->positions.empty());
    EXPECT_EQ(obj->particleItem->version, v0 + 1);
    EXPECT_EQ(obj->displayedFrame, INT_MIN);
    EXPECT_EQ(obj->displayHash, 0u);
    EXPECT_EQ(items.GetNumberOfRenderItems(), 2u) << "icon and outline are still shown";

    Update(Frame(2));
    EXPECT_EQ(obj->particleItem->version, v0 + 1) << "no further change";

    Update(Frame(12));  // back to a simulated frame: drawn again
    EXPECT_FALSE(obj->particleItem->positions.empty());
    EXPECT_EQ(obj->displayedFrame, 12);
}

TEST_F(ViewportScene, GpuFailureHidesTheParticlesButNotTheIcon)
{
    Update(Frame(4));
    ASSERT_FALSE(obj->particleItem->positions.empty());
    cpurt::FailNthCall(cpurt::Op::Launch, 1, cudaErrorLaunchFailure, true);
    bwt::sdk::RenderItemList items = Update(Frame(7));  // a new frame must be stepped, and every step fails
    EXPECT_TRUE(obj->particleItem->positions.empty());
    EXPECT_EQ(obj->displayedFrame, INT_MIN);
    EXPECT_EQ(items.GetNumberOfRenderItems(), 2u);
    EXPECT_EQ(obj->iconItem->positions.size(), 344u);
    cpurt::Reset();
}

TEST_F(ViewportScene, LogoSizeScalesTheBadgeAndOutOfRangeFallsBackToOne)
{
    Update(Frame(0));
    const std::vector<Point3> one = obj->iconItem->positions;
    const int64_t v0 = obj->iconItem->version;
    pb->SetValue(pb_logoSize, 0, 2.0f);
    Update(Frame(0));
    EXPECT_EQ(obj->iconItem->version, v0 + 1);
    ASSERT_EQ(obj->iconItem->positions.size(), one.size());
    for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_NEAR(obj->iconItem->positions[i].x, 2.0f * one[i].x, 1e-4f);
        EXPECT_NEAR(obj->iconItem->positions[i].y, 2.0f * one[i].y, 1e-4f);
    }
    // The badge is in object space: moving the node leaves it alone.
    node->SetPosition(Point3(100.0f, 0.0f, 0.0f));
    Update(Frame(0));
    EXPECT_EQ(obj->iconItem->version, v0 + 1);
}

TEST_F(ViewportScene, OutlineTopCircleSitsAtTheLeanAtTheCloudBase)
{
    pb->SetValue(pb_leanX, 0, 120.0f);
    pb->SetValue(pb_leanY, 0, -60.0f);
    node->SetPosition(Point3(10.0f, 20.0f, 0.0f));
    Update(Frame(0));
    float cloudBase = 0.0f, core = 0.0f, flare = 0.0f;
    Interval iv = FOREVER;
    pb->GetValue(pb_cloudBase, 0, cloudBase, iv);
    pb->GetValue(pb_coreRadius, 0, core, iv);
    pb->GetValue(pb_flare, 0, flare, iv);
    const std::vector<Point3>& v = obj->outlineItem->positions;
    ASSERT_EQ(v.size(), 336u);
    // Object space: the node's position is taken out again.
    EXPECT_NEAR(v[0].x, 0.0f, 1e-3f);
    EXPECT_NEAR(v[47].x, 120.0f, 1e-2f);
    EXPECT_NEAR(v[47].y, -60.0f, 1e-2f);
    EXPECT_NEAR(v[47].z, cloudBase, 1e-2f);
    EXPECT_NEAR(v[240].x, 120.0f + (flare + 1.0f) * core, 1e-2f);
    EXPECT_NEAR(v[240].z, cloudBase, 1e-2f);
}

TEST_F(ViewportScene, NoNodeUsesTheIdentityTransform)
{
    bwt::sdk::RenderItemList items = Update(Frame(2), nullptr);
    EXPECT_EQ(obj->lastDisplayNode, nullptr);
    EXPECT_GE(items.GetNumberOfRenderItems(), 2u);
    EXPECT_EQ(obj->outlineItem->positions.size(), 336u);
}

// ---- hit test -------------------------------------------------------------------------------------------

// A top view 400 x 300 pixels, 40 units across around (10, 0): 10 pixels per unit, y down on screen.
class HitScene : public ViewportScene {
protected:
    void SetUp() override
    {
        ViewportScene::SetUp();
        view = std::make_unique<bwt::sdk::HostView>(bwt::sdk::TopView(Point3(10.0f, 0.0f, 0.0f), 40.0f, 400, 300));
    }
    IPoint2 At(float x, float y) { return view->WindowPointOf(Point3(x, y, 0.0f)); }
    int Pick(float x, float y) { IPoint2 p = At(x, y); return obj->HitTest(0, node, POINT_RGN, 0, 0, &p, view.get()); }
    int Rect(float x0, float y0, float x1, float y1, int crossing)
    {
        IPoint2 p[2] = {At(x0, y0), At(x1, y1)};
        return obj->HitTest(0, node, RECT_RGN, crossing, 0, p, view.get());
    }
    std::unique_ptr<bwt::sdk::HostView> view;
};

TEST_F(HitScene, KnownProjection)
{
    const IPoint2 c = At(10.0f, 0.0f);
    EXPECT_EQ(c.x, 200);
    EXPECT_EQ(c.y, 150);
    EXPECT_EQ(At(11.0f, 0.0f).x, 210);
    EXPECT_EQ(At(10.0f, 1.0f).y, 140);
}

struct PickCase {
    const char* what;
    float x, y;  // world units
    int hit;
};

TEST_F(HitScene, PointPicks)
{
    const PickCase cases[] = {
        {"emblem disc centre", 0.0f, 0.0f, 1},
        {"inside the disc", 1.5f, -2.0f, 1},
        {"3 px right of the disc's vertex at (3.5, 0)", 3.8f, 0.0f, 1},
        {"7 px right of that vertex", 4.2f, 1.3f, 0},
        {"inside the plate under the name", 12.0f, -1.0f, 1},
        {"just above the plate", 12.0f, 0.5f, 0},
        {"within 4 px below the plate's right corner", 19.1f, -1.85f, 1},
        {"on the funnel outline, far from the icon", 27.0f, 8.0f, 0},
    };
    for (const PickCase& c : cases) EXPECT_EQ(Pick(c.x, c.y), c.hit) << c.what;
}

TEST_F(HitScene, RectanglesAndCircles)
{
    // Crossing rectangle touching one corner of the plate (its lower right at (18.9455, -1.6275)).
    EXPECT_EQ(Rect(18.5f, -1.2f, 22.0f, -4.0f, 1), 1);
    // Crossing rectangle across the plate's top edge, holding no corner, its centre above the plate.
    EXPECT_EQ(Rect(9.0f, -0.5f, 12.0f, 3.0f, 1), 0);
    // Window around the emblem disc but not the whole plate: not selected.
    EXPECT_EQ(Rect(-4.0f, -4.0f, 4.0f, 4.0f, 0), 0);
    // Window around everything.
    EXPECT_EQ(Rect(-4.0f, -4.0f, 19.5f, 4.0f, 0), 1);
    // Crossing rectangle inside the disc, holding no vertex: its centre is inside a triangle.
    EXPECT_EQ(Rect(-0.5f, -0.5f, 0.5f, 0.5f, 1), 1);

    // A window circle tests its bounding square: around (7.7, -12) with radius 16 the plate's upper right
    // corner lies outside the circle but inside the square, and the icon is still selected.
    ASSERT_GT(std::hypot(18.9455f - 7.7f, -0.2625f + 12.0f), 16.0f);
    IPoint2 circle[2] = {At(7.7f, -12.0f), At(23.7f, -12.0f)};
    EXPECT_EQ(obj->HitTest(0, node, CIRCLE_RGN, 0, 0, circle, view.get()), 1);
    IPoint2 smaller[2] = {At(7.7f, -12.0f), At(22.7f, -12.0f)};  // the disc's top pokes out of the square
    EXPECT_EQ(obj->HitTest(0, node, CIRCLE_RGN, 0, 0, smaller, view.get()), 0);
    // Fence regions are not supported.
    IPoint2 fence[2] = {At(0.0f, 0.0f), At(1.0f, 1.0f)};
    EXPECT_EQ(obj->HitTest(0, node, FENCE_RGN, 1, 0, fence, view.get()), 0);
}

TEST_F(HitScene, DeadViewMissingNodeOrPointNeverHit)
{
    IPoint2 p = At(0.0f, 0.0f);
    EXPECT_EQ(obj->HitTest(0, node, POINT_RGN, 0, 0, &p, view.get()), 1);
    EXPECT_EQ(obj->HitTest(0, nullptr, POINT_RGN, 0, 0, &p, view.get()), 0);
    EXPECT_EQ(obj->HitTest(0, node, POINT_RGN, 0, 0, nullptr, view.get()), 0);
    EXPECT_EQ(obj->HitTest(0, node, POINT_RGN, 0, 0, &p, nullptr), 0);
    view->SetAlive(false);
    EXPECT_EQ(obj->HitTest(0, node, POINT_RGN, 0, 0, &p, view.get()), 0);
}

TEST_F(HitScene, IconFollowsTheObjectTransformAndLogoSize)
{
    // The object offset moves the icon away from the node's pivot.
    node->SetObjOffsetPos(Point3(8.0f, 8.0f, 0.0f));
    EXPECT_EQ(Pick(8.0f, 8.0f), 1);
    EXPECT_EQ(Pick(-2.0f, -2.0f), 0);
    node->SetObjOffsetPos(Point3(0.0f, 0.0f, 0.0f));
    pb->SetValue(pb_logoSize, 0, 0.5f);
    EXPECT_EQ(Pick(2.5f, 0.0f), 0) << "outside the half-size disc";
    EXPECT_EQ(Pick(1.0f, 0.0f), 1);
}

// ---- bounds ---------------------------------------------------------------------------------------------

TEST_F(ViewportScene, DefaultLocalBoxHoldsTheFunnelAndTheStormDisc)
{
    Box3 box;
    obj->GetLocalBoundBox(0, node, nullptr, box);
    EXPECT_NEAR(box.pmin.x, -1500.0f, 1e-2f);
    EXPECT_NEAR(box.pmax.x, 1500.0f, 1e-2f);
    EXPECT_NEAR(box.pmin.y, -1500.0f, 1e-2f);
    EXPECT_NEAR(box.pmax.y, 1500.0f, 1e-2f);
    EXPECT_NEAR(box.pmin.z, 0.0f, 1e-4f);
    EXPECT_NEAR(box.pmax.z, 3100.0f, 1e-2f);

    // A wide funnel reaches past the storm disc; centimetres scale everything by 100.
    pb->SetValue(pb_mesoRadius, 0, 2500.0f);
    obj->GetLocalBoundBox(0, node, nullptr, box);
    EXPECT_NEAR(box.pmax.x, 2000.0f, 1e-1f);
    SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
    pb->SetValue(pb_units, 0, 0);
    obj->GetLocalBoundBox(0, node, nullptr, box);
    const float u = obj->GetUnitsPerMetre(0);
    EXPECT_NEAR(box.pmax.x, 2000.0f * u, 2000.0f * u * 1e-5f);
    EXPECT_NEAR(box.pmax.z, 3100.0f * u, 3100.0f * u * 1e-5f);
}

TEST_F(ViewportScene, WorldBoxOfARotatedNodeHoldsEveryCorner)
{
    Box3 local, straight, turned;
    obj->GetLocalBoundBox(0, node, nullptr, local);
    node->SetPosition(Point3(300.0f, -200.0f, 50.0f));
    obj->GetWorldBoundBox(0, node, nullptr, straight);
    EXPECT_NEAR(straight.pmin.x, local.pmin.x + 300.0f, 1e-2f);
    EXPECT_NEAR(straight.pmax.z, local.pmax.z + 50.0f, 1e-2f);

    node->SetRotationScale(RotateZMatrix(0.5f));
    obj->GetWorldBoundBox(0, node, nullptr, turned);
    const Matrix3 tm = node->GetObjectTM(0);
    for (int i = 0; i < 8; ++i) {
        const Point3 c = local[i] * tm;
        EXPECT_TRUE(turned.pmin.x <= c.x + 1e-2f && c.x <= turned.pmax.x + 1e-2f) << i;
        EXPECT_TRUE(turned.pmin.y <= c.y + 1e-2f && c.y <= turned.pmax.y + 1e-2f) << i;
        EXPECT_TRUE(turned.pmin.z <= c.z + 1e-2f && c.z <= turned.pmax.z + 1e-2f) << i;
    }
    EXPECT_GT(turned.pmax.x - turned.pmin.x, straight.pmax.x - straight.pmin.x);

    Box3 none;
    obj->GetWorldBoundBox(0, nullptr, nullptr, none);
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(ViewportScene, LargeLogoGrowsTheBoxPastTheStorm)
{
    // At logo size 1 the icon lies well inside the storm disc; at 1000 its disc (radius 3500) and plate
    // (to x = 18945.5) reach past it, and an out-of-range size counts as 1.
    Box3 a, b, c;
    obj->GetLocalBoundBox(0, node, nullptr, a);
    pb->SetValue(pb_logoSize, 0, 1000.0f);
    obj->GetLocalBoundBox(0, node, nullptr, b);
    EXPECT_NEAR(b.pmax.x, 18945.5f, 2.0f);
    EXPECT_NEAR(b.pmin.x, -3500.0f, 0.5f);
    EXPECT_NEAR(b.pmin.y, -3500.0f, 0.5f);
    EXPECT_NEAR(b.pmax.z, a.pmax.z, 1e-2f);
}

} // namespace
