// ansiview without a terminal: its command line, its errors, and the screen
// it writes as text when standard output is a file or a pipe; and in tmux
// panes smaller and larger than the console, which part of the file is in
// view as it pages and moves sideways.
#include "platform/platform.h"
#include "support/files.h"
#include "support/need_tool.h"
#include "support/pane_grid.h"
#include "support/tmux.h"
#include "term/term.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Code stays -1 when the command could not be started or did not end by a normal exit, so a test
// that expects 0 or 1 fails in both cases.
struct TRun {
    int Code = -1;
    std::string Out, Err;
};

class Ansiview : public ::testing::Test {
  protected:
    TTempDir Temp{"ansiview"};
    // A reference into Temp, so Temp has to stay declared before it.
    const fs::path& Dir = Temp.Path;

    // Each call overwrites the same screen.ans, so a test can hold only one input at a time.
    // Binary mode keeps CR LF and control bytes as given, and the temporary stream closes at the
    // end of its statement, before a viewer can open the path.
    std::string Write(const std::string& bytes) {
        const fs::path path = Dir / "screen.ans";
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // `timeout` keeps a viewer that waits for a key from hanging the suite.
    TRun Viewer(const std::string& args) {
        TRun run;
        const fs::path err = Dir / "stderr";
        // The shell splits args unquoted: "a b" arrives as two arguments and "" as none. popen
        // carries standard output only, so standard error goes through a file.
        const std::string command = "timeout 60 " + std::string(ANSIVIEW_BIN) + " " + args +
                                    " < /dev/null 2> " + err.string();
        FILE* p = popen(command.c_str(), "r");
        if (p == nullptr) return run;
        std::array<char, 4096> buf{};
        std::size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) run.Out.append(buf.data(), n);
        // pclose waits for the command to end, so the error file is complete when it is read
        // below. A viewer that hangs shows up as exit code 124, from timeout.
        const int status = pclose(p);
        run.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.Err = ReadFileBytes(err);
        return run;
    }
};

TEST_F(Ansiview, HelpVersionAndAWrongCommandLine) {
    for (const char* help : {"--help", "-h"}) {
        const TRun run = Viewer(help);
        EXPECT_EQ(run.Code, 0) << help;
        EXPECT_EQ(run.Out.rfind("Usage: ansiview [--plain] FILE\n", 0), 0u) << run.Out;
        for (const char* word : {"--plain", "--version", "PgUp", "Left, h", "q, Esc", "less -R"})
            EXPECT_NE(run.Out.find(word), std::string::npos) << word;
        EXPECT_EQ(run.Err, "");
    }
    const TRun version = Viewer("--version");
    EXPECT_EQ(version.Code, 0);
    EXPECT_EQ(version.Out, "ansiview " ZAVRIN_VERSION "\n");

    struct TCase {
        const char* Args;
        const char* Err;
    };
    const std::string file = Write("x");
    for (const TCase& c : {TCase{"", "Usage: ansiview [--plain] FILE\n"},
                           TCase{"--colour x", "ansiview: unknown option --colour\n"
                                               "Usage: ansiview [--plain] FILE\n"},
                           TCase{"a b", "Usage: ansiview [--plain] FILE\n"}}) {
        const TRun run = Viewer(c.Args);
        EXPECT_EQ(run.Code, 1) << c.Args;
        EXPECT_EQ(run.Out, "") << c.Args;
        EXPECT_EQ(run.Err, c.Err) << c.Args;
    }
    // After "--" a name that starts with a dash is a file.
    const TRun dashed = Viewer("-- " + file);
    EXPECT_EQ(dashed.Code, 0);
    EXPECT_EQ(dashed.Out, "x\n");
}

TEST_F(Ansiview, MissingOrUnreadableFileIsReportedWithExitCode1) {
    struct TCase {
        std::string Path, Reason;
    };
    // Linux lets a directory be opened for reading and fails only at the read, yet the message
    // expected for it is the same "cannot open" one.
    for (const TCase& c : {TCase{"/nonexistent/zavrin/screen.ans", "No such file or directory"},
                           TCase{ZAVRIN_TEST_DATA, "Is a directory"}}) {
        const TRun run = Viewer(c.Path);
        EXPECT_EQ(run.Code, 1) << c.Path;
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, "ansiview: cannot open " + c.Path + ": " + c.Reason + "\n");
    }
}

