// The storm half of the object's viewport update and its render mesh, in a stand-in host scene: the
// storm-cloud and lightning items, the cloud's cache and prompt, what a failure in the storm leaves, and
// the lightning mesh with the node it is placed by.
#include "common/alloc_fault.h"
#include "common/tornado_scene.h"
#include "display/lightning_mesh.h"
#include "display/point_item.h"
#include "display/storm_items.h"
#include "display/storm_records.h"
#include "shell/tornado_obj.h"
#include "shell/tornado_params.h"
#include "storm/lightning.h"

#include <bwt/render_device.h>
#include <bwt/sdk_host.h>
#include <maxapi.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace MaxSDK::Graphics;

const std::wstring kStormPrompt = L"BrimwellTornado: storm cloud...";

class StormScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = static_cast<bwt::sdk::SceneNode*>(MakeTornadoScene(0.004f, 0.001f, obj));
        ASSERT_NE(node, nullptr);
        pb = obj->pblock2;
        pb->SetValue(pb_stormCloud, 0, 1);
        pb->SetValue(pb_stormPointsM, 0, 0.01f);  // the smallest budget: 10,000 points
        pb->SetValue(pb_lightning, 0, 1);
        pb->SetValue(pb_lightningMesh, 0, 1);
    }
    void TearDown() override
    {
        FailNthLargeAllocation(0, 0);
        bwt::sdk::ResetHostState();
    }

    static TimeValue Frame(int f) { return static_cast<TimeValue>(f) * GetTicksPerFrame(); }

    bwt::sdk::RenderItemList Update(TimeValue t, INode* n) { return RedrawItems(obj, t, n); }
    bwt::sdk::RenderItemList Update(TimeValue t) { return Update(t, node); }

    // The lightning the object collects at frame f, in world metres.
    std::vector<BoltSegment> SegmentsAt(int f)
    {
        gale::VortexParams vp;
        StormSettings storm;
        FillStormRecords(*obj, Frame(f), node, vp, storm);
        std::vector<BoltSegment> segments;
        std::vector<FlashLight> lights;
        CollectLightning(vp, storm, vp.baseZ, segments, lights);
        return segments;
    }
    // The first frame from `from` on with a segment drawn in the viewport, or -1.
    int FlashingFrame(int from = 0)
    {
        for (int f = from; f < 900; ++f)
            for (const BoltSegment& s : SegmentsAt(f))
                if (s.intensity >= kLightningDrawThreshold) return f;
        return -1;
    }
    int DarkFrame()
    {
        for (int f = 0; f < 900; ++f)
            if (SegmentsAt(f).empty()) return f;
        return -1;
    }
    static size_t StormPromptsShown()
    {
        size_t n = 0;
        for (const std::wstring& p : bwt::sdk::GetCore().PromptLog()) n += p == kStormPrompt;
        return n;
    }
    static bool Submitted(bwt::sdk::RenderItemList& items, PointItem* item)
    {
        for (size_t i = 0; i < items.GetNumberOfRenderItems(); ++i)
            if (items.GetRenderItem(i).GetCustomImplementation() == item) return true;
        return false;
    }

    TornadoObj* obj = nullptr;
    IParamBlock2* pb = nullptr;
    bwt::sdk::SceneNode* node = nullptr;
};

// ---- viewport items ------------------------------------------------------------------------------------

