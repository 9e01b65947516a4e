/*
 * Drives the ANSI interpreter with strings of text and escape sequences and compares the emulated
 * console with what each case expects. Most tests are tables: a case is prepared, fed whole and
 * checked, then fed again in pieces, because the parser must carry an unfinished sequence from one
 * call to the next. Console, interpreter state and callbacks are globals shared by the tests, so
 * each run starts with a reset of console and interpreter. The last tests check by hand what the
 * two resets keep or clear, and colour codes drawn through the interpreter.
 */
#include "screen.h"
#include "term/term.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The two starts differ in the interpreter's own colours: after the same ESC[1m, Reset gives 0x0F
// (foreground 7 plus bold) and Fresh gives 0x08 (foreground 0 plus bold).
enum class TStart {
    Reset, // after AnsiReset, as after every shown file
    Fresh, // program start: the module initialiser only, no AnsiReset yet
};

using TParse = TAnsiState::TState;

// Column comes first here, while the position sequences in the inputs name the row first. Both
// count from 1. Needed where a row's text cannot tell, as for the colour of a blank.
struct TCellWant {
    int Col, Row;
    char Ch;
    int Attr;
};

// The defaults describe a reset console with the cursor at 1,1 and attribute 7, so a case names
// only what differs. Designated initialisers must follow the order of the members, so a new
// member's place decides where the cases may name it.
struct TAnsiCase {
    const char* Name;
    std::string In;
    TStart Start = TStart::Reset;
    // StartAttr goes to the console only; the interpreter keeps its own colours. A case that
    // starts at 0x4E therefore ends at 7 as soon as an m sequence has one valid number.
    int StartCol = 1, StartRow = 1, StartAttr = 7;
    int WinRows = ConsoleRows; // the window is rows 1 to WinRows
    // Expected: cursor, attribute, the text of the rows named (all other
    // rows blank), some cells, and the parser state.
    int Col = 1, Row = 1, Attr = 7;
    // Each text starts in column 1 and needs no trailing blanks; text further right needs its
    // leading blanks written out.
    std::vector<std::pair<int, std::string>> Rows = {};
    std::vector<TCellWant> Cells = {};
    TParse State = TParse::Text;
    // The characters collected so far for an open sequence, without the ESC and the [ that opened
    // it. The empty default also demands that a finished sequence leaves a length of 0.
    std::string Seq = "";
};

// Cursor and attribute are set last, so that neither the console reset, the window nor the
// interpreter's start can change the values the case asks for.
void Prepare(const TAnsiCase& c) {
    ConsoleReset();
    if (c.WinRows != ConsoleRows) ConsoleSetWindow(1, 1, ConsoleCols, c.WinRows);
    if (c.Start == TStart::Reset) {
        AnsiReset();
    } else {
        // AnsiInit clears the parser only, so the whole state is replaced first; otherwise the
        // colours and saved cursor of the case before would still be there.
        Ansi = TAnsiState{};
        AnsiInit();
    }
    ConsoleSetCursor(c.StartCol, c.StartRow);
    // Written straight through the returned reference, past the interpreter, which goes on with
    // the colours it had.
    ConsoleAttr() = static_cast<std::uint8_t>(c.StartAttr);
}

// One call is one chunk. Nothing is reset between calls, so a sequence begun in one chunk can end
// in the next.
void Feed(const std::string& bytes) {
    AnsiWriteLocal(TText(bytes));
}

