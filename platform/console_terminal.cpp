// The real terminal: the renderer that shows the screen model there
// (ncursesw), the keys in raw mode, their restore at every end, and the
// signals that concern them. This file is the only writer to the terminal.
//
// Keys come from the terminal in raw mode through the key decoder, or as
// they are from standard input's bytes when it is not a terminal; keys fed
// by tests and scripts go before them.

#include "console.h"

#include "clock.h"
#include "console_curses.h"
#include "console_glyphs.h"
#include "console_keys.h"
#include "console_model.h"
#include "console_terminfo.h"
#include "cp437.h"
#include "fdwait.h"
#include "process.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <langinfo.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// The console's life on the real terminal, in the order it goes through.
// It leaves Closed once, and Ended and Detached are for good.
enum class TLife {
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

enum class TInput { None, Terminal, Stream };
enum class TColors { Mono, Eight, Sixteen };

// Waits for a key are cut into slices this long, so that a stop signal is
// seen promptly even if it came just before poll() started.
constexpr int WaitSliceMs = 20;

struct TTerminal {
    TLife Life = TLife::Closed;

    // Keys.
    TInput Input = TInput::None;
    bool InputEnded = false;
    bool TermiosSaved = false;
    bool RawSet = false;
    termios Saved{};
    TConsoleKeyDecoder Decoder;
    // When a held ESC becomes the Esc key, on the steady clock.
    std::uint32_t EscDue = 0;
    std::deque<std::uint8_t> Fed, Real;
    int PendingScan = -1;
    // The scan code of the extended key taken last, until asked; -1 none.
    int LastScan = -1;

    // Renderer.
    SCREEN* Screen = nullptr;
    bool Utf8 = true;
    bool AltScreen = false;
    TColors Colors = TColors::Mono;
    // The view on a terminal smaller than the screen: the first screen row
    // and column shown, and whether the bottom row is kept on the
    // terminal's last row.
    int Top = 1, Left = 1;
    bool Pinned = false;
    // What each terminal cell shows, row by row, Lines by Cols of them.
    std::vector<TConsoleCell> Shown;
    int ShownLines = 0, ShownCols = 0;
    bool ShownValid = false;
    unsigned ShownChanges = 0;
    int ShownX = -1, ShownY = -1, ShownCursor = -1;
    struct sigaction OldWinch {};

