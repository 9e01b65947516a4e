// Whole-screen snapshots of the console model and the interpreter's parser
// state, for comparing one run of the interpreter with another.
#pragma once

#include "term/term.h"

#include <cstdio>
#include <string>
#include <vector>

struct TScreenShot {
    std::vector<TConsoleCell> Cells; // row by row, screen coordinates
    int Col = 0, Row = 0;            // cursor, window coordinates
    int Attr = 0;
    TAnsiState::TState State = TAnsiState::TState::Text;
    std::string Seq;
};

inline TScreenShot TakeScreenShot() {
    TScreenShot s;
    s.Cells.reserve(ConsoleCols * ConsoleRows);
    for (int row = 1; row <= ConsoleRows; ++row)
        for (int col = 1; col <= ConsoleCols; ++col) s.Cells.push_back(ConsoleCell(col, row));
    s.Col = ConsoleCursorCol();
    s.Row = ConsoleCursorRow();
    s.Attr = ConsoleAttr();
    s.State = Ansi.State;
    if (Ansi.AnsiSeqLen > 0 && Ansi.AnsiSeqLen <= AnsiSeqRoom)
        s.Seq.assign(Ansi.AnsiSeq, static_cast<std::size_t>(Ansi.AnsiSeqLen));
    return s;
}

// Empty when both are the same, else the first difference.
inline std::string ScreenDifference(const TScreenShot& want, const TScreenShot& got) {
    char buf[160];
    for (std::size_t i = 0; i < want.Cells.size() && i < got.Cells.size(); ++i) {
        const TConsoleCell a = want.Cells[i], b = got.Cells[i];
        if (a.Ch != b.Ch || a.Attr != b.Attr) {
            std::snprintf(buf, sizeof buf,
                          "cell col %zu row %zu: want char %02X attr %02X, got char %02X attr %02X",
                          i % ConsoleCols + 1, i / ConsoleCols + 1, a.Ch, a.Attr, b.Ch, b.Attr);
            return buf;
        }
    }
    if (want.Col != got.Col || want.Row != got.Row) {
        std::snprintf(buf, sizeof buf, "cursor: want (%d,%d), got (%d,%d)", want.Col, want.Row,
                      got.Col, got.Row);
        return buf;
    }
    if (want.Attr != got.Attr) {
        std::snprintf(buf, sizeof buf, "attribute: want %02X, got %02X", want.Attr, got.Attr);
        return buf;
    }
    if (want.State != got.State || want.Seq != got.Seq) return "parser state differs";
    return {};
}