// Looks at the entire screen and not only at the rows a case names, so a stray glyph or an
// unwanted scroll fails as well.
void CheckExpectations(const TAnsiCase& c) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ConsoleCursorCol(), c.Col);
    EXPECT_EQ(ConsoleCursorRow(), c.Row);
    EXPECT_EQ(ConsoleAttr(), c.Attr);
    for (int row = 1; row <= ConsoleRows; ++row) {
        // The row starts as blanks over the full width and the text replaces as many of them as it
        // is long, so the width stays right: "ab" becomes "ab" and 78 blanks.
        std::string want(ConsoleCols, ' ');
        for (const auto& [r, text] : c.Rows)
            if (r == row) want.replace(0, text.size(), text);
        EXPECT_EQ(ConsoleRowText(row), want) << "row " << row;
    }
    for (const auto& cell : c.Cells) {
        const TConsoleCell got = ConsoleCell(cell.Col, cell.Row);
        // char may be signed, so a glyph from 128 up would be negative and never equal the
        // console's unsigned byte without the cast.
        EXPECT_EQ(got.Ch, static_cast<std::uint8_t>(cell.Ch)) << cell.Col << "," << cell.Row;
        EXPECT_EQ(got.Attr, cell.Attr) << cell.Col << "," << cell.Row;
    }
    EXPECT_EQ(static_cast<int>(Ansi.State), static_cast<int>(c.State));
    // Built from the length, so bytes left in the buffer by an earlier, longer sequence do not
    // count.
    EXPECT_EQ(std::string(Ansi.AnsiSeq, static_cast<std::size_t>(Ansi.AnsiSeqLen)), c.Seq);
}

// Each case is run whole, then split in two at every offset, then one byte
// per call; every split must leave the same screen and state as the whole.
void RunCases(const std::vector<TAnsiCase>& cases) {
    for (const auto& c : cases) {
        // The input must fit into one TText for the whole run to be a single call. A failure here
        // leaves RunCases, so the cases after it are not run.
        ASSERT_LE(c.In.size(), TText::MaxLength) << c.Name;
        Prepare(c);
        Feed(c.In);
        CheckExpectations(c);
        // The reference for the pieces below. Taken after the expectations were checked, so that a
        // case wrong in the same way for each split still fails.
        const TScreenShot whole = TakeScreenShot();
        // Both parts have at least one byte: an input of 4 bytes is split at 1, 2 and 3, and one
        // of a single byte not at all.
        for (std::size_t k = 1; k < c.In.size(); ++k) {
            // Needed before each split, as the run before left its text, cursor and perhaps an
            // open sequence behind.
            Prepare(c);
            Feed(c.In.substr(0, k));
            Feed(c.In.substr(k));
            EXPECT_EQ(ScreenDifference(whole, TakeScreenShot()), "")
                << c.Name << ", split at " << k;
        }
        Prepare(c);
        for (char ch : c.In) Feed(std::string(1, ch));
        EXPECT_EQ(ScreenDifference(whole, TakeScreenShot()), "") << c.Name << ", byte by byte";
    }
}

// A std::string, so that literals on both sides can be joined with +. Kept apart from them also
// because a hex escape takes in all hex digits that follow it in the same literal.
const std::string E = "\x1b";

// J, 1J and 2J all blank the whole window and home the cursor, whatever the cursor's place. K
// blanks from the cursor to column 80 and leaves the cursor: after "abcdef" in row 2 it stands in
// column 7, 4D takes it to 3, and "ab" remains.
TEST(AnsiInterpreter, Erase) {
    // clang-format off
    RunCases({
        {.Name = "2J blanks in the current attribute", .In = "abc" + E + "[44m" + E + "[2J", .StartCol = 5, .StartRow = 5, .Attr = 0x17, .Cells = {{1, 1, ' ', 0x17}, {5, 5, ' ', 0x17}, {80, 25, ' ', 0x17}}},
        {.Name = "J", .In = "abc" + E + "[J", .StartCol = 5, .StartRow = 5},
        {.Name = "1J", .In = "abc" + E + "[1J", .StartCol = 5, .StartRow = 5},
        {.Name = "K blanks to the end of the line", .In = "abcdef" + E + "[4D" + E + "[41m" + E + "[K", .StartRow = 2, .Col = 3, .Row = 2, .Attr = 0x47, .Rows = {{2, "ab"}}, .Cells = {{2, 2, 'b', 0x07}, {3, 2, ' ', 0x47}, {80, 2, ' ', 0x47}, {1, 3, ' ', 0x07}}},
    });
    // clang-format on
}

