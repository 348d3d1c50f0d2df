// The export driver over the timeline: ranges and the start frame, the forced fresh run, Escape, every
// failure with the files it leaves, and the files read back by zlib and OpenVDB against the simulation.
// OpenVDB first: the host SDK defines a base_type macro that its headers would trip over.
#include "vdb_reader.h"

#include "export_scene.h"

#include "export/frame_export.h"
#include "export/frame_file_name.h"
#include "export/frame_state.h"
#include "gpu/gpu_sim.h"
#include "prt_reader.h"
#include "sim/frame_cache.h"
#include "sim/gpu_recorder.h"
#include "sim/prompt_log.h"
#include "volume_probe.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using export_test::Point;
using export_test::ReadPrt;
using export_test::ReadVdb;

// Converts each wide character to a char on its own, with no encoding step, so it keeps text
// unchanged only where every character is plain ASCII, as in the names and messages compared here.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// The file names (not paths) of the given frames.
std::vector<std::string> FrameFiles(const std::string& stem, const std::string& ext, const std::vector<int>& frames)
{
    // Names come from MakeFrameFileName applied to the bare stem and extension, so the list
    // matches what the export creates in any directory. The given frame order is kept, and callers
    // sort when they compare.
    std::vector<std::string> names;
    for (int f : frames) names.push_back(Narrow(MakeFrameFileName(export_test::Wide(stem + ext), f)));
    return names;
}

// Adds to the scene fixture a PromptLog that records each prompt text the export shows, so the
// tests can check both the texts and that the prompt ends where it began.
class ExportFramesTest : public ExportScene {
protected:
    void SetUp() override
    {
        ExportScene::SetUp();
        // The log starts only after the scene is built and stops before it is torn down, the
        // reverse of the set-up order.
        prompts.Start();
    }
    void TearDown() override
    {
        prompts.Stop();
        ExportScene::TearDown();
    }

    // Builds the success message the export is expected to give. For example, 3 prt files holding
    // 1 234 567 particles give "3 .prt files, 1.2 M particles" and a newline, followed by the
    // first frame's file.
    std::wstring Summary(const char* kind, int files, double millions, const std::wstring& firstFile) const
    {
        // 128 bytes comfortably hold the line for the kinds used here; snprintf would cut a longer
        // line rather than overrun.
        char line[128];
        std::snprintf(line, sizeof line, "%d .%s files, %.1f M %s\n", files, kind, millions,
                      std::string(kind) == "prt" ? "particles" : "voxels");
        return export_test::Wide(line) + firstFile;
    }

    PromptLog prompts;
};

