// The console on the terminals sysops have: smaller than 80x25, resized,
// of other types, without a UTF-8 locale, or unable to draw at all. A local
// game of the real door in a tmux pane, with the bytes it sends to the
// terminal captured. Needs tmux; skipped where it is not installed.
#include "support/need_tool.h"
#include "support/tmux.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

void CopyDemo(const fs::path& dir) {
    for (const char* name : {"ZAVRIN.ANS", "ANSWERS.DAT"})
        fs::copy_file(fs::path(ZAVRIN_SOURCE_DIR) / "demo" / name, dir / name);
}

std::string Door(const std::string& args) {
    return std::string(ZAVRIN_BIN) + " " + args;
}

bool HasByteAbove127(const std::string& bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// Escape text a terminal shows when a sequence is not its own, or an ESC
// that the capture kept.
bool HasEscapeText(const std::string& screen) {
    static const std::regex escape("\x1b|\\^\\[|\\[[0-9;?]+[A-Za-z]");
    return std::regex_search(screen, escape);
}

// The rows of the history from the last one holding Text to the end.
std::string RowBefore(const std::string& history, const std::string& text) {
    const std::size_t at = history.rfind(text);
    if (at == std::string::npos || at == 0) return "";
    const std::size_t end = history.rfind('\n', at - 1);
    if (end == std::string::npos) return "";
    const std::size_t start = history.rfind('\n', end - 1);
    std::string row = history.substr(start == std::string::npos ? 0 : start + 1,
                                     end - (start == std::string::npos ? 0 : start + 1));
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return row;
}

// The pane's terminal gives its keys one by one, unechoed: raw mode.
bool KeysRaw(TTmux& pane) {
    const std::string stty = " " + RunCommand("stty -a -F " + pane.Show("#{pane_tty}")) + " ";
    return stty.find(" -icanon ") != std::string::npos && stty.find(" -echo ") != std::string::npos;
}

// How many bytes typed on the pane's terminal wait there unread; -1 when
// it cannot be asked.
int UnreadKeys(TTmux& pane) {
    const int fd = open(pane.Show("#{pane_tty}").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    int waiting = -1;
    if (ioctl(fd, FIONREAD, &waiting) != 0) waiting = -1;
    close(fd);
    return waiting;
}

class ConsoleTerminals : public ::testing::Test {
  protected:
    void SetUp() override { NEED_TOOL(TTmux::Available(), "tmux is not installed"); }
};

// Below 80x25 the status bar holds the terminal's last row, the rows the
// game types on and waits on stay in sight, and the last screen printed at
// the end fits the width: no row of it wraps.
TEST_F(ConsoleTerminals, SmallTerminalsKeepTheStatusBarAndTheCursorInSight) {
    for (const auto& [cols, rows] : {std::pair{80, 24}, std::pair{60, 20}, std::pair{60, 25}}) {
        SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
        TTmux pane({.Cols = cols, .Rows = rows, .Capture = true});
        CopyDemo(pane.Dir);
        pane.Start(Door("/l"));
        ASSERT_TRUE(pane.WaitFor("Enter your name or leave blank for SYSOP")) << pane.Screen();
        pane.Keys("Ann Smith");
        pane.Key("Enter");
        ASSERT_TRUE(pane.WaitFor("Your question for the zavrin:")) << pane.Screen();
        ASSERT_TRUE(TTmux::WaitUntil([&] {
            return std::regex_match(pane.Line(rows), std::regex("Ann Smith +[0-9]+:[0-9][0-9]"));
        })) << pane.Screen();
        EXPECT_LE(pane.Line(rows).size(), static_cast<std::size_t>(cols));
        EXPECT_EQ(pane.Line(rows).rfind("Ann Smith", 0), 0u);

        pane.Keys("Will I win?");
        ASSERT_TRUE(pane.WaitFor(": Will I win?")) << pane.Screen();
        pane.Key("Enter");
        ASSERT_TRUE(pane.WaitFor("Press any key to return to the BBS...")) << pane.Screen();
        EXPECT_NE(pane.Screen().find(": Will I win?"), std::string::npos) << pane.Screen();
        EXPECT_NE(pane.Screen().find("The Zavrin has consulted"), std::string::npos)
            << pane.Screen();
        EXPECT_EQ(pane.Line(rows).rfind("Ann Smith", 0), 0u) << pane.Screen();

        pane.Key("x");
        ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
        EXPECT_EQ(pane.ExitCode(), 0);
        const std::string history = pane.History();
        EXPECT_EQ(pane.History(true), history) << "a row of the last screen wrapped";
        EXPECT_TRUE(std::regex_match(RowBefore(history, "EXIT:0"),
                                     std::regex("Ann Smith +[0-9]+:[0-9][0-9]")))
            << history;
        EXPECT_NE(history.find("Press any key to return to the BBS..."), std::string::npos);
    }
}

// A resize lays the view out again, smaller and back.
TEST_F(ConsoleTerminals, ResizeLaysTheScreenOutAgain) {
    TTmux pane({.Capture = true});
    CopyDemo(pane.Dir);
    pane.Start(Door("/l"));
    ASSERT_TRUE(pane.WaitFor("Enter your name")) << pane.Screen();
    pane.Key("Enter");
    ASSERT_TRUE(pane.WaitFor("Your question for the zavrin:")) << pane.Screen();
    const auto statusOn = [&](int row) {
        return TTmux::WaitUntil(
            [&] {
                return std::regex_match(pane.Line(row), std::regex("Sysop +[0-9]+:[0-9][0-9]"));
            },
            10);
    };
    ASSERT_TRUE(statusOn(25)) << pane.Screen();
    const auto clockAt74 = [&] {
        return std::regex_match(
            pane.Line(25).substr(std::min<std::size_t>(73, pane.Line(25).size())),
            std::regex("[0-9]+:[0-9][0-9]"));
    };
    EXPECT_TRUE(clockAt74()) << pane.Line(25);

    pane.Resize(60, 20);
    EXPECT_TRUE(statusOn(20)) << pane.Screen();
    EXPECT_NE(pane.Screen().find("Your question for the zavrin:"), std::string::npos);
    pane.Resize(80, 25);
    EXPECT_TRUE(statusOn(25)) << pane.Screen();
    EXPECT_TRUE(TTmux::WaitUntil(clockAt74, 10)) << pane.Line(25);
    pane.Key("q");
    pane.Key("Enter");
    ASSERT_TRUE(pane.WaitFor("Press any key")) << pane.Screen();
    pane.Key("x");
    ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
}

// Each terminal type and locale plays a game and leaves a clean screen: the
// last screen printed in full, the status bar intact above the shell's next
// line, no escape text. Without UTF-8 (a C locale, or a VT100, which has
// none) no byte above 127 reaches the terminal: the title's frame is drawn
// with the terminal's line-drawing set and printed with ASCII stand-ins.
TEST_F(ConsoleTerminals, TerminalTypesAndLocalesEndCleanly) {
    const struct {
        const char* Term;
        const char* Lang;
        bool Utf8;
    } cases[] = {
        {"xterm-256color", "C.UTF-8", true}, {"screen", "C.UTF-8", true},
        {"linux", "C.UTF-8", true},          {"vt100", "C.UTF-8", false},
        {"xterm-256color", "C", false},      {"xterm-256color", "POSIX", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Term) + " " + c.Lang);
        TTmux pane({.Term = c.Term, .Lang = c.Lang, .Capture = true});
        CopyDemo(pane.Dir);
        pane.Start(Door("/l"));
        ASSERT_TRUE(pane.WaitFor("Enter your name")) << pane.Screen();
        pane.Key("Enter");
        ASSERT_TRUE(pane.WaitFor("Your question for the zavrin:")) << pane.Screen();
        EXPECT_TRUE(TTmux::WaitUntil(
            [&] { return std::regex_match(pane.Line(25), std::regex("Sysop +[0-9]+:[0-9][0-9]")); },
            10))
            << pane.Screen();
        pane.Keys("Rain?");
        pane.Key("Enter");
        ASSERT_TRUE(pane.WaitFor("Press any key to return to the BBS...")) << pane.Screen();
        pane.Key("x");
        ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
        EXPECT_EQ(pane.ExitCode(), 0);

        const std::string screen = pane.Screen();
        EXPECT_FALSE(HasEscapeText(screen)) << screen;
        EXPECT_TRUE(
            std::regex_match(RowBefore(screen, "EXIT:0"), std::regex("Sysop +[0-9]+:[0-9][0-9]")))
            << screen;
        EXPECT_NE(screen.find("\nEXIT:0"), std::string::npos) << screen;
        EXPECT_NE(screen.find("Press any key to return to the BBS..."), std::string::npos);
        const std::string raw = pane.Raw();
        EXPECT_EQ(HasByteAbove127(raw), c.Utf8);
        // The title's bottom left corner and frame, as printed at the end.
        if (c.Utf8)
            EXPECT_NE(screen.find("\u255a\u2550\u2550\u2550"), std::string::npos) << screen;
        else
            EXPECT_NE(screen.find("+---"), std::string::npos) << screen;
    }
}

// A terminal type that cannot be drawn on: one line on standard error, not
// one escape sequence, and the game still goes by the keys typed; its last
// screen is printed as text at the end.
TEST_F(ConsoleTerminals, UndrawableTerminalRunsWithoutDrawing) {
    const struct {
        const char* Term;
        const char* Why;
    } cases[] = {
        {"dumb", "TERM=dumb cannot place the cursor"},
        {"no-such-terminal", "TERM=no-such-terminal is not a terminal type known here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Term);
        TTmux pane({.Term = c.Term, .Capture = true});
        CopyDemo(pane.Dir);
        pane.Start("stty -g > stty.before; " + Door("/l") +
                   " 2> err.txt; s=$?; stty -g > stty.after; (exit $s)");
        ASSERT_TRUE(TTmux::WaitUntil([&] { return !pane.File("err.txt").empty(); }))
            << pane.Screen();
        EXPECT_EQ(pane.File("err.txt"), std::string("zavrin: the console is not drawn: ") + c.Why +
                                            "; the session goes on without it\n");
        // The keys below are for the name's line read, which the line above
        // came from: the terminal is in raw mode by then.
        ASSERT_TRUE(TTmux::WaitUntil([&] { return KeysRaw(pane); }))
            << RunCommand("stty -a -F " + pane.Show("#{pane_tty}"));
        pane.Key("Enter");
        pane.Keys("Rain?");
        pane.Key("Enter");
        pane.Key("x");
        ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
        EXPECT_EQ(pane.ExitCode(), 0);
        const std::string raw = pane.Raw();
        EXPECT_EQ(raw.find('\x1b'), std::string::npos) << raw;
        EXPECT_NE(pane.Screen().find(": Rain?"), std::string::npos) << pane.Screen();
        EXPECT_EQ(pane.File("stty.before"), pane.File("stty.after"));
    }
}

// Standard error on the terminal too: a line that comes while the screen
// is the door's (an unknown switch, seen before the first wait) is kept
// and stands below the last screen at the end; the line of a terminal that
// cannot be drawn on is written at once, as nothing will draw over it.
TEST_F(ConsoleTerminals, ErrorLinesOnTheTerminalAroundTheLastScreen) {
    const std::string lastScreen = "Press any key to return to the BBS...";
    {
        TTmux pane({.MarkExit = true});
        CopyDemo(pane.Dir);
        pane.Start(Door("/l /zz"));
        ASSERT_TRUE(pane.WaitFor("Enter your name")) << pane.Screen();
        pane.Key("Enter");
        ASSERT_TRUE(pane.WaitFor("Your question for the zavrin:")) << pane.Screen();
        pane.Keys("Rain?");
        pane.Key("Enter");
        ASSERT_TRUE(pane.WaitFor(lastScreen)) << pane.Screen();
        pane.Key("x");
        ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
        const std::string history = pane.History();
        const std::size_t line = history.find("zavrin: unknown argument ignored: /zz");
        ASSERT_NE(line, std::string::npos) << history;
        EXPECT_GT(line, history.find(lastScreen)) << history;
    }
    {
        TTmux pane({.Term = "dumb", .MarkExit = true});
        CopyDemo(pane.Dir);
        pane.Start(Door("/l"));
        const std::string why = "zavrin: the console is not drawn: TERM=dumb";
        ASSERT_TRUE(pane.WaitFor(why)) << pane.Screen();
        pane.Key("Enter");
        pane.Keys("Rain?");
        pane.Key("Enter");
        pane.Key("x");
        ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
        const std::string history = pane.History();
        ASSERT_NE(history.find(lastScreen), std::string::npos) << history;
        EXPECT_LT(history.find(why), history.find(lastScreen)) << history;
    }
}

// Standard input elsewhere, the terminal only for drawing: what is typed on
// it meanwhile goes nowhere, and the shell does not get it afterwards.
TEST_F(ConsoleTerminals, TypeAheadDoesNotReachTheShell) {
    TTmux pane({.Capture = true});
    CopyDemo(pane.Dir);
    pane.Start("sh -c 'echo $$ > door.pid; exec " + Door("/l") +
               " < /dev/null'; s=$?; bash -c 'read -t 2 line; echo \"LEFT:[$line]\"'; (exit $s)");
    ASSERT_TRUE(pane.WaitFor("Your question for the zavrin:")) << pane.Screen();
    pane.Keys("echo LEAKED");
    pane.Key("Enter");
    // The end comes only once all of it waits on the terminal, unread.
    const int typed = static_cast<int>(std::string("echo LEAKED\r").size());
    ASSERT_TRUE(TTmux::WaitUntil([&] { return UnreadKeys(pane) >= typed; }))
        << UnreadKeys(pane) << " bytes unread";
    const pid_t pid = std::stoi(pane.File("door.pid"));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(pane.WaitForExit()) << pane.Screen();
    EXPECT_NE(pane.Screen().find("LEFT:[]"), std::string::npos) << pane.Screen();
    EXPECT_EQ(pane.Screen().find("LEAKED"), std::string::npos) << pane.Screen();
}

} // namespace