// The attribute byte holds the foreground in bits 0-2, bold in bit 3, the background in bits 4-6
// and blink in bit 7, with red and blue swapped against ANSI's order. So 1;33;44 is yellow 6 plus
// 8, on blue 1: 0x1E. Fields are handled one by one from the left, an empty one as 0, so "1;" ends
// reset and ";1" ends bold. A blank is allowed before a number but not after it, and a field that
// is no 32-bit number is skipped.
TEST(AnsiInterpreter, Attributes) {
    // clang-format off
    RunCases({
        {.Name = "yellow on blue", .In = E + "[1;33;44mA", .Col = 2, .Attr = 0x1E, .Rows = {{1, "A"}}, .Cells = {{1, 1, 'A', 0x1E}}},
        {.Name = "0;37;40 after colours", .In = E + "[1;5;31;42m" + E + "[0;37;40m"},
        {.Name = "blinking red", .In = E + "[5;31mA", .Col = 2, .Attr = 0x84, .Rows = {{1, "A"}}, .Cells = {{1, 1, 'A', 0x84}}},
        {.Name = "colour-code output", .In = E + "[1;32;40m", .Attr = 0x0A},
        {.Name = "blink stays on", .In = E + "[5m" + E + "[2;32m", .Attr = 0x82},
        {.Name = "0 ends blink", .In = E + "[5m" + E + "[0m"},
        {.Name = "bold kept over a colour change", .In = E + "[1m" + E + "[34m", .Attr = 0x09},
        {.Name = "2 ends bold", .In = E + "[1;2m"},
        {.Name = "ANSI colour order", .In = E + "[33;46m", .Attr = 0x36},
        {.Name = "ANSI colour order 2", .In = E + "[34;41m", .Attr = 0x41},
        {.Name = "other values change nothing", .In = E + "[1;4;7;8;22;25;38;39;49m" + E + "[48;29;50;3m", .Attr = 0x0F},
        {.Name = "a known value puts the state on the console", .In = E + "[4m", .StartAttr = 0x4E},
        {.Name = "before any reset the colours are 0", .In = E + "[1m", .Start = TStart::Fresh, .Attr = 0x08},
        {.Name = "empty parameters reset", .In = E + "[1;5;44m" + E + "[m"},
        {.Name = "bold, then an empty field resets", .In = E + "[44m" + E + "[1;m"},
        {.Name = "empty field, then bold", .In = E + "[44m" + E + "[;1m", .Attr = 0x0F},
        {.Name = "blanks before and signs", .In = E + "[ 1; +44m", .Attr = 0x1F},
        {.Name = "minus zero resets", .In = E + "[1;44m" + E + "[-0m"},
        {.Name = "a field that is not a number is skipped", .In = E + "[1;x;44m", .Attr = 0x1F},
        {.Name = "fields that are not numbers leave the console alone", .In = E + "[xm" + E + "[1 m" + E + "[3x;4-2m" + E + "[?5m", .StartAttr = 0x4E, .Attr = 0x4E},
        {.Name = "numbers beyond 32 bits are not numbers", .In = E + "[2147483648m" + E + "[99999999999999999999m" + E + "[-2147483649m", .StartAttr = 0x4E, .Attr = 0x4E},
        {.Name = "the largest numbers are numbers", .In = E + "[2147483647m", .StartAttr = 0x4E},
        {.Name = "the smallest numbers are numbers", .In = E + "[-2147483648m", .StartAttr = 0x4E},
    });
    // clang-format on
}

