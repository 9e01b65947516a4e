// UTF-8 as both sides read and write it: the shortest form of every code,
// and the strict reading of the bytes a terminal sends.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using TStep = TUtf8Reader::TStep;

char Letter(TStep step) {
    switch (step) {
    case TStep::More: return 'm';
    case TStep::Done: return 'd';
    case TStep::Invalid: return 'i';
    case TStep::CutShort: return 'c';
    }
    return '?';
}

// Every Unicode scalar value, written and read back: the length RFC 3629
// gives its range, each byte but the last a More, then the code itself.
TEST(Utf8, EveryCodeWrittenAndReadBack) {
    std::string out;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        out.clear();
        Utf8Append(out, c);
        const std::size_t want = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        ASSERT_EQ(out.size(), want) << std::hex << "U+" << static_cast<unsigned>(c);
        TUtf8Reader reader;
        for (std::size_t i = 0; i + 1 < out.size(); ++i)
            ASSERT_EQ(reader.Feed(static_cast<std::uint8_t>(out[i])), TStep::More)
                << std::hex << "U+" << static_cast<unsigned>(c);
        ASSERT_EQ(reader.Feed(static_cast<std::uint8_t>(out.back())), TStep::Done)
            << std::hex << "U+" << static_cast<unsigned>(c);
        ASSERT_EQ(reader.Code(), c);
        ASSERT_FALSE(reader.Pending());
    }
}

// What each byte is to the reader: More (m), Done (d), Invalid (i), or
// CutShort (c), after which the byte goes in again, as the decoders do, and
// its step follows. The edges of each range of RFC 3629's table, both sides.
TEST(Utf8, ReaderSteps) {
    const struct {
        const char* Name;
        std::string In;
        std::string Steps;
    } cases[] = {
        {"ascii", "a\x7f", "dd"},
        {"two bytes, first and last", "\xc2\x80\xdf\xbf", "mdmd"},
        {"three bytes, first", "\xe0\xa0\x80", "mmd"},
        {"below the surrogates", "\xed\x9f\xbf", "mmd"},
        {"above the surrogates", "\xee\x80\x80", "mmd"},
        {"three bytes, last", "\xef\xbf\xbf", "mmd"},
        {"four bytes, first", "\xf0\x90\x80\x80", "mmmd"},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", "mmmd"},
        {"stray continuation bytes", "\x80\xbf", "ii"},
        {"leads of overlong two bytes", "\xc0\xc1", "ii"},
        {"leads past U+10FFFF", "\xf5\xff", "ii"},
        {"overlong e acute", "\xe0\x83\xa9", "mcii"},
        {"overlong three bytes, last", "\xe0\x9f\xbf", "mcii"},
        {"overlong four bytes, last", "\xf0\x8f\xbf\xbf", "mciii"},
        {"first surrogate", "\xed\xa0\x80", "mcii"},
        {"last surrogate", "\xed\xbf\xbf", "mcii"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "mciii"},
        {"cut short by ascii",
         "\xc3"
         "a",
         "mcd"},
        {"cut short by a lead", "\xe2\x94\xc3\xa9", "mmcmd"},
        {"cut short at the last byte", "\xf0\x9f\x98!", "mmmcd"},
    };
    for (const auto& c : cases) {
        TUtf8Reader reader;
        std::string steps;
        for (const char ch : c.In) {
            const auto byte = static_cast<std::uint8_t>(ch);
            const TStep step = reader.Feed(byte);
            steps += Letter(step);
            if (step == TStep::CutShort) steps += Letter(reader.Feed(byte));
        }
        EXPECT_EQ(steps, c.Steps) << c.Name;
        EXPECT_EQ(reader.Pending(), steps.back() == 'm') << c.Name;
    }
}

} // namespace
