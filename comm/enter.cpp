/*
 * Closes up kept bytes in place, never overwriting one still unread.
 */
#include "enter.h"

std::int32_t TEnterFilter::Feed(std::uint8_t* bytes, std::int32_t count) {
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (Keep(bytes[i])) bytes[kept++] = bytes[i];
    }
    return kept;
}
