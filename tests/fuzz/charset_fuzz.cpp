// The caller's character set, whatever the bytes: the encoder's output is
// valid UTF-8 that the key decoder reads back as the bytes it came from (the
// blanks 0 and 255 as a space), the decoder never makes a control that acts
// out of a character, the console's key decoder reads the same characters
// out of the same bytes, and the report filter passes every byte but one
// whole report's, in order.
#include "fuzz.h"
#include "platform/console_keys.h"
#include "term/term.h"

#include <algorithm>

namespace {

// A strict UTF-8 check (RFC 3629): no overlong forms, no surrogates, nothing
// past U+10FFFF, nothing cut short.
bool ValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        std::size_t n = 0;
        char32_t c = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            c = b & 0x07;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return false;
            const auto t = static_cast<std::uint8_t>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        const char32_t least = n == 1 ? 0x80 : n == 2 ? 0x800 : 0x10000;
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

bool Acts(std::uint8_t b) {
    return b == 7 || b == 8 || b == 10 || b == 13 || b == 27;
}

bool IsReport(std::string_view r) {
    if (r.size() < 6 || r.substr(0, 2) != "\x1b[" || r.back() != 'R') return false;
    const std::size_t semi = r.find(';');
    if (semi == std::string_view::npos) return false;
    const std::string_view row = r.substr(2, semi - 2);
    const std::string_view col = r.substr(semi + 1, r.size() - semi - 2);
    const auto digits = [](std::string_view d) {
        return !d.empty() && d.size() <= 4 &&
               d.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return digits(row) && digits(col);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in = FuzzBytes(data, size);

    // Out: split where the first byte says, to carry the state across calls.
    TUtf8Encoder encoder;
    std::string utf8;
    const std::size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    encoder.Encode(in.substr(0, cut), utf8);
    encoder.Encode(in.substr(cut), utf8);
    FUZZ_CHECK(ValidUtf8(utf8));
    TUtf8KeyDecoder back;
    std::string keys;
    for (const char c : utf8) back.Feed(static_cast<std::uint8_t>(c), keys);
    FUZZ_CHECK(!back.Pending());
    FUZZ_CHECK(keys.size() == in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(in[i]);
        const bool blank = (b == 0 || b == 255) && keys[i] == ' ';
        FUZZ_CHECK(keys[i] == in[i] || blank);
    }

    // In: no more keys than bytes, and a control that acts only where it was
    // typed as itself.
    TUtf8KeyDecoder decoder;
    std::string typed;
    for (const char c : in) decoder.Feed(static_cast<std::uint8_t>(c), typed);
    decoder.Flush(typed);
    FUZZ_CHECK(typed.size() <= in.size());
    for (int b = 0; b < 256; ++b) {
        if (!Acts(static_cast<std::uint8_t>(b))) continue;
        FUZZ_CHECK(std::count(typed.begin(), typed.end(), static_cast<char>(b)) ==
                   std::count(in.begin(), in.end(), static_cast<char>(b)));
    }

    // The sysop's keys: the same characters of CP437's upper half, in the
    // same order. Without ESC, which starts sequences only the console reads.
    std::string plain(in);
    std::erase(plain, '\x1b');
    TUtf8KeyDecoder callerSide;
    TConsoleKeyDecoder consoleSide;
    std::string callerKeys, consoleKeys;
    for (const char c : plain) {
        callerSide.Feed(static_cast<std::uint8_t>(c), callerKeys);
        consoleSide.Feed(static_cast<std::uint8_t>(c), consoleKeys);
    }
    callerSide.Flush(callerKeys);
    consoleSide.Flush(consoleKeys);
    const auto low = [](char c) { return static_cast<std::uint8_t>(c) < 0x80; };
    std::erase_if(callerKeys, low);
    std::erase_if(consoleKeys, low);
    FUZZ_CHECK(callerKeys == consoleKeys);

    // The report: what did not pass is one whole report, where it was.
    TCursorReportFilter filter;
    filter.Arm();
    std::string passed;
    for (const char c : in) filter.Feed(static_cast<std::uint8_t>(c), passed);
    filter.Flush(passed);
    FUZZ_CHECK(!filter.Pending());
    if (!filter.Reported()) {
        FUZZ_CHECK(passed == in);
    } else {
        FUZZ_CHECK(passed.size() < in.size());
        // The report lies where the bytes before it and those after it meet:
        // a place no further than their common start and end allow.
        const std::size_t taken = in.size() - passed.size();
        std::size_t head = 0;
        while (head < passed.size() && passed[head] == in[head]) ++head;
        std::size_t tail = 0;
        while (tail < passed.size() && passed[passed.size() - 1 - tail] == in[in.size() - 1 - tail])
            ++tail;
        bool found = false;
        for (std::size_t at = passed.size() - tail; at <= head && !found; ++at) {
            const std::string_view report = in.substr(at, taken);
            found = IsReport(report) &&
                    std::atoi(std::string(report.substr(report.find(';') + 1)).c_str()) ==
                        filter.Column();
        }
        FUZZ_CHECK(found);
    }
    return 0;
}
