// The caller's character set: CP437 to UTF-8 on the way out, typed UTF-8 to
// CP437 on the way in, and the cursor-position report taken out of the keys.
#include "term/term.h"

#include "support/cp437_chart.h"
#include "support/visible.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Encoded(const std::vector<std::string>& chunks) {
    TUtf8Encoder encoder;
    std::string out;
    for (const std::string& c : chunks) encoder.Encode(c, out);
    return out;
}

struct TEncodeCase {
    const char* Name;
    std::string In;
    std::string Out;
};

TEST(Utf8Encoder, Cp437ToUtf8) {
    const TEncodeCase cases[] = {
        {"ascii", "Ask now!", "Ask now!"},
        {"box", "\xc9\xcd\xbb\xba\xc8\xbc\xc4\xb3", "╔═╗║╚╝─│"},
        {"shades and blocks", "\xb0\xb1\xb2\xdb\xdc\xdf\xfe", "░▒▓█▄▀■"},
        {"letters and signs", "\x80\x82\x9b\xe1\xe3\xf8\xfa", "Çé¢ßπ°·"},
        // The blanks: 0 and 255 draw as one on the console.
        {"blanks", std::string("a\0b\xff", 4), "a b "},
        // A screen file's control bytes are glyphs, as the console draws
        // them; BEL, BS, LF, CR and ESC act.
        {"control glyphs", "\x01\x03\x09\x0c\x1a\x1f\x7f", "☺♥○♀→▼⌂"},
        {"controls that act", "a\x07\x08\n\rb", "a\x07\x08\n\rb"},
        {"colours and moves", "\x1b[1;33;40m\xdb\x1b[2J\x1b[14;25H\xb0",
         "\x1b[1;33;40m█\x1b[2J\x1b[14;25H░"},
        {"two-byte escape",
         "\x1b"
         "7\x01\x1b"
         "8",
         "\x1b"
         "7☺\x1b"
         "8"},
        {"charset escape", "\x1b(B\x01", "\x1b(B☺"},
        // Controls inside a sequence act there: they go unchanged.
        {"control inside a sequence", "\x1b[1\x01;2H\x01", "\x1b[1\x01;2H☺"},
        {"CAN ends a sequence", "\x1b[1\x18\x01", "\x1b[1\x18☺"},
        {"ESC inside a sequence starts anew", "\x1b[1\x1b[2J\x01", "\x1b[1\x1b[2J☺"},
        // A byte 128-255 is no part of a sequence: it ends it and shows.
        {"high byte ends a sequence", "\x1b[1\xdb\x01", "\x1b[1█☺"},
        {"request", "\r\x1b[6n", "\r\x1b[6n"},
    };
    for (const TEncodeCase& c : cases) {
        EXPECT_EQ(Visible(Encoded({c.In})), Visible(c.Out)) << c.Name;
        // The same bytes a byte a call (a screen file), and split at every
        // offset, give the same.
        std::vector<std::string> bytes;
        for (const char b : c.In) bytes.emplace_back(1, b);
        EXPECT_EQ(Visible(Encoded(bytes)), Visible(c.Out)) << c.Name << ", a byte a call";
        for (std::size_t at = 1; at < c.In.size(); ++at) {
            EXPECT_EQ(Visible(Encoded({c.In.substr(0, at), c.In.substr(at)})), Visible(c.Out))
                << c.Name << ", split at " << at;
        }
    }
}

// Every byte outside a sequence: one glyph each, so a UTF-8 terminal's
// cursor moves as the console's does, except where the byte acts.
TEST(Utf8Encoder, EveryByteIsItsGlyph) {
    for (int b = 0; b < 256; ++b) {
        const bool acts = b == 7 || b == 8 || b == 10 || b == 13 || b == 27;
        const std::string want = acts ? std::string(1, static_cast<char>(b)) : Cp437ChartGlyph(b);
        EXPECT_EQ(Visible(Encoded({std::string(1, static_cast<char>(b))})), Visible(want)) << b;
    }
}

std::string Decoded(const std::string& in, bool flush = false,
                    TUtf8KeyDecoder::TInvalid invalid = TUtf8KeyDecoder::TInvalid::Question) {
    TUtf8KeyDecoder decoder(invalid);
    std::string keys;
    for (const char c : in) decoder.Feed(static_cast<std::uint8_t>(c), keys);
    if (flush) decoder.Flush(keys);
    return keys;
}