TEST_F(StormScene, FlashShowsTheCloudAndTheBoltsInObjectSpace)
{
    const int f = FlashingFrame();
    ASSERT_GE(f, 0);
    node->SetPosition(Point3(120.0f, -40.0f, 0.0f));
    node->SetRotationScale(RotateZMatrix(0.3f));
    bwt::sdk::RenderItemList items = Update(Frame(f));

    const PointItem& cloud = *obj->stormItem;
    const PointItem& bolts = *obj->lightningItem;
    EXPECT_FALSE(cloud.lines);
    EXPECT_TRUE(bolts.lines);
    ASSERT_GT(cloud.positions.size(), 1000u);
    EXPECT_EQ(cloud.colours.size(), cloud.positions.size());
    EXPECT_EQ(cloud.positions.size(), obj->stormCloudCache.positions.size() / 3);
    for (uint32_t c : cloud.colours) ASSERT_EQ(c >> 24, 0xFFu);

    // The lines are the drawn segments in list order through the display transform.
    const std::vector<BoltSegment> segments = SegmentsAt(f);
    std::vector<const BoltSegment*> drawn;
    for (const BoltSegment& s : segments)
        if (s.intensity >= kLightningDrawThreshold) drawn.push_back(&s);
    ASSERT_EQ(bolts.positions.size(), 2 * drawn.size());
    const Matrix3 tm = node->GetObjectTM(Frame(f));
    for (size_t k = 0; k < drawn.size(); k += 97) {
        const Point3 a = bolts.positions[2 * k] * tm, b = bolts.positions[2 * k + 1] * tm;
        EXPECT_NEAR(a.x, drawn[k]->p0[0], 1e-2f);
        EXPECT_NEAR(a.z, drawn[k]->p0[2], 1e-2f);
        EXPECT_NEAR(b.y, drawn[k]->p1[1], 1e-2f);
        EXPECT_EQ(bolts.colours[2 * k], LightningLineColour(drawn[k]->intensity));
        EXPECT_EQ(bolts.colours[2 * k + 1], bolts.colours[2 * k]);
    }

    // Submitted after the particles: the cloud, then the bolts, both with the shaded group.
    const size_t n = items.GetNumberOfRenderItems();
    ASSERT_GE(n, 4u);
    EXPECT_EQ(items.GetRenderItem(n - 2).GetCustomImplementation(), obj->stormItem);
    EXPECT_EQ(items.GetRenderItem(n - 1).GetCustomImplementation(), obj->lightningItem);
    EXPECT_EQ(items.GetRenderItem(n - 2).GetVisibilityGroup(), RenderItemVisible_Shaded);
    EXPECT_EQ(items.GetRenderItem(n - 1).GetVisibilityGroup(), RenderItemVisible_Shaded);
}

TEST_F(StormScene, SwitchesAndQuietMomentsDecideWhatIsSubmitted)
{
    const int flash = FlashingFrame();
    const int dark = DarkFrame();
    ASSERT_GE(flash, 0);
    ASSERT_GE(dark, 0);
    struct Case {
        const char* what;
        int stormCloud, lightning;
        bool flashing;
        bool cloudShown, boltsShown;
    };
    const Case cases[] = {
        {"all on, flashing", 1, 1, true, true, true},
        {"all on, between strikes", 1, 1, false, true, false},
        {"lightning off", 1, 0, true, true, false},
        {"storm cloud off", 0, 1, true, false, true},
        {"both off", 0, 0, true, false, false},
    };
    for (const Case& c : cases) {
        pb->SetValue(pb_stormCloud, 0, c.stormCloud);
        pb->SetValue(pb_lightning, 0, c.lightning);
        const int64_t v0 = obj->stormItem ? obj->stormItem->version : 0;
        const int64_t l0 = obj->lightningItem ? obj->lightningItem->version : 0;
        bwt::sdk::RenderItemList items = Update(Frame(c.flashing ? flash : dark));
        EXPECT_EQ(!obj->stormItem->positions.empty(), c.cloudShown) << c.what;
        EXPECT_EQ(!obj->lightningItem->positions.empty(), c.boltsShown) << c.what;
        EXPECT_EQ(Submitted(items, obj->stormItem), c.cloudShown) << c.what;
        EXPECT_EQ(Submitted(items, obj->lightningItem), c.boltsShown) << c.what;
        // Both change on every call.
        EXPECT_EQ(obj->stormItem->version, v0 + 1) << c.what;
        EXPECT_EQ(obj->lightningItem->version, l0 + 1) << c.what;
    }
}

TEST_F(StormScene, CloudOffResetsTheCacheAndOnBuildsItAgain)
{
    Update(Frame(2));
    ASSERT_FALSE(obj->stormCloudCache.positions.empty());
    const std::vector<float> built = obj->stormCloudCache.positions;

    pb->SetValue(pb_stormCloud, 0, 0);
    Update(Frame(2));
    EXPECT_TRUE(obj->stormCloudCache.positions.empty());
    EXPECT_TRUE(obj->stormCloudCache.colours.empty());
    EXPECT_EQ(obj->stormCloudCache.key, 0u);
    EXPECT_EQ(obj->stormCloudCache.buildMs, 0.0);
    EXPECT_EQ(obj->stormCloudCache.baseShift, 0.0f);
    EXPECT_TRUE(obj->stormItem->positions.empty());

    pb->SetValue(pb_stormCloud, 0, 1);
    Update(Frame(2));
    EXPECT_EQ(obj->stormCloudCache.positions, built);
    EXPECT_FALSE(obj->stormItem->positions.empty());
}

