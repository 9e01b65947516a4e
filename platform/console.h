// The sysop's console: an 80x25 text screen of cells (a CP437 byte and a PC
// attribute) with a window, a cursor and a current attribute, carrying out
// the text-mode console operations the door relies on. The screen model is
// the truth; when standard output is a terminal a renderer paints it there
// (ncursesw) at the places the program waits. Keys come from the terminal in
// raw mode, or from standard input's bytes when it is not a terminal.
#pragma once

#include "text.h"

#include <cstdint>
#include <string>

constexpr int ConsoleCols = 80;
constexpr int ConsoleRows = 25;

struct TConsoleCell {
    std::uint8_t Ch;
    std::uint8_t Attr;
};

// Screen operations. Coordinates are 1-based and relative to the window.
void ConsoleSetCursor(int col, int row);
int ConsoleCursorCol();
int ConsoleCursorRow();
void ConsoleClear();
void ConsoleClearEol();
// The current attribute: bits 0-3 foreground, 4-6 background, 7 blink.
std::uint8_t& ConsoleAttr();
void ConsoleSetColor(int color);
void ConsoleSetBackground(int color);
void ConsoleWriteChar(std::uint8_t ch);
void ConsoleWrite(std::string_view text);
void ConsoleWrite(long number);
// The text, then CR LF.
void ConsoleWriteLine(std::string_view text = {});
void ConsoleSetWindow(int col1, int row1, int col2, int row2);
void ConsoleHideCursor();
void ConsoleShowCursor();

// Keys. An extended key yields 0, then its PC scan code at the next call.
bool ConsoleKeyPressed();
// Waits for a key; at the end of a non-terminal input, or once a stop signal
// arrived, it returns 0 instead of waiting for ever.
std::uint8_t ConsoleReadKey();
// A line of at most 255 characters, echoed, ended by Enter (CR or LF);
// backspace removes the last character.
TText ConsoleReadLine();

// The model as tests and the renderer see it. Col and row are 1-based
// screen coordinates, not window coordinates.
TConsoleCell ConsoleCell(int col, int row);
std::string ConsoleRowText(int row);  // the 80 bytes of one screen row
struct TConsoleWindow {
    int Col1, Row1, Col2, Row2;
};
TConsoleWindow ConsoleWindow();
bool ConsoleCursorVisible();
int ConsoleBellCount();

// Back to the start state: blank screen in attribute 7, full window, cursor
// at (1,1), attribute 7, cursor shown, no keys waiting (tests).
void ConsoleReset();
// Keys queued ahead of the real input (tests, and scripted sessions).
void ConsoleFeedKeys(std::string_view bytes);

// The real terminal. ConsoleOpen starts the renderer when standard output is
// a terminal (and raw keys when standard input is one) and registers the
// restore for every end, signals included; without a terminal it only
// prepares keys from standard input. ConsoleShutdown restores the terminal
// and leaves what was on it before the session readable.
void ConsoleOpen();
void ConsoleShutdown();
// Stops the console from touching standard input and output at all (when
// they carry a caller); the model still runs.
void ConsoleDetach();
// Paints changed cells now; the program calls this where it waits.
void ConsolePaint();
