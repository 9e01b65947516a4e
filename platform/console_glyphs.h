// The console's own uses of the glyph table (cp437.h): the stand-ins the
// renderer draws without UTF-8, and the bytes the key decoder takes.
#pragma once

#include <cstdint>

// The byte 128-255 whose glyph that is, or -1 (characters typed as keys).
int ConsoleGlyphByte(char32_t glyph);
// A printable ASCII stand-in, for terminals without UTF-8: blocks and
// shades as #, lines and corners as | - +, accented letters as their letter,
// dots and bullets as . * o, the rest as ?.
char ConsoleAsciiGlyph(std::uint8_t ch);
