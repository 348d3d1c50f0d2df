// The module's single instances are built in their fixed order and torn down in the reverse order.
#include "shell/script_primitives.h"
#include "shell/shell_statics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// ShellStaticEvents records "+name" as each single instance is built; all seven exist before any
// test runs, built in this order: class descriptor, accessor, parameter block descriptor, dialog
// procedure, create callback, then the two primitives.
TEST(ShellStatics, BuiltInOrderBeforeAnythingElseRuns) {
    const std::vector<std::string> expected = {"+tornadoObjClassDesc", "+tornadoAccessor",
                                               "+tornadoParamBlockDesc", "+tornadoDlgProc",
                                               "+tornadoCreateCB", "+tornadoInfo", "+tornadoCommand"};
    EXPECT_EQ(ShellStaticEvents(), expected);
}

void EchoEvent(const char* event) { std::fprintf(stderr, "[%s]", event); }

// Teardown only happens at process exit, so it runs in a death-test child: the sink echoes each
// "-name" event to stderr in brackets, exit(0) runs the destructors, and the regex, with its
// brackets escaped, demands exactly the reverse of the build order.
TEST(ShellStaticsDeathTest, TornDownInReverseOrderAtUnload) {
    const std::string teardown =
        "\\[-tornadoCommand\\]\\[-tornadoInfo\\]"
        "\\[-tornadoCreateCB\\]\\[-tornadoDlgProc\\]\\[-tornadoParamBlockDesc\\]\\[-tornadoAccessor\\]"
        "\\[-tornadoObjClassDesc\\]";
    EXPECT_EXIT(
        {
            SetShellStaticEventSink(EchoEvent);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), teardown);
}

}  // namespace
