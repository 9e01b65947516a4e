// The calls a door's forms and menus are written with: the edited line, a
// key out of a set, the hot-key screen, paged text, the screen for the
// caller's terminal and formatted output. A stub port plays the caller and
// keeps the bytes it was sent; the console side is the in-memory screen.
#include "support/door_fixture.h"
#include "support/stub_port.h"
#include "support/visible.h"

namespace {

// The stub's state is static and outlives a session, so a test begins each case with Call, which
// sets it up again. HangUp and changes to DoorSession belong after Call, because Call would undo
// them.
class RemoteForm : public StubPortFixture {
  protected:
    // A telnet session on the stub, the caller's keys already typed.
    void Call(const std::string& keys, std::vector<std::string> more = {}) {
        DoorSession = TDoorSession{};
        // The line has to be up before the door starts, since the case before may have hung up.
        TStubPort::Connected = true;
        TStubPort::HangUpAfter.clear();
        // The standard switches go in front and the test's own follow, so "/UTF8" comes after
        // "/CP437" and takes effect.
        more.insert(more.begin(), {"/T", "/P5", "/CP437"});
        testing::internal::CaptureStderr();
        // The result is kept and checked after the capture has ended. An ASSERT between the two
        // calls could return early and leave stderr captured for the next test.
        const bool started = Start(more);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(started);
        ASSERT_FALSE(DoorSession.LocalMode);
        ConsoleClear();
        // What start-up sent is dropped, so Sent holds just the output of the call under test. The
        // keys are set last, so start-up can't take them.
        TStubPort::Sent.clear();
        TStubPort::Keys = keys;
    }
    // This drops the line at once, but keys already in the stub can still be read.
    // TStubPort::HangUpAfter is the other way, which hangs up once a given text has been sent.
    static void HangUp() { TStubPort::Connected = false; }
    static const std::string& Sent() { return TStubPort::Sent; }
};

class LocalForm : public DoorFixture {
  protected:
    void SetUp() override {
        // The override replaces the base version, so that one is called here, and first, because
        // the steps after it use the fixture's folder.
        DoorFixture::SetUp();
        WriteFile("DOOR32.SYS", "0\r\n0\r\n0\r\nBBS\r\n1\r\nAnn\r\nann\r\n10\r\n60\r\n1\r\n1\r\n");
        ASSERT_TRUE(Start({"/D" + (Dir / "DOOR32.SYS").string()}));
        ConsoleClear();
    }
};

TEST_F(RemoteForm, InputLineEditsWhatTheCallerTypes) {
    // An erased character is answered with "\b \b": back, blank, back. In the limit case MaxLength
    // is 3, so d, e and f are dropped without an echo, the backspace takes c, and g fits again,
    // giving "abg". Literals such as "\x7f" "d" are split because \x takes all the hex digits that
    // follow it.
    const struct {
        const char* Name;
        std::string Keys;
        TInputRules Rules;
        bool HangsUp;
        std::string Line;
        std::string Sent; // what the caller's terminal got back
        std::string Row;  // the console's row 1
    } cases[] = {
        {"typing", "abc\r", {}, false, "abc", "abc\n\r", "abc"},
        {"backspace and delete",
         "abc\b\x7f"
         "d\r",
         {},
         false,
         "ad",
         "abc\b \b\b \bd\n\r",
         "ad"},
        // Only what is there is erased; the prompt before it stays.
        {"erasing past the start",
         "a\b\b\b"
         "b\r",
         {},
         false,
         "b",
         "a\b \bb\n\r",
         "b"},
        {"the limit",
         "abcdef\b"
         "g\r",
         {.MaxLength = 3},
         false,
         "abg",
         "abc\b \bg\n\r",
         "abg"},
        {"refused characters",
         "1a2-3\r",
         {.Allowed = "0123456789"},
         false,
         "123",
         "123\n\r",
         "123"},
        {"the mask", "pw\bx\r", {.Mask = '*'}, false, "px", "**\b \b*\n\r", "**"},
        {"a mask that would act", "ab\r", {.Mask = '\x1b'}, false, "ab", "**\n\r", "**"},
        // Nothing the caller types can act on either screen.
        {"escape sequences and controls",
         "a\x1b[2Jb\x01\tc\x1b[1;31mz\x1bOA\r",
         {},
         false,
         "abcz",
         "abcz\n\r",
         "abcz"},
        {"an arrow key is not its letters", "a\x1b[Ab\r", {}, false, "ab", "ab\n\r", "ab"},
        {"the caller's Delete key", "ab\x1b[3~\r", {}, false, "a", "ab\b \b\n\r", "a"},
        // A lone Esc is ignored, and what follows later is typed.
        {"a lone Esc", "a\x1b", {}, true, "a", "a\n\r", "a"},
        // Echoed as it is, never as a colour code.
        {"a backtick", "x`0Cy\r", {}, false, "x`0Cy", "x`0Cy\n\r", "x`0Cy"},
        {"LF is no Enter", "a\nb\r", {}, false, "ab", "ab\n\r", "ab"},
        {"CP437 bytes", "\x82t\xe9\r", {}, false, "\x82t\xe9", "\x82t\xe9\n\r", "\x82t\xe9"},
        {"Enter at once", "\r", {}, false, "", "\n\r", ""},
        {"a hang-up mid-line", "ab", {}, true, "ab", "ab\n\r", "ab"},
        {"a hang-up at once", "", {}, true, "", "\n\r", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Call(c.Keys);
        if (c.HangsUp) HangUp();
        ConsoleSetCursor(1, 1);
        // Old text in the variable must be gone afterwards: the call starts with an empty line and
        // offers no default.
        TText line = "junk";
        // A hang-up makes the call return false, yet the line still holds what was typed before
        // it.
        EXPECT_EQ(DoorInputLine(line, c.Rules), !c.HangsUp);
        EXPECT_EQ(Visible(line.str()), Visible(c.Line));
        EXPECT_EQ(Visible(Sent()), Visible(c.Sent));
        EXPECT_EQ(Visible(Row(1)), Visible(c.Row));
        // The line is ended after a hang-up as well, so the cursor has moved to row 2 in either
        // case.
        EXPECT_EQ(ConsoleCursorRow(), 2);
        // Refused and ignored keys are used up too, so none of them reaches the next read.
        EXPECT_TRUE(TStubPort::Keys.empty());
    }
}

// A UTF-8 caller's characters are stored as CP437 and echoed as UTF-8.
TEST_F(RemoteForm, InputLineFromAUtf8Terminal) {
    // The backspace takes one character and not one byte: the last two bytes go together, and the
    // terminal gets a single "\b \b" because the character fills one column.
    Call("\xc3\xa9t\xc3\xa9\b\r", {"/UTF8"});
    TText line;
    EXPECT_TRUE(DoorInputLine(line));
    EXPECT_EQ(line.str(), "\x82t");
    EXPECT_EQ(Sent(), "\xc3\xa9t\xc3\xa9\b \b\n\r");
}

// The console's extended keys come as 0 and a scan code: Del (83) erases,
// the others (Left is 75) do nothing, and neither is the letter it spells.
TEST_F(LocalForm, InputLineOnTheConsoleKeyboard) {
    // The length is given because the text contains zero bytes, at which a plain literal would
    // end. Traced: a and b are typed, 0 and S erase b, 0 and K do nothing, and then S and K are
    // typed as letters, which leaves "aSK".
    ConsoleFeedKeys(std::string("ab\0S\0KSK\r", 9));
    TText line;
    EXPECT_TRUE(DoorInputLine(line));
    EXPECT_EQ(line.str(), "aSK");
    EXPECT_EQ(Row(1), "aSK");
    EXPECT_FALSE(ConsoleCursorVisible());
}

// The answer comes back in the spelling of the set, so "Q" against "aq" gives 'q'. Zero stands for
// a hang-up, even where Enter would have given a default.
TEST_F(RemoteForm, ChoiceTakesAKeyOfTheSet) {
    const struct {
        const char* Name;
        std::string Keys;
        std::string Set;
        std::uint8_t Default;
        bool HangsUp;
        std::uint8_t Key;
        std::string Left; // keys not taken
    } cases[] = {
        {"lower case", "y", "YN", 0, false, 'Y', ""},
        {"upper case", "N", "YN", 0, false, 'N', ""},
        {"as the set has it", "Q", "aq", 0, false, 'q', ""},
        {"Enter gives the default", "\rn", "YN", 'Y', false, 'Y', "n"},
        {"Enter without a default", "\rn", "YN", 0, false, 'N', ""},
        {"Enter in the set", "x\r", "\rQ", 0, false, '\r', ""},
        {"keys outside the set", "xz1 n", "YN", 'Y', false, 'N', ""},
        {"an arrow key is not A", "\x1b[Ab", "AB", 0, false, 'B', ""},
        {"a lone Esc", "\x1b", "\x1bQ", 0, false, 27, ""},
        {"a hang-up", "x", "YN", 'Y', true, 0, ""},
        {"keys before the hang-up count", "xy", "YN", 0, true, 'Y', ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Call(c.Keys);
        if (c.HangsUp) HangUp();
        EXPECT_EQ(DoorReadChoice(c.Set, c.Default), c.Key);
        // Reading stops at the key that answers: with "\rn" and a default, Enter is taken and "n"
        // stays for the next read. Without a default Enter is passed over and "n" is the answer.
        EXPECT_EQ(TStubPort::Keys, c.Left);
        EXPECT_EQ(Sent(), ""); // nothing is echoed
    }
}

TEST_F(LocalForm, ChoiceIgnoresTheConsolesExtendedKeys) {
    // P and S are in the set on purpose, so a scan code taken for a letter would end the call
    // before q is reached.
    ConsoleFeedKeys(std::string("\0P\0Sq", 5)); // Down is 80 (P), Del 83 (S)
    EXPECT_EQ(DoorReadChoice("PSQ"), 'Q');
}

TEST_F(RemoteForm, HotKeyScreenEndsAtAKeyOfTheSet) {
    std::string art;
    for (int i = 0; i < 40; ++i) art += "row " + std::to_string(i) + " of the menu art\r\n";
    // The art has to be longer than three texts, so that showing it can't be done with a single
    // one.
    ASSERT_GT(art.size(), 3 * TText::MaxLength);
    // The byte 0x1A ends the screen, so the words after it must not be sent. The literal is split
    // because the "a" of "after" would count as a hex digit of \x1a.
    WriteFile("MENU.ANS", art + "\x1a"
                                "after the end");
    // An escape sequence that has begun is finished before the screen ends.
    WriteFile("CUT.ANS", "\x1b[1;33mYELLOW" + art);
    // One byte goes out before the keys and the line are looked at, hence art.substr(0, 1) for an
    // early end and for a hang-up. If that byte is an ESC, its sequence is sent to the end, here
    // "\x1b[1;33m", so the terminal isn't left inside it. A missing file gives 0 even with a key
    // of the set waiting.
    const struct {
        const char* Name;
        std::string File;
        std::string Keys;
        bool HangsUp;
        std::uint8_t Key;
        std::string Sent;
    } cases[] = {
        {"read through", "MENU.ANS", "", false, 0, art},
        {"a key outside the set", "MENU.ANS", "x", false, 0, art},
        {"ended early", "MENU.ANS", "b", false, 'B', art.substr(0, 1)},
        {"ended inside a sequence", "CUT.ANS", "a", false, 'A', "\x1b[1;33m"},
        {"a hang-up", "MENU.ANS", "", true, 0, art.substr(0, 1)},
        {"missing", "NONE.ANS", "a", false, 0, "\x1b[1;32;40m*** FILE NONE.ANS NOT FOUND ***\n\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Call(c.Keys);
        if (c.HangsUp) HangUp();
        EXPECT_EQ(DoorDisplayFileHotKeys(TText(c.File), "ABQ"), c.Key);
        EXPECT_EQ(Visible(Sent()), Visible(c.Sent));
    }
}

// What DoorDisplayFile shows, the hot-key screen shows too.
TEST_F(LocalForm, HotKeyScreenShowsWhatDisplayFileShows) {
    for (const std::string& bytes :
         {std::string("AB\x1a"
                      "CD"),
          std::string(""), std::string("\x1aXY\x1aZ"), std::string("a`0Cb")}) {
        WriteFile("S.ANS", bytes);
        ConsoleClear();
        DoorDisplayFile("S.ANS");
        // The expected row comes from DoorDisplayFile itself, so the test holds the two calls to
        // the same result and doesn't say what that result is. No key is fed, so the second call
        // must return 0.
        const std::string shown = Row(1);
        ConsoleClear();
        EXPECT_EQ(DoorDisplayFileHotKeys("S.ANS", "Q"), 0);
        EXPECT_EQ(Row(1), shown) << Visible(bytes);
    }
}

// Lines count from L1 and each ends in LF, the last one too: Numbered(2) is "L1\nL2\n".
std::string Numbered(int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i) text += "L" + std::to_string(i) + "\n";
    return text;
}

std::size_t Count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    // The search goes on one character after a match, not after its end. The texts counted here
    // can't overlap themselves, so this makes no difference to the counts.
    for (auto at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

TEST_F(RemoteForm, PagedTextAsksAfterEachScreen) {
    const std::string wide(170, 'w'); // three rows of 80 columns
    // One row is kept for the prompt. With 5 rows, ten lines go out as L1 to L4, prompt, L5 to L8,
    // prompt, L9 and L10, so there are two prompts, while four lines need none. Rows of 0 count as
    // 24, so 30 lines stop once, after 23. In the last case A and B use two rows and the wide line
    // needs three, more than the four there are, so the prompt comes first; the wide line and C
    // then fill exactly four.
    const struct {
        const char* Name;
        std::int32_t Rows;
        std::string Text;
        std::string Keys;
        const char* HangUpAfter;
        bool Whole;
        std::size_t Prompts;
        std::string LastLine; // the last line sent
        std::string NotSent;  // the line after it, when it is not the last
    } cases[] = {
        {"yes, yes", 5, Numbered(10), "yY", "", true, 2, "L10", ""},
        {"Enter and a blank are yes", 5, Numbered(10), "\r ", "", true, 2, "L10", ""},
        {"no", 5, Numbered(10), "n", "", false, 1, "L4", "L5"},
        {"non-stop", 5, Numbered(10), "=", "", true, 1, "L10", ""},
        {"keys that are no answer", 5, Numbered(6), "xq9y", "", true, 1, "L6", ""},
        {"a hang-up at the prompt", 5, Numbered(10), "", "More?", false, 1, "L4", "L5"},
        {"a hang-up stops the text", 5, Numbered(10), "", "L2\n", false, 0, "L2", "L3"},
        {"one screen needs no prompt", 5, Numbered(4), "", "", true, 0, "L4", ""},
        {"24 rows when the drop file does not say", 0, Numbered(30), "y", "", true, 1, "L30", ""},
        {"CR LF and CR end lines too", 3, "a\r\nb\rc\nd", "y", "", true, 1, "d", ""},
        {"a wide line takes its rows", 5, "A\nB\n" + wide + "\nC\n", "y", "", true, 1, "C", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Call(c.Keys);
        // These settings follow Call, which clears HangUpAfter and resets the session.
        TStubPort::HangUpAfter = c.HangUpAfter;
        DoorSession.ScreenRows = c.Rows;
        DoorSession.MorePrompt = "More?";
        EXPECT_EQ(DoorWritePaged(c.Text), c.Whole);
        const std::string& sent = Sent();
        EXPECT_EQ(Count(sent, "More?"), c.Prompts);
        // Each prompt is taken away again.
        EXPECT_EQ(Count(sent, "More?\r     \r"), c.Prompts);
        // The line end belongs to the search: without it a short name such as "L1" would also be
        // found in "L10".
        EXPECT_NE(sent.find(c.LastLine + "\n\r"), std::string::npos) << Visible(sent);
        // An empty NotSent has to be skipped, since the search would then be for a bare line end,
        // which is there.
        if (!c.NotSent.empty()) {
            EXPECT_EQ(sent.find(c.NotSent + "\n\r"), std::string::npos);
        }
        if (c.Whole) {
            // The 2 is the length of "\n\r". The text must end there, with no prompt after the
            // last line, and a last line without an end of its own, like "d", gets one.
            EXPECT_EQ(sent.substr(sent.size() - c.LastLine.size() - 2), c.LastLine + "\n\r");
        }
    }
    // The prompt comes before the wide line that would not fit, not in it.
    Call("y");
    DoorSession.ScreenRows = 5;
    DoorSession.MorePrompt = "More?";
    EXPECT_TRUE(DoorWritePaged("A\nB\n" + wide + "\nC\n"));
    // The prompt must stand at position 6, right after the two short lines.
    EXPECT_EQ(Sent().find("More?"), std::string("A\n\rB\n\r").size());
}

TEST_F(RemoteForm, ScreenForTheCallersTerminal) {
    const struct {
        const char* Name;
        const char* DropName;
        std::string Drop;
        std::vector<const char*> Files;
        const char* Picked;
    } cases[] = {
        {"DOOR32.SYS ANSI",
         "DOOR32.SYS",
         "0\n0\n0\nB\n1\nA\nA\n1\n9\n1\n1\n",
         {"M.ANS", "M.ASC"},
         "M.ANS"},
        {"DOOR32.SYS plain",
         "DOOR32.SYS",
         "0\n0\n0\nB\n1\nA\nA\n1\n9\n0\n1\n",
         {"M.ANS", "M.ASC"},
         "M.ASC"},
        {"DOOR32.SYS RIP",
         "DOOR32.SYS",
         "0\n0\n0\nB\n1\nA\nA\n1\n9\n3\n1\n",
         {"M.ANS", "M.ASC"},
         "M.ANS"},
        {"DOOR.SYS GR", "DOOR.SYS", std::string(19, '\n') + "GR\n", {"M.ANS", "M.ASC"}, "M.ANS"},
        {"DOOR.SYS NG", "DOOR.SYS", std::string(19, '\n') + "NG\n", {"M.ANS", "M.ASC"}, "M.ASC"},
        {"DORINFO 1", "DORINFO1.DEF", std::string(9, '\n') + "1\n", {"M.ANS", "M.ASC"}, "M.ANS"},
        {"DORINFO 0", "DORINFO1.DEF", std::string(9, '\n') + "0\n", {"M.ANS", "M.ASC"}, "M.ASC"},
        {"plain, only ANSI there", "DOOR.SYS", std::string(19, '\n') + "NG\n", {"M.ANS"}, "M.ANS"},
        {"ANSI, only plain there", "DOOR.SYS", std::string(19, '\n') + "GR\n", {"M.ASC"}, "M.ASC"},
        {"lower-case names",
         "DOOR.SYS",
         std::string(19, '\n') + "GR\n",
         {"M.ans", "M.asc"},
         "M.ans"},
        {"neither there", "DOOR.SYS", std::string(19, '\n') + "NG\n", {}, "M.ASC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Screens left by the case before would otherwise be found, and the cases with one file or
        // none would pick the wrong name.
        std::filesystem::remove_all(Dir / "s");
        std::filesystem::create_directories(Dir / "s");
        for (const char* f : c.Files) WriteFile(std::string("s/") + f, std::string("<") + f + ">");
        DoorSession = TDoorSession{};
        // The fifth character tells the names apart: '3' in DOOR32.SYS gives kind 2, 'N' in
        // DORINFO1.DEF gives 3, and the '.' of DOOR.SYS gives 1.
        DoorSession.DropFileType = c.DropName[4] == '3' ? 2 : c.DropName[4] == 'N' ? 3 : 1;
        ASSERT_TRUE(ReadDropFile(TText(WriteFile(c.DropName, c.Drop))));
        // The file that suits the terminal is preferred, then the other one if it exists. The
        // result keeps the path as it was passed in and uses the spelling found on disk.
        EXPECT_EQ(DoorScreenFile("s/M").str(), std::string("s/") + c.Picked);
    }
    // And it is what the caller is shown.
    Call("");
    // Call has reset the session, so plain text is chosen by hand here. The last case left the
    // folder empty, so M.ASC is its one file.
    DoorSession.GraphicsMode = 0;
    WriteFile("s/M.ASC", "plain");
    DoorDisplayScreen("s/M");
    EXPECT_EQ(Sent(), "plain");
}

TEST_F(RemoteForm, FormattedOutputKeepsColourCodesAndLength) {
    Call("");
    // Colour codes in the format lie outside the padded fields: "Ann" is filled to six columns and
    // 42 to four, whatever the codes become.
    DoorWriteLnFormat("`0E{:<6}`0F{:>4}", "Ann", 42);
    EXPECT_EQ(Visible(Sent()), Visible("\x1b[1;33;40mAnn   \x1b[1;37;40m  42\n\r"));
    // Longer than a text: written whole, no colour code split.
    TStubPort::Sent.clear();
    std::string many;
    // The format is 60 pieces of five characters, 300 in all, and its result is 291 before the
    // codes are translated. Neighbouring pieces have different colours, so a lost or split code
    // shows.
    for (int i = 0; i < 60; ++i) many += "`0" + std::string(1, "ABCDEF"[i % 6]) + "{}";
    DoorWriteFormat(many, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                    22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
                    42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60);
    std::string expected;
    for (int i = 0; i < 60; ++i) {
        // Each code is translated alone in a short text, so the expected output can't itself
        // suffer from a cut.
        TText code = "`0" + std::string(1, "ABCDEF"[i % 6]);
        TranslateColorCodes(code);
        expected += code.str() + std::to_string(i + 1);
    }
    EXPECT_EQ(Visible(Sent()), Visible(expected));
}

TEST(DoorFormat, AsStdFormatDoes) {
    // Some results need a second look. 99.95 rounds up to 100.0, while -1.25 is an exact tie and
    // goes to the even digit, -1.2. The smallest int is written as -2147483647 - 1 because
    // 2147483648 doesn't fit an int. A colour code inside an argument counts as three characters,
    // so "`0Eab" gets five blanks to reach ten.
    const struct {
        std::string Got;
        const char* Expected;
    } cases[] = {
        {DoorFormat("plain"), "plain"},
        {DoorFormat("{} and {}", 1, "two"), "1 and two"},
        {DoorFormat("{1}{0}{1}", 'a', 'b'), "bab"},
        {DoorFormat("{{{}}}", 5), "{5}"},
        {DoorFormat("[{:5}][{:<5}][{:^5}][{:>5}]", 42, 42, 42, 42), "[   42][42   ][ 42  ][   42]"},
        {DoorFormat("[{:5}][{:>5}][{:*^7}]", "ab", "ab", "ab"), "[ab   ][   ab][**ab***]"},
        {DoorFormat("{:05}|{:+}|{: }|{:+05}", -42, 7, 7, 7), "-0042|+7| 7|+0007"},
        {DoorFormat("{:x}|{:#X}|{:#o}|{:b}|{:#010x}", 255, 255, 8, 5, 255),
         "ff|0XFF|010|101|0x000000ff"},
        {DoorFormat("{}|{}", -2147483647 - 1, 18446744073709551615ULL),
         "-2147483648|18446744073709551615"},
        {DoorFormat("{}|{:.2f}|{:8.3f}|{:e}|{:g}", 0.5, 3.14159, -2.5, 1234.5, 0.0001),
         "0.5|3.14|  -2.500|1.234500e+03|0.0001"},
        {DoorFormat("{:.1f}%|{:06.1f}", 99.95, -1.25), "100.0%|-001.2"},
        {DoorFormat("{}|{:d}|{}|{:d}|{:c}", true, false, 'x', 'A', 65), "true|0|x|65|A"},
        {DoorFormat("{:.3}|{:>6.2s}", "abcdef", std::string("xyz")), "abc|    xy"},
        {DoorFormat("{}", TText("name")), "name"},
        {DoorFormat("{:10}|", std::string_view("`0Eab")), "`0Eab     |"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Got, c.Expected);
}

// What std::format would refuse is written as it stands, the rest as usual.
TEST(DoorFormat, AMistakeShowsAsItStands) {
    // A refused field still uses up its argument: in "{:q}|{}" the second field shows 2, not 1.
    // Once fields have been counted automatically, a numbered one is refused, so "{} {0}" keeps
    // its "{0}".
    const struct {
        std::string Got;
        const char* Expected;
    } cases[] = {
        {DoorFormat("{} {}", 1), "1 {}"},
        {DoorFormat("{2}", 1), "{2}"},
        {DoorFormat("{:d}", "text"), "{:d}"},
        {DoorFormat("{:s}", 5), "{:s}"},
        {DoorFormat("{:q}|{}", 1, 2), "{:q}|2"},
        {DoorFormat("{:{}}", 1, 2), "{:{}}"},
        {DoorFormat("{} {0}", 1), "1 {0}"},
        {DoorFormat("open { and } close", 1), "open { and } close"},
        {DoorFormat("{:c}", 300), "{:c}"},
        {DoorFormat("{:99999}", 1), "{:99999}"},
        {DoorFormat("{:.2d}", 1), "{:.2d}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Got, c.Expected);
}

// Every new wait runs the watchdog: the idle limit ends a door that waits
// in any of them.
TEST_F(LocalForm, TheIdleLimitEndsEveryWait) {
    const struct {
        const char* Name;
        void (*Wait)();
    } cases[] = {
        {"input line",
         [] {
             TText line;
             DoorInputLine(line);
         }},
        {"choice", [] { DoorReadChoice("YN"); }},
        {"paged text",
         [] {
             // Three rows leave room for two lines, so the call stops at the prompt after b and
             // waits there.
             DoorSession.ScreenRows = 3;
             DoorWritePaged("a\nb\nc\nd\n");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The wait before ended the door, so each case takes the fixture down and sets it up again
        // by hand to get a new session.
        TearDown();
        SetUp();
        const std::int64_t start = Clock.Ms;
        EXPECT_EQ(ExitCodeOf(c.Wait), 0);
        // TimeLeft is 60 minutes; the idle limit comes first, after five
        // changes of the clock's minute.
        EXPECT_GE(Clock.Ms - start, 4 * 60 * 1000);
        EXPECT_LE(Clock.Ms - start, 6 * 60 * 1000);
    }
}

} // namespace
