// The console's screen model and keys, without a terminal: bytes in, cells,
// cursor and attribute out.
#include "platform/console_glyphs.h"
#include "platform/platform.h"
#include "support/cp437_chart.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Row is a screen row counted from 1, whatever window is set. Only spaces are cut, so a byte 0 or
// 255 at the end of a row stays in the result, and a blank row gives an empty string. Blanks
// written at the end of a row look the same here as cells never written to.
std::string Trimmed(int row) {
    std::string text = ConsoleRowText(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The console model is one state for the whole process, reached through free functions, so a
// window, attribute or queued key set by one test would still be there in the next without this
// reset.
class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override { ConsoleReset(); }
};

// Two coordinate systems meet here: Col, Row, WantCol and WantRow count from the window's corner,
// while Window and the row numbers in WantRows count from the screen's. Rows not listed in
// WantRows are not checked.
struct TWriteCase {
    const char* Name;
    std::string Before; // written first, full screen, from (1,1)
    TConsoleWindow Window;
    int Col, Row; // cursor before Bytes, window coordinates
    std::string Bytes;
    int WantCol, WantRow;
    std::vector<std::pair<int, std::string>> WantRows; // screen rows, trailing blanks cut
};

// GoogleTest finds this by argument-dependent lookup and shows the case by name when it prints the
// parameter.
void PrintTo(const TWriteCase& c, std::ostream* os) {
    *os << c.Name;
}

// Must stay above WriteCases: both are built at start-up in the order they are defined, and the
// table copies this string.
const std::string Dots80(80, '.');

// Two cases traced. LineFeedAtTheBottomScrollsOnlyTheWindow: 23 line feeds from row 2 put STATUS
// on row 25, outside the window; the line feed on row 24 then moves "second" to row 1 and "last"
// to row 23, and X lands in column 5 as the column is kept.
// WrapAndScrollInsideAWindowLeaveTheRestAlone: the window is 5 by 2 cells, so J fills its last
// cell and scrolls at once, which leaves FGHIJ above KL.
const TWriteCase WriteCases[] = {
    {"PlainText", "", {1, 1, 80, 25}, 1, 1, "AB", 3, 1, {{1, "AB"}}},
    {"BackspaceMovesLeftAndErasesNothing", "", {1, 1, 80, 25}, 1, 1, "ABC\b\b", 2, 1, {{1, "ABC"}}},
    {"BackspaceStopsAtTheWindowsLeftEdge",
     Dots80,
     {11, 1, 30, 5},
     2,
     1,
     "\b\b\bX",
     2,
     1,
     {{1, std::string(10, '.') + "X" + std::string(69, '.')}}},
    {"CarriageReturnGoesToColumnOne", "", {1, 1, 80, 25}, 1, 1, "ABC\rX", 2, 1, {{1, "XBC"}}},
    {"LineFeedKeepsTheColumn", "", {1, 1, 80, 25}, 1, 1, "AB\nC", 4, 2, {{1, "AB"}, {2, "  C"}}},
    {"EscapeIsDrawnAsAGlyph", "", {1, 1, 80, 25}, 1, 1, "\x1b[2J", 5, 1, {{1, "\x1b[2J"}}},
    {"ZeroAndControlBytesAreDrawn",
     "",
     {1, 1, 80, 25},
     1,
     1,
     std::string("\0\x01\x1a\x7f\xff", 5),
     6,
     1,
     {{1, std::string("\0\x01\x1a\x7f\xff", 5)}}},
    {"WrapsPastTheRightEdge",
     "",
     {1, 1, 80, 25},
     79,
     1,
     "ABC",
     2,
     2,
     {{1, std::string(78, ' ') + "AB"}, {2, "C"}}},
    // The glyph in the last column moves the cursor on at once: CR LF after
    // exactly 80 characters leaves a blank line, as on the PC console.
    {"FullLineThenCrLfLeavesABlankLine",
     "",
     {1, 1, 80, 25},
     1,
     1,
     std::string(80, 'x') + "\r\nY",
     2,
     3,
     {{1, std::string(80, 'x')}, {2, ""}, {3, "Y"}}},
    {"BottomRightCornerScrollsTheScreen",
     "top",
     {1, 1, 80, 25},
     80,
     25,
     "Z",
     1,
     25,
     {{1, ""}, {24, std::string(79, ' ') + "Z"}, {25, ""}}},
    {"LineFeedAtTheBottomScrollsOnlyTheWindow",
     "top\r\nsecond" + std::string(23, '\n') + "\rSTATUS",
     {1, 1, 80, 24},
     1,
     24,
     "last\nX",
     6,
     24,
     {{1, "second"}, {23, "last"}, {24, "    X"}, {25, "STATUS"}}},
    {"WindowCoordinatesAreRelative",
     "",
     {11, 6, 30, 10},
     1,
     1,
     "Hi",
     3,
     1,
     {{6, std::string(10, ' ') + "Hi"}}},
    {"WrapAndScrollInsideAWindowLeaveTheRestAlone",
     "\n\n\n\n\n" + Dots80 + Dots80,
     {11, 6, 15, 7},
     1,
     1,
     "ABCDEFGHIJKL",
     3,
     2,
     {{6, std::string(10, '.') + "FGHIJ" + std::string(65, '.')},
      {7, std::string(10, '.') + "KL   " + std::string(65, '.')}}},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from ConsoleTest.
class ConsoleWriting : public ConsoleTest, public ::testing::WithParamInterface<TWriteCase> {};

TEST_P(ConsoleWriting, Case) {
    const TWriteCase& c = GetParam();
    // The order matters: Before needs the full-screen window that the reset left, and setting a
    // window homes the cursor, so the cursor is placed after it.
    ConsoleWrite(c.Before);
    ConsoleSetWindow(c.Window.Col1, c.Window.Row1, c.Window.Col2, c.Window.Row2);
    ConsoleSetCursor(c.Col, c.Row);
    ConsoleWrite(c.Bytes);
    EXPECT_EQ(ConsoleCursorCol(), c.WantCol);
    EXPECT_EQ(ConsoleCursorRow(), c.WantRow);
    for (const auto& [row, text] : c.WantRows) EXPECT_EQ(Trimmed(row), text) << "row " << row;
}

// The name becomes part of the test's name, so each case needs its own, made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Model, ConsoleWriting, ::testing::ValuesIn(WriteCases),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST_F(ConsoleTest, ScrolledInLineAndClearsUseTheCurrentAttribute) {
    ConsoleSetWindow(11, 6, 30, 10);
    ConsoleAttr() = 0x1E;
    ConsoleClear();
    EXPECT_EQ(ConsoleCell(11, 6).Attr, 0x1E);
    EXPECT_EQ(ConsoleCell(30, 10).Attr, 0x1E);
    // Column 10 and column 31 are the cells just outside the window; they keep the attribute from
    // the reset.
    EXPECT_EQ(ConsoleCell(10, 6).Attr, 0x07); // outside the window
    EXPECT_EQ(ConsoleCell(31, 10).Attr, 0x07);

    // Row 5 of this window is screen row 10, its bottom row, so the line feed scrolls. The new row
    // takes 0x4F, while the old one moves up to row 9 and keeps its 0x1E.
    ConsoleSetCursor(1, 5);
    ConsoleAttr() = 0x4F;
    ConsoleWrite("\n");
    for (int col = 11; col <= 30; ++col) EXPECT_EQ(ConsoleCell(col, 10).Attr, 0x4F) << col;
    EXPECT_EQ(ConsoleCell(11, 9).Attr, 0x1E);
}

TEST_F(ConsoleTest, ClearBlanksTheWindowAndHomesTheCursor) {
    // 25 full rows are 2000 glyphs, and the last one scrolls the screen: rows 1 to 24 hold dots
    // afterwards and row 25 is blank.
    for (int i = 0; i < 25; ++i) ConsoleWrite(Dots80);
    ConsoleSetWindow(11, 6, 30, 10);
    ConsoleSetCursor(5, 3);
    ConsoleClear();
    EXPECT_EQ(ConsoleCursorCol(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 1);
    EXPECT_EQ(ConsoleRowText(6),
              std::string(10, '.') + std::string(20, ' ') + std::string(50, '.'));
    EXPECT_EQ(ConsoleRowText(5), Dots80);
    EXPECT_EQ(ConsoleRowText(11), Dots80);
}

TEST_F(ConsoleTest, ClearEolBlanksToTheWindowsRightEdgeAndKeepsTheCursor) {
    for (int i = 0; i < 25; ++i) ConsoleWrite(Dots80);
    ConsoleSetWindow(11, 6, 30, 10);
    // Window cell (5,2) is screen cell (15,7), so the clear covers columns 15 to 30: 14 dots stay
    // on the left, 16 cells go blank and 50 dots stay on the right.
    ConsoleSetCursor(5, 2);
    ConsoleAttr() = 0x20;
    ConsoleClearEol();
    EXPECT_EQ(ConsoleCursorCol(), 5);
    EXPECT_EQ(ConsoleCursorRow(), 2);
    EXPECT_EQ(ConsoleRowText(7),
              std::string(14, '.') + std::string(16, ' ') + std::string(50, '.'));
    EXPECT_EQ(ConsoleCell(15, 7).Attr, 0x20);
    EXPECT_EQ(ConsoleCell(14, 7).Attr, 0x07);
    EXPECT_EQ(ConsoleCell(31, 7).Attr, 0x07);
    EXPECT_EQ(ConsoleRowText(6), Dots80);
}

// The window is 20 by 5 cells, so (20,5) is its last cell, and 21 and 6 are one past it. A bad
// coordinate drops the whole call: nothing is clamped, and the good coordinate of the pair is not
// applied either.
TEST_F(ConsoleTest, SetCursorIgnoresZeroAndCellsBeyondTheWindow) {
    struct {
        int Col, Row;
        bool Moves;
    } const cases[] = {{0, 1, false},  {1, 0, false},   {21, 1, false}, {1, 6, false},
                       {-1, 2, false}, {256, 1, false}, {20, 5, true},  {1, 1, true}};
    for (const auto& c : cases) {
        ConsoleReset();
        ConsoleSetWindow(11, 6, 30, 10);
        // No case has a 3 in it, so a move of just one coordinate would show.
        ConsoleSetCursor(3, 3);
        ConsoleSetCursor(c.Col, c.Row);
        EXPECT_EQ(ConsoleCursorCol(), c.Moves ? c.Col : 3) << c.Col << "," << c.Row;
        EXPECT_EQ(ConsoleCursorRow(), c.Moves ? c.Row : 3) << c.Col << "," << c.Row;
    }
}

// An ignored call leaves the cursor where it was as well as the window, whereas an accepted one
// homes the cursor.
TEST_F(ConsoleTest, SetWindowIgnoresCornersOutOfOrderOrOffTheScreen) {
    const TConsoleWindow ignored[] = {{0, 1, 80, 24}, {1, 0, 80, 24}, {1, 1, 81, 24},
                                      {1, 1, 80, 26}, {10, 1, 9, 5},  {1, 5, 80, 4}};
    for (const auto& w : ignored) {
        ConsoleReset();
        ConsoleSetWindow(1, 1, 80, 24);
        ConsoleSetCursor(4, 7);
        ConsoleSetWindow(w.Col1, w.Row1, w.Col2, w.Row2);
        const TConsoleWindow now = ConsoleWindow();
        EXPECT_EQ(now.Row2, 24) << w.Col1 << "," << w.Row1 << "," << w.Col2 << "," << w.Row2;
        EXPECT_EQ(now.Col1, 1);
        EXPECT_EQ(ConsoleCursorCol(), 4);
        EXPECT_EQ(ConsoleCursorRow(), 7);
    }
    ConsoleSetCursor(4, 7);
    // The corners are screen coordinates, not relative to the window in force: row 25 lies outside
    // the current one, which ends at row 24. With two columns, the Q below does not fill the last
    // cell, so it is not scrolled away.
    ConsoleSetWindow(5, 25, 6, 25); // the cursor goes to the window's (1,1)
    EXPECT_EQ(ConsoleCursorCol(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 1);
    ConsoleWrite("Q");
    EXPECT_EQ(ConsoleCell(5, 25).Ch, 'Q');
}

// The attribute holds the foreground in bits 0-3, the background in bits 4-6 and blink in bit 7.
// Setting the colour replaces foreground and blink and keeps the background: 30 is 16 + 14, so
// 0x07 becomes 0x8E. Setting the background uses only the low three bits of its argument: 9 counts
// as 1, so 0x07 becomes 0x17.
TEST_F(ConsoleTest, SetColorAndSetBackgroundArithmetic) {
    struct {
        bool Background;
        std::uint8_t Start;
        int Color;
        std::uint8_t Want;
    } const cases[] = {
        {false, 0x07, 14, 0x0E},     {false, 0x1F, 4, 0x14},
        {false, 0x9F, 2, 0x12}, // blink cleared
        {false, 0x07, 15, 0x0F},     {false, 0x47, 16, 0xC0},
        {false, 0x07, 30, 0x8E},     {false, 0x70, 31, 0xFF},
        {false, 0x8A, 16 + 9, 0x89}, {true, 0x0E, 1, 0x1E},
        {true, 0x8E, 4, 0xCE}, // blink kept
        {true, 0x7F, 0, 0x0F},       {true, 0x07, 9, 0x17},
    };
    for (const auto& c : cases) {
        ConsoleAttr() = c.Start;
        if (c.Background)
            ConsoleSetBackground(c.Color);
        else
            ConsoleSetColor(c.Color);
        // Start is a byte type that a stream would print as a character, hence the int.
        EXPECT_EQ(ConsoleAttr(), c.Want)
            << (c.Background ? "background " : "color ") << c.Color << " from " << int(c.Start);
    }
}

TEST_F(ConsoleTest, BellIsCountedAndDrawsNothing) {
    ConsoleWrite("A\aB\a");
    EXPECT_EQ(ConsoleBellCount(), 2);
    EXPECT_EQ(Trimmed(1), "AB");
    EXPECT_EQ(ConsoleCursorCol(), 3);
    ConsoleReset();
    EXPECT_EQ(ConsoleBellCount(), 0);
}

TEST_F(ConsoleTest, NumbersAndLines) {
    ConsoleWrite(-2999L);
    ConsoleWriteLine(":60");
    ConsoleWrite(0L);
    EXPECT_EQ(Trimmed(1), "-2999:60");
    EXPECT_EQ(Trimmed(2), "0");
    EXPECT_EQ(ConsoleCursorRow(), 2);
    EXPECT_EQ(ConsoleCursorCol(), 2);
}

TEST_F(ConsoleTest, ResetRestoresTheStartState) {
    ConsoleWrite("junk");
    // The window now excludes row 1, where "junk" stands, so a reset that cleared only the current
    // window would leave it there.
    ConsoleSetWindow(1, 25, 80, 25);
    ConsoleAttr() = 0x4F;
    ConsoleHideCursor();
    ConsoleFeedKeys("k");
    ConsoleReset();
    const TConsoleWindow w = ConsoleWindow();
    EXPECT_EQ(w.Col1, 1);
    EXPECT_EQ(w.Row1, 1);
    EXPECT_EQ(w.Col2, 80);
    EXPECT_EQ(w.Row2, 25);
    EXPECT_EQ(ConsoleCursorCol(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 1);
    EXPECT_EQ(ConsoleAttr(), 7);
    EXPECT_TRUE(ConsoleCursorVisible());
    EXPECT_EQ(Trimmed(1), "");
    EXPECT_EQ(ConsoleCell(1, 1).Attr, 7);
    EXPECT_FALSE(ConsoleKeyPressed());
}

// Keys. Without ConsoleOpen there is no real input: only fed keys come, and
// a read with none waiting returns 0 at once.

TEST_F(ConsoleTest, ExtendedKeyYieldsZeroThenItsScanCode) {
    // The explicit length keeps the zero byte, which would otherwise end the literal at once. H is
    // 72, the scan code expected below.
    ConsoleFeedKeys(std::string("\0H", 2) + "a");
    ASSERT_TRUE(ConsoleKeyPressed());
    EXPECT_EQ(ConsoleReadKey(), 0);
    // Between the two halves of an extended key the scan code still counts as a key waiting.
    EXPECT_TRUE(ConsoleKeyPressed());
    EXPECT_EQ(ConsoleReadKey(), 72);
    EXPECT_EQ(ConsoleReadKey(), 'a');
    EXPECT_FALSE(ConsoleKeyPressed());
    // An empty queue gives the same 0 that starts an extended key; only ConsoleKeyPressed, asked
    // first, tells them apart.
    EXPECT_EQ(ConsoleReadKey(), 0);
}

TEST_F(ConsoleTest, ReadLineEchoesAndBackspaceRemoves) {
    ConsoleWrite(":: ");
    // Bytes 8 and 127 both delete: Ann, An, Anx, An, A, An. The extended key (0 and K) and ESC add
    // nothing to the line, and e makes it Ane.
    ConsoleFeedKeys(std::string("Ann\bx\x7f\x7fn\0K", 10) + "e\x1b\r" + "next");
    EXPECT_EQ(ConsoleReadLine(), "Ane");
    EXPECT_EQ(Trimmed(1), ":: Ane");
    EXPECT_EQ(ConsoleCursorCol(), 1); // Enter ended the line
    EXPECT_EQ(ConsoleCursorRow(), 2);
    EXPECT_EQ(ConsoleReadKey(), 'n'); // keys after Enter stay for later
}

TEST_F(ConsoleTest, ReadLineBackspaceAcrossAWrap) {
    ConsoleSetWindow(1, 1, 5, 3);
    // ABCDE fills the first row of the five-column window and F goes to the second. The first
    // backspace blanks F, and the second goes back over the wrap to blank E. A backspace that is
    // merely written stops at the window's left edge instead.
    ConsoleFeedKeys("ABCDEF\b\b\r");
    EXPECT_EQ(ConsoleReadLine(), "ABCD");
    EXPECT_EQ(ConsoleRowText(1).substr(0, 5), "ABCD ");
    EXPECT_EQ(ConsoleRowText(2).substr(0, 5), "     ");
}

TEST_F(ConsoleTest, ReadLineKeepsAtMost255AndEndsWithTheInput) {
    // The 45 keys past the limit are taken from the queue and dropped, neither echoed nor left for
    // the next read.
    ConsoleFeedKeys(std::string(300, 'q'));
    const TText line = ConsoleReadLine(); // no Enter: the keys run out
    EXPECT_EQ(line.size(), 255u);
    EXPECT_EQ(Trimmed(4), std::string(15, 'q')); // 255 echoed: 3 rows and 15
    EXPECT_EQ(Trimmed(5), "");
    EXPECT_FALSE(ConsoleKeyPressed());
}

// A detach cannot be undone, and no other test here opens the console.
// After it ConsoleOpen leaves standard input and output alone (no renderer
// even on a terminal, no keys read); the model and queued keys still work.
TEST_F(ConsoleTest, AfterDetachOpenTouchesNothing) {
    ConsoleDetach();
    ConsoleOpen();
    ConsoleWrite("still here");
    EXPECT_EQ(Trimmed(1), "still here");
    ConsoleFeedKeys("a");
    EXPECT_EQ(ConsoleReadKey(), 'a');
    EXPECT_FALSE(ConsoleKeyPressed());
    EXPECT_EQ(ConsoleReadKey(), 0); // no input to wait for
    ConsoleShutdown();
}

// The glyph table, row by row as the code page is printed: the renderer
// shows only these, so no byte can reach the terminal as a control
// character. Bytes 0 and 255 (the no-break space) show blank.
TEST(ConsoleGlyphs, Cp437) {
    for (int row = 0; row < 16; ++row) {
        std::string got;
        for (int col = 0; col < 16; ++col)
            Cp437AppendUtf8(got, static_cast<std::uint8_t>(row * 16 + col));
        EXPECT_EQ(got, Cp437Chart[row]) << "bytes " << row * 16 << " to " << row * 16 + 15;
    }
    for (int b = 0; b < 256; ++b) {
        const char32_t g = Cp437Glyph(static_cast<std::uint8_t>(b));
        // Rules out the control ranges 0x00-0x1F and 0x7F-0x9F.
        EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g < 0xA0)) << "byte " << b;
        // 255 is left out because its glyph is the plain blank; the no-break space is what leads
        // back to it, as checked below.
        if (b >= 128 && b < 255) {
            EXPECT_EQ(ConsoleGlyphByte(g), b) << "byte " << b;
        }
        const char a = ConsoleAsciiGlyph(static_cast<std::uint8_t>(b));
        EXPECT_TRUE(a >= 0x20 && a < 0x7F) << "byte " << b;
    }
    EXPECT_EQ(ConsoleGlyphByte(U'\u00A0'), 255);
    EXPECT_EQ(ConsoleGlyphByte(U'\u20AC'), -1); // no euro sign in CP437
}

// Every glyph leads back to its byte, the control bytes' too; the three
// blanks (0, 32, 255) to the space. The sysop's keys still take only bytes
// 128-255 from it.
TEST(ConsoleGlyphs, ByteOfEachGlyph) {
    for (int b = 0; b < 256; ++b) {
        // Bytes 0 and 255 are drawn with the same blank as 32, so the way back cannot tell them
        // apart and gives 32.
        const int want = b == 0 || b == 255 ? 32 : b;
        EXPECT_EQ(Cp437Byte(Cp437Glyph(static_cast<std::uint8_t>(b))), want) << "byte " << b;
    }
    EXPECT_EQ(Cp437Byte(U'\u00A0'), 255);
    EXPECT_EQ(Cp437Byte(U'\u20AC'), -1);
    // The two lookups differ here: Cp437Byte knows the glyphs of the control bytes, while
    // ConsoleGlyphByte answers -1 for this one.
    EXPECT_EQ(Cp437Byte(U'\u263A'), 1);
    EXPECT_EQ(ConsoleGlyphByte(U'\u263A'), -1);
}

} // namespace