    // Lines for standard error kept while the renderer holds the terminal.
    std::string ErrorLines;
};

TTerminal Term;
const TConsoleModel& Model = ConsoleModel();

const TConsoleCell& CellAt(int col, int row) {
    return Model.Cells[row - 1][col - 1];
}
volatile std::sig_atomic_t Resized = 0;

// The terminal library, once the renderer has loaded it; every call below
// that reaches it runs only while Term.Screen is set.
const TCurses* Curses = nullptr;

WINDOW* StdScreen() {
    return *Curses->Stdscr;
}
int TermLines() {
    return *Curses->Lines;
}
int TermCols() {
    return *Curses->Cols;
}

// The line-drawing glyphs (ACS_VLINE and the rest) from the loaded library's
// table, filled in when the terminal is set up.
#undef NCURSES_ACS
#define NCURSES_ACS(c) (Curses->AcsMap[static_cast<unsigned char>(c)])

extern "C" void OnResize(int) {
    Resized = 1;
}

void ShutdownAtExit() {
    ConsoleShutdown();
}

void EnsureExitHooks() {
    // Before the renderer starts, so the stop signals end the program through
    // the exit procedures and curses does not take them over.
    static const bool registered = [] {
        SignalsInstall();
        ExitProcRegister(ConsoleShutdown);
        std::atexit(ShutdownAtExit);
        return true;
    }();
    (void)registered;
}

bool CodesetIsUtf8() {
    const char* cs = nl_langinfo(CODESET);
    return cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

// DEC's VT terminals (vt52, vt100, vt220 and the rest, with or without a
// variant after a dash) know no UTF-8 whatever the locale says.
bool DecVtTerminal(const char* name) {
    if (name == nullptr || std::strncmp(name, "vt", 2) != 0) return false;
    const char* p = name + 2;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    return *p == '\0' || *p == '-';
}

// UTF-8 is written, and read from the keys, only when the sysop's locale
// says the terminal takes it (a bare C or POSIX locale does not) and the
// terminal type does not say otherwise. Else the glyphs are drawn with the
// terminal's line-drawing set or ASCII stand-ins.
bool PickCharset() {
    std::setlocale(LC_CTYPE, "");
    const bool utf8 = CodesetIsUtf8() && !DecVtTerminal(std::getenv("TERM"));
    // Curses follows the locale: in a UTF-8 one it writes UTF-8 stand-ins
    // for line-drawing characters that the terminal lacks.
    if (!utf8) std::setlocale(LC_CTYPE, "C");
    return utf8;
}

// PC colour numbers (blue 1, red 4) to curses colours (red 1, blue 4).
short CursesColor(int pc) {
    static constexpr short Base[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                      COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    return static_cast<short>(Base[pc & 7] + ((pc & 8) != 0 ? 8 : 0));
}

// The attribute bits that select a colour pair, as curses' COLOR_PAIR.
chtype PairAttr(short pair) {
    return NCURSES_BITS(static_cast<unsigned>(pair), 0) & A_COLOR;
}

// Light grey on black is pair 0, the one curses starts with.
short PairOf(int fg, int bg) {
    if (Term.Colors == TColors::Sixteen) return static_cast<short>(bg * 16 + (fg ^ 7));
    return static_cast<short>(bg * 8 + ((fg & 7) ^ 7));
}

void SetUpColors() {
    Term.Colors = TColors::Mono;
    if (!Curses->has_colors() || Curses->start_color() != OK) return;
    if (*Curses->Colors >= 16 && *Curses->ColorPairs >= 129)
        Term.Colors = TColors::Sixteen;
    else if (*Curses->Colors >= 8 && *Curses->ColorPairs >= 64)
        Term.Colors = TColors::Eight;
    else
        return;
    Curses->assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    const int fgs = Term.Colors == TColors::Sixteen ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < fgs; ++fg)
            if (const short pair = PairOf(fg, bg); pair != 0)
                Curses->init_pair(pair, CursesColor(fg), CursesColor(bg));
}

// One line on standard error for the sysop, under the program's name.
void ProgramErrorLine(const std::string& text) {
    ConsoleErrorLine(std::string(program_invocation_short_name) + ": " + text);
}

// The terminal library needs some 64 KB of stack of its own to load a
// terminal's description, as much as a BBS may allow a door in all. Its set-up
// runs on a thread whose stack is sized here, not by the limit; where no
// thread can start, it runs here and needs the stack after all.
constexpr std::size_t SetUpStackBytes = 1024 * 1024;

struct TSetUpCall {
    bool (*Work)();
    bool Result;
};

void* RunSetUpCall(void* call) {
    auto* c = static_cast<TSetUpCall*>(call);
    c->Result = c->Work();
    return nullptr;
}

bool OnOwnStack(bool (*work)()) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return work();
    TSetUpCall call{work, false};
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attr, SetUpStackBytes) == 0 &&
                         pthread_create(&thread, &attr, RunSetUpCall, &call) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return work();
    pthread_join(thread, nullptr);
    return call.Result;
}

