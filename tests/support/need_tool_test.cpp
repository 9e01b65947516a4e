// How a missing tool reaches ctest: the exit code of a test program whose
// tests were all skipped, some skipped, or failed under CI=true.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>

namespace {

int RunProbe(const std::string& Environment, const std::string& Filter) {
    const std::string command =
        Environment + " " + SKIP_PROBE_BIN + " --gtest_filter=" + Filter + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(NeedTool, ExitCodeTellsCtestWhatRan) {
    const struct {
        const char* Name;
        const char* Environment;
        const char* Filter;
        int Code;
    } cases[] = {
        {"every test skipped", "env -u CI", "Probe.NeedsAMissingTool", 77},
        {"some skipped", "env -u CI", "*", 0},
        {"nothing skipped", "env -u CI", "Probe.Passes", 0},
        {"CI=false is not CI", "env CI=false", "Probe.NeedsAMissingTool", 77},
        {"under CI a missing tool fails", "env CI=true", "Probe.NeedsAMissingTool", 1},
        {"under CI, beside a pass too", "env CI=true", "*", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunProbe(c.Environment, c.Filter), c.Code) << c.Name;
    }
}

} // namespace
