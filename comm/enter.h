// The Enter rule that every port kind applies to what its caller sends.
#pragma once

#include <cstdint>

// CR LF and CR NUL from a caller are one Enter: an NVT client sends either
// for the key (RFC 854), a terminal on a line sends CR alone. An LF or NUL
// straight after a CR is dropped, also when the two come in different reads;
// a lone LF or NUL stays a key.
struct TEnterFilter {
    // False for an LF or NUL that completes a CR's Enter; the byte is then
    // dropped. The telnet filter asks this for each data byte it decodes.
    bool Keep(std::uint8_t b) {
        const bool completes = AfterCr && (b == 10 || b == 0);
        AfterCr = !completes && b == 13;
        return !completes;
    }
    // Filters count bytes in place; returns how many are kept.
    std::int32_t Feed(std::uint8_t* bytes, std::int32_t count);

    bool operator==(const TEnterFilter&) const = default;

    bool AfterCr = false; // the last byte kept was a CR
};
