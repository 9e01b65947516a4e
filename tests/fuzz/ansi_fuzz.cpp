// The local ANSI interpreter on the screen model, in three windows: the whole
// screen, the door's rows 1-24 above the status bar, and a small inner one.
// The input is fed a byte per text, with the checks after every byte: the
// cursor stays in the window, the sequence within its room, the console
// attribute always that of the interpreter's colours; nothing outside the
// window changes; ESC [ m always ends in the Text state. In the door's window
// it is also fed as texts of up to 255 bytes, which must leave the same
// screen and state.
#include "fuzz.h"
#include "term/term.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr TConsoleWindow FullScreen{1, 1, ConsoleCols, ConsoleRows};
constexpr TConsoleWindow DoorWindow{1, 1, ConsoleCols, ConsoleRows - 1};
constexpr TConsoleWindow InnerWindow{11, 4, 70, 21};

constexpr TConsoleCell Outside{'#', 0x1F};

bool SameWindow(const TConsoleWindow& a, const TConsoleWindow& b) {
    return a.Col1 == b.Col1 && a.Row1 == b.Row1 && a.Col2 == b.Col2 && a.Row2 == b.Row2;
}

bool InWindow(const TConsoleWindow& w, int col, int row) {
    return col >= w.Col1 && col <= w.Col2 && row >= w.Row1 && row <= w.Row2;
}

// Calls Cell(col, row) for each cell inside the window, or outside it.
template <typename TCell> void ForEachCell(const TConsoleWindow& w, bool inside, TCell cell) {
    for (int row = 1; row <= ConsoleRows; ++row)
        for (int col = 1; col <= ConsoleCols; ++col)
            if (InWindow(w, col, row) == inside) cell(col, row);
}

// Every cell outside the window holds a mark the interpreter must never touch.
void Start(const TConsoleWindow& w) {
    ConsoleReset();
    ConsoleAttr() = Outside.Attr;
    ForEachCell(w, false, [](int col, int row) {
        ConsoleSetCursor(col, row);
        ConsoleWriteNoWrap(std::string_view(reinterpret_cast<const char*>(&Outside.Ch), 1));
    });
    ConsoleAttr() = 7;
    ConsoleSetWindow(w.Col1, w.Row1, w.Col2, w.Row2);
    AnsiInit();
    AnsiReset();
}

std::uint8_t ExpectedAttr() {
    return static_cast<std::uint8_t>(Ansi.AnsiFg + (Ansi.AnsiBold ? 8 : 0) + 16 * Ansi.AnsiBg +
                                     (Ansi.AnsiBlink ? 128 : 0));
}

void CheckState(const TConsoleWindow& w) {
    FUZZ_CHECK(SameWindow(ConsoleWindow(), w));
    FUZZ_CHECK(ConsoleCursorCol() >= 1 && ConsoleCursorCol() <= w.Col2 - w.Col1 + 1);
    FUZZ_CHECK(ConsoleCursorRow() >= 1 && ConsoleCursorRow() <= w.Row2 - w.Row1 + 1);
    FUZZ_CHECK(Ansi.AnsiSeqLen >= 0 && Ansi.AnsiSeqLen <= AnsiSeqRoom);
    FUZZ_CHECK(Ansi.State == TAnsiState::TState::Sequence || Ansi.AnsiSeqLen == 0);
    FUZZ_CHECK(Ansi.AnsiFg <= 7 && Ansi.AnsiBg <= 7);
    FUZZ_CHECK(ConsoleAttr() == ExpectedAttr());
}

void CheckOutside(const TConsoleWindow& w) {
    ForEachCell(w, false, [](int col, int row) {
        const TConsoleCell c = ConsoleCell(col, row);
        FUZZ_CHECK(c.Ch == Outside.Ch && c.Attr == Outside.Attr);
    });
}

// The window's cells (those outside are checked on their own), the cursor,
// the bells and the interpreter's state.
struct TSnapshot {
    std::vector<TConsoleCell> Cells;
    int Col, Row, Bells;
    std::uint8_t Attr;
    TAnsiState State;
};

TSnapshot Take(const TConsoleWindow& w) {
    TSnapshot s{};
    s.Cells.reserve(ConsoleCols * ConsoleRows);
    ForEachCell(w, true, [&s](int col, int row) { s.Cells.push_back(ConsoleCell(col, row)); });
    s.Col = ConsoleCursorCol();
    s.Row = ConsoleCursorRow();
    s.Bells = ConsoleBellCount();
    s.Attr = ConsoleAttr();
    s.State = Ansi;
    return s;
}

