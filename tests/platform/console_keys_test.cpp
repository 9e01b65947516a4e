// What a terminal sends for its keys, turned into console keys.
#include "platform/console_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds terminal byte sequences to TConsoleKeyDecoder and compares the key bytes it appends with
// the expected ones. An extended key is expected as a zero byte and its scan code; Ext builds that
// pair with a counted string, because a plain "\0" literal would end at its zero. The table cases
// go through Decode, which feeds the whole input and then flushes. Tests that look between two
// bytes drive a decoder directly and check Pending.
std::string Ext(int scan) {
    return std::string(1, '\0') + static_cast<char>(scan);
}

// Fed byte by byte, as they may arrive; then the pause that ends an ESC.
std::string Decode(const std::string& bytes, bool utf8 = true) {
    TConsoleKeyDecoder decoder(utf8);
    std::string keys;
    for (const char b : bytes) decoder.Feed(static_cast<std::uint8_t>(b), keys);
    // Flush settles what is still held: "\x1b[" comes out as two keys, while a sequence with
    // parameters or a cut UTF-8 character comes out as nothing.
    decoder.Flush(keys);
    EXPECT_FALSE(decoder.Pending());
    return keys;
}

// Bytes and Keys made from plain literals end at a zero byte, so expected extended keys must come
// from Ext.
struct TKeyCase {
    const char* Name;
    std::string Bytes;
    std::string Keys;
};

void PrintTo(const TKeyCase& c, std::ostream* os) {
    *os << c.Name;
}

const TKeyCase KeyCases[] = {
    {"PlainKeysPassUnchanged", "aZ\r\t\x03\x1a\x13", "aZ\r\t\x03\x1a\x13"},
    {"DeleteAndBackspaceAre8", "\x7f\b", "\b\b"},
    {"CursorKeysCsi", "\x1b[A\x1b[B\x1b[C\x1b[D", Ext(72) + Ext(80) + Ext(77) + Ext(75)},
    {"CursorKeysSs3", "\x1bOA\x1bOB\x1bOC\x1bOD", Ext(72) + Ext(80) + Ext(77) + Ext(75)},
    {"ModifiedCursorKey", "\x1b[1;5C", Ext(77)},
    {"HomeEndForms", "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
     Ext(71) + Ext(79) + Ext(71) + Ext(79) + Ext(71) + Ext(79) + Ext(71) + Ext(79)},
    {"InsDelPgUpPgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", Ext(82) + Ext(83) + Ext(73) + Ext(81)},
    {"F1ToF4", "\x1bOP\x1bOQ\x1bOR\x1bOS", Ext(59) + Ext(60) + Ext(61) + Ext(62)},
    {"F1ToF10Vt220", "\x1b[11~\x1b[15~\x1b[17~\x1b[21~", Ext(59) + Ext(63) + Ext(64) + Ext(68)},
    {"F1AndF5LinuxConsole", "\x1b[[A\x1b[[E", Ext(59) + Ext(63)},
    {"F11F12AndShiftTab", "\x1b[23~\x1b[24~\x1b[Z", Ext(133) + Ext(134) + Ext(15)},
    {"KeypadApplicationKeys", "\x1bOM\x1bOp\x1bOy\x1bOk", "\r09+"},
    {"LoneEscIsTheEscKey", "\x1b", "\x1b"},
    {"EscEsc", "\x1b\x1b", "\x1b\x1b"},
    {"EscThenAKeyIsTwoKeys", "\x1bx", "\x1bx"},
    {"EscBracketCutShortIsTwoKeys", "\x1b[", "\x1b["},
    {"UnknownSequencesAreDroppedWhole", "a\x1b[200~\x1b[?1;2cb\x1b[99~\x1bOzc", "abc"},
    {"LongGarbageIsDropped", "\x1b[1;2;3;4", ""},
    {"Utf8ToCp437", "\xc3\xa9\xe2\x96\x91\xe2\x95\x94\xc3\x9f", "\x82\xb0\xc9\xe1"},
    {"Utf8WithoutCp437GlyphIsDropped",
     "a\xe2\x82\xac"
     "b",
     "ab"},
    {"BrokenUtf8IsDropped",
     "\xff\x80\xc3"
     "a\xe2\x96",
     "a"},
    // é in three bytes instead of two: no character, though it decodes to one.
    {"OverlongUtf8IsDropped",
     "a\xe0\x83\xa9"
     "b\xc3\xa9",
     "ab\x82"},
    {"Utf8SurrogateIsDropped",
     "a\xed\xa0\x80"
     "b",
     "ab"},
    {"Utf8FourByteCharacterIsDropped",
     "a\xf0\x9f\x98\x80"
     "b",
     "ab"},
    {"EscThenUtf8OrAStrayByte",
     "\x1b\xc3\xa9\x1b\x80"
     "a",
     "\x1b\x82\x1b"
     "a"},
    {"EscOCutShortIsTwoKeys", "\x1bO", "\x1bO"},
    {"KeypadEqualsFiveAndNoSs3ShiftTab", "\x1bOX\x1bOE\x1b[E\x1bOZ", "=" + Ext(76) + Ext(76)},
    {"IntermediatesBeforeTheFinal", "\x1b[2 ~\x1b[ A", Ext(82) + Ext(72)},
    {"ByteOutOfPlaceEndsTheSequence",
     "\x1b[1\ra\x1b[1 2b\x1b[[Fc\x1b[\x1b"
     "d",
     "abcd"},
    {"KeyNumberPastAnyKeyIsNoKey", "\x1b[4294967298~\x1b[0000002~", Ext(82)},
};

