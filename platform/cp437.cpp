#include "cp437.h"

#include "utf8.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace {

// Code page 437 as the PC's character generator draws it, a row of sixteen
// bytes a line: the glyphs of the control bytes too, since the screen shows
// every byte written to it; 0 and 255 are blanks.
constexpr std::string_view Chart[16] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼",  // 0x00
    "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  // 0x10
    " !\"#$%&'()*+,-./", // 0x20
    "0123456789:;<=>?",  // 0x30
    "@ABCDEFGHIJKLMNO",  // 0x40
    "PQRSTUVWXYZ[\\]^_", // 0x50
    "`abcdefghijklmno",  // 0x60
    "pqrstuvwxyz{|}~⌂",  // 0x70
    "ÇüéâäàåçêëèïîìÄÅ",  // 0x80
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  // 0x90
    "áíóúñÑªº¿⌐¬½¼¡«»",  // 0xA0
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",  // 0xB0
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧",  // 0xC0
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  // 0xD0
    "αßΓπΣσµτΦΘΩδ∞φε∩",  // 0xE0
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ",  // 0xF0
};

// The chart as one character a byte. A row that is not sixteen characters of
// valid UTF-8 is no constant expression (the throw), and stops the build.
constexpr std::array<char32_t, 256> FromChart() {
    std::array<char32_t, 256> table{};
    std::size_t at = 0;
    for (const std::string_view row : Chart) {
        const std::size_t end = at + 16;
        TUtf8Reader reader;
        for (const char c : row) {
            const TUtf8Reader::TStep step = reader.Feed(static_cast<std::uint8_t>(c));
            if (step == TUtf8Reader::TStep::More) continue;
            if (step != TUtf8Reader::TStep::Done || at == end) throw "a row of the chart is wrong";
            table[at++] = reader.Code();
        }
        if (at != end || reader.Pending()) throw "a row of the chart is wrong";
    }
    return table;
}

constexpr std::array<char32_t, 256> Cp437 = FromChart();

static_assert(Cp437[0x41] == U'A' && Cp437[0x61] == U'a' && Cp437[0x7F] == U'\u2302');
// Glyphs that look like other characters: ß, µ, Ω, ∙ and · are these, as in
// the code page's usual mapping, not beta, Greek mu, the ohm sign or the dot
// operator.
static_assert(Cp437[0xE1] == U'\u00DF' && Cp437[0xE6] == U'\u00B5' && Cp437[0xEA] == U'\u03A9');
static_assert(Cp437[0xF9] == U'\u2219' && Cp437[0xFA] == U'\u00B7' && Cp437[0xFE] == U'\u25A0');

} // namespace

char32_t Cp437Glyph(std::uint8_t ch) {
    return Cp437[ch];
}

// Blanks are the space's (0 and 255 show as one); U+00A0, the no-break
// space, is 255's in the code page's usual mapping.
int Cp437Byte(char32_t glyph) {
    if (glyph == U'\u00A0') return 255;
    for (int b = 1; b < 255; ++b)
        if (Cp437[b] == glyph) return b;
    return -1;
}

void Cp437AppendUtf8(std::string& out, std::uint8_t ch) {
    Utf8Append(out, Cp437[ch]);
}
