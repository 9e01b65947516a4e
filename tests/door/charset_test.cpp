// The caller's character set in the door: the question to the terminal at
// the start, what a UTF-8 caller is sent and what its keys become. A port
// kind of the test's own plays the caller on the door's fake clock: its
// bytes come at set times, and it keeps what the door sends with the time.
#include "support/door_fixture.h"
#include "support/visible.h"

#include "comm/kind.h"

namespace {

struct TArrival {
    std::uint32_t AtMs; // after the port was opened
    std::string Bytes;
};

class TScriptPort final : public TCommPort {
  public:
    static inline std::vector<TArrival> Script;
    static inline std::int64_t HangUpAtMs = -1;
    static inline std::string Sent;
    // When the blanks that end the question went out, after the open.
    static inline std::int64_t ClearedAtMs = -1;
    static inline std::uint32_t OpenedAt = 0;

    void OpenQuick(std::int32_t) override {
        OpenedAt = ClockMillis();
        Sent.clear();
        ClearedAtMs = -1;
    }
    bool OpenWithLine(std::uint8_t, std::int32_t, std::uint8_t, char, std::uint8_t) override {
        return true;
    }
    bool OpenPort(std::uint8_t) override { return true; }
    void SetLine(std::int32_t, char, std::uint8_t, std::uint8_t) override {}
    std::int32_t GetSpeed() override { return 0; }
    void SetDtr(bool) override {}
    bool CharAvail() override {
        while (Next < Script.size() && Script[Next].AtMs <= Now()) Due += Script[Next++].Bytes;
        return !Due.empty();
    }
    std::uint8_t GetChar() override {
        if (!CharAvail()) return 0;
        const auto b = static_cast<std::uint8_t>(Due.front());
        Due.erase(0, 1);
        return b;
    }
    bool Carrier() override { return HangUpAtMs < 0 || Now() < HangUpAtMs; }
    bool ReadyToSend(std::int32_t) override { return true; }
    bool SendChar(std::uint8_t ch) override {
        SendString(std::string(1, static_cast<char>(ch)));
        return true;
    }
    void SendString(const TText& s) override {
        Sent += s.str();
        if (s == "\r   \r") ClearedAtMs = Now();
    }
    std::int32_t GetHandle() override { return 5; }
    void Close() override {}

  protected:
    void ReaderPass() override {}
    std::int32_t WriteDevice(const std::uint8_t*, std::int32_t, bool) override { return 0; }