TEST_F(ExportFramesTest, RangeAndStartFrameDecideTheFiles)
{
    // One range, a start frame written to the parameter block, and the frames whose files must
    // then exist.
    struct Case {
        int first, last, startFrame;
        std::vector<int> frames;
    };
    const Case cases[] = {
        {0, 3, 0, {0, 1, 2, 3}},
        {0, 5, 3, {3, 4, 5}},         // the start frame inside the range cuts it
        {2, 4, -5, {2, 3, 4}},        // a start frame before the range changes nothing
        {-3, -1, -3, {-3, -2, -1}},   // negative frames, tagged _-003
        {0, 3, 4, {}},                // the start frame after the range: nothing at all
    };
    // Each case gets its own subdirectory, so the listing of one case never shows files from
    // another.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string sub = "case" + std::to_string(n++);
        std::filesystem::create_directory(dir.Path(sub));
        SetRange(c.first, c.last);
        pb->SetValue(pb_startFrame, 0, c.startFrame);
        // Restarted per case, because Texts is then compared with this case's prompts alone.
        prompts.Start();
        const std::wstring path = Path(sub + "/t.prt");
        // Pre-filled so the empty case can show that a run which writes nothing leaves the message
        // untouched.
        std::wstring message = L"before";
        // The export succeeds exactly when at least one frame is written, so start frame 4 past
        // the range 0..3 returns false.
        EXPECT_EQ(obj->ExportFrames(false, path, message), !c.frames.empty());

        std::vector<std::string> got;
        // Directory iteration order is unspecified, so both lists are sorted before the
        // comparison.
        for (const auto& e : std::filesystem::directory_iterator(dir.Path(sub))) got.push_back(e.path().filename());
        std::sort(got.begin(), got.end());
        std::vector<std::string> want = FrameFiles("t", ".prt", c.frames);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);

        // The summary counts the particles of all frames together, in millions; for example, three
        // frames of 400 000 records each give 1.2.
        uint64_t total = 0;
        for (int f : c.frames) {
            const export_test::PrtFile file = ReadPrt(Narrow(MakeFrameFileName(path, f)));
            ASSERT_TRUE(file.ok) << file.error;
            total += file.records.size();
        }
        if (c.frames.empty()) {
            EXPECT_EQ(message, L"before");
        } else {
            // The second line names the first frame actually written, for example frame 3 when
            // start frame 3 cuts the range 0..5.
            EXPECT_EQ(message, Summary("prt", static_cast<int>(c.frames.size()), total / 1e6,
                                       MakeFrameFileName(path, c.frames.front())));
        }
        // The prompt shows the export and each frame, and is back where it was afterwards.
        std::vector<std::wstring> texts = {L"BrimwellTornado: exporting... (Esc stops)"};
        // Each frame's prompt shows the range's last frame, not the number of frames written, for
        // example "exported frame 3 / 5".
        for (int f : c.frames)
            texts.push_back(L"BrimwellTornado: exported frame " + std::to_wstring(f) + L" / " + std::to_wstring(c.last));
        EXPECT_EQ(prompts.Texts(), texts);
        EXPECT_TRUE(prompts.Balanced());
    }
}

