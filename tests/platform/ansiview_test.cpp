// ansiview without a terminal: its errors, and keys from standard input.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace {

struct TRun {
    int Code = -1;
    std::string Out; // standard output and error together
};

// `timeout` keeps a viewer that waits for ever from hanging the suite.
TRun Viewer(const std::string& args, const std::string& before = "",
            const std::string& input = "< /dev/null") {
    TRun run;
    const std::string command =
        before + "timeout 60 " + std::string(ANSIVIEW_BIN) + " " + args + " " + input + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return run;
    std::array<char, 4096> buf{};
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) run.Out.append(buf.data(), n);
    const int status = pclose(p);
    run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const std::string Fixture = std::string(ZAVRIN_TEST_DATA) + "/blocks.ans";

TEST(Ansiview, MissingOrUnreadableFileIsReportedWithExitCode1) {
    const std::string missing = "/nonexistent/zavrin/screen.ans";
    for (const std::string& path : {missing, std::string(ZAVRIN_TEST_DATA)}) {
        const TRun run = Viewer(path);
        EXPECT_EQ(run.Code, 1) << path;
        EXPECT_NE(run.Out.find("ansiview: cannot open " + path + ": "), std::string::npos)
            << run.Out;
    }
    EXPECT_NE(Viewer(missing).Out.find("No such file or directory"), std::string::npos);
    EXPECT_NE(Viewer(ZAVRIN_TEST_DATA).Out.find("Is a directory"), std::string::npos);

    const TRun usage = Viewer("");
    EXPECT_EQ(usage.Code, 1);
    EXPECT_NE(usage.Out.find("Usage: ansiview FILE"), std::string::npos) << usage.Out;
}

// Without a terminal nothing is drawn; a piped key ends the viewer, and so
// does the end of the input when no key comes.
TEST(Ansiview, KeysFromAPipeAndTheEndOfInput) {
    const TRun piped = Viewer(Fixture, "printf x | ", "");
    EXPECT_EQ(piped.Code, 0);
    EXPECT_EQ(piped.Out, "");
    const TRun ended = Viewer(Fixture);
    EXPECT_EQ(ended.Code, 0);
    EXPECT_EQ(ended.Out, "");
}

} // namespace
