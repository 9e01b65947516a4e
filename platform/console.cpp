// The screen model: 80x25 cells, the window, the cursor and the current
// attribute, and every console operation on them. Nothing here touches the
// real terminal; console_terminal.cpp shows the model there.
//
// The cursor is kept in screen coordinates and is always inside the window.
// Writing a glyph in the window's last column moves the cursor at once to
// column 1 of the next row, scrolling the window when that was its bottom
// row, as the PC's text console does. So a line of exactly the window's
// width followed by CR LF leaves a blank line, and a glyph written in the
// bottom-right cell scrolls the window; screen files made for 80 columns
// are drawn on exactly this behaviour.

#include "console.h"
#include "console_model.h"

#include <cstring>
#include <string>

namespace {

constexpr TConsoleModel StartModel() {
    TConsoleModel m{};
    for (auto& row : m.Cells)
        for (auto& cell : row) cell = TConsoleCell{' ', 7};
    m.Window = TConsoleWindow{1, 1, ConsoleCols, ConsoleRows};
    m.X = 1;
    m.Y = 1;
    m.Attr = 7;
    m.CursorShown = true;
    return m;
}

constinit TConsoleModel Model = StartModel();

TConsoleCell& CellAt(int col, int row) {
    return Model.Cells[row - 1][col - 1];
}

void BlankRow(int row, int fromCol, int toCol) {
    for (int c = fromCol; c <= toCol; ++c) CellAt(c, row) = TConsoleCell{' ', Model.Attr};
    ++Model.Changes;
}

// A long screen file scrolls once per line: a window as wide as the screen
// (the main window) moves its rows in one copy, any other row by row.
void ScrollWindowUp() {
    const TConsoleWindow& w = Model.Window;
    if (w.Col1 == 1 && w.Col2 == ConsoleCols) {
        std::memmove(&CellAt(1, w.Row1), &CellAt(1, w.Row1 + 1),
                     static_cast<std::size_t>(w.Row2 - w.Row1) * sizeof Model.Cells[0]);
    } else {
        const std::size_t width =
            static_cast<std::size_t>(w.Col2 - w.Col1 + 1) * sizeof(TConsoleCell);
        for (int r = w.Row1; r < w.Row2; ++r)
            std::memcpy(&CellAt(w.Col1, r), &CellAt(w.Col1, r + 1), width);
    }
    BlankRow(w.Row2, w.Col1, w.Col2);
}

void LineFeed() {
    if (Model.Y < Model.Window.Row2)
        ++Model.Y;
    else
        ScrollWindowUp();
}

} // namespace

void ConsoleSetCursor(int col, int row) {
    const TConsoleWindow& w = Model.Window;
    if (col < 1 || row < 1 || col > w.Col2 - w.Col1 + 1 || row > w.Row2 - w.Row1 + 1) return;
    Model.X = w.Col1 + col - 1;
    Model.Y = w.Row1 + row - 1;
}

int ConsoleCursorCol() {
    return Model.X - Model.Window.Col1 + 1;
}
int ConsoleCursorRow() {
    return Model.Y - Model.Window.Row1 + 1;
}

void ConsoleClear() {
    const TConsoleWindow& w = Model.Window;
    for (int r = w.Row1; r <= w.Row2; ++r) BlankRow(r, w.Col1, w.Col2);
    Model.X = w.Col1;
    Model.Y = w.Row1;
}

void ConsoleClearEol() {
    BlankRow(Model.Y, Model.X, Model.Window.Col2);
}

std::uint8_t& ConsoleAttr() {
    return Model.Attr;
}

void ConsoleSetColor(int color) {
    const int c = color & 0xFF;
    if (c < 16)
        Model.Attr = static_cast<std::uint8_t>((Model.Attr & 0x70) | c);
    else
        Model.Attr = static_cast<std::uint8_t>((Model.Attr & 0x70) | (c & 15) | 0x80);
}

void ConsoleSetBackground(int color) {
    Model.Attr = static_cast<std::uint8_t>((Model.Attr & 0x8F) | ((color & 7) << 4));
}

void ConsoleWriteNoWrap(std::string_view text) {
    for (const char c : text) {
        CellAt(Model.X, Model.Y) = TConsoleCell{static_cast<std::uint8_t>(c), Model.Attr};
        if (Model.X < Model.Window.Col2) ++Model.X;
    }
    ++Model.Changes;
}