bool RendererSetUp() {
    std::string why;
    // The terminal type is looked at first; that loads the library too.
    if (!ConsoleTerminalDrawable(why) || (Curses = CursesLoad(why)) == nullptr) {
        ProgramErrorLine("the console is not drawn: " + why + "; the session goes on without it");
        return false;
    }
    struct sigaction sa {};
    sa.sa_handler = OnResize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &Term.OldWinch);

    Term.Screen = Curses->newterm(nullptr, stdout, stdin);
    if (Term.Screen == nullptr) {
        sigaction(SIGWINCH, &Term.OldWinch, nullptr);
        ProgramErrorLine("the console is not drawn: the terminal cannot be set up; the "
                         "session goes on without it");
        return false;
    }
    Curses->set_term(Term.Screen);
    Curses->raw();
    Curses->noecho();
    Curses->nonl();
    Curses->typeahead(-1); // paint fully even while keys are waiting
    Curses->intrflush(StdScreen(), FALSE);
    Curses->leaveok(StdScreen(), FALSE);
    Curses->scrollok(StdScreen(), FALSE);
    const char* smcup = Curses->tigetstr("smcup");
    Term.AltScreen = smcup != nullptr && smcup != reinterpret_cast<char*>(-1) && *smcup != '\0';
    SetUpColors();
    Term.Top = Term.Left = 1;
    Term.ShownValid = false;
    Term.ShownCursor = -1;
    ClockSetWaitHook(ConsolePaint);
    return true;
}

// The terminal's own line-drawing character for a CP437 glyph, or 0 where
// it has none; double lines become single ones. Curses falls back to ASCII
// where the terminal has no line-drawing set.
chtype AcsGlyph(std::uint8_t ch) {
    switch (ch) {
    case 0xB3:
    case 0xBA: return ACS_VLINE;
    case 0xC4:
    case 0xCD: return ACS_HLINE;
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6: return ACS_ULCORNER;
    case 0xBF:
    case 0xBB:
    case 0xB8:
    case 0xB7: return ACS_URCORNER;
    case 0xC0:
    case 0xC8:
    case 0xD4:
    case 0xD3: return ACS_LLCORNER;
    case 0xD9:
    case 0xBC:
    case 0xBE:
    case 0xBD: return ACS_LRCORNER;
    case 0xC3:
    case 0xCC:
    case 0xC6:
    case 0xC7: return ACS_LTEE;
    case 0xB4:
    case 0xB9:
    case 0xB5:
    case 0xB6: return ACS_RTEE;
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2: return ACS_TTEE;
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0: return ACS_BTEE;
    case 0xC5:
    case 0xCE:
    case 0xD8:
    case 0xD7: return ACS_PLUS;
    case 0xB0:
    case 0xB1:
    case 0xB2: return ACS_CKBOARD;
    case 0xDB: return ACS_BLOCK;
    case 0x04: return ACS_DIAMOND;
    case 0x18:
    case 0x1E: return ACS_UARROW;
    case 0x19:
    case 0x1F: return ACS_DARROW;
    case 0x1A:
    case 0x10: return ACS_RARROW;
    case 0x1B:
    case 0x11: return ACS_LARROW;
    case 0x07:
    case 0xF9:
    case 0xFA: return ACS_BULLET;
    case 0xF8: return ACS_DEGREE;
    case 0xF1: return ACS_PLMINUS;
    case 0xF2: return ACS_GEQUAL;
    case 0xF3: return ACS_LEQUAL;
    case 0xE3: return ACS_PI;
    case 0x9C: return ACS_STERLING;
    default: return 0;
    }
}

void DrawCell(int x, int y, TConsoleCell cell) {
    const int fg = cell.Attr & 15, bg = (cell.Attr >> 4) & 7;
    attr_t attrs = A_NORMAL;
    short pair = 0;
    switch (Term.Colors) {
    case TColors::Sixteen: pair = PairOf(fg, bg); break;
    case TColors::Eight:
        pair = PairOf(fg, bg);
        if ((fg & 8) != 0) attrs |= A_BOLD;
        break;
    case TColors::Mono:
        if ((fg & 8) != 0) attrs |= A_BOLD;
        if (bg != 0) attrs |= A_REVERSE;
        break;
    }
    if ((cell.Attr & 0x80) != 0) attrs |= A_BLINK;
    if (!Term.Utf8) {
        chtype glyph = AcsGlyph(cell.Ch);
        if (glyph == 0) glyph = static_cast<unsigned char>(ConsoleAsciiGlyph(cell.Ch));
        Curses->mvwaddch(StdScreen(), y, x, glyph | attrs | PairAttr(pair));
        return;
    }
    wchar_t text[2] = {static_cast<wchar_t>(Cp437Glyph(cell.Ch)), L'\0'};
    cchar_t cc{};
    Curses->setcchar(&cc, text, attrs, pair, nullptr);
    Curses->mvwadd_wch(StdScreen(), y, x, &cc);
}