// Moves and positions stop at the window's edges, as on the caller's
// terminal; the session's window is rows 1 to 24, so none reaches row 25.
TEST(AnsiInterpreter, Moves) {
    // clang-format off
    RunCases({
        {.Name = "up, down, right, left", .In = E + "[A" + E + "[2B" + E + "[C" + E + "[2D", .StartCol = 3, .StartRow = 3, .Col = 2, .Row = 4},
        {.Name = "up on row 1", .In = E + "[A", .StartCol = 5, .Col = 5},
        {.Name = "up past the top stops on row 1", .In = E + "[5A", .StartCol = 5, .StartRow = 3, .Col = 5},
        {.Name = "up to row 1", .In = E + "[2A", .StartCol = 5, .StartRow = 3, .Col = 5},
        {.Name = "99A from the window's last row", .In = E + "[99A", .StartCol = 9, .StartRow = 24, .WinRows = 24, .Col = 9},
        {.Name = "right to the last column", .In = E + "[2C", .StartCol = 78, .Col = 80},
        {.Name = "right past the edge stops at column 80", .In = E + "[3C", .StartCol = 78, .Col = 80},
        {.Name = "80C from column 1", .In = E + "[80C", .StartRow = 7, .Col = 80, .Row = 7},
        {.Name = "right on column 80", .In = E + "[C", .StartCol = 80, .Col = 80},
        {.Name = "left past the edge stops at column 1", .In = E + "[2D", .StartCol = 2},
        {.Name = "255D is back to column 1", .In = "ab" + E + "[255Dc", .StartCol = 40, .StartRow = 5, .Col = 2, .Row = 5, .Rows = {{5, "c" + std::string(38, ' ') + "ab"}}},
        {.Name = "left on column 1", .In = E + "[D", .StartRow = 3, .Row = 3},
        {.Name = "down to the window's last row", .In = E + "[B", .StartRow = 23, .WinRows = 24, .Row = 24},
        {.Name = "not down past the window", .In = E + "[B", .StartRow = 24, .WinRows = 24, .Row = 24},
        {.Name = "99B stops at the session window's last row", .In = E + "[99B", .StartCol = 6, .StartRow = 3, .WinRows = 24, .Col = 6, .Row = 24},
        {.Name = "99B stops at the screen's last row", .In = E + "[99B", .StartCol = 6, .StartRow = 3, .Col = 6, .Row = 25},
        {.Name = "count 0", .In = E + "[0A" + E + "[0C", .StartCol = 3, .StartRow = 3, .Col = 3, .Row = 3},
        {.Name = "a negative count goes the other way", .In = E + "[-2A", .StartCol = 3, .StartRow = 3, .Col = 3, .Row = 5},
        {.Name = "a negative count stops at the edge too", .In = E + "[-99A" + E + "[-99D", .StartCol = 3, .StartRow = 3, .WinRows = 24, .Col = 80, .Row = 24},
        {.Name = "blanks before the count", .In = E + "[ 2C", .StartCol = 3, .StartRow = 3, .Col = 5, .Row = 3},
        {.Name = "counts that are not numbers do nothing", .In = E + "[2;3A" + E + "[xC" + E + "[2 C" + E + "[+C" + E + "[-B" + E + "[?1D" + E + "[99999999999B", .StartCol = 3, .StartRow = 3, .Col = 3, .Row = 3},
        {.Name = "the largest counts stop at the edges", .In = E + "[2147483647C" + E + "[2147483647A", .StartCol = 3, .StartRow = 3, .Col = 80},
        {.Name = "the smallest counts stop at the edges", .In = E + "[-2147483648D" + E + "[-2147483648A", .StartCol = 3, .StartRow = 3, .WinRows = 24, .Col = 80, .Row = 24},
    });
    // clang-format on
}

// H, f and F act alike and take either no parameters or exactly two numbers. Unlike in an m
// sequence, an empty field is no number here, so ";5" and "5;" move nothing. Values outside the
// window are brought to its nearest edge: 4;81 gives column 80 of row 4.
TEST(AnsiInterpreter, Position) {
    // clang-format off
    RunCases({
        {.Name = "row 12, column 40", .In = E + "[12;40H", .Col = 40, .Row = 12},
        {.Name = "f", .In = E + "[12;40f", .Col = 40, .Row = 12},
        {.Name = "F", .In = E + "[12;40F", .Col = 40, .Row = 12},
        {.Name = "no parameters go home", .In = E + "[H", .StartCol = 5, .StartRow = 5},
        {.Name = "blanks and signs", .In = E + "[ 7;+9H", .Col = 9, .Row = 7},
        {.Name = "one field alone does nothing", .In = E + "[5H" + E + "[;5H" + E + "[5;H" + E + "[;H", .StartCol = 3, .StartRow = 3, .Col = 3, .Row = 3},
        {.Name = "0;0 is home", .In = E + "[0;0H", .StartCol = 5, .StartRow = 5},
        {.Name = "a row of 0 is row 1", .In = E + "[0;5H", .StartRow = 9, .Col = 5},
        {.Name = "a column of 0 is column 1", .In = E + "[5;0H", .StartCol = 9, .Row = 5},
        {.Name = "below 1 is 1", .In = E + "[-3;-3H", .StartCol = 5, .StartRow = 5},
        {.Name = "one past the bottom is the session window's last row", .In = E + "[25;7H", .WinRows = 24, .Col = 7, .Row = 24},
        {.Name = "one past the right is column 80", .In = E + "[4;81H", .Col = 80, .Row = 4},
        {.Name = "99;99 is the session window's last cell", .In = E + "[99;99H", .WinRows = 24, .Col = 80, .Row = 24},
        {.Name = "99;99 is the screen's last cell", .In = E + "[99;99H", .Col = 80, .Row = 25},
        {.Name = "the largest values stop at the edges", .In = E + "[2147483647;2147483647H", .WinRows = 24, .Col = 80, .Row = 24},
        {.Name = "the window's last cell", .In = E + "[24;80H", .WinRows = 24, .Col = 80, .Row = 24},
        {.Name = "fields that are not numbers do nothing", .In = E + "[1;2;3H" + E + "[7 ;9H" + E + "[99999999999;1H" + E + "[?1;1H", .StartCol = 3, .StartRow = 3, .Col = 3, .Row = 3},
    });
    // clang-format on
}

