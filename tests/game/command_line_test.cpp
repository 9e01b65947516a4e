// zavrin's command line as a sysop first tries it: the switches that only
// print and end, and for contrast no argument at all. Each runs the real
// program with no terminal (standard input /dev/null, standard output a
// pipe) and on a terminal (a tmux pane, whose bytes are captured), in a
// folder without the game's files, where a session that started would
// report them missing.
#include "support/files.h"
#include "support/need_tool.h"
#include "support/tmux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class TPrints { Usage, Version, Hint };

struct TCommandLine {
    std::vector<std::string> Args;
    TPrints Prints;
};

const TCommandLine CommandLines[] = {
    {{"--help"}, TPrints::Usage},
    {{"-h"}, TPrints::Usage},
    {{"-?"}, TPrints::Usage},
    {{"/?"}, TPrints::Usage},
    {{"--HELP"}, TPrints::Usage},          // switches go in any case
    {{"/L", "/N2", "-h"}, TPrints::Usage}, // anywhere on the line
    {{"--version"}, TPrints::Version},
    {{"/D/nowhere/DOOR32.SYS", "--version"}, TPrints::Version},
    {{}, TPrints::Hint},
};

std::string Name(const TCommandLine& c) {
    std::string name;
    for (const std::string& a : c.Args) name += (name.empty() ? "" : " ") + a;
    return name.empty() ? "(no argument)" : name;
}

std::string CommandOf(const TCommandLine& c) {
    std::string command = ZAVRIN_BIN;
    for (const std::string& a : c.Args) command += " " + ShellQuote(a);
    return command;
}

struct TRun {
    std::string Out, Err;
    int Code = -1;
};

// No terminal, as a BBS without one runs the door; a session that started
// could wait minutes for keys, so a bound shows a hang as exit code 124.
TRun RunWithoutTerminal(const TCommandLine& c, const fs::path& dir) {
    const std::string out = RunCommand("cd " + ShellQuote(dir.string()) + " && timeout 10 " +
                                       CommandOf(c) + " < /dev/null 2> err.txt; echo \"EXIT:$?\"");
    TRun run;
    const std::size_t exit = out.rfind("EXIT:");
    if (exit == std::string::npos) return run;
    run.Out = out.substr(0, exit);
    run.Code = std::stoi(out.substr(exit + 5));
    std::ifstream in(dir / "err.txt");
    run.Err = std::string(std::istreambuf_iterator<char>(in), {});
    return run;
}

class CommandLine : public ::testing::Test {
  protected:
    TTempDir Temp{"cmdline"};
    const fs::path& Dir = Temp.Path;
};

// What the usage text must tell a sysop who has nothing else at hand.
TEST_F(CommandLine, UsageNamesEverySwitchFileAndExitCode) {
    const TRun run = RunWithoutTerminal({{"--help"}, TPrints::Usage}, Dir);
    ASSERT_EQ(run.Code, 0);
    for (const char* want : {"Usage: zavrin",
                             "/L",
                             "/D<path>",
                             "/T",
                             "/P<n>",
                             "/N<n>",
                             "/RAW",
                             "/TELNET",
                             "/UTF8",
                             "/CP437",
                             "--help",
                             "-h",
                             "-?",
                             "/?",
                             "--version",
                             "DOOR.SYS",
                             "DOOR32.SYS",
                             "DORINFO",
                             "ANSWERS.DAT",
                             "ZAVRIN.ANS",
                             "working folder",
                             "Exit codes: 0",
                             "1 a session that cannot start",
                             "I/O error",
                             "man 6 zavrin",
                             "README"})
        EXPECT_NE(run.Out.find(want), std::string::npos) << want;
    std::size_t start = 0;
    for (std::size_t end; (end = run.Out.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 79u) << run.Out.substr(start, end - start);
}

TEST_F(CommandLine, WithoutATerminal) {
    const TRun help = RunWithoutTerminal({{"--help"}, TPrints::Usage}, Dir);
    ASSERT_EQ(help.Out.rfind("Usage: zavrin", 0), 0u) << help.Out;
    for (const TCommandLine& c : CommandLines) {
        SCOPED_TRACE(Name(c));
        const TRun run = RunWithoutTerminal(c, Dir);
        switch (c.Prints) {
        case TPrints::Usage: EXPECT_EQ(run.Out, help.Out); break;
        case TPrints::Version: EXPECT_EQ(run.Out, "zavrin " ZAVRIN_VERSION "\n"); break;
        case TPrints::Hint:
            // With no terminal to show the hint on, the one line on standard
            // error (the diagnostics tests read it) and a failure instead.
            EXPECT_EQ(run.Out, "");
            EXPECT_EQ(run.Code, 1);
            EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
            continue;
        }
        EXPECT_EQ(run.Code, 0);
        // No session: it would have reported the missing ANSWERS.DAT here.
        EXPECT_EQ(run.Err, "");
    }
}

// On a terminal: the text goes to it as plain lines, without one escape
// sequence (the console would set the terminal up), and the terminal's
// settings are left alone; no argument leaves the five-line hint readable.
TEST_F(CommandLine, OnATerminal) {
    NEED_TOOL(TTmux::Available(), "tmux is not installed");
    for (const TCommandLine& c : CommandLines) {
        SCOPED_TRACE(Name(c));
        TTmux pane({.Capture = true});
        pane.Start("stty -g > stty.before; " + CommandOf(c) +
                   " 2> err.txt; s=$?; stty -g > stty.after; (exit $s)");
        ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
        EXPECT_EQ(pane.ExitCode(), 0);
        EXPECT_EQ(pane.File("err.txt"), "");
        EXPECT_EQ(pane.File("stty.before"), pane.File("stty.after"));
        const std::string raw = pane.Raw();
        const std::string screen = pane.History();
        switch (c.Prints) {
        case TPrints::Usage:
            EXPECT_EQ(raw.find('\x1b'), std::string::npos) << raw;
            EXPECT_EQ(raw.rfind("Usage: zavrin /L", 0), 0u) << raw;
            EXPECT_NE(screen.find("More: man 6 zavrin"), std::string::npos) << screen;
            break;
        case TPrints::Version:
            EXPECT_EQ(raw.find('\x1b'), std::string::npos) << raw;
            EXPECT_EQ(raw.rfind("zavrin " ZAVRIN_VERSION "\r\n", 0), 0u) << raw;
            break;
        case TPrints::Hint:
            EXPECT_NE(screen.find("InitDoorDriver :: ERROR :: You didn't tell me what to do!"),
                      std::string::npos)
                << screen;
            EXPECT_NE(screen.find(std::string(" ") + ZAVRIN_BIN + " /l"), std::string::npos)
                << screen;
            break;
        }
    }
}

} // namespace