TEST_F(StormScene, UnchangedKeyReusesTheCloudAndThePromptIsBalanced)
{
    bwt::sdk::GetCore().ClearPromptLog();
    Update(Frame(3));
    EXPECT_EQ(StormPromptsShown(), 1u);
    EXPECT_EQ(bwt::sdk::GetCore().PromptDepth(), 0);
    const double buildMs = obj->stormCloudCache.buildMs;
    const float* data = obj->stormCloudCache.positions.data();
    ASSERT_GT(buildMs, 0.0);

    // Another frame and a moved node keep the cloud's key: no rebuild, yet the prompt shows once more.
    node->SetPosition(Point3(50.0f, 0.0f, 0.0f));
    Update(Frame(4));
    EXPECT_EQ(StormPromptsShown(), 2u);
    EXPECT_EQ(bwt::sdk::GetCore().PromptDepth(), 0);
    EXPECT_EQ(obj->stormCloudCache.buildMs, buildMs);
    EXPECT_EQ(obj->stormCloudCache.positions.data(), data);

    // A change of a shaping setting rebuilds.
    pb->SetValue(pb_stormSeed, 0, 12);
    Update(Frame(4));
    EXPECT_NE(obj->stormCloudCache.positions.data(), data);

    // With the cloud off the prompt is not shown.
    pb->SetValue(pb_stormCloud, 0, 0);
    Update(Frame(4));
    EXPECT_EQ(StormPromptsShown(), 3u);
}

TEST_F(StormScene, StormFailureEmptiesOnlyTheStormItemsAndPopsThePrompt)
{
    if (!AllocationFaultsAvailable()) GTEST_SKIP() << "no allocation hook in this build";
    const int f = FlashingFrame();
    ASSERT_GE(f, 0);
    Update(Frame(f));
    const std::vector<Point3> particles = obj->particleItem->positions;
    const int64_t particleVersion = obj->particleItem->version;
    ASSERT_FALSE(particles.empty());

    // How many allocations of 64 KB or more one update with a new cloud makes (the particle half makes
    // none at a cached frame with this small sample), then each of them failing in turn.
    const size_t kLarge = 64 * 1024;
    FailNthLargeAllocation(1000000, kLarge);
    pb->SetValue(pb_stormSeed, 0, 100);
    Update(Frame(f));
    const long large = LargeAllocationsSeen();
    FailNthLargeAllocation(0, 0);
    ASSERT_GT(large, 3);
    ASSERT_FALSE(obj->stormItem->positions.empty());

    for (long k = 1; k <= large; ++k) {
        pb->SetValue(pb_stormSeed, 0, static_cast<int>(100 + k));  // a new cloud every time
        const int64_t v0 = obj->stormItem->version, l0 = obj->lightningItem->version;
        FailNthLargeAllocation(k, kLarge);
        bwt::sdk::RenderItemList items = Update(Frame(f));
        FailNthLargeAllocation(0, 0);
        EXPECT_EQ(bwt::sdk::GetCore().PromptDepth(), 0) << "allocation " << k;
        EXPECT_EQ(obj->particleItem->version, particleVersion) << "allocation " << k;
        EXPECT_EQ(obj->particleItem->positions, particles) << "allocation " << k;
        EXPECT_GT(obj->stormItem->version, v0) << "allocation " << k;
        EXPECT_GT(obj->lightningItem->version, l0) << "allocation " << k;
        EXPECT_EQ(obj->stormItem->colours.size(), obj->stormItem->positions.size()) << "allocation " << k;
        EXPECT_EQ(obj->lightningItem->colours.size(), obj->lightningItem->positions.size()) << "allocation " << k;
        EXPECT_EQ(Submitted(items, obj->stormItem), !obj->stormItem->positions.empty()) << "allocation " << k;
    }
    // With memory back the next redraw shows the storm again.
    Update(Frame(f));
    EXPECT_FALSE(obj->stormItem->positions.empty());
    EXPECT_FALSE(obj->lightningItem->positions.empty());
}

// ---- render mesh ---------------------------------------------------------------------------------------

TEST_F(StormScene, MeshIsEmptyUnlessLightningAndItsMeshAreOn)
{
    const int f = FlashingFrame();
    ASSERT_GE(f, 0);
    struct Case {
        int lightning, mesh;
        bool filled;
    };
    for (const Case& c : {Case{1, 1, true}, Case{0, 1, false}, Case{1, 0, false}}) {
        pb->SetValue(pb_lightning, 0, c.lightning);
        pb->SetValue(pb_lightningMesh, 0, c.mesh);
        obj->BuildMesh(Frame(f));
        EXPECT_EQ(obj->mesh.getNumVerts() > 0, c.filled) << c.lightning << c.mesh;
        EXPECT_TRUE(obj->ivalid.InInterval(Frame(f)));
        EXPECT_FALSE(obj->ivalid.InInterval(Frame(f) + 1)) << "valid at the one instant only";
    }
    // Between strikes: empty.
    pb->SetValue(pb_lightning, 0, 1);
    pb->SetValue(pb_lightningMesh, 0, 1);
    obj->BuildMesh(Frame(DarkFrame()));
    EXPECT_EQ(obj->mesh.getNumVerts(), 0);
}