// In the first case 10;20 and 5C lead to column 25, hence the 24 blanks before "xyz", and the
// restore returns to 3,3. With nothing saved, a restore leaves the cursor alone in a fresh state
// but goes to 1,1 after a reset.
TEST(AnsiInterpreter, SaveAndRestore) {
    // clang-format off
    RunCases({
        {.Name = "restore brings the cursor back", .In = E + "[s" + E + "[10;20H" + E + "[5Cxyz" + E + "[u", .StartCol = 3, .StartRow = 3, .Col = 3, .Row = 3, .Rows = {{10, std::string(24, ' ') + "xyz"}}},
        {.Name = "the last save counts", .In = E + "[s" + E + "[4;4H" + E + "[s" + E + "[H" + E + "[u", .Col = 4, .Row = 4},
        {.Name = "restore before any save and any reset", .In = E + "[u", .Start = TStart::Fresh, .StartCol = 7, .StartRow = 7, .Col = 7, .Row = 7},
        {.Name = "restore after a reset goes home", .In = E + "[u", .StartCol = 7, .StartRow = 7},
    });
    // clang-format on
}

// A sequence has room for 23 characters, its final one included: 19 zeros, "2;5" and H make 23 and
// move the cursor, while "2;55" makes 24 and does nothing. Characters that end no sequence,
// controls and ESC among them, are collected; they spoil the number, so the final character then
// changes nothing.
TEST(AnsiInterpreter, Parsing) {
    // Not const, because the loop below adds a case for each foreign final character.
    std::vector<TAnsiCase> cases = {
        {.Name = "6n shows and does nothing",
         .In = "a" + E + "[6nb",
         .Col = 3,
         .Rows = {{1, "ab"}}},
        {.Name = "?7h shows and does nothing",
         .In = E + "[?7hz" + E + "[?25h",
         .Col = 2,
         .Rows = {{1, "z"}}},
        {.Name = "[ without ESC is shown", .In = "a[b[", .Col = 5, .Rows = {{1, "a[b["}}},
        {.Name = "ESC x [ opens a sequence",
         .In = "a" + E + "x[b",
         .Col = 3,
         .Rows = {{1, "ax"}},
         .State = TParse::Sequence,
         .Seq = "b"},
        {.Name = "ESC waits", .In = "a" + E, .Col = 2, .Rows = {{1, "a"}}, .State = TParse::Escape},
        {.Name = "after ESC x, text is shown until a [",
         .In = E + "xy[2Cz",
         .Col = 6,
         .Rows = {{1, "xy  z"}}},
        {.Name = "ESC ESC [", .In = "x" + E + E + "[5Cy", .Col = 8, .Rows = {{1, "x     y"}}},
        {.Name = "ESC inside a sequence is collected, [ dropped",
         .In = "ab" + E + "[" + E + "[1Dc",
         .Col = 4,
         .Rows = {{1, "abc"}}},
        {.Name = "control characters inside a sequence are collected",
         .In = E + "[1\n0Cz",
         .Col = 2,
         .Rows = {{1, "z"}}},
        {.Name = "control characters outside go to the console",
         .In = "abc\bd\r\nx",
         .Col = 2,
         .Row = 2,
         .Rows = {{1, "abd"}, {2, "x"}}},
        {.Name = "an unfinished sequence swallows text",
         .In = "x" + E + "[2jab",
         .Col = 2,
         .Rows = {{1, "x"}},
         .State = TParse::Sequence,
         .Seq = "2jab"},
        {.Name = "23 characters fit",
         .In = E + "[" + std::string(19, '0') + "2;5Hok",
         .StartCol = 3,
         .StartRow = 3,
         .Col = 7,
         .Row = 2,
         .Rows = {{2, "    ok"}}},
        {.Name = "24 characters are dropped at the final character",
         .In = E + "[" + std::string(19, '0') + "2;55Hok",
         .StartCol = 3,
         .StartRow = 3,
         .Col = 5,
         .Row = 3,
         .Rows = {{3, "  ok"}}},
        {.Name = "a long sequence is dropped, later ones work",
         .In = E + "[" +
               [] {
                   // Builds 100 characters, far beyond the room. The 44m after them still ends the
                   // sequence, without its colour, so the z is shown in attribute 7.
                   std::string s;
                   for (int i = 0; i < 50; ++i) s += "1;";
                   return s;
               }() +
               "44mz" + E + "[3;3Hq",
         .Col = 4,
         .Row = 3,
         .Rows = {{1, "z"}, {3, "  q"}}},
    };
    // Final characters of fuller ANSI sets do not end a sequence here.
    for (const char* final : {"j", "k", "M", "S", "T", "L", "r", "l", "E", "G", "P", "@", "X"}) {
        // With j, the collected text is "2jyz" and C ends it. That is no count, so nothing moves
        // and w lands right after x. Had j ended the sequence, "yzCw" would be on the screen.
        cases.push_back(
            {.Name = final, .In = "x" + E + "[2" + final + "yzCw", .Col = 3, .Rows = {{1, "xw"}}});
    }
    RunCases(cases);
}

