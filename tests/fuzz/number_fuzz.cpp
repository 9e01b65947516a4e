// NumberValue against a reference built another way: validate the whole
// text first, then let std::from_chars read a 64-bit value.
#include "door/door.h"
#include "fuzz.h"

#include <charconv>
#include <limits>

namespace {

bool IsDigit(char c, int base) {
    if (c >= '0' && c <= '9') return true;
    return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

std::int32_t Reference(std::string_view t) {
    // For blank text the search gives npos, and npos + 1 wraps to 0, leaving t empty.
    t = t.substr(0, t.find_last_not_of(" \t") + 1);
    // Only spaces are skipped in front; a leading tab stays and fails the digit check, giving 0.
    const std::size_t first = t.find_first_not_of(' ');
    if (first == std::string_view::npos) return 0;
    t.remove_prefix(first);
    const bool negative = t[0] == '-';
    if (t[0] == '+' || t[0] == '-') t.remove_prefix(1);
    int base = 10;
    // The sign precedes the $: "-$10" is -16, while "$-10" gives 0.
    if (!t.empty() && t[0] == '$') {
        base = 16;
        t.remove_prefix(1);
    }
    if (t.empty()) return 0;
    for (const char c : t)
        if (!IsDigit(c, base)) return 0;
    // Zeros go before the length test, or "00000000012" would be refused; all zeros give npos, so
    // min empties t and v stays 0.
    t.remove_prefix(std::min(t.find_first_not_of('0'), t.size()));
    // More significant digits than 2^31 has cannot fit.
    if (t.size() > (base == 10 ? 10u : 8u)) return 0;
    std::int64_t v = 0;
    if (!t.empty()) std::from_chars(t.data(), t.data() + t.size(), v, base);
    // Negated in 64 bits before the range check, so "-2147483648" is kept while "2147483648" gives
    // 0.
    if (negative) v = -v;
    if (v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = FuzzBytes(data, size);
    FUZZ_CHECK(NumberValue(text) == Reference(text));
    return 0;
}
