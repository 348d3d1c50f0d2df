// Parameter values from a damaged or hand-edited scene file: every numeric parameter at NaN, the
// infinities and ±1e30 (whole-number parameters at the 32-bit extremes such values become), loaded,
// redrawn, bounded, hit-tested and saved again, with no undefined behaviour, no run away from the
// declared ranges and finite bounds.
#include "sim_scene.h"

#include "shell/shell_statics.h"
#include "shell/tornado_class_desc.h"

#include <bwt/host_session.h>
#include <bwt/scene_file.h>
#include <bwt/win32_host.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One bad value: its float form for float parameters, its integer form for int, bool and choice ones.
struct BadValue {
    const char* name;
    float f;
    int i;
};

const BadValue kBadValues[] = {
    {"NaN", std::numeric_limits<float>::quiet_NaN(), INT_MIN},
    {"PlusInfinity", std::numeric_limits<float>::infinity(), INT_MAX},
    {"MinusInfinity", -std::numeric_limits<float>::infinity(), INT_MIN},
    {"Plus1e30", 1e30f, INT_MAX},
    {"Minus1e30", -1e30f, INT_MIN},
};

// The largest ring and sample the declared ranges allow in this test (millions).
constexpr float kMaxParticlesM = 0.01f;
constexpr float kMaxPointsM = 0.002f;

std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& b)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Overwrites the stored value of one plain parameter record in a saved scene: the record chunk 0x4405 of
// 14 bytes holds the id (int16), the type (int32), the value (4 bytes) and the key count.
bool PatchParam(std::vector<unsigned char>& bytes, ParamID id, int32_t type, const void* value)
{
    unsigned char head[16] = {0x05, 0x44, 14, 0, 0, 0, 0, 0, 0, 0};
    const int16_t pid = static_cast<int16_t>(id);
    std::memcpy(head + 10, &pid, 2);
    std::memcpy(head + 12, &type, 4);
    for (size_t at = 0; at + sizeof head + 8 <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, head, sizeof head) != 0) continue;
        std::memcpy(bytes.data() + at + sizeof head, value, 4);
        return true;
    }
    return false;
}

bool FiniteBox(const Box3& b)
{
    if (b.IsEmpty()) return true;
    for (float v : {b.pmin.x, b.pmin.y, b.pmin.z, b.pmax.x, b.pmax.y, b.pmax.z})
        if (!std::isfinite(v)) return false;
    return true;
}

class SceneValuesTest : public SimScene, public ::testing::WithParamInterface<BadValue> {
protected:
    void SetUp() override
    {
        SimScene::SetUp();
        bwt::sdk::RegisterClass(&tornadoObjClassDesc);
        desc = pb->GetDesc();
        desc->GetParamDef(pb_particlesM).range_high.f = kMaxParticlesM;
        desc->GetParamDef(pb_viewportPointsM).range_high.f = kMaxPointsM;
        SetInt(pb_gridRes, 16);  // the hybrid solver, when a bad value turns it on, on its smallest grid
        node->SetName(L"Twister");
        char tmpl[] = "/tmp/bwt_values_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::string error;
        ASSERT_TRUE(bwt::host::SaveScene(dir + "/base.bwt", error)) << error;
        saved = ReadBytes(dir + "/base.bwt");
    }
    void TearDown() override
    {
        bwt::win32::SetKeyDown(VK_ESCAPE, false);
        desc->GetParamDef(pb_particlesM).range_high.f = 150.0f;
        desc->GetParamDef(pb_viewportPointsM).range_high.f = 20.0f;
        SimScene::TearDown();
        const std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    ParamBlockDesc2* desc = nullptr;  // outlives the scenes: loading replaces the object and its block
    std::string dir;
    std::vector<unsigned char> saved;
};

TEST_P(SceneValuesTest, LoadRedrawBoundsHitAndSaveStayDefinedAndBounded)
{
    const BadValue bad = GetParam();
    std::ostringstream sink;
    bwt::host::HostSession session(sink, dir);
    std::string error;
    // A start frame held at its far lower bound would simulate 100,001 frames: Escape stops the run after
    // its first frame, as an artist would.
    ASSERT_TRUE(session.RunLine("escape down", error)) << error;

    int tried = 0;
    for (const ParamDef& def : desc->paramdefs) {
        const ParamType2 type = base_type(def.type);
        if (is_tab(def.type) || type == TYPE_INODE || type == TYPE_POINT3 || type == TYPE_STRING ||
            type == TYPE_FILENAME)
            continue;
        const bool isFloat = bwt::sdk::IsFloatParamType(type);
        std::vector<unsigned char> bytes = saved;
        ASSERT_TRUE(PatchParam(bytes, def.ID, static_cast<int32_t>(def.type), isFloat ? static_cast<const void*>(&bad.f)
                                                                                  : static_cast<const void*>(&bad.i)))
            << "parameter " << def.ID;
        WriteBytes(dir + "/bad.bwt", bytes);
        ++tried;

        const std::string what = "parameter " + std::to_string(def.ID) + " at " + bad.name;
        for (const char* line : {"load bad.bwt", "redraw 0", "bounds Twister 0", "hit Twister 0 0 0 0", "save again.bwt"})
            ASSERT_TRUE(session.RunLine(line, error)) << what << ": " << line << ": " << error;
        // The value is saved as it was read: the file is the artist's, not ours to correct.
        EXPECT_EQ(ReadBytes(dir + "/again.bwt"), bytes) << what;

        bwt::sdk::SceneNode* loaded = bwt::sdk::GetCore().GetScene().FindByName(L"Twister");
        ASSERT_NE(loaded, nullptr) << what;
        auto* tornado = static_cast<TornadoObj*>(loaded->GetObjectRef()->FindBaseObject());
        if (tornado->gpuSim) {
            EXPECT_LE(tornado->gpuSimParticleCount, 10000) << what;
        }
        for (const auto& frame : tornado->frameCache)
            EXPECT_LE(frame.second.colours.size(), 2000u) << what;
        Box3 box;
        tornado->GetWorldBoundBox(0, loaded, nullptr, box);
        EXPECT_TRUE(FiniteBox(box)) << what;
        EXPECT_FALSE(box.IsEmpty()) << what;
    }
    EXPECT_GE(tried, 70);
}

INSTANTIATE_TEST_SUITE_P(EveryNumericParameter, SceneValuesTest, ::testing::ValuesIn(kBadValues),
                         [](const ::testing::TestParamInfo<BadValue>& info) { return std::string(info.param.name); });

} // namespace
