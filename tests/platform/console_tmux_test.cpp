// The renderer and the raw keys on a real terminal: ansiview in an 80x25
// tmux pane. Needs tmux; skipped where it is not installed.
#include "platform/platform.h"
#include "support/files.h"
#include "support/need_tool.h"
#include "support/pane_grid.h"
#include "support/tmux.h"
#include "term/term.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The screen the console model holds after the file, drawn the way the
// viewer draws it.
TGrid ModelOf(const std::string& path) {
    ConsoleReset();
    AnsiInit();
    AnsiReset();
    TTextFile file;
    EXPECT_TRUE(file.Open(path)) << path;
    while (!file.Eof()) {
        TText one(std::string(1, static_cast<char>(file.ReadByte())));
        TranslateColorCodes(one);
        AnsiWriteLocal(one);
    }
    TGrid grid(ConsoleRows, std::vector<TShown>(ConsoleCols));
    for (int r = 1; r <= ConsoleRows; ++r) {
        for (int c = 1; c <= ConsoleCols; ++c) {
            const TConsoleCell cell = ConsoleCell(c, r);
            TShown& s = grid[r - 1][c - 1];
            s.Glyph.clear();
            Cp437AppendUtf8(s.Glyph, cell.Ch);
            s.Fg = cell.Attr & 15;
            s.Bg = (cell.Attr >> 4) & 7;
            s.Blink = (cell.Attr & 0x80) != 0;
        }
    }
    return grid;
}

// An 80x25 pane that keeps the terminal's settings from before and after
// its command, and each row's trailing blanks for the cell grid.
TPaneSetup ViewerPane(std::string term) {
    return {.Term = std::move(term), .Settings = true, .Blanks = true};
}

// Polls until the pane shows Want; the first difference if it never does.
std::string WaitForGrid(TTmux& pane, const TGrid& want) {
    std::string diff;
    TTmux::WaitUntil(
        [&] { return (diff = Difference(want, ParseCapture(pane.Screen(true)))).empty(); });
    return diff;
}

void ExpectEndedCleanly(TTmux& pane) {
    ASSERT_TRUE(pane.WaitFor("EXIT:0")) << pane.Screen();
    ASSERT_TRUE(TTmux::WaitUntil([&] { return !pane.File("stty.after").empty(); }));
    EXPECT_EQ(pane.File("stty.before"), pane.File("stty.after"))
        << "terminal settings not restored";
    EXPECT_EQ(pane.Show("#{alternate_on}"), "0");
}

std::string Fixture() {
    return std::string(ZAVRIN_TEST_DATA) + "/blocks.ans";
}

std::vector<std::string> ScreenFiles() {
    std::vector<std::string> files{Fixture()};
    const std::string golden = std::string(ZAVRIN_SOURCE_DIR) + "/tests/term/data/golden.ans";
    if (fs::exists(golden)) files.push_back(golden);
    return files;
}

class ConsoleTmux : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override { NEED_TOOL(TTmux::Available(), "tmux is not installed"); }
};

