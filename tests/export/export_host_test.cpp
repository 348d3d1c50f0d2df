// The built module in the headless host: the export example scene run whole, every file it writes read
// back by zlib (PRT) and the OpenVDB library (VDB), and the C renderer plug-in taking frames through the
// bridge table the module exports.
// OpenVDB first: the host SDK defines a base_type macro that its headers would trip over.
#include "vdb_reader.h"

#include "bwt/host_session.h"
#include "common/text_file.h"
#include "prt_reader.h"

#include <bwt/sdk_host.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each test gets a new host session rooted in its own scratch folder, with the tornado module and
// the renderer plug-in already loaded, so the scene's files land in `dir` and are removed with it.
class ExportHostTest : public ::testing::Test {
protected:
    // The VDB reads go through OpenVDB, which must have its grid types registered before any file
    // is opened; once per suite is enough.
    static void SetUpTestSuite() { openvdb::initialize(); }
    void SetUp() override
    {
        // Resetting the host state before the session is built, and again after it is destroyed,
        // keeps one test's scene from reaching the next.
        bwt::sdk::ResetHostState();
        session = std::make_unique<bwt::host::HostSession>(out, dir.Root());
        std::string error;
        // An ASSERT in SetUp ends the test before its body runs, and the streamed error says which
        // module failed to load.
        ASSERT_TRUE(session->AddModule(TORNADO_MODULE, TORNADO_RC, error)) << error;
        ASSERT_TRUE(session->AddRenderer(RENDERER_MODULE, error)) << error;
    }
    void TearDown() override
    {
        // The session is destroyed before the host state is reset, the reverse of SetUp's order.
        session.reset();
        bwt::sdk::ResetHostState();
    }
    // Runs one command line; the error text is copied out only when the caller passes somewhere to
    // put it.
    bool Line(const std::string& line, std::string* error = nullptr)
    {
        std::string e;
        const bool ok = session->RunLine(line, e);
        if (error) *error = e;
        return ok;
    }
    // Returns every output line that contains `text` as a substring, in the order printed.
    std::vector<std::string> OutputWith(const std::string& text) const
    {
        std::vector<std::string> lines;
        for (const std::string& l : session->Output())
            if (l.find(text) != std::string::npos) lines.push_back(l);
        return lines;
    }

    std::ostringstream out;
    export_test::TempDir dir;
    std::unique_ptr<bwt::host::HostSession> session;
};

TEST_F(ExportHostTest, TheExampleSceneExportsFilesTheIndependentReadersOpen)
{
    const std::string script = std::string(BWT_EXAMPLES_DIR) + "/export.scene";
    // RunScript returns 0 on success; on failure the whole captured output is printed to explain
    // why.
    ASSERT_EQ(session->RunScript(ReadText(script), script), 0) << out.str();

    // Frames 2 to 8 are seven frames, each with one PRT and two VDB files, which gives the 7 * 3
    // entries checked after the loop.
    for (int frame = 2; frame <= 8; ++frame) {
        SCOPED_TRACE(frame);
        char tag[16];
        // "_%04d" pads to four digits, so frame 2 reads tornado_particles_0002.prt.
        std::snprintf(tag, sizeof tag, "_%04d", frame);
        const export_test::PrtFile prt = export_test::ReadPrt(dir.Path(std::string("tornado_particles") + tag + ".prt"));
        ASSERT_TRUE(prt.ok) << prt.error;
        int cloudPoints = 0;
        // Each record's ID must equal its index, its MtlIndex must lie in 0..3 and its red must
        // lie in [0, 1]; records with MtlIndex 3 are counted as storm cloud points.
        for (size_t j = 0; j < prt.records.size(); ++j) {
            const PrtParticle& r = prt.records[j];
            ASSERT_EQ(r.ID, static_cast<int32_t>(j));
            ASSERT_TRUE(r.MtlIndex >= 0 && r.MtlIndex <= 3);
            ASSERT_TRUE(r.Color[0] >= 0.0f && r.Color[0] <= 1.0f);
            cloudPoints += r.MtlIndex == 3;
        }
        EXPECT_GT(cloudPoints, 0) << "the storm cloud's points are in every frame";

        for (const char* stem : {"tornado_density", "tornado_density_cloud"}) {
            openvdb::FloatGrid::Ptr grid = export_test::ReadVdb(dir.Path(stem + std::string(tag) + ".vdb"));
            ASSERT_TRUE(grid) << stem;
            EXPECT_GT(grid->activeVoxelCount(), 0u) << stem;
            EXPECT_EQ(grid->getName(), "density");
            // Every active voxel must hold a density above 1e-4.
            for (auto it = grid->cbeginValueOn(); it; ++it) ASSERT_GT(*it, 1e-4f);
        }
    }
    // Exactly the frames of the range from the start frame, and nothing half-written beside them.
    EXPECT_EQ(dir.Entries().size(), 7u * 3u);
    EXPECT_EQ(OutputWith("render Tornado001: result 1, 3 volumes").size(), 1u) << out.str();
}

TEST_F(ExportHostTest, TheRendererTakesTornadoNodesOnlyAndReportsWhatTheBridgeGave)
{
    // Twister starts at frame 3, so a render at frame 1 has no frame from the bridge; Crate is a
    // plain box that the renderer must ignore.
    for (const char* l : {"fps 30", "range 0 10", "create BrimwellTornado name Twister at 0 0", "box Crate at 50 0 0",
                          "param Twister particlesM 0.1", "param Twister coreRadius 8", "param Twister cloudBase 60",
                          "param Twister stormCloud 0", "param Twister lightning 0", "param Twister startFrame 3"})
        ASSERT_TRUE(Line(l)) << l;
    struct Case {
        const char* line;
        bool ok;
        const char* result;  // what the last result or the error must contain
    };
    // The cases run in order on one session, so the last "render 5" also shows that a render still
    // succeeds after a failed one.
    const Case cases[] = {
        {"render 5", true, "render Twister: result 1, 2 volumes, funnel "},
        {"render 6", true, ", dust 320x320x"},  // volumeRes 160 asks the dust for 320
        {"render 1", false, "render Twister: the bridge gave no frame for this tornado at this time"},
        {"render 5", true, ", 0 bolts, 0 lights"},
    };
    for (const Case& c : cases) {
        std::string error;
        // Only the lines printed by this command are examined, counted from the output size taken
        // before it runs.
        const size_t before = session->Output().size();
        EXPECT_EQ(Line(c.line, &error), c.ok) << c.line << ": " << error;
        std::string printed;
        for (size_t i = before; i < session->Output().size(); ++i) printed += session->Output()[i] + "\n";
        // A success is checked against the printed lines, a failure against the error text.
        EXPECT_NE((c.ok ? printed : error).find(c.result), std::string::npos) << c.line << ": " << printed << error;
        EXPECT_EQ(printed.find("Crate"), std::string::npos) << "a box is not the renderer's business";
    }
}

// Without the fixture no renderer is loaded, so rendering fails, and loading one from a missing
// path fails with its own message.
TEST(ExportHostRenderer, RenderingNeedsARenderer)
{
    bwt::sdk::ResetHostState();
    std::ostringstream out;
    bwt::host::HostSession session(out, "/tmp");
    std::string error;
    EXPECT_FALSE(session.RunLine("render 0", error));
    EXPECT_NE(error.find("no renderer is loaded"), std::string::npos) << error;
    EXPECT_FALSE(session.AddRenderer("/nonexistent/BrimwellRender.so", error));
    EXPECT_NE(error.find("cannot load the renderer"), std::string::npos) << error;
}

}  // namespace