bool BlankGlyph(std::uint8_t ch) {
    return ch == ' ' || ch == 0 || ch == 255;
}

// The bottom row narrowed to Width cells: its widest run of blanks gives up
// cells first (one blank stays), then its end is cut. So a status bar keeps
// the name on its left and the clock on its right.
std::vector<TConsoleCell> FitBottomRow(int width) {
    std::vector<TConsoleCell> row(&CellAt(1, ConsoleRows), &CellAt(1, ConsoleRows) + ConsoleCols);
    int excess = ConsoleCols - width;
    if (excess <= 0) return row;
    int bestStart = 0, bestLength = 0;
    for (int c = 0; c < ConsoleCols;) {
        int e = c;
        while (e < ConsoleCols && BlankGlyph(row[e].Ch)) ++e;
        if (e - c > bestLength) {
            bestStart = c;
            bestLength = e - c;
        }
        c = e > c ? e : c + 1;
    }
    const int removed = std::min(excess, std::max(0, bestLength - 1));
    row.erase(row.begin() + bestStart, row.begin() + bestStart + removed);
    row.resize(static_cast<std::size_t>(width));
    return row;
}

// The cursor is in the status bar: the door is drawing it, and the view
// stays where the rest of the screen needs it.
bool CursorInStatusBar() {
    return Model.BottomRowApart && Model.Y == ConsoleRows;
}

// Places the view of the screen on the terminal: on fewer than 25 rows the
// bottom row, once it is a status bar, stays on the terminal's last row and
// the other rows scroll with the cursor; on fewer than 80 columns the view
// scrolls sideways with it, and a status bar is narrowed to fit. A bigger
// terminal shows the screen at its top left. True when the view moved.
bool PlaceView() {
    const bool pinned = Model.BottomRowApart && TermLines() < ConsoleRows;
    const int lastRow = pinned ? ConsoleRows - 1 : ConsoleRows;
    const int viewRows = std::clamp(pinned ? TermLines() - 1 : TermLines(), 0, lastRow);
    const int viewCols = std::clamp(TermCols(), 0, ConsoleCols);
    int top = Term.Top, left = Term.Left;
    const bool inView = !CursorInStatusBar();
    if (inView && viewRows > 0) {
        if (Model.Y < top) top = Model.Y;
        if (Model.Y >= top + viewRows) top = Model.Y - viewRows + 1;
    }
    if (inView && viewCols > 0) {
        if (Model.X < left) left = Model.X;
        if (Model.X >= left + viewCols) left = Model.X - viewCols + 1;
    }
    top = std::clamp(top, 1, std::max(1, lastRow - viewRows + 1));
    left = std::clamp(left, 1, ConsoleCols - viewCols + 1);
    const bool moved = top != Term.Top || left != Term.Left || pinned != Term.Pinned;
    Term.Top = top;
    Term.Left = left;
    Term.Pinned = pinned;
    return moved;
}

// The screen row that terminal row Y (0-based) shows, or 0 for none.
int ScreenRowAt(int y) {
    if (Term.Pinned) {
        if (y == TermLines() - 1) return ConsoleRows;
        return y < TermLines() - 1 ? Term.Top + y : 0;
    }
    const int row = Term.Top + y;
    return row <= ConsoleRows ? row : 0;
}

