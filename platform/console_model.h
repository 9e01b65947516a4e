// The screen model as the console's terminal side sees it: the renderer
// reads it whole, and the line read echoes into it. Only the console's own
// files include this; everything else goes through console.h.
#pragma once

#include "console.h"

#include <cstdint>

struct TConsoleModel {
    TConsoleCell Cells[ConsoleRows][ConsoleCols];
    TConsoleWindow Window;
    // The cursor, in screen coordinates; always inside the window.
    int X, Y;
    std::uint8_t Attr;
    bool CursorShown;
    int Bells;
    bool BellToRing;
    // A window has left out the bottom row or held it alone: the bottom row
    // is a status bar, kept in sight on a terminal of fewer rows.
    bool BottomRowApart;
    unsigned Changes; // counts changes of the cells, for the renderer
};

const TConsoleModel& ConsoleModel();
// True once for each bell written since the last call: the renderer rings
// one where several came between two paints.
bool ConsoleTakeBell();
// Back to the start state. The change count goes on, so the renderer cannot
// take the new screen for the one it painted last.
void ConsoleModelReset();
// One cell back, onto the previous row's end if need be, and blanked: the
// echo of a backspace in a line read.
void ConsoleEraseBack();
