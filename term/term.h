// Terminal text: backtick colour codes turned into ANSI attribute sequences,
// the local ANSI interpreter that draws the caller's byte stream on the
// console screen, and the caller's character set (charset.h).
#pragma once

#include "charset.h"

#include "platform/platform.h"
#include "zavrin/colors.h"

#include <cstdint>

// Colour codes (TranslateColorCodes, part of the kit's public interface)
// are made of these: ESC and six characters per foreground, three
// characters per background.
extern const char ColorPrefix[16][8];
extern const char ColorSuffix[8][4];

// Room for the characters of one control sequence, final character included.
constexpr int AnsiSeqRoom = 23;

// The local ANSI interpreter's state, kept for the whole run.
struct TAnsiState {
    std::uint8_t AnsiFg;
    std::uint8_t AnsiBg;
    std::uint8_t AnsiSavedX;
    std::uint8_t AnsiSavedY;
    bool AnsiBold;
    bool AnsiBlink;
    bool AnsiEscSeen;
    bool AnsiInSeq;
    char AnsiSeq[AnsiSeqRoom];
    std::int32_t AnsiSeqLen;
    // The sequence outgrew AnsiSeq: it is still collected up to its final
    // character, and then dropped without effect.
    bool AnsiSeqDiscard;
};
extern TAnsiState Ansi;

extern const char AnsiFinalChars[15];
extern const std::uint8_t AnsiColorMap[2][8];

// Module initialiser: clears the parser flags and the collected sequence.
void AnsiInit();
void AnsiReset();
void AnsiFeedChar(std::uint8_t ch);
void AnsiWriteLocal(const TText& text);
void AnsiExecute();