bool Same(const TSnapshot& a, const TSnapshot& b) {
    for (std::size_t i = 0; i < a.Cells.size(); ++i)
        if (a.Cells[i].Ch != b.Cells[i].Ch || a.Cells[i].Attr != b.Cells[i].Attr) return false;
    const TAnsiState& x = a.State;
    const TAnsiState& y = b.State;
    return a.Col == b.Col && a.Row == b.Row && a.Bells == b.Bells && a.Attr == b.Attr &&
           x.AnsiFg == y.AnsiFg && x.AnsiBg == y.AnsiBg && x.AnsiSavedX == y.AnsiSavedX &&
           x.AnsiSavedY == y.AnsiSavedY && x.AnsiBold == y.AnsiBold && x.AnsiBlink == y.AnsiBlink &&
           x.State == y.State && x.AnsiSeqLen == y.AnsiSeqLen &&
           std::memcmp(x.AnsiSeq, y.AnsiSeq, sizeof x.AnsiSeq) == 0;
}

// Whatever state the input left, ESC [ m ends in the Text state, and the
// next character is drawn where the cursor is (a row higher when it was the
// window's last cell, which scrolls the window).
void CheckRecovers(const TConsoleWindow& w) {
    AnsiWriteLocal("\x1b[m");
    CheckState(w);
    FUZZ_CHECK(Ansi.State == TAnsiState::TState::Text && Ansi.AnsiSeqLen == 0);
    const int col = w.Col1 + ConsoleCursorCol() - 1;
    int row = w.Row1 + ConsoleCursorRow() - 1;
    if (col == w.Col2 && row == w.Row2) --row;
    AnsiWriteLocal("Q");
    const TConsoleCell c = ConsoleCell(col, row);
    FUZZ_CHECK(c.Ch == 'Q' && c.Attr == ConsoleAttr());
}

// One row of the window as the console holds it.
using TRow = std::array<TConsoleCell, ConsoleCols>;

TRow WindowRow(const TConsoleWindow& w, int row) {
    TRow cells{};
    for (int col = w.Col1; col <= w.Col2; ++col) cells[col - w.Col1] = ConsoleCell(col, row);
    return cells;
}

bool SameRow(const TRow& a, const TRow& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].Ch != b[i].Ch || a[i].Attr != b[i].Attr) return false;
    return true;
}

// Besides the state checks, what the callbacks tell must be what the
// console does. Only a byte on the window's bottom row can scroll it; a row
// told as scrolling off is the window's top row, which then holds what the
// second row held, and with nothing told the top row stays. (The top two
// rows are enough to see a scroll and cheap enough for every byte.)
void FeedByBytes(const TConsoleWindow& w, std::string_view input) {
    Start(w);
    int scrolls = 0;
    bool cleared = false;
    AnsiCallbacks.RowScrolledOff = [&](int row) {
        FUZZ_CHECK(row == w.Row1);
        ++scrolls;
    };
    AnsiCallbacks.WindowCleared = [&] { cleared = true; };
    // Only a window of three rows or more has a second row the byte cannot
    // draw on, and only one of two rows a top row the cursor is not on.
    const int height = w.Row2 - w.Row1 + 1;
    for (const char c : input) {
        const bool bottom = ConsoleCursorRow() == height;
        TRow top{}, second{};
        if (bottom && height >= 2) top = WindowRow(w, w.Row1);
        if (bottom && height >= 3) second = WindowRow(w, w.Row1 + 1);
        scrolls = 0;
        cleared = false;
        AnsiWriteLocal(TText(std::string_view(&c, 1)));
        CheckState(w);
        FUZZ_CHECK(scrolls <= 1 && !(scrolls == 1 && cleared));
        FUZZ_CHECK(bottom || scrolls == 0);
        if (!bottom || cleared) continue;
        if (scrolls == 1 && height >= 3) FUZZ_CHECK(SameRow(WindowRow(w, w.Row1), second));
        if (scrolls == 0 && height >= 2) FUZZ_CHECK(SameRow(WindowRow(w, w.Row1), top));
    }
    AnsiCallbacks = {};
}

void FeedByTexts(const TConsoleWindow& w, std::string_view input) {
    Start(w);
    for (std::size_t at = 0; at < input.size(); at += TText::MaxLength) {
        AnsiWriteLocal(TText(input.substr(at, TText::MaxLength)));
        CheckState(w);
    }
}

void Finish(const TConsoleWindow& w) {
    CheckOutside(w);
    CheckRecovers(w);
    CheckOutside(w);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = FuzzBytes(data, size);
    for (const TConsoleWindow& w : {FullScreen, InnerWindow}) {
        FeedByBytes(w, input);
        Finish(w);
    }
    FeedByTexts(DoorWindow, input);
    CheckOutside(DoorWindow);
    const TSnapshot byTexts = Take(DoorWindow);
    FeedByBytes(DoorWindow, input);
    FUZZ_CHECK(Same(byTexts, Take(DoorWindow)));
    Finish(DoorWindow);
    return 0;
}