void ConsoleWriteChar(std::uint8_t ch) {
    switch (ch) {
    case 7:
        ++Model.Bells;
        Model.BellToRing = true;
        return;
    case 8:
        if (Model.X > Model.Window.Col1) --Model.X;
        return;
    case 10: LineFeed(); return;
    case 13: Model.X = Model.Window.Col1; return;
    default: break;
    }
    ConsoleWriteGlyph(ch);
}

void ConsoleWriteGlyph(std::uint8_t ch) {
    CellAt(Model.X, Model.Y) = TConsoleCell{ch, Model.Attr};
    ++Model.Changes;
    if (Model.X < Model.Window.Col2) {
        ++Model.X;
    } else {
        Model.X = Model.Window.Col1;
        LineFeed();
    }
}

void ConsoleWrite(std::string_view text) {
    ConsoleWriteBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Glyphs go in runs up to the window's right edge, each run as the same
// glyphs one by one would leave the cells and the cursor.
void ConsoleWriteBytes(const std::uint8_t* bytes, std::size_t count) {
    const std::uint8_t* p = bytes;
    const std::uint8_t* const end = bytes + count;
    while (p < end) {
        const std::uint8_t ch = *p;
        if (ch == 7 || ch == 8 || ch == 10 || ch == 13) {
            ConsoleWriteChar(ch);
            ++p;
            continue;
        }
        const TConsoleWindow& w = Model.Window;
        const std::size_t room = static_cast<std::size_t>(w.Col2 - Model.X + 1);
        TConsoleCell* cell = &CellAt(Model.X, Model.Y);
        std::size_t run = 0;
        const std::uint8_t attr = Model.Attr;
        while (run < room && p < end) {
            const std::uint8_t c = *p;
            if (c == 7 || c == 8 || c == 10 || c == 13) break;
            cell[run++] = TConsoleCell{c, attr};
            ++p;
        }
        ++Model.Changes;
        if (run < room) {
            Model.X += static_cast<int>(run);
        } else {
            Model.X = w.Col1;
            LineFeed();
        }
    }
}

void ConsoleWrite(long number) {
    ConsoleWrite(std::to_string(number));
}

void ConsoleWriteLine(std::string_view text) {
    ConsoleWrite(text);
    ConsoleWriteChar(13);
    ConsoleWriteChar(10);
}

void ConsoleSetWindow(int col1, int row1, int col2, int row2) {
    if (col1 < 1 || row1 < 1 || col2 > ConsoleCols || row2 > ConsoleRows) return;
    if (col1 > col2 || row1 > row2) return;
    if (row2 < ConsoleRows || row1 == ConsoleRows) Model.BottomRowApart = true;
    Model.Window = TConsoleWindow{col1, row1, col2, row2};
    Model.X = col1;
    Model.Y = row1;
}

void ConsoleHideCursor() {
    Model.CursorShown = false;
}
void ConsoleShowCursor() {
    Model.CursorShown = true;
}

TConsoleCell ConsoleCell(int col, int row) {
    if (col < 1 || row < 1 || col > ConsoleCols || row > ConsoleRows) return TConsoleCell{0, 0};
    return CellAt(col, row);
}

std::string ConsoleRowText(int row) {
    std::string text;
    if (row < 1 || row > ConsoleRows) return text;
    for (int c = 1; c <= ConsoleCols; ++c) text += static_cast<char>(CellAt(c, row).Ch);
    return text;
}

TConsoleWindow ConsoleWindow() {
    return Model.Window;
}
bool ConsoleCursorVisible() {
    return Model.CursorShown;
}
int ConsoleBellCount() {
    return Model.Bells;
}

const TConsoleModel& ConsoleModel() {
    return Model;
}

bool ConsoleTakeBell() {
    const bool ring = Model.BellToRing;
    Model.BellToRing = false;
    return ring;
}

void ConsoleModelReset() {
    const unsigned changes = Model.Changes;
    Model = StartModel();
    Model.Changes = changes + 1;
}

void ConsoleEraseBack() {
    const TConsoleWindow& w = Model.Window;
    if (Model.X > w.Col1) {
        --Model.X;
    } else if (Model.Y > w.Row1) {
        --Model.Y;
        Model.X = w.Col2;
    } else {
        return;
    }
    CellAt(Model.X, Model.Y) = TConsoleCell{' ', Model.Attr};
    ++Model.Changes;
}
