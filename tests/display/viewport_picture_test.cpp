// A viewport picture of a simulated frame through the headless host's redraw and software rendering:
// the redraw reaches the object's per-node update, and the picture shows the icon, the outline and the
// particles in their colours.
#include "common/tornado_scene.h"
#include "display/point_item.h"
#include "display/storm_records.h"
#include "shell/tornado_obj.h"
#include "storm/lightning.h"
#include "shell/tornado_params.h"

#include <bwt/sdk_host.h>
#include <bwt/view.h>
#include <bwt/viewport.h>
#include <cpurt_control.h>
#include <maxapi.h>
#include <units.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

uint32_t Rgb(const std::vector<unsigned char>& img, size_t pixel)
{
    return img[3 * pixel] | img[3 * pixel + 1] << 8 | img[3 * pixel + 2] << 16;
}

class ViewportPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        node = MakeTornadoScene(0.02f, 0.01f, obj);
        ASSERT_NE(obj->pblock2, nullptr);
        ASSERT_NE(node, nullptr);
        obj->pblock2->SetValue(pb_logoSize, 0, 40.0f);  // a badge big enough to see next to the funnel
    }
    void TearDown() override { bwt::sdk::ResetHostState(); }

    TornadoObj* obj = nullptr;
    INode* node = nullptr;
};

TEST_F(ViewportPicture, SimulatedFrameShowsIconOutlineAndParticles)
{
    bwt::host::Viewport view;
    const bwt::host::RedrawStats stats = view.Redraw(20 * GetTicksPerFrame());
    EXPECT_EQ(stats.nodes, 1);
    EXPECT_EQ(stats.items, 3);  // icon, outline, particles
    ASSERT_GT(stats.points, 100u);
    EXPECT_EQ(stats.lines, (344u + 336u) / 2);

    const int w = 480, h = 360;
    const std::vector<unsigned char> img = view.Render(w, h);
    ASSERT_EQ(img.size(), static_cast<size_t>(w) * h * 3);

    // Colours in the picture, and the particle colours the cache holds for that frame.
    std::set<uint32_t> seen;
    size_t icon = 0, outline = 0;
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
        const uint32_t c = Rgb(img, i);
        seen.insert(c);
        if (c == 0xB4FFE0u) ++icon;
        if (c == 0xFFC040u) ++outline;
    }
    std::set<uint32_t> particleColours;
    for (uint32_t c : obj->frameCache.at(20).colours)
        if (((c >> 24) & 3u) != 3u) particleColours.insert(c & 0xFFFFFFu);
    size_t particlePixels = 0;
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
        if (particleColours.count(Rgb(img, i))) ++particlePixels;

    EXPECT_GT(seen.size(), 10u) << "not a plain background";
    EXPECT_GT(icon, 20u) << "the badge's colour";
    EXPECT_GT(outline, 50u) << "the funnel outline's colour";
    EXPECT_GT(particlePixels, 50u) << "the particles' colours";

    // The picture as a file a person can look at.
    const char* keep = std::getenv("BWT_PICTURE_DIR");
    const std::string path = std::string(keep ? keep : ::testing::TempDir().c_str()) + "/viewport_frame20.png";
    std::string error;
    ASSERT_TRUE(view.SavePicture(path, w, h, error)) << error;
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char magic[8] = {};
    EXPECT_EQ(std::fread(magic, 1, 8, f), 8u);
    std::fclose(f);
    EXPECT_EQ(magic[1], 'P');
    EXPECT_EQ(magic[2], 'N');
    EXPECT_EQ(magic[3], 'G');
    if (!keep) std::remove(path.c_str());
}

TEST_F(ViewportPicture, MovingTornadoDrawsItsParticlesWhereTheFrameLeftThem)
{
    // Keys move the node 300 units along x over 30 frames; each redraw shows that frame's particles
    // around the funnel, which travels with the node.
    bwt::sdk::SceneNode* n = static_cast<bwt::sdk::SceneNode*>(node);
    n->SetPositionKey(0, Point3(0.0f, 0.0f, 0.0f));
    n->SetPositionKey(30 * GetTicksPerFrame(), Point3(300.0f, 0.0f, 0.0f));
    bwt::host::Viewport view;
    float lastMeanX = -1e30f;
    for (int f : {5, 15, 25}) {
        view.Redraw(f * GetTicksPerFrame());
        ASSERT_FALSE(view.Points().empty()) << f;
        double sum = 0.0;
        for (const bwt::host::WorldPoint& p : view.Points()) sum += p.p.x;
        const float meanX = static_cast<float>(sum / static_cast<double>(view.Points().size()));
        EXPECT_GT(meanX, lastMeanX) << "frame " << f;
        lastMeanX = meanX;
    }
}

} // namespace

