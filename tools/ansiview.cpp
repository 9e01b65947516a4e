// ansiview FILE: shows a screen file the way the door's console shows it:
// the local ANSI interpreter, CP437 glyphs, 80 columns. The console is 25
// rows high; the viewer keeps what scrolls off its top, so a file of any
// length can be paged through on a terminal of any size, or written out as
// text when standard output is not one.
#include "platform/platform.h"
#include "term/term.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* Usage = "Usage: ansiview [--plain] FILE\n";

constexpr const char* Help =
    "Usage: ansiview [--plain] FILE\n"
    "Shows a screen file (an ANSI screen, such as the door's ZAVRIN.ANS) as the\n"
    "door's console shows it: ANSI sequences, CP437 glyphs, 80 columns, and as\n"
    "many rows as the file draws. As in the door, a backtick is dropped (colour\n"
    "codes do not work in a screen file, which is sent a byte at a time).\n"
    "\n"
    "On a terminal it shows the file's top left, as much as the terminal holds\n"
    "(at most 80x25), and moves through the rest; a screen is the terminal's rows:\n"
    "  Down, j, Enter            one row further\n"
    "  Up, k                     one row back\n"
    "  PgDn, Space, f            one screen further\n"
    "  PgUp, b                   one screen back\n"
    "  Right, l                  half a terminal's width right (below 80 columns)\n"
    "  Left, h                   half a terminal's width back left\n"
    "  Home, g                   the top left\n"
    "  End, G                    the last row\n"
    "  q, Esc, Ctrl-C            quit\n"
    "It prints the part in view when it ends. When standard output is not a\n"
    "terminal it writes the screen as UTF-8 text with ANSI colours, so\n"
    "`ansiview FILE > out.txt` and `ansiview FILE | less -R` work.\n"
    "\n"
    "  --plain     write the screen as UTF-8 text without colours, also on a terminal\n"
    "  --help, -h  show this help and exit\n"
    "  --version   show the version and exit\n";

using TRow = std::array<TConsoleCell, ConsoleCols>;

TRow ConsoleRow(int row) {
    TRow cells;
    for (int c = 1; c <= ConsoleCols; ++c) cells[c - 1] = ConsoleCell(c, row);
    return cells;
}

bool BlankGlyph(std::uint8_t ch) {
    return ch == ' ' || ch == 0 || ch == 255;
}

// A cell that shows nothing: a blank glyph, and in colour a black background.
bool BlankCell(TConsoleCell cell, bool colour) {
    return BlankGlyph(cell.Ch) && (!colour || (cell.Attr & 0x70) == 0);
}

bool BlankRow(const TRow& row, bool colour) {
    for (const TConsoleCell cell : row)
        if (!BlankCell(cell, colour)) return false;
    return true;
}

// The last row of the console that shows anything, 0 if none does.
int LastUsedConsoleRow() {
    for (int r = ConsoleRows; r >= 1; --r)
        if (!BlankRow(ConsoleRow(r), true)) return r;
    return 0;
}

// The file drawn on the console, byte by byte as the door sends a screen
// file, with every row that scrolled off the top kept above the console's
// 25. A screen clear in the middle of the file keeps what was drawn before
// it, so that every screen of the file can be seen.
std::vector<TRow> Draw(const std::string& bytes) {
    std::vector<TRow> rows;
    ConsoleReset();
    AnsiInit();
    AnsiReset();
    AnsiCallbacks.RowScrolledOff = [&rows](int row) { rows.push_back(ConsoleRow(row)); };
    AnsiCallbacks.WindowCleared = [&rows] {
        const int used = LastUsedConsoleRow();
        for (int r = 1; r <= used; ++r) rows.push_back(ConsoleRow(r));
    };
    for (const char c : bytes) {
        TText one(std::string_view(&c, 1));
        TranslateColorCodes(one);
        AnsiWriteLocal(one);
    }
    AnsiCallbacks = {};
    AnsiReset();
    for (int r = 1; r <= ConsoleRows; ++r) rows.push_back(ConsoleRow(r));
    return rows;
}