// What the callbacks hear, in order: "scroll R: ..." with screen row R's
// text, "clear: ..." with the window's top row, as they are when called.
struct TLeaving {
    // Rows are named by their place at the time of the call. When 170 glyphs wrap twice from the
    // bottom row, row 1 is reported both times: first "one", then "two", which the first scroll
    // moved up.
    std::vector<std::string> Events;

    // The callbacks hold this object's address, so it must stay where it is while they are set;
    // that is why copying is deleted.
    TLeaving() {
        AnsiCallbacks.RowScrolledOff = [this](int row) {
            Events.push_back("scroll " + std::to_string(row) + ": " + Trimmed(row));
        };
        AnsiCallbacks.WindowCleared = [this] {
            Events.push_back("clear: " + Trimmed(ConsoleWindow().Row1));
        };
    }
    // Takes both callbacks away before Events is gone, so that later output cannot call into a
    // dead object and the next run starts unheard.
    ~TLeaving() { AnsiCallbacks = {}; }
    TLeaving(const TLeaving&) = delete;
    TLeaving& operator=(const TLeaving&) = delete;

    // Only trailing blanks go. Leading ones stay, so the "top" of a window that begins in column
    // 11 is reported with ten blanks before it.
    static std::string Trimmed(int row) {
        std::string text = ConsoleRowText(row);
        // For a blank row the search gives npos, and npos + 1 wraps to 0, so the whole text is
        // erased and the result is empty.
        return text.erase(text.find_last_not_of(' ') + 1);
    }
};

struct TLeavingCase {
    const char* Name;
    std::string In;
    std::vector<std::string> Events;
    // Left column, top row, right column, bottom row. Positions in the input count from the
    // window's corner, the callback's row from the screen's: in {11, 4, 70, 21}, ESC[18;1H is
    // screen row 21, and the row reported is 4.
    TConsoleWindow Window = {1, 1, ConsoleCols, ConsoleRows};
};

