// The key decoder as a state machine over one transition table, in the shape
// of a terminal's input parser (ECMA-48's escape, CSI and SS3 forms): each
// byte is looked up once, in the state it arrives in, and the table says what
// it does and where the decoder stands next. No bytes are kept, only the
// state and the few numbers it needs.
#include "console_keys.h"

#include "console_glyphs.h"

#include <array>
#include <cstddef>

enum class TConsoleKeyDecoder::TState : std::uint8_t {
    Ground,          // between keys
    Escape,          // ESC: a sequence follows, or it was the Esc key
    CsiEntry,        // ESC [
    CsiKeyNumber,    // ESC [ and digits: n of the VT220 form ESC [ n ~
    CsiParam,        // the other parameters (modifiers), not looked at
    CsiIntermediate, // bytes 0x20-0x2F before the final byte
    LinuxFunction,   // ESC [ [, the Linux console's F1-F5
    Ss3,             // ESC O
    Discard,         // a sequence that outgrew MaxHeld, dropped to its final byte
    Utf8,            // a UTF-8 character begun
};

namespace {

using TState = TConsoleKeyDecoder::TState;

static_assert(TState{} == TState::Ground, "a new decoder stands between keys");

constexpr std::uint8_t Esc = 27;
constexpr std::size_t StateCount = static_cast<std::size_t>(TState::Utf8) + 1;

enum class TAction : std::uint8_t {
    None,     // the byte is part of a sequence, or dropped
    Key,      // the byte is a key of its own
    Utf8Byte, // a byte of a UTF-8 character: its CP437 byte when complete, if
              // it has one; the decoder stands in Utf8 while one is begun
    CsiStart, // ESC [
    Digit,    // a digit of the key number
    Final,    // a cursor-type final byte, CSI or SS3 form
    Tilde,    // the final byte of ESC [ n ~
    Function, // ESC [ [ A-E
    Keypad,   // ESC O and a keypad key in application mode
};

struct TTransition {
    TAction Action = TAction::None;
    // The ESC held before this byte was the Esc key: it goes first.
    bool EscFirst = false;
    // The byte is an ESC or a byte of the sequence one starts.
    bool Sequence = false;
    TState Next = TState::Ground;
};

using TTable = std::array<std::array<TTransition, 256>, StateCount>;

constexpr std::size_t Index(TState s) {
    return static_cast<std::size_t>(s);
}

// The states that stand after an ESC: every byte met in them belongs to its
// sequence, unless the row is the one of a byte between keys.
constexpr bool InSequence(TState s) {
    return s != TState::Ground && s != TState::Utf8;
}

// The table for one decoder kind: with UTF-8, bytes 128-255 are parts of
// characters; without it they are keys. Later rows of a state override
// earlier ones, so each state starts from what fits most of its bytes.
constexpr TTable MakeTable(bool utf8) {
    using enum TConsoleKeyDecoder::TState;
    using enum TAction;
    TTable t{};
    const auto set = [&t](TState s, int first, int last, TAction action, TState next) {
        for (int b = first; b <= last; ++b)
            t[Index(s)][static_cast<std::size_t>(b)] = {
                action, false, InSequence(s) || next == TState::Escape, next};
    };
    const auto likeGround = [&t](TState s) { t[Index(s)] = t[Index(Ground)]; };

    set(Ground, 0x00, 0xFF, Key, Ground);
    set(Ground, Esc, Esc, None, Escape);
    // Which bytes make a character is UTF-8's rule (utf8.h), not the
    // table's: a byte that cannot continue one counts as between keys.
    if (utf8) set(Ground, 0x80, 0xFF, Utf8Byte, Utf8);
    set(Utf8, 0x00, 0xFF, Utf8Byte, Utf8);

    // ESC and a byte that starts no sequence are two keys (Alt+key comes
    // this way too); the byte then counts as between keys.
    for (std::size_t b = 0; b < 256; ++b) {
        t[Index(Escape)][b] = t[Index(Ground)][b];
        t[Index(Escape)][b].EscFirst = true;
    }
    set(Escape, '[', '[', CsiStart, CsiEntry);
    set(Escape, 'O', 'O', None, Ss3);

    // ESC [ parameters (0x30-0x3F), intermediates (0x20-0x2F), final byte
    // (0x40-0x7E). Any other byte ends the sequence as garbage, dropped with
    // it, and so does a parameter after an intermediate.
    for (const TState s : {CsiEntry, CsiKeyNumber, CsiParam, CsiIntermediate}) {
        set(s, 0x00, 0xFF, None, Ground);
        set(s, 0x20, 0x2F, None, CsiIntermediate);
        set(s, 0x40, 0x7E, Final, Ground);
        set(s, '~', '~', Tilde, Ground);
    }
    for (const TState s : {CsiEntry, CsiKeyNumber, CsiParam}) set(s, 0x30, 0x3F, None, CsiParam);
    set(CsiEntry, '0', '9', Digit, CsiKeyNumber);
    set(CsiKeyNumber, '0', '9', Digit, CsiKeyNumber);
    set(CsiEntry, '[', '[', None, LinuxFunction);

    set(LinuxFunction, 0x00, 0xFF, None, Ground);
    set(LinuxFunction, 'A', 'E', Function, Ground);

    // ESC O x: cursor and function keys in application mode, and the keypad.
    // Shift-Tab comes only as ESC [ Z.
    set(Ss3, 0x00, 0xFF, None, Ground);
    set(Ss3, 0x40, 0x7E, Final, Ground);
    set(Ss3, 'Z', 'Z', None, Ground);
    set(Ss3, 'M', 'M', Keypad, Ground);
    set(Ss3, 'X', 'X', Keypad, Ground);
    set(Ss3, 'j', 'y', Keypad, Ground);

    // Parameters and intermediates go on being dropped; the final byte ends
    // the sequence, any other byte ends it too and counts as between keys.
    likeGround(Discard);
    set(Discard, 0x20, 0x3F, None, Discard);
    set(Discard, 0x40, 0x7E, None, Ground);
    return t;
}

constexpr std::array<TTable, 2> Tables{MakeTable(false), MakeTable(true)};

// The states in which a sequence grows without an end in sight.
constexpr bool Growing(TState s) {
    return s == TState::CsiKeyNumber || s == TState::CsiParam || s == TState::CsiIntermediate;
}

void AddScan(std::string& keys, int scan) {
    if (scan == 0) return;
    keys += '\0';
    keys += static_cast<char>(scan);
}

void AddPlain(std::string& keys, std::uint8_t byte) {
    keys += static_cast<char>(byte == 127 ? 8 : byte);
}

// The scan code of a cursor-type final byte, or 0.
int ScanOfFinal(std::uint8_t final) {
    switch (final) {
    case 'A': return 72;
    case 'B': return 80;
    case 'C': return 77;
    case 'D': return 75;
    case 'H': return 71;
    case 'F': return 79;
    case 'E': return 76; // keypad 5
    case 'P': return 59;
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;
    case 'Z': return 15; // Shift-Tab
    default: return 0;
    }
}

// The scan code of the VT220 form ESC [ n ~, or 0.
int ScanOfTilde(int n) {
    switch (n) {
    case 1:
    case 7: return 71;
    case 2: return 82;
    case 3: return 83;
    case 4:
    case 8: return 79;
    case 5: return 73;
    case 6: return 81;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return 59 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return 64 + (n - 17);
    case 23: return 133; // F11
    case 24: return 134; // F12
    default: return 0;
    }
}

// The character on an application-mode keypad key: ESC O M, X and j-y.
char KeypadChar(std::uint8_t c) {
    if (c == 'M') return '\r';
    if (c == 'X') return '=';
    return "*+,-./0123456789"[c - 'j'];
}

} // namespace