void RendererPaint() {
    if (Resized != 0) {
        Resized = 0;
        winsize ws{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
            Curses->resize_term(ws.ws_row, ws.ws_col);
        Curses->clearok(*Curses->Curscr, TRUE);
        Term.ShownValid = false;
    }
    if (PlaceView() || Term.ShownLines != TermLines() || Term.ShownCols != TermCols()) {
        Term.ShownValid = false;
    }
    bool changed = false;
    if (!Term.ShownValid || Term.ShownChanges != Model.Changes) {
        if (!Term.ShownValid) {
            // Cells the view does not cover stay blank.
            Curses->werase(StdScreen());
            Term.ShownLines = TermLines();
            Term.ShownCols = TermCols();
            Term.Shown.assign(static_cast<std::size_t>(TermLines()) *
                                  static_cast<std::size_t>(TermCols()),
                              TConsoleCell{0, 0});
            changed = true;
        }
        const int cols = std::min(ConsoleCols, TermCols());
        for (int y = 0; y < TermLines(); ++y) {
            const int row = ScreenRowAt(y);
            if (row == 0) continue;
            std::vector<TConsoleCell> fitted;
            if (row == ConsoleRows && Model.BottomRowApart && cols < ConsoleCols)
                fitted = FitBottomRow(cols);
            for (int x = 0; x < cols; ++x) {
                const TConsoleCell cell = fitted.empty() ? CellAt(Term.Left + x, row)
                                                         : fitted[static_cast<std::size_t>(x)];
                TConsoleCell& shown =
                    Term.Shown[static_cast<std::size_t>(y) * static_cast<std::size_t>(TermCols()) +
                               static_cast<std::size_t>(x)];
                if (Term.ShownValid && shown.Ch == cell.Ch && shown.Attr == cell.Attr) continue;
                DrawCell(x, y, cell);
                shown = cell;
                changed = true;
            }
        }
        Term.ShownValid = true;
        Term.ShownChanges = Model.Changes;
    }
    if (ConsoleTakeBell()) Curses->beep();
    const int cursor = Model.CursorShown ? 1 : 0;
    if (cursor != Term.ShownCursor) {
        Curses->curs_set(cursor);
        Term.ShownCursor = cursor;
        changed = true;
    }
    if (Model.X != Term.ShownX || Model.Y != Term.ShownY) {
        Term.ShownX = Model.X;
        Term.ShownY = Model.Y;
        changed = true;
    }
    if (!changed) return;
    int y = Model.Y - Term.Top, x = Model.X - Term.Left;
    if (CursorInStatusBar()) {
        y = Term.Pinned ? TermLines() - 1 : ConsoleRows - 1;
        x = std::min(Model.X - 1, TermCols() - 1);
    }
    if (y >= 0 && y < TermLines() && x >= 0 && x < TermCols()) Curses->wmove(StdScreen(), y, x);
    Curses->wrefresh(StdScreen());
}

// The width that printed text may take without wrapping.
int TerminalWidth() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return std::min<int>(ws.ws_col, ConsoleCols);
    return ConsoleCols;
}

