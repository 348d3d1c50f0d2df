// The info text and the command words behind the script primitives: the one-line report of a new and of a
// simulated object, every word and its effect, the words that are not commands, the node check, and
// failures that come back as answers instead of exceptions.
#include "sim_scene.h"

#include "common/throwing_mesh_object.h"
#include "export/export_test_util.h"
#include "gpu_recorder.h"
#include "sim/info_commands.h"

#include <bwt/win32_host.h>
#include <cuda_runtime.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using K = GpuCall::Kind;

// Widens one char at a time, which is enough for the ASCII device names the runtime reports.
std::wstring Widen(const char* s) { return std::wstring(s, s + std::strlen(s)); }

// The name of device 0 as the runtime reports it, "none" without a device.
std::wstring DeviceName()
{
    int count = 0;
    // A failed query and zero devices both count as no device.
    if (cudaGetDeviceCount(&count) != cudaSuccess || count == 0) {
        // Clears the runtime's last error so that a later runtime call in the test does not report
        // this one.
        cudaGetLastError();
        return L"none";
    }
    cudaDeviceProp prop{};
    cudaGetDeviceProperties(&prop, 0);
    return Widen(prop.name);
}

// "key=value" words in order; the device name (the last word) may hold blanks.
std::vector<std::pair<std::wstring, std::wstring>> Words(const std::wstring& line)
{
    // Splits a line such as "frame=5 dust=3 gpu=Some Card" into (frame,5), (dust,3), (gpu,Some
    // Card). Parsing stops when no '=' is left.
    std::vector<std::pair<std::wstring, std::wstring>> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t eq = line.find(L'=', at);
        if (eq == std::wstring::npos) break;
        const std::wstring key = line.substr(at, eq - at);
        // The value of gpu runs to the end of the line, so blanks inside the device name stay in
        // the value.
        size_t end = key == L"gpu" ? line.size() : line.find(L' ', eq);
        if (end == std::wstring::npos) end = line.size();
        words.emplace_back(key, line.substr(eq + 1, end - eq - 1));
        // Skips the single blank between words. A double blank would put a blank at the start of
        // the next key, and the comparison would fail.
        at = end + 1;
    }
    return words;
}

// Formats a number the way the expected words need it, for example Fixed(0.5, 2) gives "0.50".
std::wstring Fixed(double v, int decimals)
{
    wchar_t text[64];
    std::swprintf(text, 64, L"%.*f", decimals, v);
    return text;
}

// The recorder is a member, so it is built after the SimScene base. It installs itself before
// SetUp runs and is still installed during TearDown.
class InfoCommands : public SimScene {
protected:
    void TearDown() override
    {
        // The time slider belongs to the core, not to the fixture, so tests that move it put it
        // back to 0 before the base tear-down.
        bwt::sdk::GetCore().SetTime(0, FALSE);
        SimScene::TearDown();
    }
    // An empty path is the default, which matches the commands that take no file.
    std::wstring Run(const std::wstring& command, const std::wstring& path = L"")
    {
        return RunTornadoCommand(node, command, path);
    }
    GpuRecorder gpu;
};

TEST_F(InfoCommands, NewObjectReportsNothingSimulatedWithTheDeviceOrNone)
{
    // Everything up to the device name. It is the same for both passes because only the last word
    // depends on the device.
    const std::wstring head =
        L"version=1.0.5 frame=-2147483648 dust=0 debris=0 cloud=0 capacity=0 stepMs=0.00 viewMs=0.00 "
        L"maxWind=0.0 gpuGB=0.00 gridCells=0 cacheFrames=0 cacheMB=0 collider=0x0 bursts=0 gpu=";
    for (bool present : {true, false}) {
        // Before each pass, the runtime is reset and told whether a device exists.
        cpurt::Reset();
        cpurt::SetDevicePresent(present);
        const std::wstring device = present ? DeviceName() : L"none";
        // Guards the comparison against DeviceName returning an empty name.
        EXPECT_NE(device, L"");
        EXPECT_EQ(obj->GetInfoText(), head + device) << "device present: " << present;
        EXPECT_EQ(GetTornadoInfo(node), head + device);
    }
    // Leaves the runtime with its default device state for the tests after this one.
    cpurt::Reset();
    // Neither report path went through the host function table.
    EXPECT_TRUE(gpu.calls.empty()) << "reporting never creates a context";
}

