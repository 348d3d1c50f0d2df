// The demo scenes through the headless host: the whole pipeline scripted through the script primitives
// (demo.scene) and the same steps through the rollout buttons (demo_buttons.scene), each run whole with the
// built module and the renderer plug-in; their own expect lines check the answers, this test the files.
#include "bwt/host_session.h"
#include "common/text_file.h"
#include "export/export_test_util.h"

#include <bwt/sdk_host.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the process inside a folder for one scope: the scripted export paths are relative, as scripts/demo
// runs the host inside its output folder.
class InFolder {
public:
    explicit InFolder(const std::string& dir)
    {
        char here[4096];
        back_ = getcwd(here, sizeof here) ? here : "/";
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InFolder() { EXPECT_EQ(chdir(back_.c_str()), 0); }

private:
    std::string back_;
};

struct DemoCase {
    const char* scene;
    const char* prefix;  // of every file the scene writes
};

class DemoScenes : public ::testing::TestWithParam<DemoCase> {
protected:
    void TearDown() override { bwt::sdk::ResetHostState(); }
};

TEST_P(DemoScenes, RunWholeAndWriteEveryFile)
{
    const DemoCase& c = GetParam();
    export_test::TempDir dir;
    bwt::sdk::ResetHostState();
    std::ostringstream out;
    {
        bwt::host::HostSession session(out, dir.Root());
        std::string error;
        ASSERT_TRUE(session.AddModule(TORNADO_MODULE, TORNADO_RC, error)) << error;
        ASSERT_TRUE(session.AddRenderer(RENDERER_MODULE, error)) << error;
        InFolder inside(dir.Root());
        const std::string script = std::string(BWT_EXAMPLES_DIR) + "/" + c.scene;
        ASSERT_EQ(session.RunScript(ReadText(script), c.scene), 0) << out.str();
    }
    const std::string prefix = c.prefix;
    std::vector<std::string> want = {prefix + ".bwt", prefix + "_impact.txt", prefix + "_f012.png",
                                     prefix + "_f024.png"};
    for (int frame = 0; frame <= 24; ++frame) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "_%04d", frame);
        want.push_back(prefix + "_particles" + tag + ".prt");
        want.push_back(prefix + "_density" + tag + ".vdb");
        want.push_back(prefix + "_density_cloud" + tag + ".vdb");
    }
    const std::vector<std::string> entries = dir.Entries();
    for (const std::string& name : want)
        EXPECT_NE(std::find(entries.begin(), entries.end(), name), entries.end()) << name << "\n" << out.str();
    EXPECT_EQ(ReadText(dir.Path(prefix + "_impact.txt")).rfind("# BRWIMPACT 1\n", 0), 0u);
    // Every step reported in the host's output: the last info line describes the simulated frame.
    EXPECT_NE(out.str().find("bursts=12 gpu="), std::string::npos) << out.str();
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoScenes,
                         ::testing::Values(DemoCase{"demo.scene", "demo"}, DemoCase{"demo_buttons.scene", "buttons"}),
                         [](const ::testing::TestParamInfo<DemoCase>& info) {
                             return std::string(info.param.prefix);
                         });

}  // namespace