// The last screen as plain text, trailing blanks and blank rows cut, each
// row cut to the terminal's width (the columns the view showed last) and
// a status bar narrowed as it was shown.
void PrintLastStdScreen() {
    const int width = TerminalWidth();
    const int left = std::clamp(Term.Left, 1, ConsoleCols - width + 1);
    std::vector<std::vector<TConsoleCell>> rows;
    for (int r = 1; r <= ConsoleRows; ++r) {
        if (r == ConsoleRows && Model.BottomRowApart) {
            rows.push_back(FitBottomRow(width));
        } else {
            const TConsoleCell* first = &CellAt(left, r);
            rows.emplace_back(first, first + width);
        }
    }
    std::size_t last = 0;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (const TConsoleCell& cell : rows[r])
            if (!BlankGlyph(cell.Ch)) last = r + 1;
    std::string out;
    for (std::size_t r = 0; r < last; ++r) {
        std::size_t end = rows[r].size();
        while (end > 0 && BlankGlyph(rows[r][end - 1].Ch)) --end;
        for (std::size_t c = 0; c < end; ++c) {
            const std::uint8_t ch = rows[r][c].Ch;
            if (Term.Utf8)
                Cp437AppendUtf8(out, ch);
            else
                out += ConsoleAsciiGlyph(ch);
        }
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

void RendererStop(bool lastScreen) {
    ClockSetWaitHook(nullptr);
    Curses->endwin();
    if (lastScreen) {
        // Without an alternate screen the session's screen is still there,
        // with the cursor on its last row: it is cleared first, so that the
        // shell does not write into the status bar and the copy below does
        // not stand under the drawn one.
        if (!Term.AltScreen) {
            const char* clear = Curses->tigetstr("clear");
            if (clear != nullptr && clear != reinterpret_cast<char*>(-1)) Curses->putp(clear);
            std::fflush(stdout);
        }
        PrintLastStdScreen();
    }
    Curses->delscreen(Term.Screen);
    Term.Screen = nullptr;
    sigaction(SIGWINCH, &Term.OldWinch, nullptr);
}

void SaveTermios() {
    if (Term.TermiosSaved) return;
    if (tcgetattr(STDIN_FILENO, &Term.Saved) == 0) Term.TermiosSaved = true;
}

void WriteErrorLines() {
    std::string& lines = Term.ErrorLines;
    std::size_t done = 0;
    while (done < lines.size()) {
        const ssize_t n = write(STDERR_FILENO, lines.data() + done, lines.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    lines.clear();
}

// Was: the life up to now. LastScreen: the program ends and gives the
// terminal back; else the terminal goes to a caller (ConsoleDetach) and
// nothing may be lost or written there.
void StopTerminal(TLife was, bool lastScreen) {
    const bool drew = was == TLife::Drawing;
    if (drew) {
        if (lastScreen) RendererPaint();
        RendererStop(lastScreen);
    } else if ((was == TLife::RenderDue || was == TLife::Undrawable) && lastScreen) {
        PrintLastStdScreen(); // it ended before it ever waited, or could not draw
    }
    // Keys typed during the session and not read are the session's, not
    // the shell's: they are dropped when the terminal is given back.
    if (lastScreen && (drew || was == TLife::Undrawable)) tcflush(STDOUT_FILENO, TCIFLUSH);
    if (Term.RawSet) {
        tcsetattr(STDIN_FILENO, TCSANOW, &Term.Saved);
        if (lastScreen) tcflush(STDIN_FILENO, TCIFLUSH);
        Term.RawSet = false;
    }
    Term.Input = TInput::None;
    WriteErrorLines();
}

bool InputCanCome() {
    return Term.Input != TInput::None && !Term.InputEnded;
}

bool KeyWaiting() {
    return Term.PendingScan >= 0 || !Term.Fed.empty() || !Term.Real.empty();
}

// An extended key's 0 and scan code leave their queue together, so that
// keys fed meanwhile cannot come between them.
bool TakeKey(std::uint8_t& key) {
    if (Term.PendingScan >= 0) {
        key = static_cast<std::uint8_t>(Term.PendingScan);
        Term.LastScan = Term.PendingScan;
        Term.PendingScan = -1;
        return true;
    }
    std::deque<std::uint8_t>* q = !Term.Fed.empty() ? &Term.Fed : &Term.Real;
    if (q->empty()) return false;
    Term.LastScan = -1;
    key = q->front();
    q->pop_front();
    if (key == 0 && !q->empty()) {
        Term.PendingScan = q->front();
        q->pop_front();
    }
    return true;
}

void FlushDecoder() {
    std::string keys;
    Term.Decoder.Flush(keys);
    for (const char k : keys) Term.Real.push_back(static_cast<std::uint8_t>(k));
}

// Waits at most timeoutMs for input and takes what came.
void PumpInput(int timeoutMs) {
    if (!InputCanCome()) return;
    const bool terminal = Term.Input == TInput::Terminal;
    if (terminal && Term.Decoder.Pending()) {
        const std::int32_t left = ClockSteadyMsLeft(Term.EscDue);
        if (left == 0) {
            FlushDecoder();
            return;
        }
        timeoutMs = std::min(timeoutMs, static_cast<int>(left));
    }
    const short ready = FdWaitInput(STDIN_FILENO, timeoutMs);
    if (ready == 0) {
        // The time is up, or a signal came; the caller looks at it.
        if (terminal && Term.Decoder.Pending() && ClockSteadyMsLeft(Term.EscDue) == 0)
            FlushDecoder();
        return;
    }
    if ((ready & POLLNVAL) != 0) {
        Term.InputEnded = true;
        return;
    }
    // A stream is read a byte at a time: what is not yet a key stays there
    // for whoever reads standard input after a detach.
    std::uint8_t buf[64];
    const ssize_t n = read(STDIN_FILENO, buf, terminal ? sizeof buf : 1);
    if (n > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (!terminal) {
                Term.Real.push_back(buf[i]);
                continue;
            }
            std::string keys;
            Term.Decoder.Feed(buf[i], keys);
            for (const char k : keys) Term.Real.push_back(static_cast<std::uint8_t>(k));
        }
        if (terminal && Term.Decoder.Pending())
            Term.EscDue = ClockSteadyDeadline(TConsoleKeyDecoder::EscDelayMs);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        Term.InputEnded = true;
        if (terminal) FlushDecoder();
    }
}

} // namespace

void ConsoleReset() {
    ConsoleModelReset();
    Term.Fed.clear();
    Term.Real.clear();
    Term.PendingScan = -1;
    Term.LastScan = -1;
    Term.Decoder = TConsoleKeyDecoder(Term.Utf8);
}

void ConsoleFeedKeys(std::string_view bytes) {
    for (const char b : bytes) Term.Fed.push_back(static_cast<std::uint8_t>(b));
}

bool ConsoleKeyPressed() {
    SignalCheck();
    ConsolePaint();
    if (KeyWaiting()) return true;
    PumpInput(0);
    return KeyWaiting();
}

int ConsoleExtendedScan() {
    const int scan = Term.LastScan;
    Term.LastScan = -1;
    return scan;
}

int ConsoleInputFd() {
    return InputCanCome() ? STDIN_FILENO : -1;
}

int ConsoleKeyDueMs() {
    if (KeyWaiting()) return 0;
    if (!InputCanCome() || Term.Input != TInput::Terminal || !Term.Decoder.Pending()) return -1;
    return ClockSteadyMsLeft(Term.EscDue);
}

std::uint8_t ConsoleReadKey() {
    ConsolePaint();
    for (;;) {
        SignalCheck();
        if (SignalStopRequested() != 0) return 0;
        std::uint8_t key = 0;
        if (TakeKey(key)) return key;
        if (!InputCanCome()) return 0;
        PumpInput(WaitSliceMs);
        if (Resized != 0) ConsolePaint();
    }
}

void ConsoleWaitKey(std::int32_t ms, int fd) {
    const int fds[] = {ConsoleInputFd(), fd};
    ClockWaitInput(ms, fds);
}

TText ConsoleReadLine() {
    std::string line;
    for (;;) {
        const std::uint8_t key = ConsoleReadKey();
        if (key == 0) {
            if (Term.PendingScan >= 0) {
                Term.PendingScan = -1; // an extended key: nothing to store
                continue;
            }
            if (!KeyWaiting() && !InputCanCome()) break;
            continue;
        }
        if (key == 13 || key == 10) break;
        if (key == 8 || key == 127) {
            if (!line.empty()) {
                line.pop_back();
                ConsoleEraseBack();
            }
            continue;
        }
        if (key < 32 || line.size() >= TText::MaxLength) continue;
        line += static_cast<char>(key);
        ConsoleWriteChar(key);
    }
    ConsoleWriteChar(13);
    ConsoleWriteChar(10);
    return TText(line);
}

void ConsoleOpen() {
    if (Term.Life != TLife::Closed) return;
    Term.Life = TLife::Open;
    EnsureExitHooks();
    const bool inTty = isatty(STDIN_FILENO) == 1, outTty = isatty(STDOUT_FILENO) == 1;
    // Saved before curses changes the modes, so the restore is to the
    // sysop's own settings.
    if (inTty) SaveTermios();
    if (outTty || inTty) Term.Utf8 = PickCharset();
    if (outTty) {
        Term.Life = TLife::RenderDue;
        ClockSetWaitHook(ConsolePaint);
    }
    Term.InputEnded = false;
    if (inTty) {
        ConsoleRawKeys();
        Term.Input = TInput::Terminal;
        Term.Decoder = TConsoleKeyDecoder(Term.Utf8);
    } else {
        Term.Input = TInput::Stream;
    }
}

void ConsoleRawKeys() {
    if (Term.Life == TLife::Detached || Term.Life == TLife::Ended || Term.RawSet ||
        isatty(STDIN_FILENO) != 1)
        return;
    EnsureExitHooks();
    SaveTermios();
    if (!Term.TermiosSaved) return;
    termios raw = Term.Saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT |
                                          PARMRK | INPCK);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) Term.RawSet = true;
}

