// Parameter values from a damaged or hand-edited scene file: every numeric parameter at NaN, the
// infinities and ±1e30 (whole-number parameters at the 32-bit extremes such values become), loaded,
// redrawn, bounded, hit-tested and saved again, with no undefined behaviour, no run away from the
// declared ranges and finite bounds.
#include "sim_scene.h"

#include "shell/shell_statics.h"
#include "display/point_item.h"
#include "shell/tornado_class_desc.h"
#include "sim/gpu_calls.h"

#include <bwt/host_session.h>
#include <bwt/scene_file.h>
#include <bwt/win32_host.h>

#include <climits>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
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

// The largest ring, sample and grid the declared ranges allow in this test.
constexpr float kMaxParticlesM = 0.01f;
constexpr float kMaxPointsM = 0.002f;
constexpr int kMaxGridRes = 24;
constexpr float kMaxStormPointsM = 0.01f;  // the smallest storm cloud an artist may ask for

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

bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

bool FiniteBox(const Box3& b) { return b.IsEmpty() || (Finite(b.pmin) && Finite(b.pmax)); }

// The numeric parameters a scene file stores as one plain value.
bool IsPlainNumber(const ParamDef& def)
{
    const ParamType2 type = base_type(def.type);
    return !is_tab(def.type) && type != TYPE_INODE && type != TYPE_POINT3 && type != TYPE_STRING &&
           type != TYPE_FILENAME;
}

// A GPU layer that refuses to make a context and keeps the settings it was asked for: the per-parameter
// rows then cost no turbulence field each, while the driver's records are still checked.
std::vector<SimSettings> askedFor;
GpuSim* RefuseContext(const SimSettings& sim, const GridSettings&, std::string& err)
{
    askedFor.push_back(sim);
    err = "no device in this test";
    return nullptr;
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
        desc->GetParamDef(pb_gridRes).range_high.i = kMaxGridRes;
        desc->GetParamDef(pb_stormPointsM).range_high.f = kMaxStormPointsM;
        SetInt(pb_gridRes, 16);
        node->SetName(L"Twister");
        char tmpl[] = "/tmp/bwt_values_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::string error;
        ASSERT_TRUE(bwt::host::SaveScene(dir + "/base.bwt", error)) << error;
        saved = ReadBytes(dir + "/base.bwt");
        session = std::make_unique<bwt::host::HostSession>(sink, dir);
        // A start frame held at its far lower bound would simulate 100,001 frames: Escape stops the run
        // after its first frame, as an artist would.
        Line("escape down");
    }
    void TearDown() override
    {
        SetGpuSimCalls(nullptr);
        session.reset();
        bwt::win32::SetKeyDown(VK_ESCAPE, false);
        desc->GetParamDef(pb_particlesM).range_high.f = 150.0f;
        desc->GetParamDef(pb_viewportPointsM).range_high.f = 20.0f;
        desc->GetParamDef(pb_gridRes).range_high.i = 384;
        desc->GetParamDef(pb_stormPointsM).range_high.f = 10.0f;
        SimScene::TearDown();
        const std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    void Line(const std::string& line)
    {
        std::string error;
        ASSERT_TRUE(session->RunLine(line, error)) << line << ": " << error;
    }

    // The saved scene with the bad value written into the given parameters.
    std::vector<unsigned char> WithBadValue(const std::vector<const ParamDef*>& defs)
    {
        const BadValue& bad = GetParam();
        std::vector<unsigned char> bytes = saved;
        for (const ParamDef* def : defs) {
            const bool isFloat = bwt::sdk::IsFloatParamType(base_type(def->type));
            const void* value = isFloat ? static_cast<const void*>(&bad.f) : static_cast<const void*>(&bad.i);
            EXPECT_TRUE(PatchParam(bytes, def->ID, static_cast<int32_t>(def->type), value)) << def->ID;
        }
        return bytes;
    }

    // Loads the file, redraws frame 0, asks for the bounds and a hit, and saves it again unchanged: the
    // file is the artist's, the values are held only where they are read. Returns the loaded object.
    TornadoObj* LoadRedrawBoundsHitSave(const std::vector<unsigned char>& bytes, const std::string& what,
                                        int frame = 0)
    {
        WriteBytes(dir + "/bad.bwt", bytes);
        const std::string f = std::to_string(frame);
        const std::vector<std::string> lines = {"load bad.bwt", "redraw " + f, "bounds Twister " + f,
                                                "hit Twister " + f + " 0 0 0", "time 0", "save again.bwt"};
        for (const std::string& line : lines) {
            std::string error;
            EXPECT_TRUE(session->RunLine(line, error)) << what << ": " << line << ": " << error;
        }
        EXPECT_EQ(ReadBytes(dir + "/again.bwt"), bytes) << what;
        bwt::sdk::SceneNode* loaded = bwt::sdk::GetCore().GetScene().FindByName(L"Twister");
        if (!loaded) return nullptr;
        auto* tornado = static_cast<TornadoObj*>(loaded->GetObjectRef()->FindBaseObject());
        Box3 box;
        tornado->GetWorldBoundBox(static_cast<TimeValue>(frame) * GetTicksPerFrame(), loaded, nullptr, box);
        EXPECT_TRUE(FiniteBox(box)) << what;
        EXPECT_FALSE(box.IsEmpty()) << what;
        if (tornado->outlineItem) {
            for (const Point3& p : tornado->outlineItem->positions) {
                EXPECT_TRUE(Finite(p)) << what << ": funnel outline";
                if (!Finite(p)) break;
            }
        }
        return tornado;
    }

    ParamBlockDesc2* desc = nullptr;  // outlives the scenes: loading replaces the object and its block
    std::string dir;
    std::vector<unsigned char> saved;
    std::ostringstream sink;
    std::unique_ptr<bwt::host::HostSession> session;
};

