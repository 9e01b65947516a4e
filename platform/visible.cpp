/*
 * Makes bytes printable as ASCII: those outside 32 to 126 become \x and two lowercase hex digits,
 * so 27 gives \x1b.
 */
#include "console.h"

#include <cstdint>

std::string ConsoleVisibleText(std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b >= 32 && b < 127) {
            out += c;
        } else {
            out += "\\x";
            out += Hex[b >> 4];
            out += Hex[b & 15];
        }
    }
    return out;
}
