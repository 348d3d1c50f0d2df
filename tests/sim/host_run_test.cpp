// The built plug-in module in the headless host: a tornado created with one click, its node animated,
// its viewport redrawn frame by frame from 0 to 30; the Simulation rollout's status names the last frame
// and counts every frame in the cache; a session that only queries a tornado unloads the module leaving
// nothing behind.
#include "bwt/host_session.h"

#include <bwt/sdk_host.h>
#include <bwt/win32_host.h>

#include <gtest/gtest.h>

#if defined(BWT_SANITIZE)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::string MakeTempDir()
{
    char pattern[] = "/tmp/bwt_sim_host_XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "/tmp";
}

class HostRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        bwt::sdk::ResetHostState();
        dir = MakeTempDir();
        session = std::make_unique<bwt::host::HostSession>(out, dir);
        std::string error;
        ASSERT_TRUE(session->AddModule(TORNADO_MODULE, TORNADO_RC, error)) << error;
    }
    void TearDown() override
    {
        session.reset();
        bwt::sdk::ResetHostState();
        const std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }
    bool Line(const std::string& line)
    {
        std::string error;
        const bool ok = session->RunLine(line, error);
        EXPECT_TRUE(ok) << line << ": " << error;
        return ok;
    }
    std::string Last() const { return session->Output().empty() ? "" : session->Output().back(); }

    std::ostringstream out;
    std::string dir;
    std::unique_ptr<bwt::host::HostSession> session;
};

TEST_F(HostRunTest, AnimatedTornadoRedrawnFromFrameZeroToThirty)
{
    const char* setup[] = {
        "fps 30",
        "range 0 30",
        "create BrimwellTornado name Twister at 0 0",
        "param Twister particlesM 0.2",
        "param Twister viewportPointsM 0.1",
        "param Twister stormCloud 0",
        "param Twister lightning 0",
        "key Twister 0 0 0 0",
        "key Twister 30 30 0 0",
        "open Twister",
    };
    for (const char* l : setup) ASSERT_TRUE(Line(l));

    ASSERT_TRUE(Line("redraw 0"));
    ASSERT_TRUE(Line("text 2010"));
    EXPECT_NE(Last().find("Frame 0"), std::string::npos) << Last();

    for (int f = 1; f <= 30; ++f) ASSERT_TRUE(Line("redraw " + std::to_string(f)));
    ASSERT_TRUE(Line("text 2010"));
    const std::string status = session->Output().back();
    EXPECT_NE(status.find("Frame 30"), std::string::npos) << status;
    EXPECT_NE(status.find(", 31 frames"), std::string::npos) << status;
    EXPECT_EQ(status.find("frames in"), std::string::npos) << "each redraw stepped one frame: " << status;
    EXPECT_NE(Last().find("Dust "), std::string::npos);

    // Scrubbing back is answered from the cache: the status stays as it was.
    ASSERT_TRUE(Line("redraw 12"));
    ASSERT_TRUE(Line("text 2010"));
    EXPECT_EQ(session->Output().back(), status);
}

// The GPU runtime inside the module keeps its state from the first query on; a session that never simulates
// unloads the module without having run anything that keeps the module's code mapped, so whatever the
// runtime still holds then must not be left unreachable.
TEST_F(HostRunTest, AQueriedTornadoLeavesNothingBehindWhenTheModuleUnloads)
{
    ASSERT_TRUE(Line("create BrimwellTornado name Twister at 0 0"));
    ASSERT_TRUE(Line("call tornadoInfo $Twister"));
    EXPECT_NE(Last().find("gpu=CPU runtime"), std::string::npos) << Last();
    session.reset();
#if defined(BWT_SANITIZE)
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "memory left unreachable once the module was unloaded";
#endif
}

} // namespace
