#include "console.h"

namespace {

constexpr std::uint8_t Esc = 27;

enum class TMatch { Incomplete, Done, NotASequence };

void AddScan(std::string& keys, int scan) {
    keys += '\0';
    keys += static_cast<char>(scan);
}

void AddPlain(std::string& keys, std::uint8_t byte) {
    keys += static_cast<char>(byte == 127 ? 8 : byte);
}

// The scan code of a cursor-type final byte (CSI or SS3 form), or 0.
int ScanOfFinal(char final) {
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

// ESC [ parameters (0x30-0x3F), intermediates (0x20-0x2F), final (0x40-0x7E);
// ESC [ [ A-E is the Linux console's F1-F5.
TMatch MatchCsi(const std::string& held, std::string& keys) {
    if (held.size() < 3) return TMatch::Incomplete;
    if (held[2] == '[') {
        if (held.size() < 4) return TMatch::Incomplete;
        if (held[3] >= 'A' && held[3] <= 'E') AddScan(keys, 59 + (held[3] - 'A'));
        return TMatch::Done;
    }
    std::size_t i = 2;
    int first = 0;
    bool inFirst = true;
    while (i < held.size() && held[i] >= 0x30 && held[i] <= 0x3F) {
        const char c = held[i++];
        if (inFirst && c >= '0' && c <= '9') {
            if (first < 1000) first = first * 10 + (c - '0');
        } else {
            inFirst = false;
        }
    }
    while (i < held.size() && held[i] >= 0x20 && held[i] <= 0x2F) ++i;
    if (i == held.size()) return TMatch::Incomplete;
    const char final = held[i];
    if (final < 0x40 || final > 0x7E) return TMatch::Done; // garbage: dropped
    const int scan = final == '~' ? ScanOfTilde(first) : ScanOfFinal(final);
    if (scan != 0) AddScan(keys, scan);
    return TMatch::Done;
}

// ESC O x: cursor and function keys in application mode, and the keypad.
TMatch MatchSs3(const std::string& held, std::string& keys) {
    if (held.size() < 3) return TMatch::Incomplete;
    const char c = held[2];
    if (c == 'M') {
        keys += '\r';
    } else if (c >= 'j' && c <= 'y') {
        keys += "*+,-./0123456789"[c - 'j'];
    } else if (c == 'X') {
        keys += '=';
    } else if (const int scan = ScanOfFinal(c); scan != 0 && c != 'Z') {
        AddScan(keys, scan);
    }
    return TMatch::Done;
}

TMatch MatchEscape(const std::string& held, std::string& keys) {
    if (held.size() < 2) return TMatch::Incomplete;
    if (held[1] == '[') return MatchCsi(held, keys);
    if (held[1] == 'O') return MatchSs3(held, keys);
    return TMatch::NotASequence;
}

std::size_t Utf8Length(std::uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

char32_t Utf8Decode(const std::string& s) {
    const auto b = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<std::uint8_t>(s[i]));
    };
    if (s.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (s.size() == 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

} // namespace

void TConsoleKeyDecoder::Feed(std::uint8_t byte, std::string& keys) {
    if (Discarding) {
        if (byte >= 0x20 && byte <= 0x7E) {
            if (byte >= 0x40) Discarding = false; // its final byte
            return;
        }
        Discarding = false;
    }
    if (Held.empty()) {
        if (byte == Esc || (Utf8 && byte >= 0x80)) {
            // A stray continuation byte or an invalid lead starts nothing.
            if (byte == Esc || Utf8Length(byte) != 0) Held += static_cast<char>(byte);
            return;
        }
        AddPlain(keys, byte);
        return;
    }
    if (static_cast<std::uint8_t>(Held[0]) == Esc) {
        Held += static_cast<char>(byte);
        switch (MatchEscape(Held, keys)) {
        case TMatch::Incomplete:
            if (Held.size() >= MaxHeld) {
                Held.clear();
                Discarding = true;
            }
            return;
        case TMatch::Done: Held.clear(); return;
        case TMatch::NotASequence:
            // Esc, then a key of its own (Alt+key comes this way too).
            Held.clear();
            keys += static_cast<char>(Esc);
            Feed(byte, keys);
            return;
        }
        return;
    }
    if ((byte & 0xC0) != 0x80) {
        Held.clear(); // a character cut short
        Feed(byte, keys);
        return;
    }
    Held += static_cast<char>(byte);
    if (Held.size() < Utf8Length(static_cast<std::uint8_t>(Held[0]))) return;
    const int cp437 = ConsoleGlyphByte(Utf8Decode(Held));
    Held.clear();
    if (cp437 >= 0) keys += static_cast<char>(cp437);
}

void TConsoleKeyDecoder::Flush(std::string& keys) {
    // ESC alone is the Esc key; ESC [ or ESC O with nothing after them were
    // typed as two keys. A longer sequence cut short is garbage.
    if (!Held.empty() && static_cast<std::uint8_t>(Held[0]) == Esc && Held.size() <= 2) {
        keys += static_cast<char>(Esc);
        if (Held.size() == 2) AddPlain(keys, static_cast<std::uint8_t>(Held[1]));
    }
    Held.clear();
    Discarding = false;
}