// Each case whole, split in two at every offset and a byte per call: the
// same events every time, and the same screen as with no one listening.
TEST(AnsiInterpreter, TellsOfRowsLeaving) {
    // Also run while no listener is set, so nothing that the set-up does can get into Events.
    const auto prepare = [](const TLeavingCase& c) {
        ConsoleReset();
        ConsoleSetWindow(c.Window.Col1, c.Window.Row1, c.Window.Col2, c.Window.Row2);
        AnsiReset();
    };
    // Ends within a sequence on purpose: each case adds the column and H, as in "80H", and so
    // chooses where on row 25 it starts.
    const std::string top = "top" + E + "[25;";
    // clang-format off
    const TLeavingCase cases[] = {
        {.Name = "a line feed on the bottom row", .In = top + "1H\n", .Events = {"scroll 1: top"}},
        {.Name = "a line feed above it", .In = top + "1H" + E + "[A\n", .Events = {}},
        {.Name = "a glyph in the last cell", .In = top + "80Hx", .Events = {"scroll 1: top"}},
        {.Name = "a glyph in the last column above it", .In = top + "80H" + E + "[Ax", .Events = {}},
        {.Name = "a glyph before the last cell", .In = top + "79Hx", .Events = {}},
        {.Name = "CR, BS and BEL in the last cell", .In = top + "80H\r" + E + "[25;80H\b" + E + "[25;80H\a", .Events = {}},
        {.Name = "a line feed after an ESC reaches the console", .In = top + "1H" + E + "\n", .Events = {"scroll 1: top"}},
        {.Name = "ESC and [ in the last cell reach nothing", .In = top + "80H" + E + E + "[m", .Events = {}},
        {.Name = "a line feed inside a sequence is collected", .In = top + "1H" + E + "[\n0m", .Events = {}},
        {.Name = "a row for each wrap of a long text", .In = "one" + E + "[2;1Htwo" + E + "[25;1H" + std::string(170, 'x'), .Events = {"scroll 1: one", "scroll 1: two"}},
        {.Name = "the door's window", .In = "top" + E + "[24;80Hx\n", .Events = {"scroll 1: top", "scroll 1: "}, .Window = {1, 1, ConsoleCols, ConsoleRows - 1}},
        {.Name = "an inner window's top row", .In = "top" + E + "[18;1H\n" + E + "[18;60Hx", .Events = {"scroll 4:           top", "scroll 4: "}, .Window = {11, 4, 70, 21}},
        {.Name = "every ED, before the blanking", .In = "abc" + E + "[2Jd" + E + "[J" + E + "[1J", .Events = {"clear: abc", "clear: d", "clear: "}},
        {.Name = "ED at the end of its room", .In = "abc" + E + "[" + std::string(22, '0') + "J", .Events = {"clear: abc"}},
        {.Name = "ED past its room does nothing", .In = "abc" + E + "[" + std::string(23, '0') + "J", .Events = {}},
        {.Name = "EL", .In = "abc" + E + "[1;1H" + E + "[K", .Events = {}},
    };
    // clang-format on
    for (const TLeavingCase& c : cases) {
        SCOPED_TRACE(c.Name);
        prepare(c);
        Feed(c.In);
        // The screen without callbacks, against which each run with them is compared: listening
        // must not change what is drawn.
        const TScreenShot unheard = TakeScreenShot();
        const auto run = [&](const std::vector<std::string>& pieces, const std::string& how) {
            prepare(c);
            // Lives until the end of this run, past both checks, and then clears the callbacks for
            // the next prepare.
            const TLeaving leaving;
            for (const std::string& piece : pieces) Feed(piece);
            EXPECT_EQ(leaving.Events, c.Events) << how;
            EXPECT_EQ(ScreenDifference(unheard, TakeScreenShot()), "") << how;
        };
        run({c.In}, "whole");
        for (std::size_t k = 1; k < c.In.size(); ++k)
            run({c.In.substr(0, k), c.In.substr(k)}, "split at " + std::to_string(k));
        std::vector<std::string> bytes;
        // Makes a string of one character, count first, for each byte.
        for (const char ch : c.In) bytes.emplace_back(1, ch);
        run(bytes, "byte by byte");
    }
}

