/*
 * Runs the door's output and key calls in a local session and checks the result in the console's
 * own cells, cursor and attributes. Each test starts from a session of 60 minutes read from a drop
 * file, with the main window cleared so that positions count from row 1. Keys must be queued
 * before a call that reads them, as the read would otherwise wait until the session is stopped.
 */
#include "support/door_fixture.h"

namespace {

class LocalSession : public DoorFixture {
  protected:
    void SetUp() override {
        DoorFixture::SetUp();
        WriteFile("DOOR32.SYS",
                  "0\r\n0\r\n0\r\nBBS\r\n1\r\nAnn Smith\r\nann\r\n10\r\n60\r\n1\r\n1\r\n");
        ASSERT_TRUE(Start({"/D" + (Dir / "DOOR32.SYS").string()}));
        ConsoleClear();
    }
    // Column comes first here and in ConsoleSetCursor, while DoorCursorTo takes the row first.
    struct TPos {
        int Col, Row;
        bool operator==(const TPos&) const = default;
    };
    static TPos Cursor() { return {ConsoleCursorCol(), ConsoleCursorRow()}; }
};

TEST_F(LocalSession, WriteLnLosesItsLineEndPast253) {
    // Text and line end share 255 characters. 253 is 3 * 80 + 13 and leaves room for both CR and
    // LF. At 254 only one fits: the cursor goes down but stays in column 15. At 255 neither fits,
    // and it stays in column 16 of row 4.
    const struct {
        std::size_t Length;
        TPos After; // 3 full rows, then the rest of the text on row 4
    } cases[] = {{253, {1, 5}}, {254, {15, 5}}, {255, {16, 4}}};
    for (const auto& c : cases) {
        ConsoleClear();
        DoorWriteLn(TText(std::string(c.Length, 'a')));
        EXPECT_EQ(Cursor(), c.After) << c.Length;
    }
}

TEST_F(LocalSession, ColourCodesReachTheConsoleAsAttributes) {
    DoorWrite("`1Fx`4Ey");
    EXPECT_EQ(ConsoleCell(1, 1).Ch, 'x');
    EXPECT_EQ(ConsoleCell(1, 1).Attr, 0x1F);
    EXPECT_EQ(ConsoleCell(2, 1).Attr, 0x4E);
}

TEST_F(LocalSession, CursorToStopsAtTheWindowsEdges) {
    DoorCursorTo(14, 25);
    EXPECT_EQ(Cursor(), (TPos{25, 14}));
    DoorCursorTo(0, 0);
    EXPECT_EQ(Cursor(), (TPos{1, 1}));
    DoorCursorTo(25, 81); // row 25 is the status bar, outside the window
    EXPECT_EQ(Cursor(), (TPos{80, 24}));
    DoorCursorTo(-3, 2);
    EXPECT_EQ(Cursor(), (TPos{2, 1}));
    EXPECT_EQ(Row(25).substr(0, 9), "Ann Smith");
}

TEST_F(LocalSession, ClrScrKeepsTheStatusBar) {
    DoorWrite("hello");
    DoorClrScr();
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(Row(25).substr(0, 9), "Ann Smith");
    EXPECT_EQ(Cursor(), (TPos{1, 1}));
}

TEST_F(LocalSession, DisplayFileStopsAtCtrlZ) {
    // A 26 ends the display except as the first byte, so "\x1aXY\x1aZ" shows all up to the second
    // 26. An empty file shows one 26. The first literal is split because C and D are hex digits
    // and would join the escape.
    const struct {
        const char* Name;
        std::string Bytes;
        std::string Shown;
    } cases[] = {
        {"stops at 26",
         std::string("AB\x1a"
                     "CD",
                     5),
         "AB"},
        {"empty file shows 26", "", "\x1a"},
        {"leading 26 shown", std::string("\x1aXY\x1aZ", 5), "\x1aXY"},
        // A backtick alone is an invalid code: it goes, the two bytes after stay.
        {"backtick removed", "a`0Cb", "a0Cb"},
    };
    for (const auto& c : cases) {
        ConsoleClear();
        WriteFile("SCREEN.ANS", c.Bytes);
        DoorDisplayFile("SCREEN.ANS");
        EXPECT_EQ(Row(1), c.Shown) << c.Name;
    }
}

TEST_F(LocalSession, DisplayFileResetsAnUnfinishedSequence) {
    // Without a reset at the end of the file, the "C" written next would complete the sequence as
    // a cursor movement and never appear.
    WriteFile("CUT.ANS", "AB\x1b[1;3");
    DoorDisplayFile("CUT.ANS");
    DoorWrite("C");
    EXPECT_EQ(Row(1), "ABC");
}

TEST_F(LocalSession, DisplayFileMissingOrUnreadable) {
    DoorDisplayFile("NOPE.ANS");
    EXPECT_EQ(Row(1), "*** FILE NOPE.ANS NOT FOUND ***");
    EXPECT_EQ(ConsoleCell(1, 1).Attr, 0x0A);
    // A folder by that name exists but has no bytes to read, which gives the other message.
    std::filesystem::create_directories(Dir / "DIR.ANS");
    DoorDisplayFile("DIR.ANS");
    EXPECT_EQ(Row(2), "DoorDisplayFile :: ERROR :: DIR.ANS cannot be read!");
    DoorWrite("later");
    EXPECT_EQ(Row(3), "later");
}

TEST_F(LocalSession, ReadLnStoresKeysAndEchoesThem) {
    const struct {
        const char* Name;
        std::string Keys;
        std::string Stored;
        std::string Echoed; // row 1 after the line
    } cases[] = {
        {"plain", "hi\r", "hi", "hi"},
        // The console shows control keys as their glyphs: they do not act.
        {"backspace stored", "ab\bc\r", "ab\bc", "ab\bc"},
        {"backtick stored, not echoed", "a`0Cb\r", "a`0Cb", "a0Cb"},
        // LF is echoed but neither stored nor the end.
        {"LF", "a\nb\r", "ab", "a\nb"},
        // A caller cannot clear the sysop's view or draw elsewhere on it.
        {"escape sequence", "\x1b[2J\x1b[3;1Hx\r", "\x1b[2J\x1b[3;1Hx", "\x1b[2J\x1b[3;1Hx"},
    };
    for (const auto& c : cases) {
        ConsoleClear();
        // The marker on row 3 shows whether echoed keys act: a working clear would erase it, and
        // the cursor move would put the x over its first letter.
        ConsoleSetCursor(1, 3);
        ConsoleWrite("keep");
        ConsoleSetCursor(1, 1);
        ConsoleFeedKeys(c.Keys);
        TText s;
        DoorReadLn(s);
        EXPECT_EQ(s.str(), c.Stored) << c.Name;
        EXPECT_EQ(Row(1), c.Echoed) << c.Name;
        EXPECT_EQ(Row(3), "keep") << c.Name;
        EXPECT_EQ(ConsoleCursorRow(), 2) << c.Name; // the CR LF that ends the line
        EXPECT_FALSE(ConsoleCursorVisible()) << c.Name;
    }
}

TEST_F(LocalSession, ReadLnKeepsTheFirst255Of300) {
    std::string keys;
    // The running alphabet makes a shift visible: row 4 has to start with character 240, and 240 %
    // 26 = 6 is 'g'.
    for (int i = 0; i < 300; ++i) keys += static_cast<char>('a' + i % 26);
    ConsoleFeedKeys(keys + "\r");
    TText s;
    DoorReadLn(s);
    EXPECT_EQ(s.str(), keys.substr(0, 255));
    // All 300 were echoed: 3 rows of 80 and 60 on the fourth.
    EXPECT_EQ(Row(4), keys.substr(240, 60));
}

TEST_F(LocalSession, ExtendedKeyGivesItsScanCode) {
    // The length is given because the leading zero byte would otherwise end the string. The read
    // skips that byte and returns 'H', which is 72.
    ConsoleFeedKeys(std::string("\0H", 2)); // Up arrow
    std::uint8_t ch = 0;
    DoorReadKey(ch);
    EXPECT_EQ(ch, 72);
}

TEST_F(LocalSession, ReadKeyMovesLastActivity) {
    // Moves the clock away from the start, so a LastActivity left as start-up set it would fail
    // the check.
    Clock.Advance(90'000);
    ConsoleFeedKeys("k");
    std::uint8_t ch = 0;
    DoorReadKey(ch);
    EXPECT_EQ(ch, 'k');
    EXPECT_EQ(DoorSession.LastActivity, static_cast<std::int32_t>(SessionClock()));
}

TEST_F(LocalSession, PauseShowsThePromptAndEndsTheLine) {
    DoorSession.PausePrompt = "`0A<PAUSE>";
    ConsoleFeedKeys("x");
    DoorPause();
    EXPECT_EQ(Row(1), "<PAUSE>");
    EXPECT_EQ(ConsoleCell(1, 1).Attr, 0x0A);
    EXPECT_EQ(Cursor(), (TPos{1, 2}));
}

} // namespace
