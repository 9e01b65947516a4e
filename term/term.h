// Terminal text: backtick colour codes turned into ANSI attribute sequences,
// the local ANSI interpreter that draws the caller's byte stream on the
// console screen, and the caller's character set (charset.h).
#pragma once

#include "charset.h"

#include "platform/platform.h"

#include <cstdint>

// Colour codes: a backtick, a background character 0-7 and a foreground
// character 0-9/A-F become ESC [i;3f;4bm. Changed in place, cut at 255.
// A code that is not valid is removed and leaves nothing in its place.
extern const char ColorPrefix[16][8]; // ESC and six characters, per foreground
extern const char ColorSuffix[8][4];  // three characters, per background
void TranslateColorCodes(TText& text);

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