class KeyDecoder : public ::testing::TestWithParam<TKeyCase> {};

TEST_P(KeyDecoder, Case) {
    EXPECT_EQ(Decode(GetParam().Bytes), GetParam().Keys);
}

// The names become test names, so they must be unique and hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Console, KeyDecoder, ::testing::ValuesIn(KeyCases),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST(KeyDecoderHolding, EscWaitsForWhatFollows) {
    TConsoleKeyDecoder decoder;
    std::string keys;
    decoder.Feed(0x1b, keys);
    decoder.Feed('[', keys);
    EXPECT_TRUE(decoder.Pending());
    EXPECT_EQ(keys, "");
    decoder.Feed('A', keys);
    EXPECT_FALSE(decoder.Pending());
    EXPECT_EQ(keys, Ext(72));
}

TEST(KeyDecoderHolding, OverlongSequenceIsDroppedToItsFinalByte) {
    TConsoleKeyDecoder decoder;
    std::string keys;
    // The digits overrun the limit, and the A that would make this a cursor key is swallowed as
    // the final byte.
    for (const char b : "\x1b[" + std::string(1000, '1') + "Ax")
        decoder.Feed(static_cast<std::uint8_t>(b), keys);
    EXPECT_EQ(keys, "x");
    EXPECT_FALSE(decoder.Pending());
}

// No key comes out before a sequence's last byte, and nothing is held after
// it, so the ESC delay never runs out inside a key.
TEST(KeyDecoderHolding, NoKeyBeforeTheLastByte) {
    const TKeyCase cases[] = {
        {"Modified", "\x1b[1;5C", Ext(77)},    {"Tilde", "\x1b[24~", Ext(134)},
        {"Linux", "\x1b[[E", Ext(63)},         {"Keypad", "\x1bOy", "9"},
        {"Utf8", "\xe2\x95\x94", "\xc9"},      {"Utf8NoGlyph", "\xf0\x9f\x98\x80", ""},
        {"Intermediate", "\x1b[2 ~", Ext(82)},
    };
    for (const TKeyCase& c : cases) {
        // The default constructor decodes UTF-8, which the two Utf8 cases rely on.
        TConsoleKeyDecoder decoder;
        std::string keys;
        // Stops before the last byte; i + 1 avoids the wrap of size() - 1 on an empty string.
        for (std::size_t i = 0; i + 1 < c.Bytes.size(); ++i) {
            decoder.Feed(static_cast<std::uint8_t>(c.Bytes[i]), keys);
            EXPECT_TRUE(decoder.Pending()) << c.Name << " after byte " << i;
        }
        EXPECT_EQ(keys, "") << c.Name;
        decoder.Feed(static_cast<std::uint8_t>(c.Bytes.back()), keys);
        EXPECT_EQ(keys, c.Keys) << c.Name;
        EXPECT_FALSE(decoder.Pending()) << c.Name;
    }
}

// A character is given up at its first byte that makes it invalid, not held
// on to the ESC delay: the bytes after it are dropped as strays or start
// afresh.
TEST(KeyDecoderHolding, InvalidUtf8IsGivenUpAtItsFirstWrongByte) {
    const TKeyCase cases[] = {
        {"OverlongThreeBytes", "\xe0\x83", ""},   {"OverlongEAcute", "\xe0\x83\xa9", ""},
        {"OverlongFourBytes", "\xf0\x8f", ""},    {"Surrogate", "\xed\xa0", ""},
        {"LowSurrogate", "\xed\xbf\xbf", ""},     {"PastU10FFFF", "\xf4\x90", ""},
        {"CutShortByAKey", "\xe2\x94x", "x"},     {"CutShortByACharacter", "\xe2\xc3\xa9", "\x82"},
        {"CutShortByEsc", "\xc3\x1b[A", Ext(72)},
    };
    for (const TKeyCase& c : cases) {
        TConsoleKeyDecoder decoder;
        std::string keys;
        for (const char b : c.Bytes) decoder.Feed(static_cast<std::uint8_t>(b), keys);
        EXPECT_EQ(keys, c.Keys) << c.Name;
        EXPECT_FALSE(decoder.Pending()) << c.Name;
    }
}

