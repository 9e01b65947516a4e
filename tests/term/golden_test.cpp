// A whole ANSI screen, shown the way the door shows a file, against the
// screen it was drawn to leave (data/golden.dump, written by
// data/make_golden.py from the art's own model, not from this code).
// ZAVRIN_UPDATE_GOLDEN=1 rewrites the dump from the interpreter instead, so
// that `git diff` shows where the two disagree.
#include "screen.h"
#include "term/term.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

const std::string AnsPath = std::string(ZAVRIN_TEST_DATA) + "/golden.ans";
const std::string DumpPath = std::string(ZAVRIN_TEST_DATA) + "/golden.dump";
constexpr char StatusText[] = " Zavrin status line ";
constexpr std::uint8_t StatusAttr = 0x70;
constexpr char EndOfFile = 26;

// The bytes a shown file passes on: everything before the first byte 26.
std::string ScreenBytes() {
    std::ifstream in(AnsPath, std::ios::binary);
    EXPECT_TRUE(in) << AnsPath;
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.substr(0, all.find(EndOfFile));
}

// The session layout: a status line on row 25, the window rows 1 to 24.
void PrepareSession() {
    ConsoleReset();
    ConsoleSetCursor(1, ConsoleRows);
    ConsoleAttr() = StatusAttr;
    ConsoleWrite(StatusText);
    ConsoleAttr() = 7;
    ConsoleSetWindow(1, 1, ConsoleCols, ConsoleRows - 1);
    AnsiReset();
}

// As the door shows a file: one byte per text, translated, then drawn.
TScreenShot ShowByteByByte(const std::string& bytes) {
    PrepareSession();
    for (char c : bytes) {
        TText text(std::string(1, c));
        TranslateColorCodes(text);
        AnsiWriteLocal(text);
    }
    AnsiReset();
    return TakeScreenShot();
}

TScreenShot ShowInChunks(const std::string& bytes) {
    PrepareSession();
    for (std::size_t i = 0; i < bytes.size(); i += TText::MaxLength)
        AnsiWriteLocal(TText(bytes.substr(i, TText::MaxLength)));
    AnsiReset();
    return TakeScreenShot();
}

std::string Hex(std::uint8_t b) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", b);
    return buf;
}

// Same format as make_golden.py writes.
std::string DumpText(const TScreenShot& s) {
    std::ostringstream out;
    out << "# The screen golden.ans leaves in the session window (rows 1-24, status line\n"
           "# on row 25). Per row: C = the 80 character bytes, A = the 80 attributes, in hex.\n"
           "# Cursor is in window coordinates after the file; attr is the console's.\n";
    out << "cursor " << s.Col << " " << s.Row << "\n";
    out << "attr " << Hex(static_cast<std::uint8_t>(s.Attr)) << "\n";
    for (int row = 1; row <= ConsoleRows; ++row) {
        for (const char kind : {'C', 'A'}) {
            out << kind << " " << (row < 10 ? "0" : "") << row << " ";
            for (int col = 1; col <= ConsoleCols; ++col) {
                const TConsoleCell cell = s.Cells[(row - 1) * ConsoleCols + (col - 1)];
                out << Hex(kind == 'C' ? cell.Ch : cell.Attr);
            }
            out << "\n";
        }
    }
    return out.str();
}

// Reads a dump back into a screen shot; false with a reason if malformed.
bool ParseDump(const std::string& text, TScreenShot& s, std::string& error) {
    s.Cells.assign(ConsoleCols * ConsoleRows, TConsoleCell{0, 0});
    std::istringstream in(text);
    std::string line;
    int rowsSeen = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string kind, a, b;
        fields >> kind >> a >> b;
        if (kind == "cursor") {
            s.Col = std::atoi(a.c_str());
            s.Row = std::atoi(b.c_str());
        } else if (kind == "attr") {
            s.Attr = static_cast<int>(std::strtol(a.c_str(), nullptr, 16));
        } else if (kind == "C" || kind == "A") {
            const int row = std::atoi(a.c_str());
            if (row < 1 || row > ConsoleRows || b.size() != 2 * ConsoleCols) {
                error = "bad line: " + line.substr(0, 20);
                return false;
            }
            for (int col = 0; col < ConsoleCols; ++col) {
                const auto v = static_cast<std::uint8_t>(std::strtol(
                    b.substr(2 * static_cast<std::size_t>(col), 2).c_str(), nullptr, 16));
                TConsoleCell& cell = s.Cells[(row - 1) * ConsoleCols + col];
                (kind == "C" ? cell.Ch : cell.Attr) = v;
            }
            ++rowsSeen;
        }
    }
    if (rowsSeen != 2 * ConsoleRows) {
        error = "expected 50 row lines, found " + std::to_string(rowsSeen);
        return false;
    }
    return true;
}