// After the unfinished "12", only the parser's state and length are cleared. Bold, blink, colours
// and the saved cursor survive; the background reads 1, since ANSI's blue 4 is kept in the
// console's order.
TEST(AnsiInterpreter, InitClearsOnlyTheParser) {
    ConsoleReset();
    AnsiReset();
    Feed(E + "[1;5;44m" + E + "[3;4H" + E + "[s" + E + "[12");
    AnsiInit();
    EXPECT_EQ(Ansi.State, TParse::Text);
    EXPECT_EQ(Ansi.AnsiSeqLen, 0);
    EXPECT_TRUE(Ansi.AnsiBold);
    EXPECT_TRUE(Ansi.AnsiBlink);
    EXPECT_EQ(Ansi.AnsiFg, 7);
    EXPECT_EQ(Ansi.AnsiBg, 1);
    EXPECT_EQ(Ansi.AnsiSavedX, 4);
    EXPECT_EQ(Ansi.AnsiSavedY, 3);
    // Were the sequence still open, these letters would be collected and not shown. They land in
    // columns 4 and 5 of row 3, which start at offset 3 of the row's text.
    Feed("ab");
    EXPECT_EQ(ConsoleRowText(3).substr(3, 3), "ab ");
}

// The reset restores the interpreter's defaults but does not touch the console, so the two differ
// until the next m sequence with a valid number.
TEST(AnsiInterpreter, ResetEndsASequenceAndLeavesTheConsole) {
    ConsoleReset();
    AnsiReset();
    // The second ESC and the x are collected into the open sequence, so the reset has to drop a
    // buffer with an ESC in it.
    Feed(E + "[1;5;44m" + E + "[3;4H" + E + "[s" + E + "[12;" + E + "x");
    // Read after the colours were set: blink, blue background, bold and foreground 7, together
    // 0x9F.
    const std::uint8_t attr = ConsoleAttr();
    AnsiReset();
    EXPECT_EQ(ConsoleAttr(), attr);
    EXPECT_EQ(ConsoleCursorCol(), 4);
    EXPECT_EQ(ConsoleCursorRow(), 3);
    EXPECT_EQ(Ansi.AnsiFg, 7);
    EXPECT_EQ(Ansi.AnsiBg, 0);
    EXPECT_EQ(Ansi.AnsiSavedX, 1);
    EXPECT_EQ(Ansi.AnsiSavedY, 1);
    EXPECT_FALSE(Ansi.AnsiBold);
    EXPECT_FALSE(Ansi.AnsiBlink);
    EXPECT_EQ(Ansi.State, TParse::Text);
    EXPECT_EQ(Ansi.AnsiSeqLen, 0);
    Feed("ab");
    EXPECT_EQ(ConsoleRowText(3).substr(3, 3), "ab ");
    // Text is drawn in the console's attribute, not in the interpreter's colours, which the reset
    // has put back to 7 on 0.
    EXPECT_EQ(ConsoleCell(4, 3).Attr, attr);
}

// What DoorWrite does: the colour-code translation, then the interpreter.
TEST(AnsiInterpreter, ColourCodesDrawn) {
    ConsoleReset();
    AnsiReset();
    // A backquote and two hex digits set the attribute, background first: 1F is 15 on 1. In "8X"
    // the X is no hex digit, so that code vanishes from the text and changes nothing: d keeps the
    // 0x4E of c.
    TText text("`1FA`0Cb`4Ec`8Xd");
    // Changes the text in place, so it has to come before the interpreter draws it.
    TranslateColorCodes(text);
    AnsiWriteLocal(text);
    EXPECT_EQ(ConsoleRowText(1).substr(0, 5), "Abcd ");
    EXPECT_EQ(ConsoleCell(1, 1).Attr, 0x1F);
    EXPECT_EQ(ConsoleCell(2, 1).Attr, 0x0C);
    EXPECT_EQ(ConsoleCell(3, 1).Attr, 0x4E);
    EXPECT_EQ(ConsoleCell(4, 1).Attr, 0x4E);
}

} // namespace
