// ansiview FILE: shows a screen file the way the door's console shows it:
// colour codes, the local ANSI interpreter, CP437 glyphs, 80 columns. The
// console is 25 rows high; the viewer keeps what scrolls off its top, so a
// file of any length can be paged through on a terminal, or written out as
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
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* Usage = "Usage: ansiview [--plain] FILE\n";

constexpr const char* Help =
    "Usage: ansiview [--plain] FILE\n"
    "Shows a screen file (an ANSI screen, such as the door's ZAVRIN.ANS) as the\n"
    "door's console shows it: backtick colour codes, ANSI sequences, CP437\n"
    "glyphs, 80 columns, and as many rows as the file draws.\n"
    "\n"
    "On a terminal it pages through the file:\n"
    "  Up, Down, k, j, Enter     one row\n"
    "  PgUp, PgDn, b, Space      one screen\n"
    "  Home, End, g, G           the top, the end\n"
    "  q, Esc                    quit\n"
    "When standard output is not a terminal it writes the screen as UTF-8 text\n"
    "with ANSI colours, so `ansiview FILE > out.txt` and `ansiview FILE | less -R`\n"
    "work.\n"
    "\n"
    "  --plain     write the screen as UTF-8 text without colours, also on a terminal\n"
    "  --help      show this help and exit\n"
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

// The console as a clear leaves it: blanks in the current attribute, the
// cursor at the top left.
bool ConsoleCleared() {
    if (ConsoleCursorCol() != 1 || ConsoleCursorRow() != 1) return false;
    for (int r = 1; r <= ConsoleRows; ++r)
        for (int c = 1; c <= ConsoleCols; ++c) {
            const TConsoleCell cell = ConsoleCell(c, r);
            if (cell.Ch != ' ' || cell.Attr != ConsoleAttr()) return false;
        }
    return true;
}

// Whether feeding Ch to the interpreter now scrolls the console window (the
// whole screen here): only a byte that reaches the console as a character
// can, on the bottom row, as a line feed or as a glyph in the last column.
bool Scrolls(std::uint8_t ch) {
    if (Ansi.AnsiInSeq || ch == 27 || (Ansi.AnsiEscSeen && ch == '[')) return false;
    if (ConsoleCursorRow() != ConsoleRows) return false;
    if (ch == 10) return true;
    if (ch == 7 || ch == 8 || ch == 13) return false;
    return ConsoleCursorCol() == ConsoleCols;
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
    for (const char c : bytes) {
        const auto ch = static_cast<std::uint8_t>(c);
        if (Scrolls(ch)) rows.push_back(ConsoleRow(1));
        // Only a sequence's final character can clear the screen.
        std::vector<TRow> before;
        const int used = Ansi.AnsiInSeq && ch == 'J' ? LastUsedConsoleRow() : 0;
        for (int r = 1; r <= used; ++r) before.push_back(ConsoleRow(r));
        TText one(std::string_view(&c, 1));
        TranslateColorCodes(one);
        AnsiWriteLocal(one);
        if (used > 0 && ConsoleCleared()) rows.insert(rows.end(), before.begin(), before.end());
    }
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

// Rows Top to Top+24 of the drawing, onto the console.
void ShowPage(const std::vector<TRow>& rows, std::size_t top) {
    for (int r = 1; r <= ConsoleRows; ++r) {
        const TRow& row = rows[top + static_cast<std::size_t>(r) - 1];
        for (int c = 1; c <= ConsoleCols; ++c) {
            ConsoleSetCursor(c, r);
            ConsoleAttr() = row[c - 1].Attr;
            const char ch = static_cast<char>(row[c - 1].Ch);
            ConsoleWriteNoWrap(std::string_view(&ch, 1));
        }
    }
}

// The pager: the keys of common pagers move through the drawing until q or
// Esc, or the end of the keys.
void Page(std::vector<TRow> rows) {
    const std::size_t page = ConsoleRows;
    while (rows.size() > page && BlankRow(rows.back(), true)) rows.pop_back();
    const std::size_t last = rows.size() - page;
    std::size_t top = 0;
    ConsoleOpen();
    ConsoleHideCursor();
    for (;;) {
        ShowPage(rows, top);
        std::uint8_t key = ConsoleReadKey();
        int scan = -1;
        if (key == 0) {
            if (!ConsoleKeyPressed()) {
                if (ConsoleInputFd() < 0) return; // no more keys can come
                continue;
            }
            scan = ConsoleReadKey();
        }
        if (scan == 80 || key == 'j' || key == 13 || key == 10) {
            top = std::min(last, top + 1);
        } else if (scan == 72 || key == 'k') {
            top = top > 0 ? top - 1 : 0;
        } else if (scan == 81 || key == ' ' || key == 'f') {
            top = std::min(last, top + page);
        } else if (scan == 73 || key == 'b') {
            top = top > page ? top - page : 0;
        } else if (scan == 71 || key == 'g') {
            top = 0;
        } else if (scan == 79 || key == 'G') {
            top = last;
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