namespace {

// The share of points whose projected pixel, or one beside it, shows one of the colours.
double ShownWhereDrawn(const std::vector<unsigned char>& img, int w, int h, const bwt::sdk::Camera& cam,
                       const std::vector<Point3>& points, const std::set<uint32_t>& colours)
{
    size_t found = 0;
    for (const Point3& p : points) {
        float x, y, z;
        if (!bwt::sdk::ProjectPoint(cam, p, x, y, z)) continue;
        const int px = static_cast<int>(std::floor(x)), py = static_cast<int>(std::floor(y));
        bool hit = false;
        for (int dy = -1; dy <= 2 && !hit; ++dy)
            for (int dx = -1; dx <= 2 && !hit; ++dx) {
                const int qx = px + dx, qy = py + dy;
                if (qx >= 0 && qy >= 0 && qx < w && qy < h)
                    hit = colours.count(Rgb(img, static_cast<size_t>(qy) * w + qx)) > 0;
            }
        found += hit;
    }
    return points.empty() ? 0.0 : static_cast<double>(found) / static_cast<double>(points.size());
}

TEST_F(ViewportPicture, FlashShowsTheStormCloudAndTheBoltWhereTheyAre)
{
    IParamBlock2* pb = obj->pblock2;
    pb->SetValue(pb_stormCloud, 0, 1);
    pb->SetValue(pb_stormPointsM, 0, 0.01f);
    pb->SetValue(pb_lightning, 0, 1);
    // A frame inside a flash.
    int frame = -1;
    for (int f = 0; f < 600 && frame < 0; ++f) {
        gale::VortexParams vp;
        StormSettings storm;
        FillStormRecords(*obj, f * GetTicksPerFrame(), node, vp, storm);
        std::vector<BoltSegment> segments;
        std::vector<FlashLight> lights;
        CollectLightning(vp, storm, vp.baseZ, segments, lights);
        for (const BoltSegment& s : segments)
            if (s.intensity >= 0.03f) frame = f;
    }
    ASSERT_GE(frame, 0);

    bwt::host::Viewport view;
    const bwt::host::RedrawStats stats = view.Redraw(frame * GetTicksPerFrame());
    EXPECT_EQ(stats.items, 5);  // icon, outline, particles, storm cloud, lightning
    std::set<uint32_t> cloudColours, boltColours;
    for (uint32_t c : obj->stormItem->colours) cloudColours.insert(c & 0xFFFFFFu);
    for (uint32_t c : obj->lightningItem->colours) boltColours.insert(c & 0xFFFFFFu);
    std::vector<Point3> cloudPoints, boltMiddles;
    for (const bwt::host::WorldPoint& p : view.Points())
        if (cloudColours.count(p.colour & 0xFFFFFFu)) cloudPoints.push_back(p.p);
    for (const bwt::host::WorldLine& l : view.Lines())
        if (boltColours.count(l.colour & 0xFFFFFFu)) boltMiddles.push_back((l.a + l.b) * 0.5f);
    ASSERT_GE(cloudPoints.size(), obj->stormItem->positions.size());  // a grey particle may share a colour
    ASSERT_EQ(boltMiddles.size(), obj->lightningItem->positions.size() / 2);

    // The picture frames everything drawn, as the host's rendering does.
    const int w = 640, h = 480;
    const std::vector<unsigned char> img = view.Render(w, h);
    Box3 bounds;
    for (const bwt::host::WorldPoint& p : view.Points()) bounds += p.p;
    for (const bwt::host::WorldLine& l : view.Lines()) {
        bounds += l.a;
        bounds += l.b;
    }
    const bwt::sdk::Camera cam = bwt::sdk::FrameBox(bounds, w, h);
    EXPECT_GT(ShownWhereDrawn(img, w, h, cam, cloudPoints, cloudColours), 0.9) << "the cloud's points";
    EXPECT_GT(ShownWhereDrawn(img, w, h, cam, boltMiddles, boltColours), 0.5) << "the bolt's segments";
}

} // namespace