TEST_F(InfoCommands, SimulatedObjectReportsItsLastFrameNotTheTimeSlider)
{
    // A box target gives the simulation a collider, so colliderNx and colliderNy come out greater
    // than 1.
    INode* box = bwt::sdk::GetCore().GetScene().CreateNode(bwt::sdk::CreateBoxObject(40, 60, 10), L"Box001");
    pb->Append(pb_targets, 1, &box);
    // Two scheduled bursts, one at frame 40, beyond the simulated range. bursts still reports 2,
    // the size of the schedule.
    obj->burstSchedule.resize(2);
    obj->burstSchedule[0].frame = 2;
    obj->burstSchedule[0].burst.count = 50;
    obj->burstSchedule[1].frame = 40;
    ASSERT_TRUE(obj->Simulate(Frame(5), node, false));
    // Moving the slider after simulating shows that frame reports the last simulated frame, 5, and
    // not 20.
    bwt::sdk::GetCore().SetTime(Frame(20), FALSE);

    const std::wstring line = obj->GetInfoText();
    EXPECT_EQ(line.find(L'\n'), std::wstring::npos);
    EXPECT_EQ(line.find(L"  "), std::wstring::npos) << "single blanks between the words";
    // The stats come from the real context, and the expected words are formatted from them exactly
    // as the info text is.
    const GpuSimStats stats = GetGpuSimStats(obj->gpuSim);
    ASSERT_GT(stats.liveDust, 0);
    // Order matters, because the comparison is between vectors. cacheFrames is 6, one for each of
    // frames 0 through 5.
    const std::vector<std::pair<std::wstring, std::wstring>> want = {
        {L"version", L"1.0.5"},
        {L"frame", L"5"},
        {L"dust", std::to_wstring(stats.liveDust)},
        {L"debris", std::to_wstring(stats.liveDebris)},
        {L"cloud", std::to_wstring(stats.liveCondensation)},
        {L"capacity", std::to_wstring(stats.capacity)},
        {L"stepMs", Fixed(stats.stepMs, 2)},
        {L"viewMs", Fixed(stats.viewMs, 2)},
        {L"maxWind", Fixed(stats.maxWind, 1)},
        {L"gpuGB", Fixed(stats.deviceBytes / 1e9, 2)},
        {L"gridCells", std::to_wstring(stats.gridCells)},
        {L"cacheFrames", L"6"},
        {L"cacheMB", Fixed(obj->cacheBytes / 1048576.0, 0)},
        {L"collider", std::to_wstring(obj->colliderNx) + L"x" + std::to_wstring(obj->colliderNy)},
        {L"bursts", L"2"},
        {L"gpu", DeviceName()},
    };
    EXPECT_EQ(Words(line), want) << bwt::win32::WideToUtf8(line);
    EXPECT_GT(obj->colliderNx, 1);
    EXPECT_EQ(stats.capacity, 4000);
    // The script primitive returns the same line as the object.
    EXPECT_EQ(GetTornadoInfo(node), line);
}

// Every command word on a new object whose collider is marked built and uploaded, at the time slider's
// frame 3: its answer and what it changed.
struct WordCase {
    const wchar_t* command;
    // Checks the answer and then the object and the recorded calls afterwards.
    std::function<void(const std::wstring& answer, TornadoObj& obj, const GpuRecorder& gpu)> check;
};

class CommandWords : public InfoCommands, public ::testing::WithParamInterface<WordCase> {};

TEST_P(CommandWords, AnswerAndEffect)
{
    // Sets a known starting state so that each word's change to these flags can be seen: slider at
    // 3, no reset pending, collider built and uploaded.
    bwt::sdk::GetCore().SetTime(Frame(3), FALSE);
    obj->resetRequested = false;
    obj->colliderBuilt = true;
    obj->colliderUploaded = true;
    const std::wstring answer = Run(GetParam().command);
    GetParam().check(answer, *obj, gpu);
}

