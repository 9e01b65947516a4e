#include "console.h"

#include "clock.h"
#include "process.h"

#define NCURSES_NOMACROS
#include <curses.h>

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
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// The screen model.
//
// The cursor is kept in screen coordinates and is always inside the window.
// Writing a glyph in the window's last column moves the cursor at once to
// column 1 of the next row, scrolling the window when that was its bottom
// row, as the PC's text console does. So a line of exactly the window's
// width followed by CR LF leaves a blank line, and a glyph written in the
// bottom-right cell scrolls the window; screen files made for 80 columns
// are drawn on exactly this behaviour.

namespace {

struct TModel {
    TConsoleCell Cells[ConsoleRows][ConsoleCols];
    TConsoleWindow Window;
    int X, Y;
    std::uint8_t Attr;
    bool CursorShown;
    int Bells;
    bool BellToRing;
    unsigned Changes; // counts changes of the cells, for the renderer
};

constexpr TModel StartModel() {
    TModel m{};
    for (auto& row : m.Cells)
        for (auto& cell : row) cell = TConsoleCell{' ', 7};
    m.Window = TConsoleWindow{1, 1, ConsoleCols, ConsoleRows};
    m.X = 1;
    m.Y = 1;
    m.Attr = 7;
    m.CursorShown = true;
    return m;
}

constinit TModel Model = StartModel();

TConsoleCell& CellAt(int col, int row) {
    return Model.Cells[row - 1][col - 1];
}

void BlankRow(int row, int fromCol, int toCol) {
    for (int c = fromCol; c <= toCol; ++c) CellAt(c, row) = TConsoleCell{' ', Model.Attr};
    ++Model.Changes;
}

// A long screen file scrolls once per line, so each row moves in one copy.
void ScrollWindowUp() {
    const TConsoleWindow& w = Model.Window;
    const std::size_t width = static_cast<std::size_t>(w.Col2 - w.Col1 + 1) * sizeof(TConsoleCell);
    for (int r = w.Row1; r < w.Row2; ++r)
        std::memcpy(&CellAt(w.Col1, r), &CellAt(w.Col1, r + 1), width);
    BlankRow(w.Row2, w.Col1, w.Col2);
}

void LineFeed() {
    if (Model.Y < Model.Window.Row2)
        ++Model.Y;
    else
        ScrollWindowUp();
}

// One cell back, onto the previous row's end if need be, and blanked: the
// echo of a backspace in a line read.
void EraseBack() {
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
    for (const char c : text) ConsoleWriteChar(static_cast<std::uint8_t>(c));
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

// ---------------------------------------------------------------------------
// The real terminal: renderer, raw keys, and their restore at every end.

namespace {

enum class TInput { None, Terminal, Stream };
enum class TColors { Mono, Eight, Sixteen };

// Waits for a key are cut into slices this long, so that a stop signal is
// seen promptly even if it came just before poll() started.
constexpr int WaitSliceMs = 20;

struct TTerminal {
    bool Opened = false;
    // Standard output is a terminal and the renderer starts at the first
    // wait: until then the program may still hand the terminal to a caller
    // (ConsoleDetach), and not one byte has been written to it.
    bool RenderWanted = false;
    bool ShutDown = false;
    bool Detached = false;
    bool ExitHooks = false;

    // Keys.
    TInput Input = TInput::None;
    bool InputEnded = false;
    bool TermiosSaved = false;
    bool RawSet = false;
    termios Saved{};
    TConsoleKeyDecoder Decoder;
    std::uint32_t HeldSince = 0;
    std::deque<std::uint8_t> Fed, Real;
    int PendingScan = -1;

    // Renderer.
    SCREEN* Screen = nullptr;
    bool Utf8 = true;
    bool AltScreen = false;
    TColors Colors = TColors::Mono;
    TConsoleCell Shown[ConsoleRows][ConsoleCols]{};
    bool ShownValid = false;
    unsigned ShownChanges = 0;
    int ShownX = -1, ShownY = -1, ShownCursor = -1;
    struct sigaction OldWinch {};

    // Lines for standard error kept while the renderer holds the terminal.
    std::string ErrorLines;
};

TTerminal Term;
volatile std::sig_atomic_t Resized = 0;

extern "C" void OnResize(int) {
    Resized = 1;
}

std::uint32_t Now() {
    return ClockRealSource().Millis();
}

void ShutdownAtExit() {
    ConsoleShutdown();
}

void EnsureExitHooks() {
    if (Term.ExitHooks) return;
    Term.ExitHooks = true;
    // Before the renderer starts, so the stop signals end the program through
    // the exit procedures and curses does not take them over.
    SignalsInstall();
    ExitProcRegister(ConsoleShutdown);
    std::atexit(ShutdownAtExit);
}

bool CodesetIsUtf8() {
    const char* cs = nl_langinfo(CODESET);
    return cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

// The sysop's locale; a bare C or POSIX locale is taken to mean an unset one
// on a UTF-8 terminal, the usual case today.
bool PickLocale() {
    std::setlocale(LC_CTYPE, "");
    if (CodesetIsUtf8()) return true;
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    if (current != nullptr &&
        (std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0))
        if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr) return CodesetIsUtf8();
    return false;
}

// PC colour numbers (blue 1, red 4) to curses colours (red 1, blue 4).
short CursesColor(int pc) {
    static constexpr short Base[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                      COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    return static_cast<short>(Base[pc & 7] + ((pc & 8) != 0 ? 8 : 0));
}

// Light grey on black is pair 0, the one curses starts with.
short PairOf(int fg, int bg) {
    if (Term.Colors == TColors::Sixteen) return static_cast<short>(bg * 16 + (fg ^ 7));
    return static_cast<short>(bg * 8 + ((fg & 7) ^ 7));
}

void SetUpColors() {
    Term.Colors = TColors::Mono;
    if (!has_colors() || start_color() != OK) return;
    if (COLORS >= 16 && COLOR_PAIRS >= 129)
        Term.Colors = TColors::Sixteen;
    else if (COLORS >= 8 && COLOR_PAIRS >= 64)
        Term.Colors = TColors::Eight;
    else
        return;
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    const int fgs = Term.Colors == TColors::Sixteen ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < fgs; ++fg)
            if (const short pair = PairOf(fg, bg); pair != 0)
                init_pair(pair, CursesColor(fg), CursesColor(bg));
}

bool RendererStart() {
    Term.Utf8 = PickLocale();
    struct sigaction sa {};
    sa.sa_handler = OnResize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, &Term.OldWinch);

    Term.Screen = newterm(nullptr, stdout, stdin);
    if (Term.Screen == nullptr) {
        sigaction(SIGWINCH, &Term.OldWinch, nullptr);
        const char* name = std::getenv("TERM");
        std::fprintf(stderr, "The console cannot draw on this terminal (TERM=%s).\n",
                     name != nullptr ? name : "");
        return false;
    }
    set_term(Term.Screen);
    raw();
    noecho();
    nonl();
    typeahead(-1); // paint fully even while keys are waiting
    intrflush(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);
    const char* smcup = tigetstr("smcup");
    Term.AltScreen = smcup != nullptr && smcup != reinterpret_cast<char*>(-1) && *smcup != '\0';
    SetUpColors();
    Term.ShownValid = false;
    Term.ShownCursor = -1;
    ClockSetWaitHook(ConsolePaint);
    return true;
}

void DrawCell(int col, int row, TConsoleCell cell) {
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
    wchar_t text[2] = {Term.Utf8 ? static_cast<wchar_t>(ConsoleGlyph(cell.Ch))
                                 : static_cast<wchar_t>(ConsoleAsciiGlyph(cell.Ch)),
                       L'\0'};
    cchar_t cc{};
    setcchar(&cc, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, row - 1, col - 1, &cc);
}

void RendererPaint() {
    if (Resized != 0) {
        Resized = 0;
        winsize ws{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
            resize_term(ws.ws_row, ws.ws_col);
        clearok(curscr, TRUE);
        Term.ShownValid = false;
    }
    bool changed = false;
    if (!Term.ShownValid || Term.ShownChanges != Model.Changes) {
        const int rows = std::min(ConsoleRows, LINES), cols = std::min(ConsoleCols, COLS);
        for (int r = 1; r <= rows; ++r) {
            for (int c = 1; c <= cols; ++c) {
                const TConsoleCell cell = CellAt(c, r);
                TConsoleCell& shown = Term.Shown[r - 1][c - 1];
                if (Term.ShownValid && shown.Ch == cell.Ch && shown.Attr == cell.Attr) continue;
                DrawCell(c, r, cell);
                shown = cell;
                changed = true;
            }
        }
        Term.ShownValid = true;
        Term.ShownChanges = Model.Changes;
    }
    if (Model.BellToRing) {
        Model.BellToRing = false;
        beep();
    }
    const int cursor = Model.CursorShown ? 1 : 0;
    if (cursor != Term.ShownCursor) {
        curs_set(cursor);
        Term.ShownCursor = cursor;
        changed = true;
    }
    if (Model.X != Term.ShownX || Model.Y != Term.ShownY) {
        Term.ShownX = Model.X;
        Term.ShownY = Model.Y;
        changed = true;
    }
    if (!changed) return;
    if (Model.Y <= LINES && Model.X <= COLS) wmove(stdscr, Model.Y - 1, Model.X - 1);
    wrefresh(stdscr);
}

// The last screen as plain text, trailing blanks and blank rows cut.
void PrintLastScreen() {
    const auto blank = [](std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 255; };
    int last = 0;
    for (int r = 1; r <= ConsoleRows; ++r)
        for (int c = 1; c <= ConsoleCols; ++c)
            if (!blank(CellAt(c, r).Ch)) last = r;
    std::string out;
    for (int r = 1; r <= last; ++r) {
        int end = ConsoleCols;
        while (end > 0 && blank(CellAt(end, r).Ch)) --end;
        for (int c = 1; c <= end; ++c) {
            const std::uint8_t ch = CellAt(c, r).Ch;
            if (Term.Utf8)
                ConsoleAppendUtf8(out, ConsoleGlyph(ch));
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
    endwin();
    if (lastScreen && Term.AltScreen) PrintLastScreen();
    delscreen(Term.Screen);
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

void StopTerminal(bool lastScreen) {
    if (Term.Screen != nullptr) {
        if (lastScreen) ConsolePaint();
        RendererStop(lastScreen);
    } else if (Term.RenderWanted && lastScreen) {
        PrintLastScreen(); // it ended before it ever waited
    }
    Term.RenderWanted = false;
    if (Term.RawSet) {
        tcsetattr(STDIN_FILENO, TCSANOW, &Term.Saved);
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
        Term.PendingScan = -1;
        return true;
    }
    std::deque<std::uint8_t>* q = !Term.Fed.empty() ? &Term.Fed : &Term.Real;
    if (q->empty()) return false;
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
        const std::uint32_t held = Now() - Term.HeldSince;
        if (held >= static_cast<std::uint32_t>(TConsoleKeyDecoder::EscDelayMs)) {
            FlushDecoder();
            return;
        }
        timeoutMs = std::min(timeoutMs, TConsoleKeyDecoder::EscDelayMs - static_cast<int>(held));
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&p, 1, timeoutMs);
    if (ready < 0) return; // a signal; the caller looks at it
    if (ready == 0) {
        if (terminal && Term.Decoder.Pending() &&
            Now() - Term.HeldSince >= static_cast<std::uint32_t>(TConsoleKeyDecoder::EscDelayMs))
            FlushDecoder();
        return;
    }
    if ((p.revents & POLLNVAL) != 0) {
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
        if (terminal && Term.Decoder.Pending()) Term.HeldSince = Now();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        Term.InputEnded = true;
        if (terminal) FlushDecoder();
    }
}

} // namespace

void ConsoleReset() {
    // The change count goes on, so the renderer cannot take the new screen
    // for the one it painted last.
    const unsigned changes = Model.Changes;
    Model = StartModel();
    Model.Changes = changes + 1;
    Term.Fed.clear();
    Term.Real.clear();
    Term.PendingScan = -1;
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

int ConsoleInputFd() {
    return InputCanCome() ? STDIN_FILENO : -1;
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
                EraseBack();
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
    if (Term.Opened || Term.Detached) return;
    Term.Opened = true;
    EnsureExitHooks();
    const bool inTty = isatty(STDIN_FILENO) == 1, outTty = isatty(STDOUT_FILENO) == 1;
    // Saved before curses changes the modes, so the restore is to the
    // sysop's own settings.
    if (inTty) SaveTermios();
    if (outTty || inTty) Term.Utf8 = PickLocale();
    if (outTty) {
        Term.RenderWanted = true;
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
    if (Term.Detached || Term.ShutDown || Term.RawSet || isatty(STDIN_FILENO) != 1) return;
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
    if (Term.ShutDown || Term.Detached) return;
    Term.ShutDown = true;
    StopTerminal(true);
}

void ConsoleDetach() {
    if (Term.Detached) return;
    if (!Term.ShutDown) StopTerminal(false);
    Term.Detached = true;
}

void ConsoleErrorLine(std::string_view text) {
    Term.ErrorLines.append(text);
    Term.ErrorLines += '\n';
    const bool held = (Term.Screen != nullptr || Term.RenderWanted) && !Term.ShutDown &&
                      !Term.Detached && isatty(STDERR_FILENO) == 1;
    if (!held) WriteErrorLines();
}

void ConsolePaint() {
    if (Term.Screen == nullptr && Term.RenderWanted && !Term.Detached && !Term.ShutDown) {
        Term.RenderWanted = false;
        if (!RendererStart()) ClockSetWaitHook(nullptr);
    }
    if (Term.Screen != nullptr) RendererPaint();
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
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false; // nothing yet: keys may still come
    if ((p.revents & POLLNVAL) != 0) return true;
    if (S_ISSOCK(st.st_mode)) {
        char byte = 0;
        return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }
    int waiting = 0;
    return (p.revents & POLLHUP) != 0 && ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0;
}

} // namespace

bool ConsoleCannotPlay() {
    if (!Term.Opened || Term.Detached) return false;
    if (isatty(STDOUT_FILENO) == 1 || KeyWaiting()) return false;
    if (Term.Input == TInput::Terminal) return false;
    return Term.Input == TInput::None || Term.InputEnded || KeysEnded(STDIN_FILENO);
}