// The pause that ends an ESC gives up a character begun too: the bytes
// after it are read afresh, not as the rest of it.
TEST(KeyDecoderHolding, FlushGivesUpTheCharacterBegun) {
    const struct {
        const char* Name;
        std::string Before;
        std::string After;
        std::string Keys;
    } cases[] = {
        {"last byte of two", "\xc3", "\xa9", ""},
        {"last byte of three", "\xe2\x94", "\x82x", "x"},
        {"a character anew", "\xe2\x94", "\xc3\xa9", "\x82"},
    };
    for (const auto& c : cases) {
        TConsoleKeyDecoder decoder;
        std::string keys;
        for (const char b : c.Before) decoder.Feed(static_cast<std::uint8_t>(b), keys);
        decoder.Flush(keys);
        for (const char b : c.After) decoder.Feed(static_cast<std::uint8_t>(b), keys);
        EXPECT_EQ(keys, c.Keys) << c.Name;
        EXPECT_FALSE(decoder.Pending()) << c.Name;
    }
}

// MaxHeld bytes with the final byte are a key; one parameter more and the
// sequence is dropped up to its final byte, or up to a byte that belongs to
// no sequence, which is a key again.
TEST(KeyDecoderHolding, SequenceOfMaxHeldBytesIsTheLongestKept) {
    // ESC [ and parameters, one byte short of MaxHeld.
    const std::string longest = "\x1b[" + std::string(TConsoleKeyDecoder::MaxHeld - 3, '1');
    // The prefix is 2 + (MaxHeld - 3) bytes, so C is byte number MaxHeld.
    EXPECT_EQ(Decode(longest + "C"), Ext(77));
    EXPECT_EQ(Decode(longest + "1Cx"), "x");
    // While dropping, a digit after the space does not end the sequence, unlike in one of normal
    // length; C ends it and CR is a key.
    EXPECT_EQ(Decode(longest + "1 1;C\rx"), "\rx");
    // An ESC ends the dropping and starts a new sequence, here cursor up.
    EXPECT_EQ(Decode(longest + "1\x1b[Ax"), Ext(72) + "x");
}

TEST(KeyDecoderHolding, WithoutUtf8HighBytesPassUnchanged) {
    EXPECT_EQ(Decode("\xe9\x82", false), "\xe9\x82");
}

// Which bytes belong to an escape sequence ('s'), as the caller's echo
// leaves them out; the others are keys or parts of a character ('.').
TEST(KeyDecoderSequence, MarksEachSequencesBytes) {
    const std::string digits(40, '1');
    const struct {
        const char* Name;
        std::string Bytes;
        std::string Marks;
        bool Utf8;
    } cases[] = {
        {"cursor key among keys", "a\x1b[Ab", ".sss.", false},
        {"modified key", "\x1b[1;5C", "ssssss", false},
        {"SS3 and Linux forms", "\x1bOP\x1b[[A", "sssssss", false},
        {"Esc key then a letter", "\x1bx", "s.", false},
        {"Esc Esc and a key", "\x1b\x1b[A", "ssss", false},
        {"Esc key then Enter", "\x1b\r", "s.", false},
        // Garbage ends at a byte out of place, which is dropped with it.
        {"byte out of place", "\x1b[1\ra", "ssss.", false},
        {"overlong, to its final byte", "\x1b[" + digits + "Ax", std::string(43, 's') + ".", false},
        {"overlong, to a key", "\x1b[" + digits + "\rx", std::string(42, 's') + "..", false},
        {"high bytes are keys", "\x1b[\xe9\xe9", "sss.", false},
        {"UTF-8 after Esc", "\xc3\xa9\x1b\xc3\xa9", "..s..", true},
    };
    for (const auto& c : cases) {
        TConsoleKeyDecoder decoder(c.Utf8);
        std::string keys, marks;
        for (const char b : c.Bytes)
            marks += decoder.Feed(static_cast<std::uint8_t>(b), keys) ? 's' : '.';
        EXPECT_EQ(marks, c.Marks) << c.Name;
    }
}

} // namespace
