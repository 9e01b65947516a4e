// UTF-8 (RFC 3629), the one rule both sides keep: the console's terminal and
// the caller's. Constant-evaluated too, so that the code page's table can be
// written as the chart it is printed as.
#pragma once

#include <cstdint>
#include <string>

// Appends a Unicode scalar value (no surrogate, none past U+10FFFF) as UTF-8,
// in its shortest form.
inline void Utf8Append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
    } else {
        if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        }
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
}

// Reads UTF-8 a byte at a time. Invalid: a stray continuation byte, a byte
// that starts no character (C0, C1, F5-FF), an overlong form, a surrogate, a
// code past U+10FFFF, a character cut short by a byte that cannot continue
// it. The range each continuation byte must lie in is checked as it comes,
// so a character is known invalid at its first wrong byte, never later.
class TUtf8Reader {
  public:
    enum class TStep : std::uint8_t {
        More,     // a character begun, more bytes to come
        Done,     // a character complete, Code()
        Invalid,  // the byte starts no character
        CutShort, // the character begun is invalid; the byte is not taken and
                  // goes to Feed again, where it may start the next one
    };

    constexpr TStep Feed(std::uint8_t byte) {
        if (Needed == 0) {
            if (byte < 0x80) {
                Value = byte;
                return TStep::Done;
            }
            // RFC 3629's table of well-formed sequences: after E0, ED, F0 and
            // F4 the second byte's range is narrower.
            if (byte >= 0xC2 && byte <= 0xDF) {
                Needed = 1;
                Value = byte & 0x1Fu;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                if (byte == 0xE0) Lower = 0xA0; // overlong
                if (byte == 0xED) Upper = 0x9F; // surrogates
                Needed = 2;
                Value = byte & 0x0Fu;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0) Lower = 0x90; // overlong
                if (byte == 0xF4) Upper = 0x8F; // past U+10FFFF
                Needed = 3;
                Value = byte & 0x07u;
            } else {
                return TStep::Invalid;
            }
            return TStep::More;
        }
        if (byte < Lower || byte > Upper) {
            Reset();
            return TStep::CutShort;
        }
        Lower = 0x80;
        Upper = 0xBF;
        Value = (Value << 6) | (byte & 0x3Fu);
        return --Needed == 0 ? TStep::Done : TStep::More;
    }
    // The character begun, if any, is given up.
    constexpr void Reset() { *this = TUtf8Reader{}; }
    constexpr bool Pending() const { return Needed != 0; }
    constexpr char32_t Code() const { return Value; }

  private:
    char32_t Value = 0;
    std::uint8_t Needed = 0; // continuation bytes still to come
    std::uint8_t Lower = 0x80;
    std::uint8_t Upper = 0xBF;
};
