// The zavrin program as a sysop runs it: in a real 80x25 terminal (tmux),
// and scripted with keys on standard input and no terminal at all.
#include "support/files.h"
#include "support/need_tool.h"
#include "support/tmux.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class LocalGame : public ::testing::Test {
  protected:
    TTmux Tmux;
    // The pane's own folder is the door's.
    const fs::path& Dir = Tmux.Dir;

    void SetUp() override {
        NEED_TOOL(TTmux::Available(), "tmux is not installed");
        fs::copy_file(fs::path(ZAVRIN_SOURCE_DIR) / "demo" / "ZAVRIN.ANS", Dir / "ZAVRIN.ANS");
        std::ofstream(Dir / "ANSWERS.DAT", std::ios::binary) << "`0EThe stars say yes.\r\n";
    }
    // The door, then its exit code and the terminal settings before and after.
    void Run(const std::string& args) {
        Tmux.Start("stty -g > stty.before; " + std::string(ZAVRIN_BIN) + " " + args +
                       "; echo \"EXIT:$?\"; stty -g > stty.after; sleep 600",
                   Dir.string());
    }
    void ExpectEndedCleanly() {
        ASSERT_TRUE(Tmux.WaitFor("EXIT:0")) << Tmux.Screen();
        ASSERT_TRUE(TTmux::WaitUntil([&] { return fs::exists(Dir / "stty.after"); }));
        TTmux::WaitUntil([&] { return !Tmux.File("stty.after").empty(); }, 5);
        EXPECT_EQ(Tmux.File("stty.before"), Tmux.File("stty.after")) << "terminal settings changed";
    }
};

TEST_F(LocalGame, PlaysAWholeGameOnTheConsole) {
    Run("/l");
    ASSERT_TRUE(Tmux.WaitFor("Enter your name or leave blank for SYSOP")) << Tmux.Screen();
    EXPECT_EQ(Tmux.Line(1), "Welcome to The Magic Zavrin.");
    Tmux.Keys("Ann Smith");
    Tmux.Key("Enter");

    ASSERT_TRUE(Tmux.WaitFor("Your question for the zavrin:")) << Tmux.Screen();
    EXPECT_EQ(Tmux.Line(1).substr(0, 3), "\u2554");  // the title's frame, CP437 0xC9
    EXPECT_EQ(Tmux.Line(13).substr(0, 3), "\u255a"); // and its bottom corner, 0xC8
    EXPECT_EQ(Tmux.Line(14), std::string(24, ' ') + "Your question for the zavrin:");
    EXPECT_EQ(Tmux.Line(15), ":");
    const std::string status = Tmux.Line(25);
    EXPECT_EQ(status.substr(0, 9), "Ann Smith");
    EXPECT_EQ(status.substr(73, 5), "2999:") << status;
    // The status bar is drawn on a red background (SGR 41).
    const std::string coloured = Tmux.Screen(true);
    const std::size_t name = coloured.rfind("Ann Smith");
    ASSERT_NE(name, std::string::npos);
    const std::size_t sgr = coloured.rfind("\x1b[", name);
    ASSERT_NE(sgr, std::string::npos);
    EXPECT_NE(coloured.substr(sgr, name - sgr).find("41"), std::string::npos)
        << coloured.substr(sgr, name - sgr);

    Tmux.Keys("Will I win?");
    Tmux.Key("Enter");
    ASSERT_TRUE(Tmux.WaitFor("Press any key to return to the BBS...")) << Tmux.Screen();
    EXPECT_EQ(Tmux.Line(15), ": Will I win?");
    EXPECT_EQ(Tmux.Line(17),
              std::string(10, ' ') + "The Zavrin has consulted the powers that be and says:");
    // "`0EThe stars say yes." shows 18 characters: column 31.
    EXPECT_EQ(Tmux.Line(19), std::string(30, ' ') + "The stars say yes.");
    EXPECT_EQ(Tmux.Line(21), std::string(20, ' ') + "Press any key to return to the BBS...");

    Tmux.Keys("x");
    ExpectEndedCleanly();
}

