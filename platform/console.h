// The sysop's console: an 80x25 text screen of cells (a CP437 byte and a PC
// attribute) with a window, a cursor and a current attribute, carrying out
// the text-mode console operations the door relies on. The screen model
// (console.cpp) is the truth; when standard output is a terminal a renderer
// paints it there (ncursesw) at the places the program waits. Keys come from
// the terminal in raw mode, or from standard input's bytes when it is not a
// terminal.
//
// The real terminal's jobs each have a file: its life from ConsoleOpen to
// the end or a detach, and the lines held for standard error meanwhile
// (console_terminal.cpp); the renderer, the view on a small terminal and the
// last screen printed at the end (console_renderer.cpp); the keys, the key
// wait and the line read (console_input.cpp), with the key decoder apart
// (console_keys.cpp); the standard streams' probe for ConsoleCannotPlay
// (console_streams.cpp); the terminal library loaded at the first paint
// (console_curses.cpp) and the look at its terminal types
// (console_terminfo.cpp); the console's uses of the glyph table
// (console_glyphs.cpp).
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
// Each byte as ConsoleWriteChar.
void ConsoleWriteBytes(const std::uint8_t* bytes, std::size_t count);
void ConsoleWrite(long number);
// Every byte drawn as its glyph, control bytes included, from the cursor to
// at most the window's right edge: it never wraps or scrolls, so a text that
// ends in the last column of a one-row window stays on it.
void ConsoleWriteNoWrap(std::string_view text);
// The text, then CR LF.
void ConsoleWriteLine(std::string_view text = {});
// One byte drawn as its glyph, control bytes included (ESC, BS, LF and the
// rest show their CP437 glyph and do nothing), wrapping and scrolling like
// ConsoleWriteChar: text from outside that must not act on the screen.
void ConsoleWriteGlyph(std::uint8_t ch);
void ConsoleSetWindow(int col1, int row1, int col2, int row2);
void ConsoleHideCursor();
void ConsoleShowCursor();

// Keys. An extended key yields 0, then its PC scan code at the next call.
// Both look at the stop signals (SignalCheck), so that a stop signal ends a
// program that waits for a key.
bool ConsoleKeyPressed();
// Waits for a key; at the end of a non-terminal input, or once a stop signal
// arrived, it returns 0 instead of waiting for ever. With no input at all
// (before ConsoleOpen, or after ConsoleDetach) only queued keys come.
std::uint8_t ConsoleReadKey();
// The scan code when the last key ConsoleReadKey gave was the one that
// follows an extended key's 0, once (it is forgotten when asked); else -1.
// A reader tells the Del key (0, 83) from the letter S by it.
int ConsoleExtendedScan();
// The descriptor whose input becomes keys, for a wait that ends on a key;
// -1 when no more keys can come from outside.
int ConsoleInputFd();
// How long a key wait may sleep before the console has a key without new
// input on ConsoleInputFd: 0 with a key waiting, the rest of the delay
// after which a held ESC becomes a key, -1 when only input can bring one.
int ConsoleKeyDueMs();
// The key wait's sleep: at most ms on the session clock (ClockWaitInput),
// ending early when a key comes from the console's keyboard, input or a
// hang-up from fd (the caller's side; -1 for none), a ClockWakeInput or a
// signal. The wait hook runs first, as before every sleep.
void ConsoleWaitKey(std::int32_t ms, int fd);
// A line of at most 255 characters, echoed, ended by Enter (CR or LF), which
// is echoed as CR LF; backspace (8 or 127) removes the last character from
// the line and the screen. Other control keys and extended keys are ignored.
// At the end of the input it returns what it has.
TText ConsoleReadLine();

// The model as tests and the renderer see it. col and row are 1-based
// screen coordinates, not window coordinates.
TConsoleCell ConsoleCell(int col, int row);
std::string ConsoleRowText(int row); // the 80 bytes of one screen row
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
//
// The renderer uses the terminal's alternate screen where it has one, so
// what was on the terminal before is back after the end (without one, the
// drawn screen is cleared); the last screen of the session is then printed
// below it as plain text, cut to the terminal's width, so that its last
// words (the no-argument hint, say) stay readable. Keys typed and not read
// by then are dropped, so they do not reach the shell.
//
// On a terminal smaller than 80x25 the renderer shows a view of the screen:
// once a window has set the bottom row apart (the door's status bar), that
// row stays on the terminal's last row, narrowed to its width by giving up
// blanks from its widest gap, and the other rows scroll with the cursor, so
// the row being typed on is always in sight; sideways the view follows the
// cursor too. A resize lays the view out again.
//
// Glyphs are written as UTF-8 only when the locale's character set is UTF-8
// (a bare C or POSIX locale is not) and the terminal is not one of DEC's VT
// types (vt100, vt220, ...); else with the terminal's line-drawing set and
// ASCII stand-ins. The key decoder takes bytes 128-255 the same way.
//
// A terminal type that cannot be drawn on (dumb, unknown, unset) gets one
// line on standard error at the first paint, and nothing is drawn; keys
// still come from the terminal in raw mode, and the last screen is printed
// at the end.
void ConsoleOpen();
// The keyboard in binary mode: on a terminal, raw mode, so Ctrl-C, Ctrl-Z and
// Ctrl-S are keys, not signals or flow control. ConsoleOpen does it too;
// calling it again changes nothing. Undone by ConsoleShutdown.
void ConsoleRawKeys();
// Idempotent; also runs at std::exit if the exit procedures did not.
void ConsoleShutdown();
// Stops the console from touching standard input and output at all (when
// they carry a caller); the model still runs.
void ConsoleDetach();
// Paints changed cells now; the program calls this where it waits.
void ConsolePaint();
// One line (a newline is added) on standard error for the sysop or the
// BBS's log, as ConsoleVisibleText makes it. While the renderer holds the
// terminal that standard error also shows, the line is kept and written once
// the terminal is given back, so that it stands below the last screen
// instead of being painted over.
void ConsoleErrorLine(std::string_view text);
// Text with every byte that is not printable ASCII (below 32, 127, and
// 128-255, which a UTF-8 terminal can take as C1 controls) written as \xNN,
// two lower-case hex digits. A caller's name, a path or an argument in a
// log line then cannot act on the terminal the log is read in.
std::string ConsoleVisibleText(std::string_view text);
// True when the console was opened on streams that can serve no local
// session: standard output is no terminal, no keys are queued, and
// standard input is no terminal and cannot give a key any more (closed,
// /dev/null, at the end of a file or of a pipe whose writer is gone).
bool ConsoleCannotPlay();