const WordCase kWordCases[] = {
    {L"reset",
     [](const std::wstring& a, TornadoObj& o, const GpuRecorder& gpu) {
         EXPECT_EQ(a, L"ok");
         // reset clears both collider flags, so the next simulation builds and uploads the
         // collider again.
         EXPECT_TRUE(o.resetRequested);
         EXPECT_FALSE(o.colliderBuilt);
         EXPECT_FALSE(o.colliderUploaded);
         EXPECT_TRUE(gpu.calls.empty()) << "nothing is simulated now";
     }},
    {L"simulate",
     [](const std::wstring& a, TornadoObj& o, const GpuRecorder& gpu) {
         // The answer is "ok " followed by the status. The steps cover frames 0 through 3, from
         // the start up to the slider.
         EXPECT_EQ(a, L"ok " + o.simStatus);
         EXPECT_EQ(o.simStatus.rfind(L"Frame 3\n", 0), 0u) << bwt::win32::WideToUtf8(o.simStatus);
         EXPECT_EQ(gpu.Frames(K::Step), (std::vector<int>{0, 1, 2, 3}));
         EXPECT_TRUE(o.colliderStatus.empty()) << "the collider was marked built: not rebuilt";
     }},
    {L"collider",
     [](const std::wstring& a, TornadoObj& o, const GpuRecorder& gpu) {
         EXPECT_EQ(a, L"No targets and no BrimwellCity in the scene: nothing collides but the ground.");
         // Building a new collider requests a reset and marks the collider as not uploaded. The
         // upload waits for the next simulation, so no GPU call is made now.
         EXPECT_TRUE(o.resetRequested);
         EXPECT_TRUE(o.colliderBuilt);
         EXPECT_FALSE(o.colliderUploaded);
         EXPECT_TRUE(o.colliderStatus.empty()) << "commands leave the rollout's status alone";
         EXPECT_TRUE(gpu.calls.empty());
     }},
    {L"city",
     [](const std::wstring& a, TornadoObj& o, const GpuRecorder& gpu) {
         // Only the start of the answer is fixed; any text after it is not checked.
         EXPECT_EQ(a.rfind(L"There is no BrimwellCity in this scene.", 0), 0u) << bwt::win32::WideToUtf8(a);
         EXPECT_FALSE(o.resetRequested);
         EXPECT_TRUE(o.colliderStatus.empty()) << "commands leave the rollout's status alone";
         EXPECT_TRUE(gpu.calls.empty());
     }},
    {L"status",
     [](const std::wstring& a, TornadoObj& o, const GpuRecorder& gpu) {
         EXPECT_EQ(a, L"Ready.");
         EXPECT_FALSE(o.resetRequested);
         EXPECT_TRUE(gpu.calls.empty());
     }},
};
// Names each test instance after its command word, for example
// Words/CommandWords.AnswerAndEffect/reset.
INSTANTIATE_TEST_SUITE_P(Words, CommandWords, ::testing::ValuesIn(kWordCases),
                         [](const ::testing::TestParamInfo<WordCase>& info) {
                             return bwt::win32::WideToUtf8(info.param.command);
                         });

TEST_F(InfoCommands, OtherSpellingsAnswerTheCommandList)
{
    // Case changes, blanks or control characters around a word, prefixes, longer words, two words,
    // the empty string and "commands" itself. Matching is exact, so each one answers with the
    // list.
    const wchar_t* words[] = {L"Reset",  L"RESET",     L" reset",   L"reset ", L"",          L"Simulate",
                              L"status\n", L"stat",    L"statuses", L"PRT",    L"vdb ",      L"city\t",
                              L"collider reset", L"commands"};
    obj->resetRequested = false;
    for (const wchar_t* w : words) {
        EXPECT_EQ(Run(w), L"commands: reset simulate collider city prt vdb status") << bwt::win32::WideToUtf8(w);
        // A path does not change the answer for a word that is not a command.
        EXPECT_EQ(Run(w, L"/tmp/out.prt"), L"commands: reset simulate collider city prt vdb status");
    }
    // None of these words triggered a reset.
    EXPECT_FALSE(obj->resetRequested);
    EXPECT_TRUE(gpu.calls.empty());
}

