// What a BBS with no terminal learns from the door's standard error, its log:
// a session that cannot start ends at once with exit code 1 and one line
// that says why and what to change; a socket session writes one line at its
// start and one at its end; a session with the caller on the standard
// streams writes none, since standard error may be the caller's screen
// there. Outside text in a line never reaches the log raw.
#include "hostile.h"

#include "serial/pty.h"

#include <grp.h>

namespace {

// Root reads a file of mode 000: the door runs as another user then.
void AsAnotherUser() {
    if (geteuid() != 0) return;
    const gid_t nogroup = 65534;
    if (setgroups(1, &nogroup) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
}

// Standard error on the door's own terminal, as ENiGMA½ starts a door.
void ErrorsOnTheTerminal() {
    dup2(STDOUT_FILENO, STDERR_FILENO);
}

// What reached the caller's end of a pseudo-terminal by now.
std::string Drain(TPty& pty) {
    std::string seen;
    pty.Receive(seen, 1 << 20, "", 300);
    return seen;
}

class Diagnostics : public ::testing::Test {
  protected:
    void SetUp() override {
        Dir.Write("ANSWERS.DAT", AnswerLine + "\r\n");
        Dir.Write("ZAVRIN.ANS", SmallTitle);
    }
    // A socket session as a BBS starts one, read by its caller as far as the
    // question.
    void StartToTheQuestion() {
        Conn.Open();
        Drop = Dir.Write("DOOR32.SYS", Door32Sys(Conn.Server, "Ann Caller", 60));
        Pid = StartDoor(Dir.Path, {"/D" + Drop}, {Conn.Server});
        ASSERT_GT(Pid, 0);
        Doors.Add(Pid);
        ASSERT_TRUE(Caller.ReadData(Conn.Client, Prompt.size()));
    }
    // The caller asks, leaves at the pause; the door's exit code.
    int AskAndLeave() {
        SendAll(Conn.Client, "Hi?\rx");
        return WaitExit(Pid, 30);
    }

    const std::string Prompt = DoorStart + SmallTitle + QuestionPrompt;
    TTempDir Dir;
    TConnection Conn;
    TCallerStream Caller;
    std::string Drop;
    pid_t Pid = -1;
    TDoorGuard Doors;
};

struct TCannotStart {
    const char* Name;
    std::vector<std::string> Args; // "@" is the test's folder
    std::string Line;              // standard error, whole
    std::string Door32 = {};       // DOOR32.SYS written first, if not empty
    bool Synchronet = false;       // SBBSNODE set
};

// No terminal, standard input at its end: a session that cannot start (a
// drop file that is not there, a local session with nobody to play with, a
// caller on streams that carry none) ends at once with exit code 1 and one
// line that says why and what to change.
TEST_F(Diagnostics, SessionThatCannotStartEndsAtOnce) {
    const std::string noPlay = "no local session can be played: standard output is not a "
                               "terminal and standard input gives no keys";
    const std::string noCaller = "zavrin: Cannot use the connection on handle -1: Standard input "
                                 "and output carry no caller (they are /dev/null or a file); ";
    const std::vector<TCannotStart> cases = {
        {"MissingDropFile",
         {"/D@/nodes/node1/DOOR32.SYS"},
         "zavrin: drop file not found: @/nodes/node1/DOOR32.SYS\n"},
        {"UnknownArgument",
         {"--bogus"},
         "zavrin: unknown argument ignored: --bogus; " + noPlay + "\n"},
        {"LocalSwitch", {"/L"}, "zavrin: " + noPlay + "\n"},
        {"NoArgument",
         {},
         "zavrin: no argument given: a BBS names the drop file with /D<path>; a local game (/L) "
         "needs a terminal\n"},
        // WWIV writes 0 on line 1 for every door: without /T /P%H the
        // session would be local.
        {"Door32SaysLocal",
         {"/D@/DOOR32.SYS"},
         "zavrin: DOOR32.SYS line 1 is 0, so the drop file says the session is local, but " +
             noPlay +
             "; for a caller add /T /P<n> (n the caller's socket) or /P-1 (the caller on "
             "standard input and output)\n",
         "0\r\n7\r\n38400\r\nWWIV\r\n1\r\nAnn\r\nAnn\r\n10\r\n60\r\n1\r\n1\r\n"},
        {"Door32StandardStreamsWithoutCaller",
         {"/D@/DOOR32.SYS"},
         noCaller + "DOOR32.SYS line 2 is -1, which names them: write the caller's socket "
                    "there, or give it with /T /P<n>\n",
         Door32Sys(-1, "Ann Caller", 60)},
        {"SwitchStandardStreamsWithoutCaller",
         {"/D@/DOOR32.SYS", "/P-1"},
         noCaller + "/P-1 names them: give the caller's socket with /T /P<n>\n",
         Door32Sys(5, "Ann Caller", 60)},
        // Synchronet names the program in front of each line it logs.
        {"UnderSynchronet",
         {"/D@/nodes/node1/DOOR32.SYS"},
         "drop file not found: @/nodes/node1/DOOR32.SYS\n",
         {},
         true},
    };
    const std::string dir = Dir.Path.string();
    const auto atDir = [&dir](std::string text) {
        if (const auto at = text.find('@'); at != std::string::npos) text.replace(at, 1, dir);
        return text;
    };
    for (const TCannotStart& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args;
        for (const std::string& a : c.Args) args.push_back(atDir(a));
        if (!c.Door32.empty()) Dir.Write("DOOR32.SYS", c.Door32);
        const bool synchronet = c.Synchronet;
        const pid_t pid = StartDoor(Dir.Path, args, {}, -1, [synchronet] {
            if (synchronet)
                setenv("SBBSNODE", "/sbbs/node1/", 1);
            else
                unsetenv("SBBSNODE");
        });
        ASSERT_GT(pid, 0);
        Doors.Add(pid);
        EXPECT_EQ(WaitExit(pid, 5), 1);
        EXPECT_EQ(Dir.Read("door.log"), atDir(c.Line));
    }
}

// A /D that leads nowhere, on a pseudo-terminal as ENiGMA½ and Synchronet's
// standard I/O run a door (standard error the same terminal) and with no
// terminal: exit code 1 at once, and the one on the terminal, the caller,
// gets neither the sysop's login nor a game.
TEST_F(Diagnostics, DropFileThatLeadsNowhereEndsAtOnce) {
    fs::create_directories(Dir.Path / "node1" / "DOOR32.SYS");
    const std::string dir = Dir.Path.string();
    const struct {
        const char* Name;
        std::string Path;
        std::string Line;
    } cases[] = {
        {"MissingFolder", dir + "/nodes/node1/DOOR32.SYS",
         "zavrin: drop file not found: " + dir + "/nodes/node1/DOOR32.SYS\n"},
        {"Unreadable", dir + "/node1/DOOR32.SYS",
         "zavrin: drop file cannot be read: " + dir + "/node1/DOOR32.SYS\n"},
        {"UnexpandedPlaceholder", "{dropFilePath}",
         "zavrin: drop file not found: {dropFilePath}\n"},
    };
    for (const auto& c : cases) {
        for (const bool onTerminal : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (onTerminal ? " on a terminal" : " without one"));
            TPty pty;
            ASSERT_TRUE(pty.Ok());
            const pid_t pid = onTerminal ? StartDoor(Dir.Path, {"/D" + c.Path}, {}, pty.Slave,
                                                     ErrorsOnTheTerminal)
                                         : StartDoor(Dir.Path, {"/D" + c.Path}, {});
            ASSERT_GT(pid, 0);
            Doors.Add(pid);
            EXPECT_EQ(WaitExit(pid, 5), 1);
            if (!onTerminal) {
                EXPECT_EQ(Dir.Read("door.log"), c.Line);
                continue;
            }
            const std::string seen = Drain(pty);
            EXPECT_NE(seen.find(c.Line.substr(0, c.Line.size() - 1)), std::string::npos)
                << Visible(seen);
            for (const char* never : {"Welcome to", "Enter your name", "THE MAGIC ZAVRIN", "Sysop",
                                      "2999", "Your question"})
                EXPECT_EQ(seen.find(never), std::string::npos) << never << ": " << Visible(seen);
        }
    }
}

// Names, an alias, a drop file's path and an argument that hold terminal
// controls (ESC, BEL, CSI, OSC, DCS, and C1 bytes 128-159) reach the
// BBS's log visibly written, never raw, and still recognisable.
TEST_F(Diagnostics, OutsideTextIsWrittenVisibly) {
    const std::string name = "Ann \x1b]0;PWNED\x07\x1b[2J\x9b"
                             "31m\x90q\x9c Caller";
    const std::string alias = "\x1bP$q\x1b\\ jd \x85\x9f";
    const std::string folder = "node\x1b[1m\x07\x8d\x80";
    const std::string argument = "--\x1b[6n\x9d"
                                 "0;X\x07";
    Conn.Open();
    fs::create_directories(Dir.Path / folder);
    const std::string drop =
        Dir.Write(folder + "/DOOR32.SYS", "2\r\n" + std::to_string(Conn.Server) +
                                              "\r\n115200\r\nTest BBS\r\n7\r\n" + name + "\r\n" +
                                              alias + "\r\n100\r\n60\r\n1\r\n1\r\n");
    Pid = StartDoor(Dir.Path, {"/D" + drop, argument}, {Conn.Server});
    ASSERT_GT(Pid, 0);
    Doors.Add(Pid);
    ASSERT_TRUE(Caller.ReadData(Conn.Client, Prompt.size()));
    EXPECT_EQ(AskAndLeave(), 0);
    const std::string log = Dir.Read("door.log");
    for (const char c : log) {
        const auto b = static_cast<unsigned char>(c);
        EXPECT_TRUE(b == '\n' || (b >= 32 && b < 127))
            << "raw byte " << int(b) << " in " << Visible(log);
    }
    const std::string shownName =
        "user Ann \\x1b]0;PWNED\\x07\\x1b[2J\\x9b31m\\x90q\\x9c Caller, 60 minutes";
    const std::string shownPath =
        "drop file " + Dir.Path.string() + "/node\\x1b[1m\\x07\\x8d\\x80/DOOR32.SYS, telnet socket";
    for (const std::string& shown : {shownName, shownPath,
                                     std::string("zavrin: unknown argument ignored: "
                                                 "--\\x1b[6n\\x9d0;X\\x07\n")})
        EXPECT_NE(log.find(shown), std::string::npos) << shown << " in " << Visible(log);
}

// The BBS's log gets the session's start and its end; the caller gets
// nothing of it.
TEST_F(Diagnostics, SocketSessionLogsItsStartAndEnd) {
    ASSERT_NO_FATAL_FAILURE(StartToTheQuestion());
    EXPECT_EQ(AskAndLeave(), 0);
    EXPECT_EQ(Dir.Read("door.log"), "zavrin: session start: drop file " + Drop +
                                        ", telnet socket on handle " + std::to_string(Conn.Server) +
                                        ", user Ann Caller, 60 minutes\n"
                                        "zavrin: session end: the game is over\n");
    EXPECT_EQ(Visible(BackAtTheBbs(Conn, Caller)),
              Visible(Prompt + "Hi?\r\n" + AnswerAndPause + DoorEnd + BackLine));
}

// A door under a BBS draws no console: the terminal library is never
// loaded, so a door per node costs none of its memory.
TEST_F(Diagnostics, NoConsoleLoadsNoTerminalLibrary) {
    ASSERT_NO_FATAL_FAILURE(StartToTheQuestion());
    std::ifstream maps("/proc/" + std::to_string(Pid) + "/maps");
    std::string line;
    int lines = 0;
    while (std::getline(maps, line)) {
        ++lines;
        EXPECT_EQ(line.find("libncurses"), std::string::npos) << line;
        EXPECT_EQ(line.find("libtinfo"), std::string::npos) << line;
    }
    EXPECT_GT(lines, 0);
    EXPECT_EQ(AskAndLeave(), 0);
}

// The caller on the door's standard streams (a pseudo-terminal): not a line
// of diagnostics, whether the session plays through or the caller hangs up.
TEST_F(Diagnostics, StandardStreamSessionWritesNone) {
    for (const bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "HangUp" : "WholeGame");
        TPty pty;
        ASSERT_TRUE(pty.Ok());
        const std::string drop = Dir.Write("DOOR32.SYS", Door32Sys(-1, "Ann Caller", 60));
        const pid_t pid = StartDoor(Dir.Path, {"/D" + drop}, {}, pty.Slave);
        ASSERT_GT(pid, 0);
        Doors.Add(pid);
        std::string seen;
        ASSERT_TRUE(pty.Receive(seen, 100000, "\x1b[15;1H: ", 30000));
        if (hangUp) {
            pty.CloseMaster();
        } else {
            pty.Send("Hi?\r");
            ASSERT_TRUE(pty.Receive(seen, 100000, "BBS...", 30000));
            pty.Send("x");
        }
        EXPECT_EQ(WaitExit(pid, 30), 0);
        EXPECT_EQ(Dir.Read("door.log"), "");
    }
}

