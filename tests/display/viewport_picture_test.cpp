// A viewport picture of a simulated frame through the headless host's redraw and software rendering:
// the redraw reaches the object's per-node update, and the picture shows the icon, the outline and the
// particles in their colours.
#include "common/tornado_scene.h"
#include "shell/tornado_obj.h"
#include "shell/tornado_params.h"

#include <bwt/sdk_host.h>
#include <bwt/viewport.h>
#include <cpurt_control.h>
#include <maxapi.h>
#include <units.h>

#include <gtest/gtest.h>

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
