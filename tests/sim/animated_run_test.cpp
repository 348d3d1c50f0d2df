// The real pieces together: a tornado made by its class descriptor, placed in the scene, its node
// animated, and every frame from 0 to 30 requested in turn as the viewport's redraws do.
#include "sim_scene.h"

#include "shell/tornado_class_desc.h"

#include <algorithm>
#include <cmath>

extern "C" ClassDesc* LibClassDesc(int i);

namespace {

TEST(AnimatedRunTest, RedrawsOfFramesZeroToThirtyStepOneFrameEach)
{
    bwt::sdk::ResetHostState();
    cpurt::Reset();
    SetFrameRate(30);
    ClassDesc* cd = LibClassDesc(0);
    ASSERT_NE(cd, nullptr);
    TornadoObj* obj = static_cast<TornadoObj*>(cd->Create(FALSE));
    ASSERT_NE(obj, nullptr);
    IParamBlock2* pb = obj->pblock2;
    AllowTestSizedLoads(pb);
    pb->SetValue(pb_particlesM, 0, 0.01f);
    pb->SetValue(pb_viewportPointsM, 0, 0.002f);
    INode* node = GetCOREInterface()->CreateObjectNode(obj);

    // Steered 30 m along x over the 30 frames: 30 m/s, under the drift limit.
    Matrix3 tm;
    AnimateOn();
    tm.SetTrans(Point3(0.0f, 0.0f, 0.0f));
    node->SetNodeTM(0, tm);
    tm.SetTrans(Point3(30.0f, 0.0f, 0.0f));
    node->SetNodeTM(30 * GetTicksPerFrame(), tm);
    AnimateOff();

    for (int f = 0; f <= 30; ++f) {
        ASSERT_TRUE(obj->Simulate(f * GetTicksPerFrame(), node, true)) << "frame " << f << ": "
                                                                        << std::string(obj->simStatus.begin(), obj->simStatus.end());
        ASSERT_EQ(obj->lastSimFrame, f);
    }
    EXPECT_EQ(obj->frameCache.size(), 31u);
    EXPECT_EQ(obj->cacheOrder.size(), 31u);
    uint64_t bytes = 0;
    for (const auto& e : obj->frameCache) bytes += CachedFrameCost(e.second);
    EXPECT_EQ(obj->cacheBytes, bytes);

    const CachedFrame& last = obj->frameCache.at(30);
    EXPECT_NEAR(last.vortexBase.x, 30.0f, 1e-4f);
    ASSERT_FALSE(last.colours.empty()) << "particles were born and sampled";
    ASSERT_EQ(last.positions.size(), last.colours.size() * 3);
    EXPECT_LE(last.colours.size(), 2000u);
    for (size_t i = 0; i < last.colours.size(); ++i) {
        ASSERT_LE(last.colours[i] >> 24, 2u) << "kind byte of a GPU particle";
        ASSERT_TRUE(std::isfinite(last.positions[3 * i]));
    }

    // Every request stepped one frame: the status names frame 30 and has no timing line.
    const std::wstring& s = obj->simStatus;
    EXPECT_EQ(s.rfind(L"Frame 30\nDust ", 0), 0u);
    EXPECT_EQ(std::count(s.begin(), s.end(), L'\n'), 3);
    EXPECT_NE(s.find(L", 31 frames"), std::wstring::npos) << std::string(s.begin(), s.end());

    // Scrubbing back redraws from the cache.
    cpurt::Reset();
    EXPECT_TRUE(obj->Simulate(12 * GetTicksPerFrame(), node, true));
    EXPECT_EQ(cpurt::CallCount(cpurt::Op::Any), 0u);
    EXPECT_EQ(obj->lastSimFrame, 30);

    bwt::sdk::ResetHostState();
    EXPECT_TRUE(cpurt::Live().empty());
}

} // namespace