// Standard error as the same pseudo-terminal, as ENiGMA½ gives it: with
// ANSWERS.DAT missing and an argument the door does not know, the caller
// gets the game's own message and not one line meant for a log.
TEST_F(Diagnostics, StandardStreamSessionKeepsItsLinesOffTheCallersScreen) {
    fs::remove(Dir.Path / "ANSWERS.DAT");
    TPty pty;
    ASSERT_TRUE(pty.Ok());
    const std::string drop = Dir.Write("DOOR32.SYS", Door32Sys(-1, "Ann Caller", 60));
    const pid_t pid = StartDoor(Dir.Path, {"/D" + drop, "/Q"}, {}, pty.Slave, ErrorsOnTheTerminal);
    ASSERT_GT(pid, 0);
    Doors.Add(pid);
    std::string seen;
    ASSERT_TRUE(pty.Receive(seen, 100000, "BBS...", 30000)) << Visible(seen);
    pty.Send("x");
    EXPECT_EQ(WaitExit(pid, 30), 0);
    seen += Drain(pty);
    EXPECT_NE(seen.find("ERROR: ANSWERS.DAT not found!"), std::string::npos) << Visible(seen);
    EXPECT_EQ(seen.find("zavrin:"), std::string::npos) << Visible(seen);
    EXPECT_EQ(seen.find("unknown argument"), std::string::npos) << Visible(seen);
}