TEST_F(StormScene, MeshHoldsTheMeshedSegmentsAndIsReusedOnlyAtItsTime)
{
    const int f = FlashingFrame();
    ASSERT_GE(f, 0);
    node->SetPosition(Point3(-200.0f, 75.0f, 0.0f));
    Update(Frame(f));
    obj->Eval(Frame(f));
    size_t meshed = 0;
    for (const BoltSegment& s : SegmentsAt(f)) meshed += s.intensity > kLightningMeshThreshold;
    ASSERT_GT(meshed, 0u);
    EXPECT_EQ(obj->mesh.getNumVerts(), static_cast<int>(6 * meshed));
    EXPECT_EQ(obj->mesh.getNumFaces(), static_cast<int>(6 * meshed));
    EXPECT_EQ(obj->mesh.getNumVertCol(), static_cast<int>(6 * meshed));

    const int geometry = obj->mesh.GeomCacheVersion();
    obj->Eval(Frame(f));
    EXPECT_EQ(obj->mesh.GeomCacheVersion(), geometry) << "the same time reuses the mesh";
    obj->Eval(Frame(f) + 1);
    EXPECT_GT(obj->mesh.GeomCacheVersion(), geometry) << "another time rebuilds it";
}

TEST_F(StormScene, MeshIsPlacedByANodeTheSceneStillHolds)
{
    const int f = FlashingFrame();
    ASSERT_GE(f, 0);
    const TimeValue t = Frame(f);
    // The mesh of a node at the origin: object space equals world metres.
    obj->BuildMesh(t);
    const Mesh atOrigin = obj->mesh;
    ASSERT_GT(atOrigin.getNumVerts(), 0);

    // Drawn through a node far away, which is then deleted; a second node (an instance at the origin
    // with a turned frame) keeps the object in the scene.
    bwt::sdk::SceneNode* far = static_cast<bwt::sdk::SceneNode*>(GetCOREInterface()->CreateObjectNode(obj));
    ASSERT_NE(far, nullptr);
    far->SetPosition(Point3(5000.0f, 0.0f, 0.0f));
    Update(t, far);
    ASSERT_EQ(obj->lastDisplayNode, far);
    bwt::sdk::GetCore().GetScene().Root()->DetachChild(far);
    delete far;
    obj->BuildMesh(t);
    ASSERT_EQ(obj->mesh.getNumVerts(), atOrigin.getNumVerts());
    for (int i = 0; i < atOrigin.getNumVerts(); i += 211) {
        EXPECT_NEAR(obj->mesh.verts[i].x, atOrigin.verts[i].x, 1e-2f) << "placed by the node that is left";
        EXPECT_NEAR(obj->mesh.verts[i].z, atOrigin.verts[i].z, 1e-2f);
    }

    // The node drawn last now holds another object: the mesh follows the object's own node.
    Update(t, node);
    bwt::sdk::SceneNode* other = static_cast<bwt::sdk::SceneNode*>(GetCOREInterface()->CreateObjectNode(obj));
    other->SetPosition(Point3(3000.0f, 0.0f, 0.0f));
    Update(t, other);
    bwt::sdk::SceneNode holder(99999, L"holder");  // keeps the object alive outside the scene
    holder.SetObjectRef(obj);
    other->SetObjectRef(new TornadoObj());
    obj->BuildMesh(t);
    EXPECT_EQ(obj->mesh.getNumVerts(), atOrigin.getNumVerts());

    // No node anywhere: the records have no node and the prisms the identity transform.
    node->SetPosition(Point3(700.0f, 700.0f, 0.0f));
    bwt::sdk::GetCore().GetScene().Root()->DetachChild(node);
    delete node;
    node = nullptr;
    obj->BuildMesh(t);
    ASSERT_EQ(obj->mesh.getNumVerts(), atOrigin.getNumVerts());
    for (int i = 0; i < atOrigin.getNumVerts(); i += 211) EXPECT_NEAR(obj->mesh.verts[i].y, atOrigin.verts[i].y, 1e-2f);
    holder.SetObjectRef(nullptr);
    obj = nullptr;
}

} // namespace