bool TConsoleKeyDecoder::Feed(std::uint8_t byte, std::string& keys) {
    const TTransition& t = Tables[Utf8 ? 1 : 0][Index(State)][byte];
    if (t.EscFirst) keys += static_cast<char>(Esc);
    switch (t.Action) {
    case TAction::None: break;
    case TAction::Key: AddPlain(keys, byte); break;
    case TAction::Utf8Byte:
        switch (Utf8Char.Feed(byte)) {
        case TUtf8Reader::TStep::Done:
            if (const int cp437 = ConsoleGlyphByte(Utf8Char.Code()); cp437 >= 0)
                keys += static_cast<char>(cp437);
            break;
        case TUtf8Reader::TStep::CutShort: State = TState::Ground; return Feed(byte, keys);
        case TUtf8Reader::TStep::More:
        case TUtf8Reader::TStep::Invalid: break;
        }
        State = Utf8Char.Pending() ? TState::Utf8 : TState::Ground;
        return t.Sequence;
    case TAction::CsiStart:
        Length = 2; // ESC [
        KeyNumber = 0;
        break;
    case TAction::Digit:
        if (KeyNumber < 1000) KeyNumber = KeyNumber * 10 + (byte - '0');
        break;
    case TAction::Final: AddScan(keys, ScanOfFinal(byte)); break;
    case TAction::Tilde: AddScan(keys, ScanOfTilde(KeyNumber)); break;
    case TAction::Function: AddScan(keys, 59 + (byte - 'A')); break;
    case TAction::Keypad: keys += KeypadChar(byte); break;
    }
    State = t.Next;
    // A sequence still without its final byte at MaxHeld bytes is garbage.
    if (Growing(State) && ++Length >= MaxHeld) State = TState::Discard;
    return t.Sequence;
}

void TConsoleKeyDecoder::Flush(std::string& keys) {
    // ESC alone is the Esc key; ESC [ or ESC O with nothing after them were
    // typed as two keys. A longer sequence cut short is garbage.
    switch (State) {
    case TState::Escape: keys += static_cast<char>(Esc); break;
    case TState::CsiEntry: keys += "\x1b["; break;
    case TState::Ss3: keys += "\x1bO"; break;
    default: break;
    }
    State = TState::Ground;
    Utf8Char.Reset();
}

bool TConsoleKeyDecoder::Pending() const {
    return State != TState::Ground;
}
