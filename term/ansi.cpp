#include "term/term.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

TAnsiState Ansi{};
TAnsiCallbacks AnsiCallbacks;

constexpr char AnsiFinalChars[15] = "HfFABCDnsuJKmh";

// ANSI colour index (black, red, green, yellow, blue, magenta, cyan, white)
// to console colour number; one copy for foregrounds, one for backgrounds.
const std::uint8_t AnsiColorMap[2][8] = {
    {0, 4, 2, 6, 1, 5, 3, 7},
    {0, 4, 2, 6, 1, 5, 3, 7},
};

namespace {
constexpr std::uint8_t Esc = 27;

using TState = TAnsiState::TState;

void EndSequence() {
    Ansi.State = TState::Text;
    std::memset(Ansi.AnsiSeq, 0, sizeof Ansi.AnsiSeq);
    Ansi.AnsiSeqLen = 0;
}

// AnsiFinalChars as a table by byte: every byte of a sequence is looked up.
struct TFinalTable {
    bool Final[256];
};
constexpr TFinalTable MakeFinalTable() {
    TFinalTable t{};
    for (const char c : std::string_view(AnsiFinalChars))
        t.Final[static_cast<unsigned char>(c)] = true;
    return t;
}
constexpr TFinalTable FinalTable = MakeFinalTable();

bool IsFinal(std::uint8_t ch) {
    return FinalTable.Final[ch];
}

// The value of a whole decimal integer with optional blanks before it and
// an optional sign. Anything else, an empty field or a value that does not
// fit in 32 bits, has no value.
std::optional<std::int32_t> FieldValue(std::string_view field) {
    std::size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    if (i == field.size()) return std::nullopt;
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t magnitude = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9') return std::nullopt;
        magnitude = magnitude * 10 + (field[i] - '0');
        if (magnitude > limit) return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

int WindowWidth() {
    const TConsoleWindow w = ConsoleWindow();
    return w.Col2 - w.Col1 + 1;
}

int WindowHeight() {
    const TConsoleWindow w = ConsoleWindow();
    return w.Row2 - w.Row1 + 1;
}

// Whether ConsoleWriteChar(ch) scrolls the window: the console scrolls on a
// line feed in the window's bottom row, and after a glyph in its last cell.
bool Scrolls(std::uint8_t ch) {
    if (ConsoleCursorRow() != WindowHeight()) return false;
    if (ch == 10) return true;
    if (ch == 7 || ch == 8 || ch == 13) return false;
    return ConsoleCursorCol() == WindowWidth();
}

// A byte that reaches the console as a character.
void Show(std::uint8_t ch) {
    if (AnsiCallbacks.RowScrolledOff && Scrolls(ch))
        AnsiCallbacks.RowScrolledOff(ConsoleWindow().Row1);
    ConsoleWriteChar(ch);
}

// Text with no ESC in it: at once, unless someone listens for each row that
// scrolls off.
void ShowRun(const std::uint8_t* bytes, std::size_t count) {
    if (!AnsiCallbacks.RowScrolledOff) {
        ConsoleWriteBytes(bytes, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) Show(bytes[i]);
}

// A target outside the window leaves the cursor where it is.
void MoveInside(std::int64_t col, std::int64_t row) {
    if (col < 1 || col > WindowWidth() || row < 1 || row > WindowHeight()) return;
    ConsoleSetCursor(static_cast<int>(col), static_cast<int>(row));
}

// A target beyond an edge stops at that edge, as on every caller's
// terminal: art uses ESC [255D for "back to column 1".
void MoveClamped(std::int64_t col, std::int64_t row) {
    MoveInside(std::clamp<std::int64_t>(col, 1, WindowWidth()),
               std::clamp<std::int64_t>(row, 1, WindowHeight()));
}

// Cursor moves: no parameter means one step, a parameter that is not a
// whole number means no move at all.
void Move(std::string_view params, int dCol, int dRow) {
    std::int64_t count = 1;
    if (!params.empty()) {
        const auto value = FieldValue(params);
        if (!value) return;
        count = *value;
    }
    MoveClamped(ConsoleCursorCol() + dCol * count, ConsoleCursorRow() + dRow * count);
}

void Position(std::string_view params) {
    if (params.empty()) {
        ConsoleSetCursor(1, 1);
        return;
    }
    const std::size_t semi = params.find(';');
    const std::string_view rowField = semi == std::string_view::npos ? "" : params.substr(0, semi);
    const std::string_view colField =
        semi == std::string_view::npos ? params : params.substr(semi + 1);
    const auto row = FieldValue(rowField);
    const auto col = FieldValue(colField);
    if (row && col) MoveClamped(*col, *row);
}

void ShowAttributes() {
    ConsoleSetColor(Ansi.AnsiBold ? Ansi.AnsiFg + 8 : Ansi.AnsiFg);
    ConsoleSetBackground(Ansi.AnsiBg);
    if (Ansi.AnsiBlink) ConsoleAttr() |= 0x80;
}

// One attribute field. An empty field is 0; a field that is not a whole
// number is skipped and leaves the console attribute as it is.
void Attribute(std::string_view field) {
    const auto value = field.empty() ? std::optional<std::int32_t>(0) : FieldValue(field);
    if (!value) return;
    const std::int32_t v = *value;
    if (v == 0) {
        Ansi.AnsiBold = false;
        Ansi.AnsiFg = 7;
        Ansi.AnsiBg = 0;
        Ansi.AnsiBlink = false;
    } else if (v == 1) {
        Ansi.AnsiBold = true;
    } else if (v == 2) {
        Ansi.AnsiBold = false;
    } else if (v == 5) {
        Ansi.AnsiBlink = true;
    } else if (v >= 30 && v <= 37) {
        Ansi.AnsiFg = AnsiColorMap[0][v - 30];
    } else if (v >= 40 && v <= 47) {
        Ansi.AnsiBg = AnsiColorMap[1][v - 40];
    }
    ShowAttributes();
}

void Attributes(std::string_view params) {
    for (;;) {
        const std::size_t semi = params.find(';');
        Attribute(params.substr(0, semi));
        if (semi == std::string_view::npos) return;
        params.remove_prefix(semi + 1);
    }
}
// The sequence's final character selects the command; the parameters are
// the characters collected before it. The commands and the final
// characters are ECMA-48's, s and u those of the PC's ANSI.SYS.
void AnsiExecute(char final) {
    const std::string_view params(Ansi.AnsiSeq, static_cast<std::size_t>(Ansi.AnsiSeqLen));
    switch (final) {
    case 'A': Move(params, 0, -1); break; // CUU, cursor up
    case 'B': Move(params, 0, 1); break;  // CUD, cursor down
    case 'C': Move(params, 1, 0); break;  // CUF, cursor forward
    case 'D': Move(params, -1, 0); break; // CUB, cursor backward
    case 'H':                             // CUP, cursor position
    case 'f':                             // HVP, the same
    // ECMA-48's F is CPL, cursor preceding line. Here it has always been a
    // position like f, and screen files drawn for the door's console may
    // use it so: they keep their look.
    case 'F': Position(params); break;
    // ED, erase in display, and EL, erase in line: every form blanks the
    // whole window, or from the cursor to the line's end.
    case 'J':
        if (AnsiCallbacks.WindowCleared) AnsiCallbacks.WindowCleared();
        ConsoleClear();
        break;
    case 'K': ConsoleClearEol(); break;
    // SGR, select graphic rendition.
    case 'm': Attributes(params); break;
    // SCP and RCP, save and restore cursor position.
    case 's':
        Ansi.AnsiSavedX = static_cast<std::uint8_t>(ConsoleCursorCol());
        Ansi.AnsiSavedY = static_cast<std::uint8_t>(ConsoleCursorRow());
        break;
    case 'u': MoveInside(Ansi.AnsiSavedX, Ansi.AnsiSavedY); break;
    // n (DSR, device status report) and h (SM, set mode) end a sequence and
    // do nothing: the console answers no request and has no modes.
    default: break;
    }
}
} // namespace

void AnsiInit() {
    Ansi.State = TState::Text;
    Ansi.AnsiSeqLen = 0;
}

void AnsiReset() {
    Ansi.AnsiFg = 7;
    Ansi.AnsiBg = 0;
    Ansi.AnsiSavedX = 1;
    Ansi.AnsiSavedY = 1;
    Ansi.AnsiBold = false;
    Ansi.AnsiBlink = false;
    EndSequence();
}

void AnsiFeedChar(std::uint8_t ch) {
    switch (Ansi.State) {
    case TState::Text:
        if (ch == Esc) {
            Ansi.State = TState::Escape;
        } else {
            Show(ch);
        }
        break;
    // An ESC that no "[" follows starts nothing, but the state stays: the
    // next "[", however far on, opens a sequence.
    case TState::Escape:
        if (ch == '[') {
            Ansi.State = TState::Sequence;
        } else if (ch != Esc) {
            Show(ch);
        }
        break;
    // A "[" is dropped and an ESC collected: a sequence never restarts.
    case TState::Sequence:
        if (ch == '[') break;
        if (!IsFinal(ch)) {
            if (Ansi.AnsiSeqLen < AnsiSeqRoom)
                Ansi.AnsiSeq[Ansi.AnsiSeqLen++] = static_cast<char>(ch);
        } else {
            // Past its room a sequence lost parameters, and carried out
            // without them it could do what it never asked for.
            if (Ansi.AnsiSeqLen < AnsiSeqRoom) AnsiExecute(static_cast<char>(ch));
            EndSequence();
        }
        break;
    }
}

// In the Text state every byte up to the next ESC goes to the console as it
// is, so such a run is written at once; the rest goes byte by byte.
void AnsiWriteLocal(const TText& text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::uint8_t* const end = p + text.size();
    while (p < end) {
        if (Ansi.State != TState::Text) {
            AnsiFeedChar(*p++);
            continue;
        }
        const void* esc = std::memchr(p, Esc, static_cast<std::size_t>(end - p));
        const std::uint8_t* const stop =
            esc != nullptr ? static_cast<const std::uint8_t*>(esc) : end;
        ShowRun(p, static_cast<std::size_t>(stop - p));
        p = stop;
        if (p < end) AnsiFeedChar(*p++);
    }
}