TEST_F(ExportFramesTest, AGpuStateAwayFromTheFrameForcesAFreshRun)
{
    SetRange(0, 2);
    std::filesystem::create_directory(dir.Path("fresh"));
    std::wstring message;
    // A first export from a clean state writes the reference files that each later case must
    // reproduce byte for byte.
    ASSERT_TRUE(obj->ExportFrames(false, Path("fresh/t.prt"), message)) << Narrow(message);

    struct Case {
        const char* name;
        // Leaves the GPU in a state that is not the fresh state of frame 0, before the export
        // under test runs.
        void (*prepare)(TornadoObj& obj, INode* node);
    };
    const Case cases[] = {
        // The viewport ran ahead: frames 0 to 3 cached, the GPU at 3; frame 0 is a cache hit.
        {"cache hit", [](TornadoObj& o, INode* n) { ASSERT_TRUE(o.Simulate(Frame(3), n, true)); }},
        // The GPU stands at frame 0 but its sample is not cached: the simulation answers false.
        {"frame not cached",
         [](TornadoObj& o, INode* n) {
             // Forces the simulation to restart, runs it to frame 0, and then empties the cache,
             // so the GPU stands at frame 0 with no cached sample of it.
             o.resetRequested = true;
             ASSERT_TRUE(o.Simulate(Frame(0), n, true));
             ClearFrameCache(o.frameCache, o.cacheOrder, o.cacheBytes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Subtracting the array start from the element address gives the case index, which names
        // the subdirectory.
        const std::string sub = std::string("again") + std::to_string(&c - cases);
        std::filesystem::create_directory(dir.Path(sub));
        c.prepare(*obj, node);
        // Created after prepare, so it counts only the export's own GPU calls.
        GpuRecorder gpu;
        ASSERT_TRUE(obj->ExportFrames(false, Path(sub + "/t.prt"), message)) << Narrow(message);
        // One reset and the steps 0, 1 and 2 show that the export ran again from the start instead
        // of reading the state it found.
        EXPECT_EQ(gpu.Count(GpuCall::Reset), 1);
        EXPECT_EQ(gpu.Frames(GpuCall::Step), (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(obj->lastSimFrame, 2);
        for (int f = 0; f <= 2; ++f) {
            const auto a = ReadPrt(Narrow(MakeFrameFileName(Path("fresh/t.prt"), f)));
            const auto b = ReadPrt(Narrow(MakeFrameFileName(Path(sub + "/t.prt"), f)));
            ASSERT_TRUE(a.ok && b.ok);
            ASSERT_EQ(a.records.size(), b.records.size()) << "frame " << f;
            // The records are compared as raw bytes, so every field must equal those of the fresh
            // run, not just the count.
            EXPECT_EQ(std::memcmp(a.records.data(), b.records.data(), a.records.size() * sizeof(PrtParticle)), 0)
                << "frame " << f << " was not read from the GPU state of its own frame";
        }
    }
}

TEST_F(ExportFramesTest, EscapeAfterAFrameStopsWithItsFilesAndASummary)
{
    GpuRecorder gpu;
    // Runs after each frame's particles are fetched. Pressing Escape at frame 1 lets frame 1's
    // file be written, and then the loop stops.
    gpu.afterFetch = [](int frame) {
        if (frame == 1) bwt::win32::SetKeyDown(VK_ESCAPE, true);
    };
    const std::wstring path = Path("t.vdb");
    std::wstring message;
    // A stopped export that wrote files still reports success.
    EXPECT_TRUE(obj->ExportFrames(true, path, message));
    EXPECT_EQ(dir.Entries(), FrameFiles("t", ".vdb", {0, 1}));
    // rfind with position 0 matches only at the start, so this checks the message's prefix.
    EXPECT_EQ(message.rfind(L"2 .vdb files, ", 0), 0u) << Narrow(message);
    // The text after the first newline must be exactly frame 0's file.
    EXPECT_EQ(message.substr(message.find(L'\n') + 1), MakeFrameFileName(path, 0));
    EXPECT_TRUE(prompts.Balanced());
    EXPECT_FALSE(obj->framesBusy);
}

TEST_F(ExportFramesTest, AFailureReportsWhereItStoppedAndLeavesNoHalfFile)
{
    struct Case {
        const char* name;
        bool vdb;
        int failAt;                // -1: from the first frame
        const char* message;       // the failure text; a trailing path is the failing frame's file
        std::vector<int> written;  // frames whose files stay
    };
    const Case cases[] = {
        {"file blocked at frame 2", false, 2, "Could not write ", {0, 1}},
        {"step fails at frame 3", true, 3, "Simulation failed at frame 3", {0, 1, 2}},
        {"density buffer beyond the device", true, -1, "Density failed", {}},
        {"volume too large for memory", true, -1, "Density failed: the volume is too large for memory", {}},
        {"no particle lives", false, -1, "Could not write ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sub = std::string("d") + std::to_string(&c - cases);
        std::filesystem::create_directory(dir.Path(sub));
        const std::wstring path = Path(sub + (c.vdb ? "/t.vdb" : "/t.prt"));
        // Host state, the CPU runtime and the scene are rebuilt for every case, so an allocation
        // limit or parameter change from one case cannot reach the next. pb is then taken again
        // from the new object.
        bwt::sdk::ResetHostState();
        cpurt::Reset();
        node = MakeTornadoScene(0.004f, 0.001f, obj);
        pb = obj->pblock2;
        pb->SetValue(pb_coreRadius, 0, 8.0f);
        pb->SetValue(pb_cloudBase, 0, 60.0f);
        pb->SetValue(pb_volumeRes, 0, 16);
        SetRange(0, 4);
        GpuRecorder gpu;
        // The file the failure message names: frame failAt's file, or frame 0's when the failure
        // comes from the first frame.
        std::wstring failingFile = c.failAt >= 0 ? MakeFrameFileName(path, c.failAt) : MakeFrameFileName(path, 0);
        // Chooses the set-up by case index, so this switch must follow the order of the cases
        // array.
        switch (&c - cases) {
            // A directory already holding frame 2's file name makes that frame's write fail, while
            // frames 0 and 1 stay.
            case 0: std::filesystem::create_directory(Narrow(failingFile)); break;  // the target is a folder
            case 1:
                // Every time frame 2 has been stepped, the next step (frame 3) fails: the fresh run too.
                gpu.afterFetch = [&gpu](int frame) {
                    // Sets the failing call to the step after the current count, so every time
                    // frame 2 has been fetched, the following step fails.
                    if (frame == 2) gpu.failStepCall = gpu.Count(GpuCall::Step) + 1;
                };
                break;
            case 2:
                // Simulating first makes the runtime's live allocations exist. The limit then
                // allows just 4096 bytes more than that, which the export's density buffer does
                // not fit in.
                ASSERT_TRUE(obj->Simulate(Frame(0), node, false));
                cpurt::SetAllocationLimit(cpurt::Live().deviceBytes + cpurt::Live().arrayBytes + 4096);
                break;
            case 3:
                // Cells of 8 mm over a 5 km high box: billions of cells, refused before any allocation.
                pb->SetValue(pb_coreRadius, 0, 1.0f);
                pb->SetValue(pb_pickupRadius, 0, 0.5f);
                pb->SetValue(pb_flare, 0, 0.0f);
                pb->SetValue(pb_cloudBase, 0, 5000.0f);
                pb->SetValue(pb_volumeRes, 0, 1024);
                break;
            case 4:
                // With all three emission rates at zero, no particle is born, so writing the prt
                // file fails from frame 0.
                for (ParamID id : {pb_dustRate, pb_debrisRate, pb_cloudRate}) pb->SetValue(id, 0, 0.0f);
                break;
        }
        prompts.Start();
        std::wstring message;
        EXPECT_EQ(obj->ExportFrames(c.vdb, path, message), !c.written.empty());
        std::wstring want = export_test::Wide(c.message);
        // A trailing space in the case text means the failing frame's path completes it, for
        // example "Could not write " followed by frame 2's file.
        if (want.back() == L' ') want += failingFile;
        EXPECT_EQ(message, want);

        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path(sub)))
            if (!e.is_directory()) left.push_back(e.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, FrameFiles("t", c.vdb ? ".vdb" : ".prt", c.written)) << "no temporary or partial file";
        EXPECT_TRUE(prompts.Balanced());
        cpurt::SetAllocationLimit(0);
    }
}

TEST_F(ExportFramesTest, AnEmptyPathIsRefusedBeforeAnythingRuns)
{
    GpuRecorder gpu;
    for (bool vdb : {false, true}) {
        std::wstring message = L"before";
        EXPECT_FALSE(obj->ExportFrames(vdb, L"", message));
        EXPECT_EQ(message, L"Export needs a file name: nothing was written.");
    }
    // An empty path is refused before any GPU call or prompt.
    EXPECT_TRUE(gpu.calls.empty());
    EXPECT_TRUE(prompts.Texts().empty());
}

TEST(ExportFrameLoop, EndsAtTheLastFrameWhateverItsNumber)
{
    struct Case {
        int32_t first, last;
        // Held as int64 so that kNone, INT64_MIN, can never equal an int32 frame.
        int64_t stopAfter;  // the frame whose export asks to stop; kNone for none
        std::vector<int32_t> frames;
    };
    constexpr int64_t kNone = INT64_MIN;
    // The cases at INT_MAX and INT_MIN show that the loop ends at the last frame without stepping
    // its counter past the int range; 5..4 gives no frames at all.
    const Case cases[] = {
        {INT_MAX - 2, INT_MAX, kNone, {INT_MAX - 2, INT_MAX - 1, INT_MAX}},
        {INT_MAX, INT_MAX, kNone, {INT_MAX}},
        {INT_MIN, INT_MIN + 1, kNone, {INT_MIN, INT_MIN + 1}},
        {-1, 1, kNone, {-1, 0, 1}},
        {5, 4, kNone, {}},
        {0, 9, 2, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> seen;
        ForEachFrame(c.first, c.last, [&](int32_t i) {
            seen.push_back(i);
            // Returning false at frame 2 makes it the last frame seen in 0..9.
            return i != c.stopAfter;
        });
        EXPECT_EQ(seen, c.frames) << c.first << ".." << c.last;
    }
}

TEST_F(ExportFramesTest, PrtFilesHoldTheSimulationsParticlesInSceneUnits)
{
    // Centimetres give 100 scene units per metre, so positions and velocities in the file are 100
    // times the simulation's metres.
    SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);  // 100 scene units per metre
    LightStormCloud();
    SetRange(0, 2);
    const std::wstring path = Path("t.prt");
    std::wstring message;
    ASSERT_TRUE(obj->ExportFrames(false, path, message)) << Narrow(message);

    // The GPU stands at the last frame: read it directly and compare with its file.
    const float S = obj->GetUnitsPerMetre(Frame(2));
    ASSERT_FLOAT_EQ(S, 100.0f);
    // The buffers are sized by the capacity, because the live count n is known only after the
    // fetch.
    const int32_t slots = GetGpuSimStats(obj->gpuSim).capacity;
    std::vector<float> pos(3 * slots), vel(3 * slots), age(slots);
    std::vector<uint8_t> kind(slots);
    std::vector<int32_t> colour(slots);
    int32_t n = 0;
    std::string err;
    // After the export the GPU still stands at frame 2, so this fetch is the state that frame 2's
    // file was written from.
    ASSERT_TRUE(FetchParticles(obj->gpuSim, pos.data(), vel.data(), kind.data(), age.data(), colour.data(), n, err));
    ASSERT_GT(n, 0);
    const auto file = ReadPrt(Narrow(MakeFrameFileName(path, 2)));
    ASSERT_TRUE(file.ok) << file.error;
    ASSERT_GT(file.records.size(), static_cast<size_t>(n)) << "the storm cloud's points follow the particles";
    for (int32_t j = 0; j < n; ++j) {
        // The first n records are the particles in fetch order, each with ID j and scaled by S.
        const PrtParticle& r = file.records[j];
        const PrtParticle want = PrtFromParticle(&pos[3 * j], &vel[3 * j], colour[j], age[j], kind[j], j, S);
        ASSERT_EQ(std::memcmp(&r, &want, sizeof r), 0) << "particle " << j;
    }
    // The remaining records are cloud points: material 3, IDs continuing from n, zero age, and
    // zero x and z velocity.
    for (size_t k = static_cast<size_t>(n); k < file.records.size(); ++k) {
        const PrtParticle& r = file.records[k];
        ASSERT_EQ(r.MtlIndex, 3);
        ASSERT_EQ(r.ID, static_cast<int32_t>(k));
        ASSERT_EQ(r.Age, 0.0f);
        ASSERT_EQ(r.Velocity[0], 0.0f);
        ASSERT_EQ(r.Velocity[2], 0.0f);
    }
}

TEST_F(ExportFramesTest, VdbFilesHoldTheSplatAndTheCloudBesideIt)
{
    SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
    LightStormCloud();
    SetRange(0, 1);
    const std::wstring path = Path("t.vdb");
    std::wstring message;
    ASSERT_TRUE(obj->ExportFrames(true, path, message)) << Narrow(message);
    // Each frame gives a funnel file and a cloud file, both tagged with four-digit frame numbers.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"t_0000.vdb", "t_0001.vdb", "t_cloud_0000.vdb", "t_cloud_0001.vdb"}));

    // The funnel file of the last frame against the splat of the GPU state it was written from.
    DenseVolume v;
    std::string err;
    gale::VortexParams vp;
    SimSettings sim;
    GridSettings grid;
    ViewSettings view;
    SetDefaultRecords(&vp, &sim, &grid, &view, nullptr);
    obj->FillSimRecords(Frame(1), node, vp, sim, grid, view);
    // The first call, with no buffer, reports only the grid's size, origin and cell. The second
    // call fills a zeroed buffer of nx*ny*nz cells.
    ASSERT_TRUE(SplatDensity(obj->gpuSim, vp, 16, nullptr, v.nx, v.ny, v.nz, v.ox, v.oy, v.oz, v.cell, err));
    v.cells.assign(static_cast<size_t>(v.nx) * v.ny * v.nz, 0.0f);
    ASSERT_TRUE(SplatDensity(obj->gpuSim, vp, 16, v.cells.data(), v.nx, v.ny, v.nz, v.ox, v.oy, v.oz, v.cell, err));
    VdbSparseGrid expected;
    int32_t bmin[3], bmax[3];
    // Returns the number of voxels stored and the index box they are placed in.
    const int64_t stored = TransferToSparse(v, expected, bmin, bmax);
    ASSERT_GT(stored, 0);

    // OpenVDB must be initialised before a grid can be read back.
    openvdb::initialize();
    openvdb::FloatGrid::Ptr back = ReadVdb(Narrow(MakeFrameFileName(path, 1)));
    ASSERT_TRUE(back);
    const export_test::Voxels voxels = export_test::ActiveVoxels(*back);
    EXPECT_EQ(static_cast<int64_t>(voxels.size()), stored);
    int64_t matched = 0;
    for (int32_t z = 0; z < v.nz; ++z)
        for (int32_t y = 0; y < v.ny; ++y)
            for (int32_t x = 0; x < v.nx; ++x) {
                // Cells are laid out with x fastest, then y, then z.
                const float value = v.cells[x + static_cast<size_t>(v.nx) * (y + static_cast<size_t>(v.ny) * z)];
                // Only values above 1e-4 become voxels; the negated test also skips NaN.
                if (!(value > 1e-4f)) continue;
                // A cell's voxel coordinate is bmin plus its cell index.
                const auto it = voxels.find({bmin[0] + x, bmin[1] + y, bmin[2] + z});
                // Exact equality: the density values are stored unchanged.
                matched += it != voxels.end() && it->second == value;
            }
    EXPECT_EQ(matched, stored);
    // Voxel size is the cell in metres times 100 scene units per metre, for example a 0.5 m cell
    // gives 50.
    EXPECT_NEAR(back->voxelSize()[0], v.cell * 100.0, 1e-9 * v.cell * 100.0);
    EXPECT_EQ(back->metaValue<openvdb::Vec3i>("file_bbox_min"), openvdb::Vec3i(bmin[0], bmin[1], bmin[2]));
    EXPECT_EQ(back->metaValue<openvdb::Vec3i>("file_bbox_max"), openvdb::Vec3i(bmax[0], bmax[1], bmax[2]));

    // The cloud's file opens too and holds density; the summary counts only the funnel's files.
    openvdb::FloatGrid::Ptr cloud = ReadVdb(Narrow(MakeCloudFrameFileName(path, 1)));
    ASSERT_TRUE(cloud);
    EXPECT_GT(cloud->activeVoxelCount(), 0u);
    // The summary counts 2 files, not 4, because cloud files are left out.
    EXPECT_EQ(message.rfind(L"2 .vdb files, ", 0), 0u) << Narrow(message);
}

// Units a VDB placement case runs in, and the scene units per metre they give.
struct UnitCase {
    const char* name;
    int units;
    float unitsPerMetre;
};
const UnitCase kUnitCases[] = {{"metres", UNITS_METERS, 1.0f}, {"centimetres", UNITS_CENTIMETERS, 100.0f}};

// The voxels of a file within `reach` voxels of the one nearest to a world point.
export_test::Voxels VoxelsAround(const openvdb::FloatGrid& grid, const openvdb::Vec3d& world, int reach)
{
    // worldToIndex gives a fractional index and lround picks the nearest voxel; a reach of 1 spans
    // 3 by 3 by 3 voxels.
    const openvdb::Vec3d q = grid.worldToIndex(world);
    export_test::Voxels out;
    for (int dz = -reach; dz <= reach; ++dz)
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                const openvdb::Coord c(static_cast<int>(std::lround(q[0])) + dx,
                                       static_cast<int>(std::lround(q[1])) + dy,
                                       static_cast<int>(std::lround(q[2])) + dz);
                float v = 0.0f;
                // probeValue is true only for active voxels, so inactive ones are left out of the
                // result.
                if (grid.tree().probeValue(c, v)) out[{c.x(), c.y(), c.z()}] = v;
            }
    return out;
}

TEST_F(ExportFramesTest, VdbVoxelsSitAtTheCentresOfTheCellsTheirDensityWasGatheredIn)
{
    for (const UnitCase& u : kUnitCases) {
        SCOPED_TRACE(u.name);
        SetSystemUnitInfo(u.units, 1.0f);
        SetInt(pb_volumeRes, 128);
        LightStormCloud();
        SetFloat(pb_stormRadius, 120.0f);  // a cloud grid of about 120 cells a side at the funnel's cells
        SetRange(0, 0);
        // Off the origin, so that no cell lattice happens to start on a whole multiple of its cell.
        PlaceNode(0, Point3(13.37f, -7.91f, 0.0f) * u.unitsPerMetre, false);
        // Restarts the simulation at frame 0 for the new placement before particles are moved.
        obj->resetRequested = true;
        ASSERT_TRUE(obj->Simulate(Frame(0), node, false));
        const FrameRecords r = ReadFrameRecords(*obj, Frame(0), node);
        std::vector<Point> points;
        // Offsets in metres from the funnel's base point, spread in all three axes.
        for (const Point& d : std::vector<Point>{{-17.3f, 6.2f, 9.7f}, {3.9f, -15.1f, 28.4f}, {14.6f, 12.8f, 44.1f},
                                                 {-4.4f, -3.3f, 21.3f}})
            points.push_back({r.vp.baseX + d[0], r.vp.baseY + d[1], r.vp.baseZ + d[2]});
        ASSERT_TRUE(export_test::PlaceDustParticles(obj->gpuSim, points, 500));

        const std::string sub = std::string("place_") + u.name;
        std::filesystem::create_directory(dir.Path(sub));
        const std::wstring path = Path(sub + "/t.vdb");
        std::wstring message;
        ASSERT_TRUE(obj->ExportFrames(true, path, message)) << Narrow(message);
        openvdb::initialize();

        // Each particle's density: the highest voxel is the one whose centre is nearest to it, and the
        // density's centre of mass is the particle itself (a trilinear splat spreads it exactly so).
        openvdb::FloatGrid::Ptr funnel = ReadVdb(Narrow(MakeFrameFileName(path, 0)));
        ASSERT_TRUE(funnel);
        // Voxel size in scene units, the scale of the tolerances below.
        const double v = funnel->voxelSize()[0];
        for (const Point& p : points) {
            // The points are in metres, so they are scaled into the file's scene units.
            const openvdb::Vec3d world(u.unitsPerMetre * p[0], u.unitsPerMetre * p[1], u.unitsPerMetre * p[2]);
            const export_test::Voxels near = VoxelsAround(*funnel, world, 1);
            ASSERT_FALSE(near.empty());
            openvdb::Vec3d mass(0.0), top;
            double sum = 0.0;
            float highest = 0.0f;
            for (const auto& [c, value] : near) {
                const openvdb::Vec3d centre = funnel->indexToWorld(openvdb::Coord(c[0], c[1], c[2]));
                mass += centre * value;
                sum += value;
                if (value > highest) highest = value, top = centre;
            }
            for (int a = 0; a < 3; ++a) {
                // Within half a voxel on each axis means the highest voxel is the one whose centre
                // lies nearest the particle.
                EXPECT_LE(std::fabs(top[a] - world[a]), 0.5 * v) << "axis " << a;
                EXPECT_NEAR(mass[a] / sum, world[a], 1e-3 * v) << "axis " << a;
            }
        }

        // The cloud: each voxel holds the cloud's density at the centre OpenVDB gives it.
        openvdb::FloatGrid::Ptr cloud = ReadVdb(Narrow(MakeCloudFrameFileName(path, 0)));
        ASSERT_TRUE(cloud);
        // The cloud's voxel edge in metres, the unit the density function takes.
        const double edge = cloud->voxelSize()[0] / u.unitsPerMetre;
        int64_t checked = 0, n = 0;
        for (auto it = cloud->cbeginValueOn(); it; ++it) {
            // Checks one active voxel in every 53, a sample spread over the grid.
            if (n++ % 53 != 0) continue;
            // OpenVDB's centre of the voxel, converted back to metres.
            const openvdb::Vec3d c = cloud->indexToWorld(it.getCoord()) / u.unitsPerMetre;
            const float want = export_test::CloudDensityAt(r.vp, r.storm, obj->stormCloudCache.baseShift,
                                                           static_cast<float>(edge), static_cast<float>(c[0]),
                                                           static_cast<float>(c[1]), static_cast<float>(c[2]));
            // A relative tolerance plus 1e-5, so densities near zero are not held to a tolerance
            // of almost nothing.
            EXPECT_NEAR(*it, want, 1e-3 * want + 1e-5) << it.getCoord();
            ++checked;
        }
        EXPECT_GT(checked, 50);
    }
}

TEST_F(ExportFramesTest, AVolumeBeyondTheFilesIndicesIsRefusedWithItsCause)
{
    SetRange(0, 1);
    // At 2e10 scene units the volume's index coordinates exceed what a VDB file can index.
    PlaceNode(0, Point3(2e10f, 0.0f, 0.0f), false);
    const std::wstring path = Path("far.vdb");
    std::wstring message;
    EXPECT_FALSE(obj->ExportFrames(true, path, message));
    EXPECT_EQ(message, L"Could not write " + MakeFrameFileName(path, 0) +
                           L": the volume lies outside the coordinates a VDB file can index");
    // Nothing is left behind, not even a temporary file.
    EXPECT_TRUE(dir.Entries().empty()) << "no file, no temporary";
    EXPECT_TRUE(prompts.Balanced());
}

TEST(ExportConversions, ColoursKeepTheirOwnByteOrder)
{
    const float p[3] = {1.0f, -2.0f, 3.0f}, v[3] = {0.5f, 0.0f, -0.25f};
    // A particle's colour value holds red in bits 16-23.
    const PrtParticle a = PrtFromParticle(p, v, 0xFF8000, 0.25f, 2, 7, 100.0f);
    EXPECT_EQ(a.Color[0], 1.0f);
    EXPECT_EQ(a.Color[1], 128.0f / 255.0f);
    EXPECT_EQ(a.Color[2], 0.0f);
    EXPECT_EQ(a.Position[1], -200.0f);
    EXPECT_EQ(a.Velocity[2], -25.0f);
    EXPECT_EQ(a.Age, 0.25f);
    EXPECT_EQ(a.MtlIndex, 2);
    EXPECT_EQ(a.ID, 7);
    // A storm-cloud word holds red in bits 0-7 and its kind in the top byte.
    const PrtParticle b = PrtFromCloudPoint(p, 0x03204080u, 9, 2.0f);
    EXPECT_EQ(b.Color[0], 128.0f / 255.0f);
    EXPECT_EQ(b.Color[1], 64.0f / 255.0f);
    EXPECT_EQ(b.Color[2], 32.0f / 255.0f);
    EXPECT_EQ(b.Position[2], 6.0f);
    EXPECT_EQ(b.Velocity[0], 0.0f);
    EXPECT_EQ(b.Age, 0.0f);
    EXPECT_EQ(b.MtlIndex, 3);
    EXPECT_EQ(b.ID, 9);
}

TEST(ExportConversions, OnlyCellsAboveTheThresholdBecomeVoxels)
{
    DenseVolume v;
    v.nx = 3;
    v.ny = 2;
    v.nz = 2;
    v.cell = 2.0f;
    v.ox = -5.0f;  // floor(-2.5) = -3
    v.oy = 4.0f;
    v.oz = 0.5f;
    // With x fastest, the values above 1e-4 are 1.0001e-4 at cell (2,0,0), 5 at (1,1,0) and 2 at
    // (2,1,1). The values 1e-4, -1 and NaN are dropped.
    v.cells = {0.0f, 1e-4f, 1.0001e-4f, -1.0f, 5.0f, NAN, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f};
    VdbSparseGrid grid;
    int32_t bmin[3], bmax[3];
    EXPECT_EQ(TransferToSparse(v, grid, bmin, bmax), 3);
    EXPECT_EQ(grid.ActiveVoxelCount(), 3);
    // The bounds cover the whole dense box, not only the active cells: x from floor(-5/2) = -3 to
    // -1 over 3 cells, y from 4/2 = 2 to 3, and z from floor(0.5/2) = 0 to 1.
    EXPECT_EQ(std::vector<int32_t>(bmin, bmin + 3), (std::vector<int32_t>{-3, 2, 0}));
    EXPECT_EQ(std::vector<int32_t>(bmax, bmax + 3), (std::vector<int32_t>{-1, 3, 1}));
}

}  // namespace