// The PC colour number's ANSI colour digit.
char AnsiDigit(int pc) {
    static constexpr char Digits[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
    return Digits[pc & 7];
}

std::string Sgr(std::uint8_t attr) {
    if (attr == 7) return "\x1b[0m";
    std::string s = "\x1b[0";
    if ((attr & 8) != 0) s += ";1";
    if ((attr & 0x80) != 0) s += ";5";
    s += ";3";
    s += AnsiDigit(attr & 7);
    s += ";4";
    s += AnsiDigit((attr >> 4) & 7);
    return s + "m";
}

// The rows as UTF-8 text, trailing blanks and blank rows at the end left
// out; in colour each row starts and ends in the terminal's plain colours,
// so a pager can show any line on its own.
std::string Text(const std::vector<TRow>& rows, bool colour) {
    std::size_t count = rows.size();
    while (count > 0 && BlankRow(rows[count - 1], colour)) --count;
    std::string out;
    for (std::size_t r = 0; r < count; ++r) {
        const TRow& row = rows[r];
        int end = ConsoleCols;
        while (end > 0 && BlankCell(row[end - 1], colour)) --end;
        std::uint8_t shown = 7;
        for (int c = 0; c < end; ++c) {
            const TConsoleCell cell = row[c];
            // A blank shows only its background.
            const bool same =
                BlankGlyph(cell.Ch) ? ((cell.Attr ^ shown) & 0x70) == 0 : cell.Attr == shown;
            if (colour && !same) {
                out += Sgr(cell.Attr);
                shown = cell.Attr;
            }
            Cp437AppendUtf8(out, cell.Ch);
        }
        if (colour && shown != 7) out += "\x1b[0m";
        out += '\n';
    }
    return out;
}

// The part of the drawing in view: its first row and column (0-based) and
// how many of each the terminal shows, at most the console's 80x25.
struct TView {
    std::size_t Top = 0;
    int Left = 0;
    std::size_t Rows = ConsoleRows;
    int Cols = ConsoleCols;

    bool operator==(const TView&) const = default;
};

// The terminal's size, cut to the console's.
void FitToTerminal(TView& view) {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
    view.Rows = std::min<std::size_t>(ws.ws_row, ConsoleRows);
    view.Cols = std::min<int>(ws.ws_col, ConsoleCols);
}

// The part in view onto the console's top left, the rest blank, and the
// cursor at the top left: the renderer's view of a smaller terminal
// follows the cursor, so it then shows exactly this part, and the screen
// it prints at the end is this part too.
void ShowView(const std::vector<TRow>& rows, const TView& view) {
    ConsoleAttr() = 7;
    ConsoleClear();
    for (std::size_t r = 0; r < view.Rows && view.Top + r < rows.size(); ++r) {
        const TRow& row = rows[view.Top + r];
        for (int c = 0; c < view.Cols; ++c) {
            const TConsoleCell cell = row[static_cast<std::size_t>(view.Left + c)];
            ConsoleSetCursor(c + 1, static_cast<int>(r) + 1);
            ConsoleAttr() = cell.Attr;
            const char ch = static_cast<char>(cell.Ch);
            ConsoleWriteNoWrap(std::string_view(&ch, 1));
        }
    }
    ConsoleAttr() = 7;
    ConsoleSetCursor(1, 1);
}

// The next key (0, then the scan code, for an extended key), or -1 when no
// more keys can come. A resize meanwhile calls Resized.
template <class TResized> int NextKey(TResized&& resized) {
    for (;;) {
        if (ConsoleKeyPressed()) return ConsoleReadKey();
        if (ConsoleInputFd() < 0) return -1;
        resized();
        // A held ESC becomes a key after its delay; else a key or the
        // resize check, once a second, ends the wait.
        const int due = ConsoleKeyDueMs();
        ConsoleWaitKey(due >= 0 ? due : 1000, -1);
    }
}

// The pager: the keys of common pagers move through the drawing until q or
// Esc, or the end of the keys. A page is as many rows as the terminal
// shows; on a terminal narrower than 80 columns the view moves sideways
// by half its width.
void Page(std::vector<TRow> rows) {
    while (rows.size() > 1 && BlankRow(rows.back(), true)) rows.pop_back();
    TView view, shown;
    FitToTerminal(view);
    const auto place = [&] {
        const std::size_t last = rows.size() > view.Rows ? rows.size() - view.Rows : 0;
        view.Top = std::min(view.Top, last);
        view.Left = std::clamp(view.Left, 0, ConsoleCols - view.Cols);
        if (view == shown) return;
        ShowView(rows, view);
        shown = view;
    };
    ConsoleOpen();
    ConsoleHideCursor();
    shown.Rows = 0; // nothing shown yet
    for (;;) {
        place();
        int key = NextKey([&] {
            FitToTerminal(view);
            place();
        });
        if (key < 0) return;
        int scan = -1;
        if (key == 0) {
            if (!ConsoleKeyPressed()) continue;
            scan = ConsoleReadKey();
        }
        const std::size_t page = view.Rows;
        const int step = std::max(1, view.Cols / 2);
        if (scan == 80 || key == 'j' || key == 13 || key == 10) {
            view.Top += 1;
        } else if (scan == 72 || key == 'k') {
            view.Top = view.Top > 0 ? view.Top - 1 : 0;
        } else if (scan == 81 || key == ' ' || key == 'f') {
            view.Top += page;
        } else if (scan == 73 || key == 'b') {
            view.Top = view.Top > page ? view.Top - page : 0;
        } else if (scan == 77 || key == 'l') {
            view.Left += step;
        } else if (scan == 75 || key == 'h') {
            view.Left -= step;
        } else if (scan == 71 || key == 'g') {
            view.Top = 0;
            view.Left = 0;
        } else if (scan == 79 || key == 'G') {
            view.Top = rows.size();
        } else if (key == 'q' || key == 'Q' || key == 27 || key == 3) {
            return;
        }
    }
}

int Fail(const char* what, const std::string& path, const char* reason) {
    std::fprintf(stderr, "ansiview: %s %s: %s\n", what, path.c_str(), reason);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    bool plain = false;
    std::vector<std::string> files;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && (arg == "--help" || arg == "-h")) {
            std::fputs(Help, stdout);
            return 0;
        }
        if (options && arg == "--version") {
            std::puts("ansiview " ZAVRIN_VERSION);
            return 0;
        }
        if (options && arg == "--plain") {
            plain = true;
        } else if (options && arg == "--") {
            options = false;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "ansiview: unknown option %s\n%s", arg.c_str(), Usage);
            return 1;
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 1) {
        std::fputs(Usage, stderr);
        return 1;
    }
    const std::string& path = files[0];
    // The whole file is read before the console starts, so that a problem
    // with it is reported on a terminal in its normal state.
    TTextFile file;
    if (!file.Open(path)) {
        const int error = file.Error();
        return Fail("cannot open", path, error != 0 ? std::strerror(error) : "not a regular file");
    }
    std::string bytes;
    while (!file.Eof()) bytes += static_cast<char>(file.ReadByte());
    if (file.Error() != 0) return Fail("cannot read", path, std::strerror(file.Error()));
    file.Close();

    const std::vector<TRow> rows = Draw(bytes);
    if (plain || isatty(STDOUT_FILENO) != 1) {
        const std::string text = Text(rows, !plain);
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
            std::fflush(stdout) != 0)
            return Fail("cannot write", "standard output", std::strerror(errno));
        return 0;
    }
    Page(rows);
    ExitProgram(0);
}