// Input lines end in CR LF, as in a screen file, while ExpectedLines gives the same rows with the
// bare LF of the text output.
std::string NumberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

std::string ExpectedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// The screen as text: the file drawn as the console draws it, every row that
// scrolled off kept, blanks at the ends of rows and blank rows at the end
// left out; colours as SGR sequences, each line starting and ending plain.
TEST_F(Ansiview, WritesTheWholeScreenAsTextWhenOutputIsNoTerminal) {
    struct TCase {
        const char* Name;
        std::string Bytes;
        std::string Plain;
        std::string Colour; // empty: the same as Plain
    };
    const std::string x80(80, 'x');
    std::string bottomRight;
    // Twenty-four line breaks put the cursor on row 25, the last one. Eighty more glyphs then fill
    // that row to its corner, which scrolls the screen, and "tail" lands on a new row.
    for (int i = 0; i < 24; ++i) bottomRight += "r\r\n";
    std::string rows24;
    for (int i = 0; i < 24; ++i) rows24 += "r\n";
    // The blink case colours one X and then clears to the row's end in red: --plain drops those 79
    // blanks, but the coloured output keeps them because their background shows. The case with
    // byte 0 passes its length, 5, since a C string would end at the first byte, and splits the
    // literal because "\xffb" would read as one escape. Eighty glyphs already move the cursor to
    // the next row, so the CR LF after them leaves that row empty.
    const TCase cases[] = {
        {"colours and CP437 glyphs", "A\x1b[1;33mB\x1b[44m \x1b[0m\xc9\xcd\xbb\x01",
         "AB \u2554\u2550\u2557\u263a\n",
         "A\x1b[0;1;33;40mB\x1b[0;1;33;44m \x1b[0m\u2554\u2550\u2557\u263a\n"},
        {"blink, and a background to the row's end", "\x1b[5;31mX\x1b[0;41m\x1b[K", "X\n",
         "\x1b[0;5;31;40mX\x1b[0;37;41m" + std::string(79, ' ') + "\x1b[0m\n"},
        {"bytes 0 and 255 are blanks, control bytes glyphs",
         std::string("\0a\xff"
                     "b\x0e",
                     5),
         " a b\u266b\n", ""},
        {"a colour code in a screen file loses its backtick", "`1FHi", "1FHi\n", ""},
        {"Ctrl-Z ends the file", "shown\x1ahidden", "shown\n", ""},
        {"80 columns then CR LF leave a blank row", x80 + "\r\ny", x80 + "\n\ny\n", ""},
        {"a file longer than the screen", NumberedLines(60), ExpectedLines(60), ""},
        {"a glyph in the bottom-right cell scrolls", bottomRight + x80 + "tail",
         rows24 + x80 + "\ntail\n", ""},
        {"a clear keeps the screen drawn before it", "\x1b[2Jfirst\r\n\x1b[2J\x1b[1;1Hsecond",
         "first\nsecond\n", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string file = Write(c.Bytes);
        const TRun plain = Viewer("--plain " + file);
        EXPECT_EQ(plain.Code, 0);
        EXPECT_EQ(plain.Out, c.Plain);
        EXPECT_EQ(plain.Err, "");
        const TRun colour = Viewer(file);
        EXPECT_EQ(colour.Code, 0);
        // Where Colour is empty the text has default colours throughout, so the run without
        // --plain must add no sequences at all.
        EXPECT_EQ(colour.Out, c.Colour.empty() ? c.Plain : c.Colour);
    }
}

// The drawing of a file that fits the console (no row scrolls off), cell
// by cell as the console model holds it.
TGrid Drawing(const std::string& path) {
    ConsoleReset();
    AnsiInit();
    AnsiReset();
    std::string bytes = ReadFileBytes(path);
    bytes = bytes.substr(0, bytes.find('\x1a'));
    for (const char c : bytes) {
        TText one(std::string(1, c));
        TranslateColorCodes(one);
        AnsiWriteLocal(one);
    }
    TGrid grid(ConsoleRows, std::vector<TShown>(ConsoleCols));
    for (int r = 1; r <= ConsoleRows; ++r)
        for (int c = 1; c <= ConsoleCols; ++c) {
            const TConsoleCell cell = ConsoleCell(c, r);
            TShown& shown = grid[r - 1][c - 1];
            shown.Glyph.clear();
            Cp437AppendUtf8(shown.Glyph, cell.Ch);
            shown.Fg = cell.Attr & 15;
            shown.Bg = (cell.Attr >> 4) & 7;
            shown.Blink = (cell.Attr & 0x80) != 0;
        }
    return grid;
}

// Rows of 80 characters without line ends, each wrapping onto the next: row
// N starts with "<NN" and ends with ">", the columns between show their
// number's last digit, so that any shift up, down or sideways shows.
std::string LongFile(int count) {
    std::string bytes;
    for (int r = 1; r <= count; ++r) {
        char head[16];
        std::snprintf(head, sizeof head, "<%02d", r);
        std::string row = head;
        for (int c = 4; c < 80; ++c) row += static_cast<char>('0' + c % 10);
        bytes += row + ">";
    }
    return bytes;
}

TGrid LongDrawing(int count) {
    TGrid grid;
    const std::string bytes = LongFile(count);
    for (int r = 0; r < count; ++r) {
        grid.emplace_back(80);
        for (int c = 0; c < 80; ++c) grid.back()[c].Glyph = bytes.substr(r * 80 + c, 1);
    }
    return grid;
}

// What a pane of Cols x Rows shows of the drawing with its top-left cell at
// row Top, column Left (0-based): at most 80 columns and 25 rows of it.
TGrid View(const TGrid& drawing, int cols, int rows, int top, int left) {
    TGrid view(std::min(rows, 25));
    for (int r = 0; r < static_cast<int>(view.size()); ++r) {
        view[r].resize(static_cast<std::size_t>(std::min(cols, 80)));
        if (top + r >= static_cast<int>(drawing.size())) continue;
        for (int c = 0; c < static_cast<int>(view[r].size()); ++c)
            view[r][c] = drawing[top + r][left + c];
    }
    return view;
}

// The rows of a grid as plain text, trailing blanks and blank rows at the
// end left out: the screen the viewer prints when it ends.
std::string PlainText(const TGrid& grid) {
    std::vector<std::string> lines;
    for (const auto& row : grid) {
        std::string line;
        for (const TShown& cell : row) line += cell.Glyph;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

struct TPaneSize {
    int Cols, Rows;
};

void PrintTo(const TPaneSize& size, std::ostream* os) {
    *os << size.Cols << "x" << size.Rows;
}

class AnsiviewPane : public ::testing::TestWithParam<TPaneSize> {
  protected:
    void Start(const std::string& file) {
        Pane.Start(std::string(ANSIVIEW_BIN) + " " + ShellQuote(file));
    }
    // Sends the key (a tmux key name) and waits until the pane shows the
    // drawing from row Top, column Left.
    void Expect(const char* key, const TGrid& drawing, int top, int left) {
        SCOPED_TRACE(std::string("after ") + key + ", top " + std::to_string(top) + ", left " +
                     std::to_string(left));
        if (*key != '\0') Pane.Key(key);
        const TGrid want = View(drawing, Size.Cols, Size.Rows, top, left);
        std::string diff;
        TTmux::WaitUntil([&] {
            diff =
                Difference(want, ParseCapture(Pane.Screen(true)), 1, static_cast<int>(want.size()));
            return diff.empty();
        });
        ASSERT_EQ(diff, "") << Pane.Screen();
    }
    // Quits and checks that the screen printed at the end is the part that
    // was in view.
    void ExpectQuitShowing(const TGrid& drawing, int top, int left) {
        Pane.Key("q");
        ASSERT_TRUE(Pane.WaitFor("EXIT:")) << Pane.Screen();
        EXPECT_EQ(Pane.ExitCode(), 0);
        // The pane's history: on a short pane the printed rows and the
        // exit line scroll.
        std::string screen = Pane.History();
        screen = screen.substr(0, screen.find("EXIT:"));
        std::string printed;
        std::istringstream lines(screen);
        for (std::string line; std::getline(lines, line);) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            printed += line + "\n";
        }
        while (printed.size() >= 2 && printed.substr(printed.size() - 2) == "\n\n")
            printed.pop_back();
        EXPECT_EQ(printed, PlainText(View(drawing, Size.Cols, Size.Rows, top, left)));
    }

    const TPaneSize Size = GetParam();
    TTmux Pane{TPaneSetup{.Cols = Size.Cols, .Rows = Size.Rows, .MarkExit = true, .Blanks = true}};
};

// The demo title (13 rows): the top-left first whatever the pane's size, End
// brings its last row into view, Right its last column, Home both back.
TEST_P(AnsiviewPane, DemoTitleStartsAtItsTopLeftAndEveryPartComesIntoView) {
    NEED_TOOL(TTmux::Available(), "tmux is not installed");
    const std::string file = std::string(ZAVRIN_SOURCE_DIR) + "/demo/ZAVRIN.ANS";
    const TGrid drawing = Drawing(file);
    Start(file);
    const int last = std::max(0, 13 - Size.Rows);
    const int lastLeft = std::max(0, 80 - Size.Cols);
    const int step = std::min(lastLeft, std::max(1, Size.Cols / 2));
    ASSERT_NO_FATAL_FAILURE(Expect("", drawing, 0, 0));
    ASSERT_NO_FATAL_FAILURE(Expect("End", drawing, last, 0));
    ASSERT_NO_FATAL_FAILURE(Expect("Right", drawing, last, step));
    ASSERT_NO_FATAL_FAILURE(Expect("Right", drawing, last, lastLeft));
    ASSERT_NO_FATAL_FAILURE(Expect("Right", drawing, last, lastLeft));
    ASSERT_NO_FATAL_FAILURE(Expect("Home", drawing, 0, 0));
    ASSERT_NO_FATAL_FAILURE(Expect("G", drawing, last, 0));
    ASSERT_NO_FATAL_FAILURE(Expect("l", drawing, last, step));
    ExpectQuitShowing(drawing, last, step);
}

// A file of 60 rows, longer than the console: a page is the pane's rows,
// and the keys stop at the file's last row and at its left edge.
TEST_P(AnsiviewPane, LongFilePagesByThePanesRows) {
    NEED_TOOL(TTmux::Available(), "tmux is not installed");
    const TGrid drawing = LongDrawing(60);
    const std::string file = (Pane.Dir / "long.ans").string();
    WriteFileBytes(file, LongFile(60));
    Start(file);
    const int rows = std::min(Size.Rows, 25);
    const int last = 60 - rows;
    const int lastLeft = std::max(0, 80 - Size.Cols);
    ASSERT_NO_FATAL_FAILURE(Expect("", drawing, 0, 0));
    ASSERT_NO_FATAL_FAILURE(Expect("NPage", drawing, rows, 0));
    ASSERT_NO_FATAL_FAILURE(Expect("Down", drawing, rows + 1, 0));
    ASSERT_NO_FATAL_FAILURE(Expect("PPage", drawing, 1, 0));
    ASSERT_NO_FATAL_FAILURE(Expect("Up", drawing, 0, 0));
    ASSERT_NO_FATAL_FAILURE(Expect("Up", drawing, 0, 0));
    ASSERT_NO_FATAL_FAILURE(Expect("NPage", drawing, rows, 0));
    ASSERT_NO_FATAL_FAILURE(Expect("NPage", drawing, std::min(last, 2 * rows), 0));
    ASSERT_NO_FATAL_FAILURE(Expect("G", drawing, last, 0));
    ASSERT_NO_FATAL_FAILURE(Expect("j", drawing, last, 0));
    ASSERT_NO_FATAL_FAILURE(Expect("End", drawing, last, 0));
    for (int i = 0; i < 3; ++i) Pane.Key("Right");
    ASSERT_NO_FATAL_FAILURE(Expect("", drawing, last, lastLeft));
    ASSERT_NO_FATAL_FAILURE(Expect("h", drawing, last, std::max(0, lastLeft - Size.Cols / 2)));
    ASSERT_NO_FATAL_FAILURE(Expect("Left", drawing, last, 0));
    ASSERT_NO_FATAL_FAILURE(Expect("g", drawing, 0, 0));
    ExpectQuitShowing(drawing, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AnsiviewPane,
                         ::testing::Values(TPaneSize{80, 24}, TPaneSize{79, 25}, TPaneSize{100, 20},
                                           TPaneSize{60, 20}, TPaneSize{80, 12}, TPaneSize{80, 25}),
                         [](const auto& p) {
                             return std::to_string(p.param.Cols) + "x" +
                                    std::to_string(p.param.Rows);
                         });

} // namespace