void ConsoleShutdown() {
    if (Term.Life == TLife::Ended || Term.Life == TLife::Detached) return;
    const TLife was = Term.Life;
    Term.Life = TLife::Ended;
    StopTerminal(was, true);
}

void ConsoleDetach() {
    if (Term.Life == TLife::Detached) return;
    const TLife was = Term.Life;
    Term.Life = TLife::Detached;
    if (was != TLife::Ended) StopTerminal(was, false);
}

void ConsoleErrorLine(std::string_view text) {
    Term.ErrorLines += ConsoleVisibleText(text);
    Term.ErrorLines += '\n';
    const bool held = (Term.Life == TLife::Drawing || Term.Life == TLife::RenderDue) &&
                      isatty(STDERR_FILENO) == 1;
    if (!held) WriteErrorLines();
}

void ConsolePaint() {
    if (Term.Life == TLife::RenderDue) {
        // Undrawable until the set-up has worked, so that its line on
        // standard error when it fails is written at once.
        Term.Life = TLife::Undrawable;
        if (OnOwnStack(RendererSetUp))
            Term.Life = TLife::Drawing;
        else
            ClockSetWaitHook(nullptr);
    }
    if (Term.Life == TLife::Drawing) RendererPaint();
}

namespace {

// Whether a stream of keys has ended, without taking a byte of it.
bool KeysEnded(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return true;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) return true;
    if (S_ISREG(st.st_mode)) return lseek(fd, 0, SEEK_CUR) >= st.st_size;
    if (S_ISCHR(st.st_mode)) {
        struct stat null {};
        return stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev;
    }
    const short ready = FdWaitInput(fd, 0);
    if (ready == 0) return false; // nothing yet: keys may still come
    if ((ready & POLLNVAL) != 0) return true;
    if (S_ISSOCK(st.st_mode)) {
        char byte = 0;
        return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }
    int waiting = 0;
    return (ready & POLLHUP) != 0 && ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0;
}

} // namespace

bool ConsoleCannotPlay() {
    if (Term.Life == TLife::Closed || Term.Life == TLife::Detached) return false;
    if (isatty(STDOUT_FILENO) == 1 || KeyWaiting()) return false;
    if (Term.Input == TInput::Terminal) return false;
    return Term.Input == TInput::None || Term.InputEnded || KeysEnded(STDIN_FILENO);
}