TEST(GoldenScreen, ShownFileMatchesTheDump) {
    const std::string bytes = ScreenBytes();
    ASSERT_GT(bytes.size(), 1000u);
    const TScreenShot byteByByte = ShowByteByByte(bytes);
    const TScreenShot chunks = ShowInChunks(bytes);
    EXPECT_EQ(ScreenDifference(byteByByte, chunks), "") << "byte by byte against 255-byte chunks";

    const char* update = std::getenv("ZAVRIN_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream(DumpPath, std::ios::binary) << DumpText(byteByByte);
        GTEST_SKIP() << DumpPath << " rewritten from the interpreter; review it";
    }

    std::ifstream in(DumpPath, std::ios::binary);
    ASSERT_TRUE(in) << DumpPath;
    const std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TScreenShot want;
    std::string error;
    ASSERT_TRUE(ParseDump(dump, want, error)) << error;
    const std::string difference = ScreenDifference(want, byteByByte);
    EXPECT_EQ(difference, "") << "against " << DumpPath;
    // Same screen: then the file must also be exactly what the writer makes.
    if (difference.empty()) {
        std::istringstream wantLines(dump), gotLines(DumpText(byteByByte));
        std::string a, b;
        int line = 0;
        while (true) {
            const bool moreA = static_cast<bool>(std::getline(wantLines, a));
            const bool moreB = static_cast<bool>(std::getline(gotLines, b));
            ++line;
            if (!moreA && !moreB) break;
            ASSERT_TRUE(moreA == moreB && a == b) << DumpPath << " line " << line << " differs";
        }
    }
}

// A few cells worked out from the art by hand, so that a dump rewritten
// without review cannot pass unnoticed.
TEST(GoldenScreen, CellsWorkedOutByHand) {
    const TScreenShot s = ShowByteByByte(ScreenBytes());
    struct TCell {
        const char* What;
        int Col, Row;
        std::uint8_t Ch, Attr;
    };
    const TCell cells[] = {
        {"box top left, bright cyan", 1, 2, 0xC9, 0x0B},
        {"box top right", 80, 2, 0xBB, 0x0B},
        {"box bottom left", 1, 5, 0xC8, 0x0B},
        {"box bottom right", 80, 5, 0xBC, 0x0B},
        {"title, blinking yellow on blue, after a move of 23", 25, 3, 'T', 0x9E},
        {"cell skipped by a move keeps the cleared attribute", 24, 3, ' ', 0x07},
        {"sidebar corner, white on blue", 44, 8, 0xDA, 0x1F},
        {"sidebar corner", 78, 17, 0xD9, 0x1F},
        {"drawn after a restore", 25, 12, 0xB0, 0x0B},
        {"blinking gleam", 18, 11, 0xF8, 0x8E},
        {"erased to the end of the line in white on red", 80, 19, 0x20, 0x4F},
        {"first half block, red", 1, 22, 0xDC, 0x04},
        {"last half block of an 80-column line", 80, 22, 0xDF, 0x04},
        {"text after the wrap, dark grey", 1, 23, 'P', 0x08},
        {"status line untouched", 2, 25, 'Z', StatusAttr},
    };
    for (const auto& c : cells) {
        const TConsoleCell got = s.Cells[(c.Row - 1) * ConsoleCols + (c.Col - 1)];
        EXPECT_EQ(Hex(got.Ch) + "/" + Hex(got.Attr), Hex(c.Ch) + "/" + Hex(c.Attr)) << c.What;
    }
    EXPECT_EQ(s.Col, 78);
    EXPECT_EQ(s.Row, 24);
    EXPECT_EQ(s.Attr, 0x07);
}

} // namespace
