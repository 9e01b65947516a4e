#include "support/caller_screen.h"
#include "support/door_fixture.h"
#include "support/need_tool.h"
#include "telnet/telnettest.h"

#include "comm/kind.h"

#include <thread>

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

// A telnet caller on a loopback socket and the door in this process on the
// real clock: the caller's keys at a question, what is stored and what the
// caller is sent back.
class RemoteEcho : public DoorFixture {
  protected:
    void SetUp() override {
        DoorFixture::SetUp();
        ClockSetSource(nullptr);
        TelnetInit();
    }
    void TearDown() override {
        CommDone();
        CommRegisterKind(2, nullptr);
        DoorFixture::TearDown();
    }
    void StartSession(const std::string& charsetSwitch) {
        CommDone();
        Caller = TCallerStream{};
        Conn.Reset();
        Conn.Open();
        const std::string drop = WriteFile("DOOR32.SYS", Door32Sys(Conn.Server, "Ann Caller", 60));
        ASSERT_TRUE(Start({"/D" + drop, charsetSwitch}));
        ASSERT_FALSE(DoorSession.LocalMode);
    }
    // Clears both screens, draws a frame, asks, and reads the line, the keys
    // sent in the given pieces a moment apart so that they come in reads of
    // their own. Returns the caller's bytes from the clear on.
    std::string AskWith(const std::vector<std::string>& pieces, TText& stored) {
        const std::size_t from = Caller.Data.size();
        DoorClrScr();
        DoorWrite("+--------+\r\n| ZAVRIN |\r\n+--------+\r\nQuestion: ");
        std::thread typist([&] {
            for (const std::string& piece : pieces) {
                SendAll(Conn.Client, piece);
                if (pieces.size() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
        });
        DoorReadLn(stored);
        typist.join();
        DoorWrite("|END");
        EXPECT_TRUE(Caller.ReadUntil(
            Conn.Client, [&] { return Caller.Data.find("|END", from) != std::string::npos; }, 30))
            << Visible(Caller.Data);
        const std::size_t clear = Caller.Data.find(DoorClear, from);
        return clear == std::string::npos ? "" : Caller.Data.substr(clear);
    }

    TConnection Conn;
    TCallerStream Caller;
};

TEST_F(RemoteEcho, KeySequencesAreStoredButNotSentBack) {
    const struct {
        const char* Name;
        std::vector<std::string> Pieces;
    } cases[] = {
        {"cursor keys", {"Hi\x1b[A\x1b[B\x1b[C\x1b[D?\r"}},
        // SyncTERM's Home and End: ESC [ K sent back would erase the line.
        {"Home and End as SyncTERM sends them", {"\x1b[H\x1b[KHi\x1b[H\x1b[K?\r"}},
        {"VT220 editing keys", {"\x1b[1~Hi\x1b[4~\x1b[2~\x1b[3~\x1b[5~\x1b[6~?\r"}},
        {"function keys", {"\x1b[11~\x1b[[AH\x1bOPi\x1b[24~\x1b[[E?\r"}},
        {"SS3 and modified cursor keys", {"\x1bOAH\x1bODi\x1b[1;5C\x1b[1;2H?\r"}},
        {"unknown sequence", {"Hi\x1b[200~?\r"}},
        // The Esc key and a plain key after it are two keys: only the Esc
        // key is left out. Esc Esc: the second one may start a sequence.
        {"Esc key then a letter", {"H\x1bi?\r"}},
        {"Esc Esc then a cursor key", {"Hi\x1b\x1b\x1b[A?\r"}},
        {"Esc key then Enter", {"Hi?\x1b\r"}},
        // Enter inside a sequence still ends the caller's line.
        {"Enter cuts a sequence short", {"Hi?\x1b[1\r"}},
        // A sequence cut between reads is still one sequence.
        {"sequences cut between reads", {"H\x1b", "[", "1", "1~i\x1b", "O", "P?\x1b", "\r"}},
    };
    // The caller's screen as a CP437 terminal draws it: the frame whole and
    // the question as typed without the keys.
    const bool screens = CallerScreenAvailable();
    const auto screenRows = [](const std::string& bytes) {
        const TCallerScreen screen = RenderCallerScreen(bytes, 80, 25, 1);
        EXPECT_EQ(screen.Error, "");
        std::vector<std::string> rows;
        for (int row = 1; row <= 6 && screen.Error.empty(); ++row) {
            std::string text = screen.Text(row);
            text.erase(text.find_last_not_of(' ') + 1);
            rows.push_back(text);
        }
        return rows;
    };
    for (const char* charset : {"/CP437", "/UTF8"}) {
        StartSession(charset);
        const bool cp437 = std::string(charset) == "/CP437";
        TText plain;
        const std::string reference = AskWith({"Hi?\r"}, plain);
        ASSERT_EQ(plain.str(), "Hi?");
        const std::string echo = "Hi?\r\n|END";
        ASSERT_EQ(Visible(reference.substr(reference.size() - echo.size())), Visible(echo));
        std::vector<std::string> shown;
        if (screens && cp437) {
            shown = screenRows(reference);
            const std::vector<std::string> want = {"+--------+",    "| ZAVRIN |", "+--------+",
                                                   "Question: Hi?", "|END",       ""};
            ASSERT_EQ(shown, want);
        }
        for (const auto& c : cases) {
            std::string typed;
            for (const std::string& piece : c.Pieces) typed += piece;
            const std::string name = std::string(c.Name) + " " + charset;
            TText stored;
            const std::string got = AskWith(c.Pieces, stored);
            // Every key is stored as it came, and shown as its glyph on the
            // console, where nothing but the CR acts.
            EXPECT_EQ(Visible(stored.str()), Visible(typed.substr(0, typed.size() - 1))) << name;
            EXPECT_EQ(Visible(Row(4)), Visible("Question: " + stored.str())) << name;
            // The caller gets the bytes of the plain keys and of Enter only.
            EXPECT_EQ(Visible(got), Visible(reference)) << name;
            if (!shown.empty()) {
                EXPECT_EQ(screenRows(got), shown) << name;
            }
        }
        // Nothing the caller typed was taken for telnet talk.
        EXPECT_EQ(Caller.Commands.size(), TelnetAnnouncementCount) << charset;
    }
    if (!screens) return MissingTool("python3-pyte is not installed: the screens were not drawn");
}

} // namespace
