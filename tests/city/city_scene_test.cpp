// examples/city.scene through the headless host and the built module: the city button writes the impact file
// beside the saved scene, the scene is saved and loaded with its bursts, and the debris flies from the break
// frames on (the script's own expect lines check the texts; this test checks what it leaves behind).
#include "bwt/host_session.h"
#include "common/text_file.h"

#include <bwt/sdk_host.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

TEST(CitySceneExample, RunsTheWholeStory)
{
    bwt::sdk::ResetHostState();
    char pattern[] = "/tmp/bwt_city_scene_XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    const std::string dir = made;
    std::ostringstream out;
    {
        bwt::host::HostSession session(out, dir);
        std::string error;
        ASSERT_TRUE(session.AddModule(TORNADO_MODULE, TORNADO_RC, error)) << error;
        ASSERT_EQ(session.RunScript(ReadText(CITY_SCENE), "city.scene"), 0) << out.str();
    }
    bwt::sdk::ResetHostState();

    const std::string log = out.str();
    EXPECT_NE(log.find("message box \"BrimwellTornado - City destruction\" (information): 12 of 12 buildings break"),
              std::string::npos)
        << log;
    const std::string impact = ReadText(dir + "/city_impact.txt");
    EXPECT_EQ(impact.rfind("# BRWIMPACT 1\n", 0), 0u);
    EXPECT_EQ(std::count(impact.begin(), impact.end(), '\n'), 3 + 12);
    for (const char* picture : {"city_f040.png", "city_f060_debris.png"})
        EXPECT_GT(std::filesystem::file_size(dir + "/" + picture), 1000u) << picture;
    std::filesystem::remove_all(dir);
}

}  // namespace