// An ANSWERS.DAT that is there but cannot be opened ends as a read error of
// it does, with its error number, after the caller was told in the words
// for a caller; the log says why the session ended.
TEST_F(Diagnostics, AnswersFileThatCannotBeOpenedEndsWithItsErrorNumber) {
    const struct {
        const char* Name;
        int Error;
        bool AnotherUser;
    } cases[] = {
        {"Folder", EISDIR, false},
        {"NoPermission", EACCES, true},
    };
    chmod(Dir.Path.c_str(), 0755);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all(Dir.Path / "ANSWERS.DAT");
        if (c.Error == EISDIR) {
            fs::create_directory(Dir.Path / "ANSWERS.DAT");
        } else {
            Dir.Write("ANSWERS.DAT", AnswerLine + "\r\n");
            chmod((Dir.Path / "ANSWERS.DAT").c_str(), 0);
        }
        TConnection conn;
        conn.Open();
        const std::string drop = Dir.Write("DOOR32.SYS", Door32Sys(conn.Server, "Ann Caller", 60));
        const pid_t pid = StartDoor(Dir.Path, {"/D" + drop}, {conn.Server}, -1,
                                    c.AnotherUser ? AsAnotherUser : std::function<void()>());
        ASSERT_GT(pid, 0);
        Doors.Add(pid);
        TCallerStream caller;
        ASSERT_TRUE(caller.ReadDataUntil(conn.Client, "return to the BBS...", 30))
            << Visible(caller.Data);
        SendAll(conn.Client, "x");
        EXPECT_EQ(WaitExit(pid, 30), c.Error);
        EXPECT_NE(caller.Data.find("CheckAnswersFile :: ERROR :: ANSWERS.DAT cannot be read!"),
                  std::string::npos)
            << Visible(caller.Data);
        EXPECT_NE(caller.Data.find("Press any key to return to the BBS.\n\r"), std::string::npos)
            << Visible(caller.Data);
        EXPECT_EQ(caller.Data.find("operating system"), std::string::npos) << Visible(caller.Data);
        const std::string log = Dir.Read("door.log");
        EXPECT_NE(log.find(std::string("zavrin: ANSWERS.DAT cannot be read: ") +
                           std::strerror(c.Error) +
                           "\nzavrin: session end: ANSWERS.DAT cannot be read\n"),
                  std::string::npos)
            << log;
    }
}

} // namespace