// Keys: what a UTF-8 terminal's bytes become. Kept: the same bytes from a
// CP437 terminal, where only whole characters are read as such.
TEST(Utf8KeyDecoder, Utf8ToCp437) {
    const struct {
        const char* Name;
        std::string In;
        std::string Keys;
        std::string Kept;
        bool Flush = false;
    } cases[] = {
        {"ascii and controls", "Hi?\r\x1b[A\x7f", "Hi?\r\x1b[A\x7f", "Hi?\r\x1b[A\x7f"},
        {"letters", "Café Çñß", "Caf\x82 \x80\xa4\xe1", "Caf\x82 \x80\xa4\xe1"},
        {"box", "╔═╗─│", "\xc9\xcd\xbb\xc4\xb3", "\xc9\xcd\xbb\xc4\xb3"},
        {"shades and blocks", "░▒▓█▀", "\xb0\xb1\xb2\xdb\xdf", "\xb0\xb1\xb2\xdb\xdf"},
        {"no-break space", "\xc2\xa0", "\xff", "\xff"},
        // The glyphs of control bytes that show become those bytes; those
        // of the bytes that act must not act: a ? each.
        {"control glyphs", "☺⌂♥", "\x01\x7f\x03", "\x01\x7f\x03"},
        {"glyphs of acting controls", "•◘◙♪←", "?????", "?????"},
        {"not in CP437", "€😀", "??", "??"},
        {"stray continuation bytes",
         "a\x80\xbf"
         "b",
         "a??b",
         "a\x80\xbf"
         "b"},
        {"bytes that start nothing", "\xc0\xc1\xf5\xff", "????", "\xc0\xc1\xf5\xff"},
        {"overlong slash", "\xc0\xaf", "??", "\xc0\xaf"},
        {"overlong three bytes", "\xe0\x80\xaf", "???", "\xe0\x80\xaf"},
        {"overlong four bytes", "\xf0\x80\x80\xaf", "????", "\xf0\x80\x80\xaf"},
        {"surrogate", "\xed\xa0\x80", "???", "\xed\xa0\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "????", "\xf4\x90\x80\x80"},
        {"cut short by ascii",
         "\xc3"
         "a",
         "?a",
         "\xc3"
         "a"},
        {"cut short by a lead", "\xe2\x94\xc3\xa9", "?\x82", "\xe2\x94\x82"},
        {"four bytes cut short at the last", "\xf0\x9f\x98!", "?!", "\xf0\x9f\x98!"},
        // What a CP437 caller types among such characters stays its own:
        // C9 starts no character that B0 could continue.
        {"among CP437 bytes", "\xc9\xc3\xa9\xb0\xdb", "?\x82??", "\xc9\x82\xb0\xdb", true},
        {"cut short at the end", "x\xe2\x94", "x?", "x\xe2\x94", true},
        {"held until complete", "x\xe2\x94", "x", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Visible(Decoded(c.In, c.Flush)), Visible(c.Keys)) << c.Name;
        EXPECT_EQ(Visible(Decoded(c.In, c.Flush, TUtf8KeyDecoder::TInvalid::KeptAsBytes)),
                  Visible(c.Kept))
            << c.Name << ", from a CP437 terminal";
    }
}

TEST(Utf8KeyDecoder, EveryGlyphComesBackAsItsByte) {
    TUtf8Encoder encoder;
    for (int b = 1; b < 256; ++b) {
        if (b == 7 || b == 8 || b == 10 || b == 13 || b == 27 || b == 32) continue;
        std::string utf8;
        encoder.Encode(std::string(1, static_cast<char>(b)), utf8);
        const std::string want = b == 255 ? " " : std::string(1, static_cast<char>(b));
        EXPECT_EQ(Visible(Decoded(utf8)), Visible(want)) << b;
    }
}

struct TFiltered {
    std::string Passed;
    bool Reported;
    int Column;
};

TFiltered Filtered(const std::vector<std::string>& reads, bool armed = true, bool flush = false) {
    TCursorReportFilter filter;
    if (armed) filter.Arm();
    std::string passed;
    for (const std::string& r : reads)
        for (const char c : r) filter.Feed(static_cast<std::uint8_t>(c), passed);
    if (flush) filter.Flush(passed);
    return {passed, filter.Reported(), filter.Column()};
}

TEST(CursorReportFilter, TakesTheReportAndKeepsTheKeys) {
    const struct {
        const char* Name;
        std::vector<std::string> Reads;
        std::string Passed;
        int Column; // 0: no report taken
        bool Armed = true;
        bool Flush = false;
    } cases[] = {
        {"column 2", {"\x1b[12;2R"}, "", 2},
        {"column 4", {"\x1b[1;4R"}, "", 4},
        {"split over two reads", {"\x1b[12", ";2R"}, "", 2},
        {"split after ESC", {"\x1b", "[3;2R"}, "", 2},
        {"keys around it", {"ab\x1b[5;2R", "cd"}, "abcd", 2},
        {"arrow key first", {"\x1b[A\x1b[5;2R"}, "\x1b[A", 2},
        {"modified arrow first", {"\x1b[1;5A\x1b[5;2R"}, "\x1b[1;5A", 2},
        {"Esc key first", {"\x1b\x1b[5;2R"}, "\x1b", 2},
        {"ESC [ typed first", {"\x1b[\x1b[5;2R"}, "\x1b[", 2},
        // The row may be any: the caller's cursor was wherever it was.
        {"any row", {"\x1b[9999;2R"}, "", 2},
        {"second report is a key", {"\x1b[1;2R\x1b[1;4R"}, "\x1b[1;4R", 2},
        {"no column", {"\x1b[5R"}, "\x1b[5R", 0},
        {"letters for digits", {"\x1b[x;2R"}, "\x1b[x;2R", 0},
        {"too many digits", {"\x1b[12345;2R"}, "\x1b[12345;2R", 0},
        {"cut short", {"\x1b[3;"}, "\x1b[3;", 0, true, true},
        {"held until it shows", {"x\x1b[3;2"}, "x", 0},
        {"not armed", {"\x1b[1;2R"}, "\x1b[1;2R", 0, false},
    };
    for (const auto& c : cases) {
        const TFiltered f = Filtered(c.Reads, c.Armed, c.Flush);
        EXPECT_EQ(Visible(f.Passed), Visible(c.Passed)) << c.Name;
        EXPECT_EQ(f.Reported, c.Column != 0) << c.Name;
        EXPECT_EQ(f.Column, c.Column) << c.Name;
    }
}

} // namespace