TEST_F(LocalGame, NoArgumentsLeavesTheHintReadable) {
    Run("");
    ExpectEndedCleanly();
    const std::string screen = Tmux.Screen();
    EXPECT_NE(screen.find("InitDoorDriver :: ERROR :: You didn't tell me what to do!"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find(std::string(" ") + ZAVRIN_BIN + " /l"), std::string::npos) << screen;
}

// Each problem with ANSWERS.DAT: its lines on the sysop's console, the
// pause, one line on standard error, here a file as a BBS's log is, and the
// exit code (a file that cannot be opened gives its error number).
TEST_F(LocalGame, AnswersFileProblemsOnTheConsoleAndStandardError) {
    const struct {
        const char* Name;
        const char* Bytes; // nullptr: no file; "/": a folder of that name
        const char* Shown;
        const char* Error;
        int Exit;
    } cases[] = {
        {"missing", nullptr, "ERROR: ANSWERS.DAT not found!", "zavrin: ANSWERS.DAT not found\n", 0},
        {"a folder", "/", "CheckAnswersFile :: ERROR :: ANSWERS.DAT cannot be read!",
         "zavrin: ANSWERS.DAT cannot be read: Is a directory\n", EISDIR},
        {"only empty lines", "\r\n\r\n", "ERROR: ANSWERS.DAT not found!",
         "zavrin: ANSWERS.DAT holds no answer: every line in it is empty\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Dir / "ANSWERS.DAT");
        if (c.Bytes != nullptr && std::string(c.Bytes) == "/")
            fs::create_directory(Dir / "ANSWERS.DAT");
        else if (c.Bytes != nullptr)
            std::ofstream(Dir / "ANSWERS.DAT", std::ios::binary) << c.Bytes;
        TTmux tmux;
        tmux.Start(std::string(ZAVRIN_BIN) + " /l 2> err.txt; echo \"EXIT:$?\"; sleep 600",
                   Dir.string());
        ASSERT_TRUE(tmux.WaitFor("Enter your name")) << tmux.Screen();
        tmux.Key("Enter");
        ASSERT_TRUE(tmux.WaitFor("Press any key to return to the BBS...")) << tmux.Screen();
        const std::string screen = tmux.Screen();
        EXPECT_NE(screen.find(c.Shown), std::string::npos) << screen;
        EXPECT_NE(screen.find("Press any key to return to the operating system."),
                  std::string::npos);
        tmux.Keys("x");
        ASSERT_TRUE(tmux.WaitFor("EXIT:" + std::to_string(c.Exit))) << tmux.Screen();
        EXPECT_EQ(ReadFileBytes(Dir / "err.txt"), c.Error);
    }
}

// Standard error on the sysop's terminal: the line waits for the end of the
// session screen and then stays readable below its last screen.
TEST_F(LocalGame, AnswersFileErrorOnTheTerminalAfterTheSession) {
    fs::remove(Dir / "ANSWERS.DAT");
    Run("/l");
    ASSERT_TRUE(Tmux.WaitFor("Enter your name")) << Tmux.Screen();
    Tmux.Key("Enter");
    ASSERT_TRUE(Tmux.WaitFor("Press any key to return to the BBS...")) << Tmux.Screen();
    EXPECT_EQ(Tmux.Screen().find("zavrin:"), std::string::npos) << Tmux.Screen();
    Tmux.Keys("x");
    ExpectEndedCleanly();
    const std::string screen = Tmux.Screen();
    const std::size_t error = screen.find("zavrin: ANSWERS.DAT not found\n");
    ASSERT_NE(error, std::string::npos) << screen;
    EXPECT_LT(screen.find("ERROR: ANSWERS.DAT not found!"), error);
    EXPECT_LT(error, screen.find("EXIT:0"));
}

TEST(ScriptedGame, KeysOnStandardInputWithoutATerminal) {
    const TTempDir temp("e2e");
    const fs::path& dir = temp.Path;
    std::ofstream(dir / "ANSWERS.DAT") << "Yes.\n";
    const std::string out =
        RunCommand("cd " + ShellQuote(dir.string()) + " && printf 'Ann\\rWill it rain?\\rx' | " +
                   ZAVRIN_BIN + " /l > screen.out 2>&1; echo $?");
    EXPECT_EQ(out, "0\n");
    // With no terminal nothing is drawn.
    EXPECT_EQ(fs::file_size(dir / "screen.out"), 0u);
}

} // namespace
