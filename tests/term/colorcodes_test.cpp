/*
 * Checks how backtick colour codes become ANSI sequences, through a table of good and broken
 * codes, a sweep of the valid pairs and a set of results cut at 255 characters. Each input goes
 * through Translated, which lets TranslateColorCodes rewrite a TText in place and returns the
 * outcome as a plain string. Text comparisons pass both sides through Shown, so a mismatch prints
 * its control bytes readably. The tests share no changing state and can run in any order.
 */
#include "term/term.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string Esc = "\x1b";

std::string Translated(const std::string& in) {
    TText text(in);
    TranslateColorCodes(text);
    return text.str();
}

// Printable form for failure messages.
std::string Shown(const std::string& s) {
    std::string out;
    // Unsigned matters: where plain char is signed, byte DB would be negative and print as
    // FFFFFFDB, overrunning buf's eight characters.
    for (unsigned char c : s) {
        if (c == 27) {
            out += "<ESC>";
        } else if (c < 32 || c > 126) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "<%02X>", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

struct TCodeCase {
    const char* Name;
    std::string In;
    std::string Out;
};

TEST(ColorCodes, Table) {
    // A backtick takes the next two characters with it, whatever they are. So "``0A" loses "``0"
    // and keeps "A", while "`0``1F" loses "`0`" and the third backtick opens a valid "`1F".
    const std::vector<TCodeCase> cases = {
        {"empty", "", ""},
        {"no backtick", "Hello [0;31m world", "Hello [0;31m world"},
        {"pause prompt", "`0A<PAUSE>", Esc + "[1;32;40m<PAUSE>"},
        {"white on blue", "`1F", Esc + "[1;37;44m"},
        {"grey on black", "`07", Esc + "[0;37;40m"},
        {"yellow on red", "`4E", Esc + "[1;33;41m"},
        {"error line", "`0CERROR: ANSWERS.DAT not found!",
         Esc + "[1;31;40mERROR: ANSWERS.DAT not found!"},
        {"codes in order", "x`0Cy`0Ez", "x" + Esc + "[1;31;40my" + Esc + "[1;33;40mz"},
        {"adjacent codes", "`0A`1F", Esc + "[1;32;40m" + Esc + "[1;37;44m"},
        // Codes that are not valid vanish with all their characters and
        // leave nothing behind.
        {"background 8", "a`8Ab", "ab"},
        {"background F", "a`FAb", "ab"},
        {"background lower-case", "a`aAb", "ab"},
        {"foreground lower-case", "a`0ab", "ab"},
        {"foreground G", "a`0Gb", "ab"},
        {"valid foreground, bad background", "`9A", ""},
        {"valid background, bad foreground", "`0Z", ""},
        {"backtick at end", "abc`", "abc"},
        {"backtick and one char", "abc`0", "abc"},
        {"backtick alone", "`", ""},
        {"doubled backtick", "``0A", "A"},
        {"doubled backtick before text", "x``1Fy", "xFy"},
        {"three backticks", "```", ""},
        {"invalid after valid keeps no colour", "`0A`0Zq", Esc + "[1;32;40mq"},
        {"invalid after valid, valid background", "`0A`7xq", Esc + "[1;32;40mq"},
        {"valid after invalid", "`8Bx`1F", "x" + Esc + "[1;37;44m"},
        {"second backtick starts the next code", "`0``1F", Esc + "[1;37;44m"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Shown(Translated(c.In)), Shown(c.Out)) << c.Name;
    }
}

// Every one of the 128 codes, against the console-to-ANSI colour order
// worked out independently of the tables.
TEST(ColorCodes, EveryValidCode) {
    // Indexed by console colour, giving the ANSI digit: the two orders swap the red and blue bits,
    // so 1 becomes 4 and 3 becomes 6.
    const int ansiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const std::string fgChars = "0123456789ABCDEF";
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
            const std::string code = std::string("`") + char('0' + bg) + fgChars[fg];
            // Foregrounds 8 to 15 are the bold forms of 0 to 7. For "`4E", 14 / 8 gives 1, 14 % 8
            // = 6 gives 3 and background 4 gives 1, hence "1;33;41".
            const std::string expected = Esc + "[" + char('0' + fg / 8) + ";3" +
                                         char('0' + ansiOf[fg % 8]) + ";4" +
                                         char('0' + ansiOf[bg]) + "m";
            EXPECT_EQ(Shown(Translated(code)), Shown(expected)) << code;
        }
    }
}

// A valid code grows from 3 characters to 10, so a short input can still overflow the limit.
TEST(ColorCodes, CutAt255) {
    const std::string seq0A = Esc + "[1;32;40m";
    const std::string seq1F = Esc + "[1;37;44m";
    std::string allCodes, allSeqs;
    // 108 characters in would give 360 out; the cut keeps 25 whole sequences and 5 characters of
    // the next.
    for (int i = 0; i < 36; ++i) {
        allCodes += i % 2 ? "`1F" : "`0A";
        allSeqs += i % 2 ? seq1F : seq0A;
    }
    // 85 groups of three, each dropped as an invalid code.
    std::string backticks(255, '`');
    // The cut may fall inside a sequence: 247 + 10 is 257, so the first case loses its final "0m".
    const std::vector<TCodeCase> cases = {
        {"250 chars ending in a code", std::string(247, 'a') + "`0A",
         std::string(247, 'a') + Esc + "[1;32;4"},
        {"fits exactly", std::string(242, 'a') + "`0Abxx", std::string(242, 'a') + seq0A + "bxx"},
        {"36 codes", allCodes, allSeqs.substr(0, 255)},
        {"text after the code is cut", std::string(240, 'a') + "`0Abcdefghijklmn",
         std::string(240, 'a') + seq0A + "bcdef"},
        {"a later code cut off leaves no backtick", std::string(245, 'a') + "`0A`1Fz",
         std::string(245, 'a') + seq0A},
        {"255 backticks", backticks, ""},
    };
    for (const auto& c : cases) {
        const std::string out = Translated(c.In);
        EXPECT_EQ(out.size(), c.Out.size()) << c.Name;
        EXPECT_EQ(Shown(out), Shown(c.Out)) << c.Name;
    }
    EXPECT_EQ(Translated(allCodes).size(), 255u);
}

} // namespace
