// What the real terminal's files share: the console's life there
// (console_terminal.cpp), the renderer and its view (console_renderer.cpp),
// the keys, key wait and line read (console_input.cpp) and the probe of the
// standard streams (console_streams.cpp). Only those files include this.
#pragma once

// The console's life on the real terminal, in the order it goes through.
// It leaves Closed once, and Ended and Detached are for good.
enum class TTerminalLife {
    Closed,
    // Opened; standard output is no terminal, so nothing is ever drawn.
    Open,
    // Standard output is a terminal and the renderer starts at the first
    // wait: until then the program may still hand the terminal to a caller
    // (ConsoleDetach), and not one byte has been written to it.
    RenderDue,
    // The renderer holds the terminal.
    Drawing,
    // Standard output is a terminal that cannot be drawn on (TERM dumb,
    // unknown or unset): nothing is drawn, keys still come, and the last
    // screen is printed as plain text at the end.
    Undrawable,
    // ConsoleShutdown gave the terminal back.
    Ended,
    // ConsoleDetach left standard input and output to a caller.
    Detached,
};

TTerminalLife TerminalLife();
// Whether glyphs are drawn, and keys read, as UTF-8; chosen at ConsoleOpen.
bool TerminalUtf8();
// Registers the restore for every end, signals included, at the first call.
void TerminalExitHooks();

// The renderer. RendererStart takes the terminal for drawing; false, after
// a line on standard error, when it cannot be drawn on.
bool RendererStart();
// Paints what changed since the last paint (after RendererStart worked).
void RendererPaint();
// The terminal was resized since the last paint.
bool RendererResized();
// Gives the terminal back. LastScreen: the program ends, and the last screen
// is printed below what was there before; else the terminal goes to a caller
// and nothing may be written to it.
void RendererStop(bool lastScreen);
// The last screen as plain text on standard output, for a session that
// never drew.
void PrintLastScreen();

// The keys. KeysSaveModes keeps the terminal's modes as the sysop had them,
// before anything changes them.
void KeysSaveModes();
// From now on keys come from the terminal in raw mode, or (terminal false)
// from standard input's bytes.
void KeysOpen(bool terminal);
// No more keys from outside, and the terminal's modes back; lastScreen: the
// keys typed and not read are dropped too.
void KeysStop(bool lastScreen);
bool KeysWaiting();
// Input can still bring keys.
bool KeysCanCome();
bool KeysFromTerminal();
