// Code page 437's chart as it is printed, typed out apart from the table the
// code keeps, so that the tests of both encoders see a wrong glyph.
#pragma once

#include <cstddef>
#include <string>

// Sixteen rows of sixteen bytes; 0 and 255 are blanks.
inline constexpr const char* Cp437Chart[16] = {
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", "►◄↕‼¶§▬↨↑↓→←∟↔▲▼",  " !\"#$%&'()*+,-./", "0123456789:;<=>?",
    "@ABCDEFGHIJKLMNO", "PQRSTUVWXYZ[\\]^_", "`abcdefghijklmno",  "pqrstuvwxyz{|}~⌂",
    "ÇüéâäàåçêëèïîìÄÅ", "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ",  "áíóúñÑªº¿⌐¬½¼¡«»",  "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",  "αßΓπΣσµτΦΘΩδ∞φε∩",  "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ",
};

// One byte's glyph from the chart, as UTF-8.
inline std::string Cp437ChartGlyph(int byte) {
    const std::string row = Cp437Chart[byte / 16];
    std::size_t at = 0;
    const auto next = [&row](std::size_t i) {
        do ++i;
        while (i < row.size() && (static_cast<unsigned char>(row[i]) & 0xC0) == 0x80);
        return i;
    };
    for (int col = 0; col < byte % 16; ++col) at = next(at);
    return row.substr(at, next(at) - at);
}