// An 8-colour terminal (bright colours as bold) and a 256-colour one.
INSTANTIATE_TEST_SUITE_P(Terminals, ConsoleTmux, ::testing::Values("screen", "xterm-256color"),
                         [](const auto& p) {
                             std::string name = p.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST_P(ConsoleTmux, ShowsScreenFilesAndEndsCleanlyOnQ) {
    for (const std::string& file : ScreenFiles()) {
        SCOPED_TRACE(file);
        const TGrid want = ModelOf(file);
        TTmux pane(ViewerPane(GetParam()));
        pane.Start(std::string(ANSIVIEW_BIN) + " " + ShellQuote(file));
        const std::string diff = WaitForGrid(pane, want);
        ASSERT_EQ(diff, "") << pane.Screen(true);
        EXPECT_EQ(pane.Show("#{alternate_on}"), "1");

        // The keyboard in binary mode while the viewer waits.
        std::string stty = RunCommand("stty -a -F " + pane.Show("#{pane_tty}"));
        for (char& c : stty)
            if (c == '\n' || c == ';') c = ' ';
        for (const char* flag : {"-isig", "-icanon", "-ixon", "-echo", "-icrnl"})
            EXPECT_NE((" " + stty + " ").find(std::string(" ") + flag + " "), std::string::npos)
                << flag << " in " << stty;

        // Other keys leave the viewer running. Nothing on the screen shows
        // that it has read and passed over them, so this is "still running
        // a while after them": long past the 40 ms after which a held ESC
        // is the Esc key, so an Up taken for Esc would have ended it.
        pane.Key("x");
        pane.Key("Up");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(pane.Screen().find("EXIT:"), std::string::npos) << pane.Screen();
        pane.Key("q");
        ExpectEndedCleanly(pane);
    }
}

// What the fixture's bytes must look like, written out by hand: the glyph
// table and the colour mapping are checked here, not only compared with the
// model.
TEST_P(ConsoleTmux, GlyphsAndColoursOfTheFixture) {
    TTmux pane(ViewerPane(GetParam()));
    pane.Start(std::string(ANSIVIEW_BIN) + " " + ShellQuote(Fixture()));
    ASSERT_TRUE(pane.WaitFor("middle")) << pane.Screen();
    const TGrid grid = ParseCapture(pane.Screen(true));
    ASSERT_GE(grid.size(), 25u);
    const auto cell = [&](int col, int row) {
        const auto& line = grid[row - 1];
        return static_cast<std::size_t>(col) <= line.size() ? line[col - 1] : TShown{};
    };
    const auto expect = [&](int col, int row, const char* glyph, int fg, int bg, bool blink) {
        const TShown s = cell(col, row);
        EXPECT_EQ(s.Glyph, glyph) << col << "," << row;
        EXPECT_EQ(s.Fg, fg) << col << "," << row;
        EXPECT_EQ(s.Bg, bg) << col << "," << row;
        EXPECT_EQ(s.Blink, blink) << col << "," << row;
    };
    expect(1, 1, "░", 14, 1, false); // yellow on blue
    expect(4, 1, "█", 14, 1, false);
    expect(6, 1, "╔", 4, 0, false); // red
    expect(7, 1, "═", 4, 0, false);
    expect(10, 1, "☺", 2, 0, true);  // blinking green
    expect(12, 1, "g", 8, 0, false); // dark grey
    expect(2, 2, "S", 7, 4, false);  // grey on red
    expect(10, 2, "♫", 7, 0, false);
    expect(11, 2, "↑", 7, 0, false);
    expect(12, 2, "⌂", 7, 0, false);
    expect(13, 2, "ß", 7, 0, false);
    expect(14, 2, "¢", 7, 0, false);
    EXPECT_EQ(cell(15, 2).Glyph, " "); // byte 0
    EXPECT_EQ(cell(16, 2).Glyph, " "); // byte 255
    expect(80, 3, "═", 3, 0, false);   // cyan, all 80 columns
    expect(40, 12, "m", 15, 5, false);
    // 80 columns then CR LF leave row 4 blank.
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(cell(col, 4).Glyph, " ") << col;
    EXPECT_EQ(cell(1, 5).Glyph, "a");
    EXPECT_EQ(pane.Screen().find("HIDDEN"), std::string::npos); // after the Ctrl-Z
    pane.Key("Escape"); // a lone ESC is a key once no sequence follows
    ExpectEndedCleanly(pane);
    // The last screen stays readable after the end.
    EXPECT_NE(pane.Screen().find("after a blank line"), std::string::npos) << pane.Screen();
}

// A file longer than the screen: the viewer shows 25 of its rows and moves
// with a pager's keys; the end of the keys from a pipe ends it too.
TEST(ConsoleTmuxPager, PagesThroughAFileLongerThanTheScreen) {
    NEED_TOOL(TTmux::Available(), "tmux is not installed");
    TTmux pane(ViewerPane("xterm-256color"));
    {
        std::ofstream out(pane.Dir / "long.ans", std::ios::binary);
        for (int i = 1; i <= 60; ++i) out << "\x1b[1;3" << i % 7 + 1 << "mline " << i << "\r\n";
    }
    pane.Start(std::string(ANSIVIEW_BIN) + " long.ans");
    const auto row = [&](int n) {
        const std::string screen = pane.Screen();
        std::size_t start = 0;
        for (int r = 1; r < n && start != std::string::npos; ++r) {
            start = screen.find('\n', start);
            if (start != std::string::npos) ++start;
        }
        if (start == std::string::npos) return std::string();
        std::string line = screen.substr(start, screen.find('\n', start) - start);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    };
    struct TStep {
        const char* Key;
        int First; // the file's line on the top row; the bottom row shows First + 24
    };
    for (const TStep& step :
         {TStep{"", 1}, TStep{"End", 36}, TStep{"PgUp", 11}, TStep{"Up", 10}, TStep{"k", 9},
          TStep{"Home", 1}, TStep{"Space", 26}, TStep{"Down", 27}, TStep{"j", 28},
          TStep{"PgDn", 36}, TStep{"Down", 36}, TStep{"b", 11}, TStep{"G", 36}, TStep{"g", 1},
          TStep{"Up", 1}}) {
        if (*step.Key != '\0') pane.Key(step.Key);
        const std::string top = "line " + std::to_string(step.First);
        const std::string bottom = "line " + std::to_string(step.First + 24);
        EXPECT_TRUE(TTmux::WaitUntil([&] { return row(1) == top && row(25) == bottom; }, 10))
            << step.Key << ":\n"
            << pane.Screen();
    }
    pane.Key("q");
    ExpectEndedCleanly(pane);

    TTmux piped(ViewerPane("xterm-256color"));
    fs::copy_file(pane.Dir / "long.ans", piped.Dir / "long.ans");
    piped.Start("printf G | " + std::string(ANSIVIEW_BIN) + " long.ans");
    ExpectEndedCleanly(piped);
    EXPECT_NE(piped.Screen().find("line 60"), std::string::npos) << piped.Screen();
}

// ansilove's own sample files (Debian's ansilove package) in ansiview, against
// ansilove's picture of them (tests/support/ansilove_match.py). ansilove
// draws the whole file and the console holds its last 25 rows: a marker
// written where the art leaves the cursor ends both, and lines them up.
TEST(ConsoleTmuxAnsilove, SampleFilesMatchAnsiloveCellForCell) {
    NEED_TOOL(TTmux::Available(), "tmux is not installed");
    const fs::path samples = "/usr/share/doc/ansilove/examples";
    NEED_TOOL(std::system("command -v ansilove >/dev/null 2>&1") == 0 && fs::exists(samples),
              "ansilove is not installed");
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(samples))
        if (e.path().extension() == ".ans") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const fs::path& sample : files) {
        SCOPED_TRACE(sample.string());
        std::string art = ReadFileBytes(sample);
        art = art.substr(0, art.find('\x1a'));
        TTmux pane(ViewerPane("xterm-256color"));
        const fs::path marked = pane.Dir / "marked.ans";
        std::ofstream(marked, std::ios::binary) << art << "\x1b[0;1;33;41m#\x1a";

        // The row the marker goes to: where the art leaves the cursor.
        ConsoleReset();
        AnsiInit();
        AnsiReset();
        for (const char c : art) {
            TText one(std::string(1, c));
            TranslateColorCodes(one);
            AnsiWriteLocal(one);
        }
        const int markerRow = ConsoleCursorRow();
        const TGrid want = ModelOf(marked.string());
        std::ofstream dump(pane.Dir / "screen.txt");
        for (int r = 1; r <= ConsoleRows; ++r) {
            dump << (r < 10 ? "0" : "") << r;
            for (int c = 1; c <= ConsoleCols; ++c) {
                char hex[8];
                std::snprintf(hex, sizeof hex, " %02X%02X", ConsoleCell(c, r).Ch,
                              ConsoleCell(c, r).Attr);
                dump << hex;
            }
            dump << "\n";
        }
        dump.close();

        // The viewer opens at the top of the drawing; its end is the last
        // screen the console holds.
        pane.Start(std::string(ANSIVIEW_BIN) + " marked.ans");
        ASSERT_TRUE(TTmux::WaitUntil([&] { return pane.Show("#{alternate_on}") == "1"; }));
        pane.Key("G");
        ASSERT_EQ(WaitForGrid(pane, want), "") << pane.Screen(true);
        const std::string out = RunCommand(
            "/usr/bin/python3 " +
            ShellQuote(std::string(ZAVRIN_SOURCE_DIR) + "/tests/support/ansilove_match.py") + " " +
            ShellQuote(marked.string()) + " " + ShellQuote((pane.Dir / "screen.txt").string()) +
            " " + std::to_string(markerRow) + " 2>&1; echo EXIT:$?");
        EXPECT_EQ(out.rfind("0 of 2000 cells differ;", 0), 0u) << out;
        EXPECT_NE(out.find("EXIT:0"), std::string::npos) << out;
        pane.Key("q");
        ExpectEndedCleanly(pane);
    }
}

// A stop signal while the viewer waits for a key ends it promptly through
// the exit procedures, with the terminal restored.
TEST(ConsoleTmuxSignals, StopSignalWhileWaitingForAKey) {
    NEED_TOOL(TTmux::Available(), "tmux is not installed");
    const TGrid want = ModelOf(Fixture());
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        TTmux pane(ViewerPane("xterm-256color"));
        pane.Start("sh -c 'echo $$ > viewer.pid; exec " + std::string(ANSIVIEW_BIN) + " " +
                   Fixture() + "'");
        ASSERT_EQ(WaitForGrid(pane, want), "") << pane.Screen();
        const pid_t pid = std::atoi(pane.File("viewer.pid").c_str());
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, sig), 0);
        ExpectEndedCleanly(pane);
        EXPECT_TRUE(TTmux::WaitUntil([&] { return kill(pid, 0) != 0; }, 10));
    }
}

} // namespace
