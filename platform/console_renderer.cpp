// The renderer: the screen model shown on the real terminal (ncursesw),
// painted where the program waits, the view of it on a terminal smaller
// than the screen, and the last screen printed as text at the end. Nothing
// else writes to the terminal's screen.

#include "console.h"

#include "clock.h"
#include "console_curses.h"
#include "console_glyphs.h"
#include "console_model.h"
#include "console_terminal.h"
#include "console_terminfo.h"
#include "cp437.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

enum class TColors { Mono, Eight, Sixteen };

struct TRenderer {
    SCREEN* Screen = nullptr;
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
};

TRenderer Renderer;
const TConsoleModel& Model = ConsoleModel();

const TConsoleCell& CellAt(int col, int row) {
    return Model.Cells[row - 1][col - 1];
}
volatile std::sig_atomic_t Resized = 0;

// The terminal library, once the renderer has loaded it; every call below
// that reaches it runs only while Renderer.Screen is set.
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
    if (Renderer.Colors == TColors::Sixteen) return static_cast<short>(bg * 16 + (fg ^ 7));
    return static_cast<short>(bg * 8 + ((fg & 7) ^ 7));
}

void SetUpColors() {
    Renderer.Colors = TColors::Mono;
    if (!Curses->has_colors() || Curses->start_color() != OK) return;
    if (*Curses->Colors >= 16 && *Curses->ColorPairs >= 129)
        Renderer.Colors = TColors::Sixteen;
    else if (*Curses->Colors >= 8 && *Curses->ColorPairs >= 64)
        Renderer.Colors = TColors::Eight;
    else
        return;
    Curses->assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    const int fgs = Renderer.Colors == TColors::Sixteen ? 16 : 8;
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
    sigaction(SIGWINCH, &sa, &Renderer.OldWinch);

    Renderer.Screen = Curses->newterm(nullptr, stdout, stdin);
    if (Renderer.Screen == nullptr) {
        sigaction(SIGWINCH, &Renderer.OldWinch, nullptr);
        ProgramErrorLine("the console is not drawn: the terminal cannot be set up; the "
                         "session goes on without it");
        return false;
    }
    Curses->set_term(Renderer.Screen);
    Curses->raw();
    Curses->noecho();
    Curses->nonl();
    Curses->typeahead(-1); // paint fully even while keys are waiting
    Curses->intrflush(StdScreen(), FALSE);
    Curses->leaveok(StdScreen(), FALSE);
    Curses->scrollok(StdScreen(), FALSE);
    const char* smcup = Curses->tigetstr("smcup");
    Renderer.AltScreen = smcup != nullptr && smcup != reinterpret_cast<char*>(-1) && *smcup != '\0';
    SetUpColors();
    Renderer.Top = Renderer.Left = 1;
    Renderer.ShownValid = false;
    Renderer.ShownCursor = -1;
    ClockSetWaitHook(ConsolePaint);
    return true;
}

} // namespace

bool RendererStart() {
    return OnOwnStack(RendererSetUp);
}

bool RendererResized() {
    return Resized != 0;
}

namespace {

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
    switch (Renderer.Colors) {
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
    if (!TerminalUtf8()) {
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
    int top = Renderer.Top, left = Renderer.Left;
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
    const bool moved = top != Renderer.Top || left != Renderer.Left || pinned != Renderer.Pinned;
    Renderer.Top = top;
    Renderer.Left = left;
    Renderer.Pinned = pinned;
    return moved;
}

// The screen row that terminal row Y (0-based) shows, or 0 for none.
int ScreenRowAt(int y) {
    if (Renderer.Pinned) {
        if (y == TermLines() - 1) return ConsoleRows;
        return y < TermLines() - 1 ? Renderer.Top + y : 0;
    }
    const int row = Renderer.Top + y;
    return row <= ConsoleRows ? row : 0;
}

} // namespace

void RendererPaint() {
    if (Resized != 0) {
        Resized = 0;
        winsize ws{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
            Curses->resize_term(ws.ws_row, ws.ws_col);
        Curses->clearok(*Curses->Curscr, TRUE);
        Renderer.ShownValid = false;
    }
    if (PlaceView() || Renderer.ShownLines != TermLines() || Renderer.ShownCols != TermCols()) {
        Renderer.ShownValid = false;
    }
    bool changed = false;
    if (!Renderer.ShownValid || Renderer.ShownChanges != Model.Changes) {
        if (!Renderer.ShownValid) {
            // Cells the view does not cover stay blank.
            Curses->werase(StdScreen());
            Renderer.ShownLines = TermLines();
            Renderer.ShownCols = TermCols();
            Renderer.Shown.assign(static_cast<std::size_t>(TermLines()) *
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
                const TConsoleCell cell = fitted.empty() ? CellAt(Renderer.Left + x, row)
                                                         : fitted[static_cast<std::size_t>(x)];
                TConsoleCell& shown =
                    Renderer
                        .Shown[static_cast<std::size_t>(y) * static_cast<std::size_t>(TermCols()) +
                               static_cast<std::size_t>(x)];
                if (Renderer.ShownValid && shown.Ch == cell.Ch && shown.Attr == cell.Attr) continue;
                DrawCell(x, y, cell);
                shown = cell;
                changed = true;
            }
        }
        Renderer.ShownValid = true;
        Renderer.ShownChanges = Model.Changes;
    }
    if (ConsoleTakeBell()) Curses->beep();
    const int cursor = Model.CursorShown ? 1 : 0;
    if (cursor != Renderer.ShownCursor) {
        Curses->curs_set(cursor);
        Renderer.ShownCursor = cursor;
        changed = true;
    }
    if (Model.X != Renderer.ShownX || Model.Y != Renderer.ShownY) {
        Renderer.ShownX = Model.X;
        Renderer.ShownY = Model.Y;
        changed = true;
    }
    if (!changed) return;
    int y = Model.Y - Renderer.Top, x = Model.X - Renderer.Left;
    if (CursorInStatusBar()) {
        y = Renderer.Pinned ? TermLines() - 1 : ConsoleRows - 1;
        x = std::min(Model.X - 1, TermCols() - 1);
    }
    if (y >= 0 && y < TermLines() && x >= 0 && x < TermCols()) Curses->wmove(StdScreen(), y, x);
    Curses->wrefresh(StdScreen());
}

namespace {

// The width that printed text may take without wrapping.
int TerminalWidth() {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return std::min<int>(ws.ws_col, ConsoleCols);
    return ConsoleCols;
}

} // namespace

// The last screen as plain text, trailing blanks and blank rows cut, each
// row cut to the terminal's width (the columns the view showed last) and
// a status bar narrowed as it was shown.
void PrintLastScreen() {
    const int width = TerminalWidth();
    const int left = std::clamp(Renderer.Left, 1, ConsoleCols - width + 1);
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
            if (TerminalUtf8())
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
        if (!Renderer.AltScreen) {
            const char* clear = Curses->tigetstr("clear");
            if (clear != nullptr && clear != reinterpret_cast<char*>(-1)) Curses->putp(clear);
            std::fflush(stdout);
        }
        PrintLastScreen();
    }
    Curses->delscreen(Renderer.Screen);
    Renderer.Screen = nullptr;
    sigaction(SIGWINCH, &Renderer.OldWinch, nullptr);
}