  private:
    std::int64_t Now() const { return static_cast<std::uint32_t>(ClockMillis() - OpenedAt); }
    std::size_t Next = 0;
    std::string Due;
};

const std::string Reset = "\x1b[0;37m";
const std::string Ask = "\r\xe2\x94\x80\x1b[6n";
const std::string Clear = "\r   \r";

class CallerCharset : public DoorFixture {
  protected:
    void SetUp() override {
        DoorFixture::SetUp();
        CommRegisterKind(2, [] { return static_cast<TCommPort*>(new TScriptPort()); });
    }
    void TearDown() override {
        CommInit();
        CommRegisterKind(2, nullptr);
        DoorFixture::TearDown();
    }
    // A telnet session on the scripted caller, with more arguments.
    void Call(const std::vector<TArrival>& script, std::vector<std::string> args = {},
              std::int64_t hangUpAtMs = -1) {
        TScriptPort::Script = script;
        TScriptPort::HangUpAtMs = hangUpAtMs;
        DoorSession = TDoorSession{};
        args.insert(args.begin(), {"/T", "/P5"});
        testing::internal::CaptureStderr(); // the session's start, for the BBS's log
        const bool started = Start(args);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(started);
    }
    // The keys the caller's bytes make, up to Count of them or a lost carrier.
    static std::string Keys(std::size_t count) {
        std::string keys;
        while (keys.size() < count) {
            std::uint8_t ch = 0;
            DoorReadKey(ch);
            if (ch == 0) break;
            keys += static_cast<char>(ch);
        }
        return keys;
    }
};

TEST_F(CallerCharset, TheTerminalIsAsked) {
    const struct {
        const char* Name;
        std::vector<TArrival> Script;
        TCallerCharset Charset;
        std::int64_t ClearedAtMs; // the wait ends at the report, or at 500 ms
        std::string Keys;         // what the caller typed, the report left out
        std::int64_t HangUpAtMs = -1;
    } cases[] = {
        {"column 2", {{30, "\x1b[7;2R"}}, TCallerCharset::Utf8, 30, ""},
        {"column 3", {{30, "\x1b[7;3R"}}, TCallerCharset::Cp437, 30, ""},
        {"column 4", {{30, "\x1b[7;4R"}}, TCallerCharset::Cp437, 30, ""},
        {"no report", {}, TCallerCharset::Cp437, 500, ""},
        {"split over two reads", {{20, "\x1b[12"}, {60, ";2R"}}, TCallerCharset::Utf8, 60, ""},
        {"keys first", {{10, "ab"}, {40, "\x1b[3;2Rc"}}, TCallerCharset::Utf8, 40, "abc"},
        {"arrow key first",
         {{10, "\x1b[A"}, {40, "\x1b[3;2R"}},
         TCallerCharset::Utf8,
         40,
         "\x1b[A"},
        {"UTF-8 key first",
         {{10, "\xc3\xa9"}, {40, "\x1b[3;2R"}},
         TCallerCharset::Utf8,
         40,
         "\x82"},
        // Late: CP437 at 500 ms, and the report never reaches the game.
        {"late report", {{600, "\x1b[3;2Rq"}}, TCallerCharset::Cp437, 500, "q"},
        // The start of a report that never ends is the caller's keys, half
        // a second after its last byte.
        {"cut short", {{10, "\x1b[3;"}, {2000, "x"}}, TCallerCharset::Cp437, 500, "\x1b[3;x"},
        {"wrong report", {{10, "\x1b[3R"}}, TCallerCharset::Cp437, 500, "\x1b[3R"},
        {"hang-up", {}, TCallerCharset::Cp437, 100, "", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Call(c.Script, {}, c.HangUpAtMs);
        EXPECT_EQ(DoorSession.Charset, c.Charset);
        EXPECT_EQ(TScriptPort::ClearedAtMs, c.ClearedAtMs);
        // Right after start-up's first reset, before its second.
        EXPECT_EQ(Visible(TScriptPort::Sent), Visible(Reset + Ask + Clear + Reset));
        EXPECT_EQ(Visible(Keys(c.Keys.size())), Visible(c.Keys));
        TScriptPort::HangUpAtMs = 0;
        EXPECT_EQ(Keys(1), "") << "left over";
    }
}

// The switches choose without asking; only whole arguments count.
TEST_F(CallerCharset, SwitchesChooseWithoutAsking) {
    const struct {
        const char* Arg;
        TCallerCharset Charset;
        bool Asked;
    } cases[] = {
        {"/UTF8", TCallerCharset::Utf8, false},   {"/utf8", TCallerCharset::Utf8, false},
        {"/CP437", TCallerCharset::Cp437, false}, {"/Cp437", TCallerCharset::Cp437, false},
        {"/UTF8X", TCallerCharset::Cp437, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arg);
        // A report that would say the other thing, if the door asked.
        Call({{5, "\x1b[1;4R"}}, {c.Arg});
        EXPECT_EQ(DoorSession.Charset, c.Charset);
        EXPECT_EQ(DoorSession.CommHandle, 5); // /CP437 holds /P, and is not it
        EXPECT_EQ(Visible(TScriptPort::Sent),
                  Visible(c.Asked ? Reset + Ask + Clear + Reset : Reset + Reset));
    }
}

// A caller whose terminal answered column 4 and whose host passes typed
// UTF-8 on: whole characters are read as such, in one read or over several,
// and every other byte is the caller's own.
TEST_F(CallerCharset, Utf8TypedInACp437Session) {
    const struct {
        const char* Name;
        std::vector<TArrival> Typed;
        std::string Keys;
    } cases[] = {
        {"whole", {{1000, "Caf\xc3\xa9"}}, "Caf\x82"},
        {"split across reads", {{1000, "Caf\xc3"}, {1100, "\xa9!"}}, "Caf\x82!"},
        {"four bytes over three reads",
         {{1000, "\xf0\x9f"}, {1050, "\x98"}, {1100, "\x80\xe2\x95"}, {1150, "\x94"}},
         "?\xc9"},
        {"among CP437 bytes", {{1000, "\xc9\xcd\xc3\xa9\xb0\xdb!"}}, "\xc9\xcd\x82\xb0\xdb!"},
        {"overlong", {{1000, "\xc0\xaf\xe0\x80\xaf"}}, "\xc0\xaf\xe0\x80\xaf"},
        {"surrogate", {{1000, "\xed\xa0\x80"}}, "\xed\xa0\x80"},
        {"lone continuation bytes", {{1000, "\x80\xa9\xbf"}}, "\x80\xa9\xbf"},
        {"lead byte then no continuation",
         {{1000, "\xc3"}, {1010, "A\xe2\x94\r"}},
         "\xc3"
         "A\xe2\x94\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TArrival> script{{5, "\x1b[1;4R"}};
        script.insert(script.end(), c.Typed.begin(), c.Typed.end());
        Call(script);
        ASSERT_EQ(DoorSession.Charset, TCallerCharset::Cp437);
        EXPECT_EQ(Visible(Keys(c.Keys.size())), Visible(c.Keys));
        TScriptPort::HangUpAtMs = 0;
        EXPECT_EQ(Visible(Keys(1)), "") << "left over";
    }
}

// The start of a character that does not go on is the caller's key a short
// hold after its last byte, not when the caller types again.
TEST_F(CallerCharset, AnUnfinishedCharacterIsHeldBriefly) {
    const struct {
        const char* Report;
        std::string Key; // what the lone byte becomes
    } cases[] = {{"\x1b[1;4R", "\xc3"}, {"\x1b[1;2R", "?"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Report);
        Call({{5, c.Report}, {1000, "\xc3"}, {5000, "\xa9"}});
        EXPECT_EQ(Visible(Keys(1)), Visible(c.Key));
        const std::uint32_t at = ClockMillis() - TScriptPort::OpenedAt;
        EXPECT_GE(at, 1000u + DoorAskWaitMs);
        EXPECT_LE(at, 1000u + DoorAskWaitMs + 100);
    }
}

// What the caller gets for the same writes, and what the console shows.
TEST_F(CallerCharset, WritesAndKeys) {
    const std::string screen = "\x01\x1b[1;33m\xc9\xcd\xbb\r\n\xb0\xb1\xb2\xdb\x7f";
    WriteFile("SCREEN.ANS", screen);
    const struct {
        const char* Name;
        std::string Report;
        std::string Typed;
        std::string Title; // what the caller gets for the screen file
        std::string Question;
        std::string Echo;
    } cases[] = {
        {"UTF-8", "\x1b[1;2R", "\xc3\xa9\xe2\x95\x94\xe2\x82\xac\xc0\xaf!\r",
         "☺\x1b[1;33m╔═╗\r\n░▒▓█⌂",
         "\x82\xc9???"
         "!",
         "é╔???"
         "!\r\n"},
        // Bytes exactly as they are; a whole UTF-8 character (a host that
        // translates only what the door sends) is read as the character.
        {"CP437", "\x1b[1;4R", "\xc3\xa9\xc3!\r", screen, "\x82\xc3!", "\x82\xc3!\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Call({{5, c.Report}, {1000, c.Typed}});
        ConsoleClear();
        TScriptPort::Sent.clear();
        DoorDisplayFile("SCREEN.ANS");
        EXPECT_EQ(Visible(TScriptPort::Sent), Visible(c.Title));
        // The console draws the CP437 bytes either way.
        EXPECT_EQ(Row(1), "\x01\xc9\xcd\xbb");
        EXPECT_EQ(Row(2), "\xb0\xb1\xb2\xdb\x7f");
        TScriptPort::Sent.clear();
        TText question;
        DoorReadLn(question);
        EXPECT_EQ(Visible(question.str()), Visible(c.Question));
        EXPECT_EQ(Visible(TScriptPort::Sent), Visible(c.Echo));
    }
}

} // namespace
