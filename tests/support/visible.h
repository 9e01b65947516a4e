// Bytes made readable for test messages: printable ASCII as it is, every
// other byte and the backslash as \xNN, so that two byte strings compared
// through it differ where their bytes do.
#pragma once

#include <cstdint>
#include <string>

inline std::string Visible(const std::string& bytes) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b >= 32 && b < 127 && b != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += Hex[b >> 4];
            out += Hex[b & 15];
        }
    }
    return out;
}
