/*
 * Converts between the door's CP437 bytes and a caller's UTF-8, and picks the cursor report out of
 * the input. Each of the three classes is a state machine fed in pieces of any size, so a sequence
 * or character may be split between calls. The encoder follows escape sequences only to know which
 * bytes to leave alone. The key decoder and the report filter hold back bytes they cannot judge
 * yet, and their Flush must be called when input pauses, or those bytes stay held.
 */
#include "charset.h"

#include "platform/cp437.h"

namespace {

constexpr std::uint8_t Esc = 27;

// The control bytes that act on the console (and on a terminal) instead of
// showing their glyph.
bool Acts(std::uint8_t b) {
    return b == 7 || b == 8 || b == 10 || b == 13 || b == Esc;
}

} // namespace

void TUtf8Encoder::Encode(std::string_view bytes, std::string& out) {
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (State == TState::Text) {
            if (b == Esc) State = TState::Escape;
            // The ESC that opens a sequence is itself sent here, as one of the bytes that act.
            if (Acts(b) || (b >= 0x20 && b < 0x7F))
                out += c;
            else
                Cp437AppendUtf8(out, b);
            continue;
        }
        if (b >= 0x80) {
            State = TState::Text;
            Cp437AppendUtf8(out, b);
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
                // In ESC ( B the "(" is 0x28, an intermediate byte, and B ends the sequence; in
                // ESC 7 the 7 ends it at once.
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

void TUtf8KeyDecoder::Drop(std::string& keys) {
    if (Invalid == TInvalid::Question)
        keys += '?';
    else
        keys.append(Held, HeldCount);
    HeldCount = 0;
}

void TUtf8KeyDecoder::Feed(std::uint8_t byte, std::string& keys) {
    switch (Reader.Feed(byte)) {
    // A character has at most four bytes and the last one gives Done, so no more than three are
    // held.
    case TUtf8Reader::TStep::More: Held[HeldCount++] = static_cast<char>(byte); return;
    case TUtf8Reader::TStep::Invalid: Reject(byte, keys); return;
    case TUtf8Reader::TStep::CutShort:
        Drop(keys);
        // The reader has reset itself, so this second look cannot be cut short again and the
        // recursion ends there.
        Feed(byte, keys);
        return;
    case TUtf8Reader::TStep::Done: break;
    }
    HeldCount = 0;
    // For C3 A9 the code is 3 * 64 + 41 = 233, U+00E9, which CP437 has as byte 130.
    const char32_t code = Reader.Code();
    if (code < 0x80) {
        keys += static_cast<char>(code);
        return;
    }
    const int b = Cp437Byte(code);
    keys += b < 0 || Acts(static_cast<std::uint8_t>(b)) ? '?' : static_cast<char>(b);
}

void TUtf8KeyDecoder::Flush(std::string& keys) {
    if (!Reader.Pending()) return;
    // Without this the next byte would still be judged as a continuation of the character given
    // up.
    Reader.Reset();
    Drop(keys);
}

// Everything starts over, an earlier report's column and any held bytes included; Flush first if
// those bytes are to pass.
void TCursorReportFilter::Arm() {
    *this = TCursorReportFilter{};
    Armed = true;
}

void TCursorReportFilter::Hold(std::uint8_t byte, TState next) {
    // MaxDigits bounds this: 2 + 4 + 1 + 4 = 11 bytes fill Held, and the closing R is never
    // stored.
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
            // Value starts afresh with each number and only the column's further digits are added,
            // so ESC [ 24;80 R reports 80.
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
    // Flush has put the state back to Text, so this goes one call deep. For ESC ESC [ the first
    // ESC passes and the second is held.
    Feed(byte, passed);
}

void TCursorReportFilter::Flush(std::string& passed) {
    passed.append(Held, static_cast<std::size_t>(HeldCount));
    HeldCount = 0;
    State = TState::Text;
}
