#include "charset.h"

#include "platform/cp437.h"

#include <array>

namespace {

constexpr std::uint8_t Esc = 27;

// The control bytes that act on the console (and on a terminal) instead of
// showing their glyph.
bool Acts(std::uint8_t b) {
    return b == 7 || b == 8 || b == 10 || b == 13 || b == Esc;
}

struct TUtf8Glyph {
    std::uint8_t Length;
    char Bytes[3];
};

// Every CP437 glyph lies in the Basic Multilingual Plane: three bytes at most.
TUtf8Glyph Utf8Of(char32_t c) {
    if (c < 0x80) return {1, {static_cast<char>(c), 0, 0}};
    if (c < 0x800)
        return {2, {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}};
    return {3,
            {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
             static_cast<char>(0x80 | (c & 0x3F))}};
}

const std::array<TUtf8Glyph, 256>& GlyphTable() {
    static const std::array<TUtf8Glyph, 256> table = [] {
        std::array<TUtf8Glyph, 256> t{};
        for (int b = 0; b < 256; ++b) t[b] = Utf8Of(Cp437Glyph(static_cast<std::uint8_t>(b)));
        return t;
    }();
    return table;
}

void AppendGlyph(std::uint8_t b, std::string& out) {
    const TUtf8Glyph& g = GlyphTable()[b];
    out.append(g.Bytes, g.Length);
}

} // namespace

void TUtf8Encoder::Encode(std::string_view bytes, std::string& out) {
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (State == TState::Text) {
            if (b == Esc) State = TState::Escape;
            if (Acts(b) || (b >= 0x20 && b < 0x7F))
                out += c;
            else
                AppendGlyph(b, out);
            continue;
        }
        if (b >= 0x80) {
            State = TState::Text;
            AppendGlyph(b, out);
            continue;
        }
        out += c;
        // ECMA-48: ESC starts again, CAN and SUB cancel, other controls and
        // DEL leave the sequence as it is.
        if (b == Esc) {
            State = TState::Escape;
        } else if (b == 24 || b == 26) {
            State = TState::Text;
        } else if (b < 0x20 || b == 0x7F) {
        } else {
            switch (State) {
            case TState::Escape:
                State = b == '[' ? TState::Csi : b < 0x30 ? TState::Intermediate : TState::Text;
                break;
            case TState::Csi:
                if (b >= 0x40) State = TState::Text;
                break;
            case TState::Intermediate:
                if (b >= 0x30) State = TState::Text;
                break;
            case TState::Text: break;
            }
        }
    }
}

void TUtf8KeyDecoder::Reject(std::uint8_t byte, std::string& keys) const {
    keys += Invalid == TInvalid::Question ? '?' : static_cast<char>(byte);
}

void TUtf8KeyDecoder::Feed(std::uint8_t byte, std::string& keys) {
    if (Needed == 0) {
        if (byte < 0x80) {
            keys += static_cast<char>(byte);
            return;
        }
        if (byte >= 0xC2 && byte <= 0xDF) {
            Needed = 1;
            Code = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            if (byte == 0xE0) Lower = 0xA0;
            if (byte == 0xED) Upper = 0x9F;
            Needed = 2;
            Code = byte & 0x0F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            if (byte == 0xF0) Lower = 0x90;
            if (byte == 0xF4) Upper = 0x8F;
            Needed = 3;
            Code = byte & 0x07;
        } else {
            Reject(byte, keys);
            return;
        }
        Held[0] = static_cast<char>(byte);
        HeldCount = 1;
        return;
    }
    if (byte < Lower || byte > Upper) {
        // The character is cut short; the byte may start the next one.
        Flush(keys);
        Feed(byte, keys);
        return;
    }
    Lower = 0x80;
    Upper = 0xBF;
    Code = (Code << 6) | (byte & 0x3F);
    if (--Needed != 0) {
        Held[HeldCount++] = static_cast<char>(byte);
        return;
    }
    HeldCount = 0;
    const int b = Cp437Byte(Code);
    keys += b < 0 || Acts(static_cast<std::uint8_t>(b)) ? '?' : static_cast<char>(b);
}

void TUtf8KeyDecoder::Flush(std::string& keys) {
    if (Needed == 0) return;
    if (Invalid == TInvalid::Question)
        keys += '?';
    else
        keys.append(Held, HeldCount);
    Needed = 0;
    HeldCount = 0;
    Lower = 0x80;
    Upper = 0xBF;
}

void TCursorReportFilter::Arm() {
    *this = TCursorReportFilter{};
    Armed = true;
}

void TCursorReportFilter::Hold(std::uint8_t byte, TState next) {
    Held[HeldCount++] = static_cast<char>(byte);
    State = next;
}

void TCursorReportFilter::Feed(std::uint8_t byte, std::string& passed) {
    if (!Armed) {
        passed += static_cast<char>(byte);
        return;
    }
    const bool digit = byte >= '0' && byte <= '9';
    switch (State) {
    case TState::Text:
        if (byte == Esc)
            Hold(byte, TState::Escape);
        else
            passed += static_cast<char>(byte);
        return;
    case TState::Escape:
        if (byte == '[') return Hold(byte, TState::Csi);
        break;
    case TState::Csi:
    case TState::Semicolon:
        if (digit) {
            Digits = 1;
            Value = byte - '0';
            return Hold(byte, State == TState::Csi ? TState::Row : TState::Column);
        }
        break;
    case TState::Row:
        if (digit && Digits < MaxDigits) {
            ++Digits;
            return Hold(byte, TState::Row);
        }
        if (byte == ';') return Hold(byte, TState::Semicolon);
        break;
    case TState::Column:
        if (digit && Digits < MaxDigits) {
            ++Digits;
            Value = Value * 10 + (byte - '0');
            return Hold(byte, TState::Column);
        }
        if (byte == 'R') {
            // The one report asked for: later ones pass as keys.
            ReportColumn = Value;
            Taken = true;
            Armed = false;
            HeldCount = 0;
            State = TState::Text;
            return;
        }
        break;
    }
    // Not a report: what was held passes, and the byte is looked at afresh
    // (it may be the ESC of the report itself).
    Flush(passed);
    Feed(byte, passed);
}

void TCursorReportFilter::Flush(std::string& passed) {
    passed.append(Held, static_cast<std::size_t>(HeldCount));
    HeldCount = 0;
    State = TState::Text;
}