// One parameter at a time, so that no other parameter's bound can hide its fault. The GPU refuses the
// context; the settings the driver asked for must be finite and within the declared counts.
TEST_P(SceneValuesTest, EachParameterAlone)
{
    GpuSimCalls refusing = RealGpuSimCalls();
    refusing.createGpuSim = RefuseContext;
    SetGpuSimCalls(&refusing);
    int tried = 0;
    for (const ParamDef& def : desc->paramdefs) {
        if (!IsPlainNumber(def)) continue;
        ++tried;
        const std::string what = "parameter " + std::to_string(def.ID) + " at " + GetParam().name;
        askedFor.clear();
        ASSERT_NE(LoadRedrawBoundsHitSave(WithBadValue({&def}), what), nullptr) << what;
        // A start frame held at its upper bound lies after the redrawn frame, which is then not simulated.
        const bool startsLater = def.ID == pb_startFrame && GetParam().i > 0;
        EXPECT_EQ(askedFor.empty(), startsLater) << what << ": whether the redraw reached the simulation";
        for (const SimSettings& sim : askedFor) {
            EXPECT_GE(sim.maxParticles, 0) << what;
            EXPECT_LE(sim.maxParticles, 10000) << what;
            const float* fields = &sim.dustBirthRate;
            for (size_t k = 0; k < (sizeof(SimSettings) - offsetof(SimSettings, dustBirthRate)) / sizeof(float); ++k)
                EXPECT_TRUE(std::isfinite(fields[k])) << what << ": settings field " << k;
        }
    }
    EXPECT_GE(tried, 70);
}

// Every parameter at once, simulated for real: the ring, the sample and the grid stay within what the
// largest declared values ask for, and the kernels run on the held values.
TEST_P(SceneValuesTest, EveryParameterAtOnce)
{
    std::vector<const ParamDef*> all;
    for (const ParamDef& def : desc->paramdefs)
        if (IsPlainNumber(def)) all.push_back(&def);
    const std::string what = std::string("every parameter at ") + GetParam().name;
    // Redrawn at the start frame the bad value is held to, so that a frame is simulated either way.
    const int frame = GetParam().i > 0 ? 100000 : 0;
    TornadoObj* tornado = LoadRedrawBoundsHitSave(WithBadValue(all), what, frame);
    ASSERT_NE(tornado, nullptr);
    ASSERT_NE(tornado->gpuSim, nullptr) << what;
    EXPECT_LE(tornado->gpuSimParticleCount, 10000) << what;
    for (const auto& frame : tornado->frameCache) {
        EXPECT_LE(frame.second.colours.size(), 2000u) << what;
        for (size_t k = 0; k < frame.second.positions.size(); ++k)
            if (!std::isfinite(frame.second.positions[k])) {
                ADD_FAILURE() << what << ": a particle position is not finite";
                break;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryNumericParameter, SceneValuesTest, ::testing::ValuesIn(kBadValues),
                         [](const ::testing::TestParamInfo<BadValue>& info) { return std::string(info.param.name); });

} // namespace
