// Code page 437, the PC's character set, as Unicode: what the console draws
// for each byte, and what a terminal that speaks UTF-8 is sent or sends for
// it.
#pragma once

#include <cstdint>
#include <string>

// The character that shows a byte on the PC's screen: the glyphs of the
// control bytes too (1 is U+263A), box drawing, blocks, accented letters and
// Greek; 0 and 255 show as a blank.
char32_t Cp437Glyph(std::uint8_t ch);
// The byte 1-255 whose glyph that is (a blank is the space, 32, and U+00A0
// is 255), or -1.
int Cp437Byte(char32_t glyph);
// Appends the glyph of a byte as UTF-8.
void Cp437AppendUtf8(std::string& out, std::uint8_t ch);
