// The caller's character set: the door's CP437 bytes as UTF-8 for a terminal
// that speaks it, the characters such a terminal sends as CP437 bytes, and
// the cursor-position report by which the door tells the two kinds of
// terminal apart.
#pragma once

#include "platform/utf8.h"

#include <cstdint>
#include <string>
#include <string_view>

// CP437 bytes as UTF-8. What the console draws as a glyph goes as that glyph:
// bytes 128-255, and the control bytes other than BEL, BS, LF, CR and ESC,
// which act on the console and on the terminal alike (0 and 255 go as a
// blank, their glyph). Escape sequences pass unchanged, control bytes inside
// them too, as a terminal acts on them there; a byte 128-255 is no part of a
// sequence and ends it, as it does on a terminal. The state carries over
// from one call to the next, since a screen file goes out a byte a write.
class TUtf8Encoder {
  public:
    void Encode(std::string_view bytes, std::string& out);

  private:
    // Text; after ESC; inside ESC [ (a control sequence); after ESC and
    // intermediate bytes (ESC ( B and the like).
    enum class TState : std::uint8_t { Text, Escape, Csi, Intermediate };
    TState State = TState::Text;
};

// Typed UTF-8 as CP437 bytes. ASCII passes unchanged; a character becomes
// the byte whose glyph it is, or ? where CP437 has none and for the glyphs
// of the control bytes that act (BEL, BS, LF, CR, ESC), so that a typed
// character never acts as a control. Invalid UTF-8 is a stray continuation
// byte, a byte that starts no character (C0, C1, F5-FF), an overlong form, a
// surrogate, a code past U+10FFFF, and a character cut short by the next
// byte that cannot continue it or by Flush. For a UTF-8 terminal each piece
// of it becomes one ?; for a CP437 terminal, whose bytes arrive as typed and
// only a host may have let UTF-8 through, its bytes stay as they are.
class TUtf8KeyDecoder {
  public:
    enum class TInvalid : std::uint8_t { Question, KeptAsBytes };
    TUtf8KeyDecoder() = default;
    explicit TUtf8KeyDecoder(TInvalid invalid) : Invalid(invalid) {}

    // Appends to Keys what Byte completes.
    void Feed(std::uint8_t byte, std::string& keys);
    // No more bytes are coming soon: a character begun is cut short.
    void Flush(std::string& keys);
    bool Pending() const { return Reader.Pending(); }

  private:
    void Reject(std::uint8_t byte, std::string& keys) const;
    // The character begun is invalid: its one ?, or its bytes.
    void Drop(std::string& keys);

    TInvalid Invalid = TInvalid::Question;
    TUtf8Reader Reader;
    // The bytes of the character begun, for KeptAsBytes.
    char Held[3] = {};
    std::uint8_t HeldCount = 0;
};

// Takes the terminal's cursor-position report, ESC [ row ; column R, out of
// the bytes a caller sends: the answer to the door's request comes as if
// typed. Every other byte passes in order, also those of a sequence that
// turns out not to be a report (an arrow key's ESC [ A, garbage). Once
// armed it takes one report, whenever it comes, with any row: the door does
// not know on which row the caller's cursor stood.
class TCursorReportFilter {
  public:
    static constexpr int MaxDigits = 4;

    void Arm();
    // Appends to Passed the bytes that Byte shows are not a report's.
    void Feed(std::uint8_t byte, std::string& passed);
    // No more bytes are coming soon: what is held as a report's start passes.
    void Flush(std::string& passed);
    bool Pending() const { return HeldCount != 0; }
    bool Reported() const { return Taken; }
    // The report's column, 0 until one was taken.
    int Column() const { return ReportColumn; }

  private:
    enum class TState : std::uint8_t { Text, Escape, Csi, Row, Semicolon, Column };
    void Hold(std::uint8_t byte, TState next);

    bool Armed = false;
    TState State = TState::Text;
    int Digits = 0;
    int Value = 0;
    bool Taken = false;
    int ReportColumn = 0;
    // ESC [, the row's digits, ;, the column's digits.
    char Held[2 + MaxDigits + 1 + MaxDigits] = {};
    int HeldCount = 0;
};
