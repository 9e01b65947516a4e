// The door on the sysop's terminal, in tmux at 80x25: Ctrl-C at the
// question is a key like any other, and SIGTERM or SIGHUP to a door that
// mirrors a telnet caller there end it with the terminal as it was and the
// socket left to the BBS; what that caller types cannot draw on the sysop's
// view.
#include "hostile.h"
#include "support/need_tool.h"

namespace {

// The door's console in an 80x25 pane with a UTF-8 locale, for the glyphs
// of control bytes; the door under sanitizers is slow to come up.
constexpr int PaneSeconds = 60;

class Console : public ::testing::Test {
  protected:
    void SetUp() override {
        NEED_TOOL(TTmux::Available(), "tmux is not installed");
        Dir.Write("ANSWERS.DAT", AnswerLine + "\r\n");
        Dir.Write("ZAVRIN.ANS", SmallTitle);
    }
    TTempDir Dir;
};

// The keyboard is in binary mode: Ctrl-C reaches the door as byte 3, which
// the question stores and the console shows as the glyph of that byte; no
// SIGINT ends the session.
TEST_F(Console, CtrlCIsAKeyInALocalSession) {
    TTmux pane({.Blanks = true});
    pane.Start("stty -g > stty.before; " + std::string(ZAVRIN_BIN) +
                   " /l; echo \"EXIT:$?\"; stty -g > stty.after; exec sleep 600",
               Dir.Path);
    ASSERT_TRUE(pane.WaitFor("Enter your name", PaneSeconds)) << pane.Screen();
    pane.Key("Enter");
    ASSERT_TRUE(pane.WaitFor("Your question for the zavrin:", PaneSeconds)) << pane.Screen();
    pane.Keys("A");
    pane.Key("C-c");
    pane.Keys("B");
    ASSERT_TRUE(pane.WaitFor(": A\u2665B", PaneSeconds)) << pane.Screen();
    EXPECT_EQ(pane.Screen().find("EXIT:"), std::string::npos);
    pane.Key("C-c");
    pane.Key("Enter");
    ASSERT_TRUE(pane.WaitFor("Press any key to return to the BBS...", PaneSeconds))
        << pane.Screen();
    EXPECT_EQ(pane.Line(15), ": A\u2665B\u2665");
    EXPECT_EQ(pane.Line(19), std::string(30, ' ') + "The stars say yes.");
    pane.Key("C-c"); // the pause's key
    ASSERT_TRUE(pane.WaitFor("EXIT:0", PaneSeconds)) << pane.Screen();
    ASSERT_TRUE(WaitUntil([&] { return !Dir.Read("stty.after").empty(); }));
    EXPECT_EQ(Dir.Read("stty.before"), Dir.Read("stty.after")) << "terminal settings not restored";
    EXPECT_EQ(pane.Show("#{alternate_on}"), "0");
}

// The BBS starts the door with the sysop's terminal as its console and a
// telnet caller on the socket; a stop signal while the question waits.
TEST_F(Console, StopSignalsRestoreTheTerminalOfARemoteSession) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        TTmux pane({.Blanks = true});
        pane.Start("exec sleep 600", Dir.Path);
        ASSERT_TRUE(WaitUntil([&] { return !pane.Show("#{pane_tty}").empty(); }));
        const std::string settings = pane.Settings();
        ASSERT_FALSE(settings.empty());
        const int tty = open(pane.Show("#{pane_tty}").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(tty, 0);

        TConnection conn;
        conn.Open();
        const TDescriptorState before = DescriptorState(conn.Server);
        const std::string drop = Dir.Write("DOOR32.SYS", Door32Sys(conn.Server, "Ann Caller", 60));
        const pid_t pid = StartDoor(Dir.Path, {"/D" + drop}, {conn.Server}, tty);
        close(tty);
        ASSERT_GT(pid, 0);
        TDoorGuard doors;
        doors.Add(pid);
        const std::string prompt = DoorStart + SmallTitle + QuestionPrompt;
        TCallerStream caller;
        ASSERT_TRUE(caller.ReadData(conn.Client, prompt.size()));
        ASSERT_TRUE(pane.WaitFor("Your question for the zavrin:", PaneSeconds)) << pane.Screen();
        EXPECT_EQ(pane.Line(25).substr(0, 10), "Ann Caller");
        EXPECT_NE(pane.Settings(), settings) << "the door left the keyboard as it was";

        ASSERT_EQ(kill(pid, sig), 0);
        EXPECT_EQ(WaitExit(pid, 30), 0) << Dir.Read("door.log");
        EXPECT_EQ(pane.Settings(), settings) << "terminal settings not restored";
        EXPECT_EQ(pane.Show("#{alternate_on}"), "0");
        EXPECT_EQ(DescriptorState(conn.Server), before);
        EXPECT_EQ(Visible(BackAtTheBbs(conn, caller)), Visible(prompt + "\x1b[0m" + BackLine));
    }
}

// What a telnet caller types is echoed on the sysop's console as glyphs: an
// escape sequence typed at the question neither clears the sysop's view nor
// draws anywhere but on the question's line.
TEST_F(Console, CallerCannotPaintTheSysopsView) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    TTmux pane({.Blanks = true});
    pane.Start("exec sleep 600", Dir.Path);
    ASSERT_TRUE(WaitUntil([&] { return !pane.Show("#{pane_tty}").empty(); }));
    const int tty = open(pane.Show("#{pane_tty}").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(tty, 0);
    TConnection conn;
    conn.Open();
    const std::string drop = Dir.Write("DOOR32.SYS", Door32Sys(conn.Server, "Ann Caller", 60));
    const pid_t pid = StartDoor(Dir.Path, {"/D" + drop}, {conn.Server}, tty);
    close(tty);
    ASSERT_GT(pid, 0);
    TDoorGuard doors;
    doors.Add(pid);
    TCallerStream caller;
    ASSERT_TRUE(caller.ReadData(conn.Client, (DoorStart + SmallTitle + QuestionPrompt).size()));
    ASSERT_TRUE(pane.WaitFor("Your question for the zavrin:", PaneSeconds)) << pane.Screen();

    SendAll(conn.Client, "\x1b[2J\x1b[3;1Hpainted");
    ASSERT_TRUE(pane.WaitFor("painted", PaneSeconds)) << pane.Screen();
    EXPECT_EQ(pane.Line(15), ": \u2190[2J\u2190[3;1Hpainted");
    EXPECT_EQ(pane.Line(1), "THE MAGIC ZAVRIN");
    EXPECT_EQ(pane.Line(3), "");
    EXPECT_EQ(pane.Line(25).substr(0, 10), "Ann Caller");
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(WaitExit(pid, 30), 0) << Dir.Read("door.log");
}

} // namespace