TEST_F(InfoCommands, SimulateBeforeTheStartFrameFailsWithTheUnchangedStatus)
{
    struct Case {
        bool simulateFirst;  // a status from an earlier run, or the new object's "Ready."
    };
    for (Case c : {Case{false}, Case{true}}) {
        SetInt(pb_startFrame, 0);
        if (c.simulateFirst) {
            ASSERT_TRUE(obj->Simulate(Frame(2), node, false));
        }
        const std::wstring before = obj->simStatus;
        // Start frame 10 with the slider at 4 puts the slider before the start, so the command
        // must fail without simulating.
        SetInt(pb_startFrame, 10);
        bwt::sdk::GetCore().SetTime(Frame(4), FALSE);
        // Clears the calls made by the earlier Simulate so that only the command's calls are
        // counted.
        gpu.Clear();
        // The failure answer repeats the unchanged status behind "failed ".
        EXPECT_EQ(Run(L"simulate"), L"failed " + before);
        EXPECT_EQ(obj->simStatus, before);
        EXPECT_TRUE(gpu.calls.empty());
    }
}

TEST_F(InfoCommands, OnlyATornadoNodeAnswers)
{
    bwt::sdk::Scene& scene = bwt::sdk::GetCore().GetScene();
    INode* box = scene.CreateNode(bwt::sdk::CreateBoxObject(1, 1, 1), L"Box001");
    INode* boxUnderModifier = scene.CreateNode(bwt::sdk::CreateBoxObject(1, 1, 1), L"Box002");
    ASSERT_TRUE(bwt::sdk::AddIdentityModifier(boxUnderModifier));
    INode* empty = scene.CreateNode(nullptr, L"Empty");
    // A null node, a plain box, a box under a modifier and a node with no object.
    for (INode* other : {static_cast<INode*>(nullptr), box, boxUnderModifier, empty}) {
        EXPECT_EQ(GetTornadoInfo(other), L"not a BrimwellTornado");
        // The node check comes before the word check, so even an unknown word gets "not a
        // BrimwellTornado" and not the command list.
        for (const wchar_t* w : {L"status", L"reset", L"simulate", L"no such word"})
            EXPECT_EQ(RunTornadoCommand(other, w, L""), L"not a BrimwellTornado");
    }
    EXPECT_TRUE(gpu.calls.empty());

    // A tornado under a modifier is still a tornado.
    ASSERT_TRUE(bwt::sdk::AddIdentityModifier(node));
    // With a modifier on the node, the node's object reference is no longer the tornado itself,
    // but TornadoOnNode still reaches the tornado through it.
    EXPECT_NE(node->GetObjectRef(), obj);
    EXPECT_EQ(TornadoOnNode(node), obj);
    EXPECT_EQ(Run(L"status"), L"Ready.");
    EXPECT_EQ(GetTornadoInfo(node), obj->GetInfoText());
}

TEST_F(InfoCommands, CityCommandSamplesTheWindOfTheNodeItWasGiven)
{
    // The same tornado in two nodes: the first one (which the object would find for itself) far away, the
    // second over a city in a saved scene.
    export_test::TempDir dir;
    bwt::sdk::Core& core = bwt::sdk::GetCore();
    // A file path makes the scene a saved one, and the city answer goes on to say "Wrote"
    // something.
    core.SetCurFilePath(export_test::Wide(dir.Path("town.max")));
    core.SetAnimRange(Interval(0, Frame(5)));
    // Puts the first node 100000 units away from the city.
    PlaceNode(0, Point3(100000.0f, 0.0f, 0.0f), false);
    INode* overCity = core.GetScene().CreateNode(obj, L"Tornado002");
    core.GetScene().CreateNode(bwt::sdk::CreateCityObject(2, 1, 40, 20, 30), L"Town");
    SetFloat(pb_damageWind, 1.0f);
    // The object on its own would find the far node, so the next two calls show that the command
    // uses the node it was given.
    ASSERT_EQ(FindNodeForObject(obj), node);

    EXPECT_EQ(RunTornadoCommand(node, L"city", L"").rfind(L"0 of 2 buildings break (frames 0-5).", 0), 0u);
    // With no building broken, no bursts are scheduled.
    EXPECT_TRUE(obj->burstSchedule.empty());
    const std::wstring answer = RunTornadoCommand(overCity, L"city", L"");
    EXPECT_EQ(answer.rfind(L"2 of 2 buildings break (frames 0-5).\nWrote ", 0), 0u) << bwt::win32::WideToUtf8(answer);
    // Two buildings broke over the city, and the schedule now holds two bursts.
    EXPECT_EQ(obj->burstSchedule.size(), 2u);
    EXPECT_TRUE(obj->colliderStatus.empty());
    // Clears the saved path so that later tests see an unsaved scene.
    core.SetCurFilePath(L"");
}

