// Terminal text: backtick colour codes turned into ANSI attribute sequences,
// the local ANSI interpreter that draws the caller's byte stream on the
// console screen, and the caller's character set (charset.h).
#pragma once

#include "charset.h"

#include "platform/platform.h"
#include "zavrin/colors.h"

#include <cstdint>
#include <functional>

// Colour codes (TranslateColorCodes, part of the kit's public interface)
// are made of these: ESC and six characters per foreground, three
// characters per background.
extern const char ColorPrefix[16][8];
extern const char ColorSuffix[8][4];

// Room for the characters of one control sequence, final character included.
constexpr int AnsiSeqRoom = 23;

// The local ANSI interpreter's state, kept for the whole run.
struct TAnsiState {
    enum class TState : std::uint8_t {
        Text,     // bytes go to the console
        Escape,   // after an ESC: "[" opens a sequence, other bytes go to the console
        Sequence, // after ESC [: bytes are collected up to a final character
    };

    TState State = TState::Text;
    std::uint8_t AnsiFg;
    std::uint8_t AnsiBg;
    std::uint8_t AnsiSavedX;
    std::uint8_t AnsiSavedY;
    bool AnsiBold;
    bool AnsiBlink;
    // The characters of the sequence before its final character. A final
    // character that finds it full would be the 24th or later, and such a
    // sequence ends without effect.
    char AnsiSeq[AnsiSeqRoom];
    std::int32_t AnsiSeqLen;
};
extern TAnsiState Ansi;

extern const char AnsiFinalChars[15];
extern const std::uint8_t AnsiColorMap[2][8];

// What the interpreter tells its user, as a terminal tells its scrollback
// of the rows it loses: a viewer can keep every row a screen file drew.
// Both are called before the console changes, so the rows are still there.
struct TAnsiCallbacks {
    // The window's top row (Row, in screen coordinates) scrolls off: a line
    // feed on the window's bottom row, or a glyph in its last cell.
    std::function<void(int row)> RowScrolledOff;
    // ESC [ J blanks the window.
    std::function<void()> WindowCleared;
};
extern TAnsiCallbacks AnsiCallbacks;

// Module initialiser: back to the Text state with no collected sequence.
void AnsiInit();
void AnsiReset();
void AnsiFeedChar(std::uint8_t ch);
void AnsiWriteLocal(const TText& text);
