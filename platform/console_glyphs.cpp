#include "console_glyphs.h"

#include "cp437.h"

int ConsoleGlyphByte(char32_t glyph) {
    const int b = Cp437Byte(glyph);
    return b >= 128 ? b : -1;
}

char ConsoleAsciiGlyph(std::uint8_t ch) {
    if (ch >= 32 && ch < 127) return static_cast<char>(ch);
    // Accented letters as their letter, the currency signs as a letter of
    // their name, the quotes and inverted marks as their plain forms.
    constexpr const char* Letters = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?";
    if (ch >= 0x80 && ch <= 0xA8) return Letters[ch - 0x80];
    switch (ch) {
    case 0x07:
    case 0x0F: return '*';
    case 0xF9:
    case 0xFA: return '.';
    case 0xF8: return 'o';
    case 0xAD: return '!';
    case 0xAE: return '<';
    case 0xAF: return '>';
    case 0xB0:
    case 0xB1:
    case 0xB2:
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF: return '#';
    case 0xB3:
    case 0xBA: return '|';
    case 0xC4:
    case 0xCD: return '-';
    default: break;
    }
    if (ch >= 0xB4 && ch <= 0xDA) return '+';
    if (ch == 0 || ch == 255) return ' ';
    return '?';
}