TEST_F(InfoCommands, ExportCommandsWriteTheRangeToTheGivenPath)
{
    export_test::TempDir dir;
    // A two-frame range and a small volume resolution keep the export short.
    bwt::sdk::GetCore().SetAnimRange(Interval(Frame(1), Frame(2)));
    SetInt(pb_volumeRes, 16);
    struct Case {
        const wchar_t* command;
        const char* file;
        const wchar_t* summary;
        std::vector<std::string> written;
    };
    // The base name gets a four-digit frame number for each frame in the range, so p.prt becomes
    // p_0001.prt and p_0002.prt.
    const Case cases[] = {
        {L"prt", "p.prt", L"2 .prt files, ", {"p_0001.prt", "p_0002.prt"}},
        {L"vdb", "v.vdb", L"2 .vdb files, ", {"v_0001.vdb", "v_0002.vdb"}},
    };
    for (const Case& c : cases) {
        const std::wstring path = export_test::Wide(dir.Path(c.file));
        const std::wstring answer = Run(c.command, path);
        EXPECT_EQ(answer.rfind(c.summary, 0), 0u) << bwt::win32::WideToUtf8(answer);
        // The answer names the first file it wrote.
        EXPECT_NE(answer.find(export_test::Wide(dir.Path(c.written.front()))), std::wstring::npos);
        for (const std::string& f : c.written) EXPECT_TRUE(std::filesystem::exists(dir.Path(f))) << f;
        EXPECT_TRUE(obj->exportStatus.empty()) << "commands leave the rollout's status alone";
        // With no path, nothing is written and the answer says why.
        EXPECT_EQ(Run(c.command), L"Export needs a file name: nothing was written.");
    }
}

TEST_F(InfoCommands, FailuresInsideACommandBecomeItsAnswer)
{
    // An allocation failure inside the simulation: the driver's own status, behind "failed ".
    gpu.throwStepCall = 2;
    bwt::sdk::GetCore().SetTime(Frame(3), FALSE);
    EXPECT_EQ(Run(L"simulate"), L"failed Simulation stopped: out of memory.");
    // The simulation clears busy on its way out, even after the exception.
    EXPECT_FALSE(obj->busy);

    // A target whose own plug-in throws while the collider collects its mesh.
    INode* target = bwt::sdk::GetCore().GetScene().CreateNode(new ThrowingMeshObject(), L"Strange001");
    pb->Append(pb_targets, 1, &target);
    std::wstring answer;
    // The collider command catches the mesh plug-in's exception and turns it into its answer.
    EXPECT_NO_THROW(answer = Run(L"collider"));
    EXPECT_EQ(answer, L"collider failed: mesh plug-in crashed");
    // The same target met by the simulation's own collider build.
    EXPECT_EQ(Run(L"reset"), L"ok");
    EXPECT_NO_THROW(answer = Run(L"simulate"));
    EXPECT_EQ(answer, L"failed Simulation stopped: mesh plug-in crashed");
    EXPECT_FALSE(obj->busy);

    // A city building from the same plug-in.
    INode* building = bwt::sdk::GetCore().GetScene().CreateNode(new ThrowingMeshObject(), L"Bldg000");
    // The user property marks the node as a city building, so the city command collects its mesh.
    building->SetUserPropString(MSTR(_M("BrimwellCityBuildingIndex")), MSTR(_M("0")));
    EXPECT_NO_THROW(answer = Run(L"city"));
    EXPECT_EQ(answer, L"city failed: mesh plug-in crashed");
}

}  // namespace
