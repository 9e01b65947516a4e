// The form and menu calls with a caller on a real telnet connection: a
// loopback TCP socket that the door finds in DOOR32.SYS, the telnet port's
// threads, and the caller's bytes read as its terminal gets them.
#include "comm/comm.h"
#include "door/door.h"
#include "term/term.h"

#include "support/exits.h"
#include "support/telnet_session.h"
#include "telnet/telnettest.h"

#include <chrono>

namespace {

class FormsTelnet : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(NoThreadLeft());
        StartTelnetSessionModules();
        Conn.Open();
        const std::string drop = Dir.Write("DOOR32.SYS", Door32Sys(Conn.Server, "Tess", 60));
        std::vector<std::string> args = {"door", "/D" + drop, "/CP437"};
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        testing::internal::CaptureStderr();
        const bool started = InitDoorDriver(static_cast<int>(argv.size()), argv.data());
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(started);
        ASSERT_FALSE(DoorSession.LocalMode);
        DoorWrite("READY");
        ASSERT_TRUE(Caller.ReadDataUntil(Conn.Client, "READY"));
        Caller.Data.clear();
    }
    void TearDown() override {
        CommInit();
        ExitSetHandler(nullptr);
        ExitProcClear();
        EXPECT_TRUE(NoThreadLeft());
    }
    // What the caller's terminal shows from now on, up to Text.
    std::string Until(const std::string& text) {
        EXPECT_TRUE(Caller.ReadDataUntil(Conn.Client, text, 20)) << Visible(Caller.Data);
        std::string got = Caller.Data;
        Caller.Data.clear();
        return got;
    }
    void HangUp() { shutdown(Conn.Client, SHUT_RDWR); }
    // Runs a read that must end on the hang-up: it does, well within the
    // bound, whatever it waited for.
    template <typename F> void EndsOnHangUp(F&& read) {
        const auto start = std::chrono::steady_clock::now();
        read();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }

    TTempDir Dir;
    TConnection Conn;
    TCallerStream Caller;
};

TEST_F(FormsTelnet, InputLine) {
    const struct {
        const char* Name;
        std::string Keys;
        TInputRules Rules;
        std::string Line;
        std::string Echo;
    } cases[] = {
        // A telnet client's Enter is CR LF or CR NUL: one Enter.
        {"typing and erasing", "ab\b\b\bc\r\n", {}, "c", "ab\b \b\b \bc\n\r"},
        {"the limit and a mask",
         std::string("secret\r\0", 8),
         {.MaxLength = 4, .Mask = '*'},
         "secr",
         "****\n\r"},
        {"refused characters and an arrow key",
         "1x\x1b[D2\r",
         {.Allowed = "0123456789"},
         "12",
         "12\n\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SendAll(Conn.Client, c.Keys);
        TText line;
        EXPECT_TRUE(DoorInputLine(line, c.Rules));
        EXPECT_EQ(Visible(line.str()), Visible(c.Line));
        DoorWrite("END");
        EXPECT_EQ(Visible(Until("END")), Visible(c.Echo + "END"));
    }
    // Keys typed, then the caller hangs up mid-line.
    SendAll(Conn.Client, "Jo");
    HangUp();
    TText line;
    EndsOnHangUp([&] { EXPECT_FALSE(DoorInputLine(line)); });
    EXPECT_EQ(line.str(), "Jo");
}

TEST_F(FormsTelnet, ChoiceAndHotKeyScreen) {
    SendAll(Conn.Client, "x\x1b[By");
    EXPECT_EQ(DoorReadChoice("YNB", 'N'), 'Y');
    SendAll(Conn.Client, "\r\n");
    EXPECT_EQ(DoorReadChoice("YNB", 'N'), 'N');

    std::string art;
    for (int i = 0; i < 400; ++i) art += "\x1b[1;3" + std::to_string(i % 8) + "m*art*\r\n";
    const std::string menu = Dir.Write("MENU.ANS", art);
    EXPECT_EQ(DoorDisplayFileHotKeys(TText(menu), "Q"), 0);
    DoorWrite("END");
    EXPECT_EQ(Until("END"), art + "END");
    // A key typed ahead ends the screen after its first byte, an ESC, and
    // the rest of that sequence.
    SendAll(Conn.Client, "q");
    ASSERT_TRUE(WaitUntil([] { return DoorCallerKeyReady(); }, 20));
    EXPECT_EQ(DoorDisplayFileHotKeys(TText(menu), "Q"), 'Q');
    DoorWrite("END");
    EXPECT_EQ(Visible(Until("END")), Visible("\x1b[1;30mEND"));

    HangUp();
    EndsOnHangUp([&] { EXPECT_EQ(DoorReadChoice("YN", 'Y'), 0); });
    EndsOnHangUp([&] { EXPECT_EQ(DoorDisplayFileHotKeys(TText(menu), "Q"), 0); });
}

TEST_F(FormsTelnet, PagedText) {
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
    DoorSession.ScreenRows = 11;
    DoorSession.MorePrompt = "More?";
    SendAll(Conn.Client, "y=");
    EXPECT_TRUE(DoorWritePaged(text));
    DoorWrite("END");
    const std::string all = Until("END");
    EXPECT_NE(all.find("line 10\n\rMore?\r     \rline 11\n\r"), std::string::npos) << Visible(all);
    EXPECT_NE(all.find("line 20\n\rMore?\r     \rline 21\n\r"), std::string::npos);
    EXPECT_NE(all.find("line 30\n\rEND"), std::string::npos);

    SendAll(Conn.Client, "n");
    EXPECT_FALSE(DoorWritePaged(text));
    DoorWrite("END");
    EXPECT_EQ(Until("END").find("line 11"), std::string::npos);

    // The caller hangs up when asked.
    std::thread caller([&] {
        Until("More?");
        HangUp();
    });
    EndsOnHangUp([&] { EXPECT_FALSE(DoorWritePaged(text)); });
    caller.join();
}

TEST_F(FormsTelnet, ScreenAndFormattedText) {
    Dir.Write("M.ANS", "\x1b[1;33mANSI");
    Dir.Write("M.ASC", "plain");
    const std::string base = (Dir.Path / "M").string();
    DoorDisplayScreen(TText(base));
    DoorSession.GraphicsMode = 0;
    DoorDisplayScreen(TText(base));
    DoorWriteLnFormat("`0F{:>5}|{:<4}|{:.1f}", 42, "ab", 2.25);
    EXPECT_EQ(Visible(Until("\n\r")),
              Visible("\x1b[1;33mANSIplain\x1b[1;37;40m   42|ab  |2.2\n\r"));
}

} // namespace
