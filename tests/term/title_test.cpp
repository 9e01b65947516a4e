// The demo title (demo/ZAVRIN.ANS) on the caller's terminal and on the
// sysop's console. The caller's terminal is of the xterm family (it does
// not home the cursor on ESC[2J and does not wrap at column 80 when it is
// wider), and the caller's cursor was on row 10 when the door started: the
// title must still draw from row 1, column 1, the same on every window of
// 80 columns or more, and the same as the console shows it.
#include "support/caller_screen.h"
#include "support/need_tool.h"
#include "term/term.h"

#include <cstdio>
#include <iterator>

namespace {

constexpr int TitleRows = 13;
constexpr int CallerCursorRow = 10;
const std::string ClearAndHome = "\x1b[2J\x1b[H"; // the door's clear screen

// The bytes the door shows: everything before the first Ctrl-Z.
std::string TitleBytes() {
    std::ifstream in(std::string(ZAVRIN_SOURCE_DIR) + "/demo/ZAVRIN.ANS", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.substr(0, all.find('\x1a'));
}

std::string Cell(std::uint8_t ch, std::uint8_t attr) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X/%02X", ch, attr);
    return buf;
}

struct TWindow {
    const char* Name;
    int Cols, Rows;
    std::string Clear;
};

void PrintTo(const TWindow& w, std::ostream* os) {
    *os << w.Name;
}

class CallerTitle : public ::testing::TestWithParam<TWindow> {
  protected:
    void SetUp() override {
        NEED_TOOL(CallerScreenAvailable(), "python3-pyte is not installed");
        Reference = RenderCallerScreen(ClearAndHome + TitleBytes(), 80, 25, CallerCursorRow);
        ASSERT_EQ(Reference.Error, "");
        // The reference is the art, not an empty screen: its frame's corners.
        ASSERT_EQ(Cell(Reference.Ch(1, 1), Reference.Attr(1, 1)), "C9/09");
        ASSERT_EQ(Cell(Reference.Ch(80, TitleRows), Reference.Attr(80, TitleRows)), "BC/09");
    }
    TCallerScreen Reference;
};

// Rows 1-13, columns 1-80 as on the 80x25 window, everything else blank,
// and the cursor on row 14, column 1, where the question starts below.
TEST_P(CallerTitle, DrawsFromTheTopLeftAsOn80x25) {
    const TWindow& w = GetParam();
    const TCallerScreen s =
        RenderCallerScreen(w.Clear + TitleBytes(), w.Cols, w.Rows, CallerCursorRow);
    ASSERT_EQ(s.Error, "");
    int differences = 0;
    for (int row = 1; row <= w.Rows && differences < 5; ++row) {
        for (int col = 1; col <= w.Cols && differences < 5; ++col) {
            const bool art = row <= TitleRows && col <= 80;
            const std::string want =
                art ? Cell(Reference.Ch(col, row), Reference.Attr(col, row)) : Cell(' ', 0x07);
            const std::string got = Cell(s.Ch(col, row), s.Attr(col, row));
            if (got != want) ++differences;
            EXPECT_EQ(got, want) << "column " << col << ", row " << row;
        }
    }
    EXPECT_EQ(s.CursorCol, 1);
    EXPECT_EQ(s.CursorRow, TitleRows + 1);
}

INSTANTIATE_TEST_SUITE_P(Windows, CallerTitle,
                         ::testing::Values(TWindow{"Caller80x25", 80, 25, ClearAndHome},
                                           TWindow{"Caller100x30", 100, 30, ClearAndHome},
                                           TWindow{"Caller132x50", 132, 50, ClearAndHome},
                                           // A clear screen without the home: the title places
                                           // every row itself.
                                           TWindow{"Caller100x30ClearOnly", 100, 30, "\x1b[2J"}),
                         [](const auto& p) { return std::string(p.param.Name); });

// The sysop's console (which wraps at column 80 at once) shows the same
// cells as the caller's 80x25 terminal, and leaves the cursor in the same
// place.
TEST(ConsoleTitle, SameAsTheCallersScreen) {
    NEED_TOOL(CallerScreenAvailable(), "python3-pyte is not installed");
    const TCallerScreen caller =
        RenderCallerScreen(ClearAndHome + TitleBytes(), 80, 25, CallerCursorRow);
    ASSERT_EQ(caller.Error, "");
    ConsoleReset();
    AnsiReset();
    ConsoleSetCursor(1, CallerCursorRow);
    const std::string bytes = "\x1b[2J" + TitleBytes();
    for (std::size_t i = 0; i < bytes.size(); i += TText::MaxLength)
        AnsiWriteLocal(TText(bytes.substr(i, TText::MaxLength)));
    int differences = 0;
    for (int row = 1; row <= 24 && differences < 5; ++row) {
        for (int col = 1; col <= 80 && differences < 5; ++col) {
            const TConsoleCell c = ConsoleCell(col, row);
            const std::string got = Cell(c.Ch, c.Attr);
            const std::string want = Cell(caller.Ch(col, row), caller.Attr(col, row));
            if (got != want) ++differences;
            EXPECT_EQ(got, want) << "column " << col << ", row " << row;
        }
    }
    EXPECT_EQ(ConsoleCursorCol(), 1);
    EXPECT_EQ(ConsoleCursorRow(), TitleRows + 1);
}

} // namespace
