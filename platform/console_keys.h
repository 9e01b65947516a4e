// The key decoder of the console's terminal side, apart so that its tests
// can feed it bytes.
#pragma once

#include "utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Turns the bytes a terminal sends for its keys into console keys: extended
// keys (the cursor keys, Home, End, PgUp, PgDn, Ins, Del, F1-F12, Shift-Tab,
// in their xterm, VT220 and Linux console forms, with or without modifiers)
// as 0 and the PC scan code; 127 as 8; the keypad's application keys as the
// characters on them; UTF-8 characters as their CP437 bytes (others, and
// invalid UTF-8 as utf8.h has it, are dropped; without UTF-8,
// bytes 128-255 pass unchanged). An ESC is held until the next byte shows
// whether a sequence follows; when none comes within EscDelayMs the caller
// flushes it, and it is the Esc key (27). Unknown sequences are dropped
// whole.
class TConsoleKeyDecoder {
  public:
    static constexpr int EscDelayMs = 40;
    // A sequence that has no final byte by then is garbage.
    static constexpr std::size_t MaxHeld = 32;
    // Where the decoder stands in a sequence; the states are listed with the
    // transition table.
    enum class TState : std::uint8_t;

    explicit TConsoleKeyDecoder(bool utf8 = true) : Utf8(utf8) {}
    // Appends to keys the keys that byte completes. Returns whether the
    // byte belongs to an escape sequence: an ESC, and every byte after one
    // up to the sequence's final byte or the byte that ends it as garbage.
    // A byte after an ESC that starts no sequence is a key of its own.
    bool Feed(std::uint8_t byte, std::string& keys);
    // No more bytes are coming soon: what is held becomes keys or is dropped.
    void Flush(std::string& keys);
    bool Pending() const;

  private:
    bool Utf8;
    TState State{};         // between keys
    std::size_t Length = 0; // bytes of the escape sequence so far
    int KeyNumber = 0;      // the first parameter, as in ESC [ n ~
    TUtf8Reader Utf8Char;   // the UTF-8 character so far
};
