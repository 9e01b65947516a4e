// The sysop's mirror against what a caller's terminal shows: the same bytes
// through the local ANSI interpreter and through a VT terminal emulator
// (pyte, tests/support/pyte_screen.py), compared cell for cell. Skipped
// where Debian's python3-pyte is not installed.
#include "support/files.h"
#include "support/need_tool.h"
#include "term/term.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string Python = "/usr/bin/python3";
const std::string Script = std::string(ZAVRIN_SOURCE_DIR) + "/tests/support/pyte_screen.py";
const std::string E = "\x1b[";

bool HavePyte() {
    return std::system((Python + " -c 'import pyte' >/dev/null 2>&1").c_str()) == 0;
}

struct TGrid {
    std::vector<TConsoleCell> Cells; // Rows x 80
    int Col = 0, Row = 0;
};

// As the door sends a screen file: one byte per write, colour codes
// translated; these are the bytes both sides get.
std::string Sent(const std::string& file) {
    std::string sent;
    for (const char c : file.substr(0, file.find('\x1a'))) {
        TText one(std::string(1, c));
        TranslateColorCodes(one);
        sent += one.str();
    }
    return sent;
}

TGrid Console(const std::string& sent, int rows) {
    ConsoleReset();
    ConsoleSetWindow(1, 1, ConsoleCols, rows);
    AnsiInit();
    AnsiReset();
    for (const char c : sent) AnsiWriteLocal(TText(std::string(1, c)));
    TGrid g;
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= ConsoleCols; ++c) g.Cells.push_back(ConsoleCell(c, r));
    g.Col = ConsoleCursorCol();
    g.Row = ConsoleCursorRow();
    return g;
}

TGrid Terminal(const std::string& sent, int rows) {
    char tmpl[] = "/tmp/zavrin-pyte-XXXXXX";
    const int fd = mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    close(fd);
    std::ofstream(tmpl, std::ios::binary) << sent;
    std::string out;
    if (FILE* p =
            popen((Python + " " + Script + " " + tmpl + " " + std::to_string(rows)).c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    fs::remove(tmpl);
    TGrid g;
    std::istringstream in(out);
    std::string word;
    in >> word >> g.Col >> g.Row;
    EXPECT_EQ(word, "cursor") << out.substr(0, 200);
    for (int r = 0; r < rows; ++r) {
        in >> word;
        for (int c = 0; c < ConsoleCols; ++c) {
            in >> word;
            const auto v = static_cast<unsigned>(std::strtoul(word.c_str(), nullptr, 16));
            g.Cells.push_back(TConsoleCell{static_cast<std::uint8_t>(v >> 8),
                                           static_cast<std::uint8_t>(v & 0xFF)});
        }
    }
    EXPECT_TRUE(in) << "short output: " << out.substr(0, 200);
    return g;
}

// Empty when both show the same, else the first difference. A blank cell
// shows only its background.
std::string Difference(const TGrid& console, const TGrid& terminal, int rows) {
    if (console.Cells.size() != terminal.Cells.size()) return "sizes differ";
    for (std::size_t i = 0; i < console.Cells.size(); ++i) {
        const TConsoleCell a = console.Cells[i], b = terminal.Cells[i];
        const bool blank = a.Ch == ' ' || a.Ch == 0 || a.Ch == 255;
        const int mask = blank ? 0x70 : 0xFF;
        if (a.Ch != b.Ch || (a.Attr & mask) != (b.Attr & mask)) {
            char buf[160];
            std::snprintf(
                buf, sizeof buf, "col %zu row %zu (of %d): console %02X/%02X, terminal %02X/%02X",
                i % ConsoleCols + 1, i / ConsoleCols + 1, rows, a.Ch, a.Attr, b.Ch, b.Attr);
            return buf;
        }
    }
    return {};
}

// The moves ANSI artists rely on, each with text that shows where it went.
// Nothing is written into a window's last cell, and no move follows a
// character written in column 80: there the console wraps at once, as a PC
// screen does, and a VT terminal only at the next character.
std::string IdiomFile() {
    return E + "0m" + E + "2J" + E + "0;0H" +            // clear, and 0;0 for home
           "xOP LEFT" + E + "255DT" +                    // back to column 1
           E + "80C" + E + "4DEDGE" +                    // to the right edge
           E + "255D" + E + "B" + E + "1;33;44mline 2" + // then down a row
           E + "K" + E + "0m" +                          // erased in blue
           E + "0;20Hrow 0 is 1" +                       // a row of 0
           E + "5;0Hcolumn 0 is 1" +                     // a column of 0
           E + "99B" + E + "255D" + E + "1;32mBOTTOM" +  // to the last row
           E + "99A" + E + "40Ctop again" +              // and back up
           E + "99;99H" + E + "9D" + E + "0;31mCORNER" + // past both edges
           E + "s" + E + "12;30H" + E + "5;35mMIDDLE" +  // saved, moved, blinking
           E + "u" + E + "0;36m<s" +                     // restored
           E + "99;1H" + E + "A" + E + "20C" +           // above the last row
           E + "1;37;41m ON RED " + E + "0m" +           // white on red
           E + "8;81H" + E + "5D|" +                     // one past the right
           E + "30;3H" + E + "2C" + E + "7D" +           // one past the bottom
           E + "255B" + E + "1;255H" + E + "255C" +      // and more
           E + "10D" + E + "10;10Hdone";
}

class Emulator : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { NEED_TOOL(HavePyte(), "python3-pyte is not installed"); }
};

// The whole screen as ansiview shows it, and the session's window.
INSTANTIATE_TEST_SUITE_P(Windows, Emulator, ::testing::Values(25, 24),
                         [](const auto& p) { return std::to_string(p.param) + "Rows"; });

TEST_P(Emulator, IdiomFileCellForCell) {
    const int rows = GetParam();
    const std::string sent = Sent(IdiomFile());
    const TGrid console = Console(sent, rows);
    const TGrid terminal = Terminal(sent, rows);
    EXPECT_EQ(Difference(console, terminal, rows), "");
    EXPECT_EQ(console.Col, terminal.Col);
    EXPECT_EQ(console.Row, terminal.Row);
    // The idioms did something: the text reached both edges and the bottom.
    EXPECT_EQ(console.Cells[0].Ch, 'T');
    EXPECT_EQ(console.Cells[75].Ch, 'E');
    EXPECT_EQ(console.Cells[static_cast<std::size_t>((rows - 1) * ConsoleCols)].Ch, 'B');
}

// The title rows are 80 columns each without line ends: the cursor ends
// after the last one, where the console has wrapped and the terminal waits
// to, so only the cells are compared.
TEST_P(Emulator, DemoTitleCellForCell) {
    const int rows = GetParam();
    const std::string sent =
        Sent(ReadFileBytes(fs::path(ZAVRIN_SOURCE_DIR) / "demo" / "ZAVRIN.ANS"));
    ASSERT_GT(sent.size(), 1000u);
    EXPECT_EQ(Difference(Console(sent, rows), Terminal(sent, rows), rows), "");
}

} // namespace
