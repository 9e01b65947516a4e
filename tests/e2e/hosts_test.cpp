// The door as the hosts sysops run it, end to end with the real zavrin: each
// mode of tools/doorhost, Synchronet's descriptors (DOOR.SYS with COM1: on a
// pseudo-terminal, standard streams on /dev/null, SBBSNODE with a socket of
// its own), a client that answers every offer, and the caller's screen drawn
// by a terminal that does not home on a clear.
#include "hostile/hostile.h"
#include "support/caller_screen.h"
#include "support/doorhost.h"
#include "support/need_tool.h"

#include <pty.h>
#include <utmp.h>

namespace {

using Clock = std::chrono::steady_clock;

const std::string PausePrompt = "Press any key to return to the BBS...";
const std::string PromptEnd = "\x1b[15;1H: ";
const std::string HostBack = "\r\nBack at the BBS: the door ended with exit code 0.\r\n";
// Where doorhost does the telnet work it offers echo and suppress-go-ahead.
const std::string HostAnnouncements = TelnetCommand(251, 1) + TelnetCommand(251, 3);
// A title and an answer with a byte 255 in them, and that answer, shown 20
// characters long at column (80 - 20) / 2, with the pause.
const std::string Title255 = "\x1b[1;33mTHE \xff MAGIC ZAVRIN\x1b[0m\r\n";
const std::string Answer255 = "`0EThe stars say \xff yes.";
const std::string Answer255AndPause =
    "\x1b[17;11H\x1b[1;32;40mThe Zavrin has consulted the powers that be and says: \n\r"
    "\x1b[19;30H\x1b[1;35;40m\x1b[1;33;40mThe stars say \xff yes.\x1b[1;31;40m\n\r"
    "\x1b[21;21H" +
    PausePrompt;

void WriteGame(const fs::path& Dir, const std::string& Title, const std::string& Answer) {
    std::ofstream(Dir / "ZAVRIN.ANS", std::ios::binary) << Title;
    std::ofstream(Dir / "ANSWERS.DAT", std::ios::binary) << Answer << "\r\n";
}

pid_t LastDoorPid(const std::string& Log) {
    const std::string mark = "started (pid ";
    const std::size_t at = Log.rfind(mark);
    return at == std::string::npos ? -1 : std::atoi(Log.c_str() + at + mark.size());
}

// ---------------------------------------------------------------------------
// Enter at the question through every doorhost mode: CR LF and CR NUL are
// one Enter, so the answer stays up and the pause waits for a key of its own.

class HostEnter : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        WriteGame(Host.Dir, SmallTitle, AnswerLine);
        ASSERT_NO_FATAL_FAILURE(
            Host.Start({"-m", GetParam(), "-n", "nodes", "0", Host.Dir.string(), ZAVRIN_BIN}));
    }
    THostRun Host;
};

TEST_P(HostEnter, AnswerStaysAndThePauseWaitsForAKey) {
    for (const std::string& enter : {std::string("\r\n"), std::string("\r\0", 2)}) {
        SCOPED_TRACE(Visible(enter));
        TCaller caller(Host.Port);
        const auto data = [&] { return SplitTelnet(caller.Raw).Data; };
        ASSERT_TRUE(caller.ReadUntilText(PromptEnd)) << Visible(caller.Raw) << Host.Log();
        const std::size_t asked = data().size();
        caller.Send("q" + enter);
        ASSERT_TRUE(caller.ReadUntilText(PausePrompt)) << Visible(caller.Raw) << Host.Log();

        // Half a second on, nothing more has come and the door still runs.
        const auto until = Clock::now() + std::chrono::milliseconds(500);
        caller.ReadUntil([&] { return Clock::now() >= until; });
        EXPECT_EQ(Visible(data().substr(asked)), Visible("q\r\n" + AnswerAndPause));
        const std::string log = Host.Log();
        const pid_t door = LastDoorPid(log);
        ASSERT_GT(door, 0) << log;
        EXPECT_EQ(kill(door, 0), 0);
        EXPECT_EQ(log.find("ended", log.rfind("started")), std::string::npos) << log;

        caller.Send("x");
        ASSERT_TRUE(caller.ReadToEnd()) << Visible(caller.Raw);
        const std::string after = data().substr(asked);
        EXPECT_EQ(Visible(after.substr(0, after.find("\n\r\x1b[0m") + DoorEnd.size())),
                  Visible("q\r\n" + AnswerAndPause + DoorEnd));
        EXPECT_NE(after.find("the door ended with exit code 0."), std::string::npos)
            << Visible(after);
    }
    EXPECT_EQ(Host.Stop(), 0);
}

// The door's question reaches the caller through every mode, and the
// terminal's answer the door: the host passes both as data (through the
// terminal, which the door has put in raw mode, where it runs on one). A
// UTF-8 terminal gets the title's CP437 bytes as UTF-8, and what it types
// in UTF-8 is echoed as it was typed.
TEST_P(HostEnter, Utf8TerminalsAnswerReachesTheDoor) {
    WriteGame(Host.Dir, "TITLE\xdb\xb0\xff\r\n", AnswerLine);
    TCaller caller(Host.Port);
    const auto data = [&] { return SplitTelnet(caller.Raw).Data; };
    ASSERT_TRUE(caller.ReadUntil([&] { return data().find(DoorAsk) != std::string::npos; }))
        << Visible(caller.Raw) << Host.Log();
    caller.Send(Utf8Report);
    ASSERT_TRUE(caller.ReadUntilText(PromptEnd)) << Visible(caller.Raw) << Host.Log();
    EXPECT_EQ(Visible(data()), Visible(DoorStart + "TITLE█░ \r\n" + QuestionPrompt));
    caller.Send("\xc3\xa9\r\n");
    ASSERT_TRUE(caller.ReadUntilText(PausePrompt)) << Visible(caller.Raw);
    EXPECT_NE(data().find(PromptEnd + "\xc3\xa9\r\n"), std::string::npos) << Visible(data());
    caller.Send("x");
    ASSERT_TRUE(caller.ReadToEnd()) << Visible(caller.Raw);
    EXPECT_EQ(Host.Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, HostEnter, ::testing::Values("socket", "serial", "stdio", "relay"),
                         [](const auto& p) { return std::string(p.param); });

// ---------------------------------------------------------------------------
// Synchronet's socket door (doorhost -m relay): the host does the telnet work
// and escapes the door's bytes, so every byte the caller gets is the host's
// announcements, then the door's data with each 255 doubled once, then the
// host's own line on the same socket.

TEST(RelayHost, CallersBytesFromStartToEnd) {
    THostRun host;
    WriteGame(host.Dir, Title255, Answer255);
    ASSERT_NO_FATAL_FAILURE(
        host.Start({"-m", "relay", "-n", "nodes", "0", host.Dir.string(), ZAVRIN_BIN}));
    TCaller caller(host.Port);
    ASSERT_TRUE(caller.ReadUntilText(PromptEnd)) << Visible(caller.Raw) << host.Log();
    // The caller's 255, sent as IAC IAC, reaches the door as one data byte:
    // the door echoes it and the B after it.
    caller.Send("A\xff\xff"
                "B\r\n");
    ASSERT_TRUE(caller.ReadUntilText(PausePrompt)) << Visible(caller.Raw);
    caller.Send("x");
    ASSERT_TRUE(caller.ReadToEnd()) << Visible(caller.Raw);
    const std::string door = DoorStart + Title255 + QuestionPrompt +
                             "A\xff"
                             "B\r\n" +
                             Answer255AndPause + DoorEnd;
    EXPECT_EQ(Visible(caller.Raw), Visible(HostAnnouncements + Escape(door) + HostBack));
    EXPECT_EQ(host.Stop(), 0);
}

// ---------------------------------------------------------------------------
// Synchronet's DOOR.SYS says COM1: also for a door on its standard streams.

std::string DoorSysCom1() {
    // Port, speed, ..., the caller's name on line 10, minutes left on line
    // 19, ANSI on line 20; LF line ends as Synchronet writes them for native
    // doors.
    return "COM1:\n115200\n8\n1\nY\nY\nY\nY\n555-0100\nAnn Caller\nLoopback\n555-0100\n"
           "555-0100\nsecret\n100\n1\n01/01/26\n3600\n60\nGR\n";
}

// Reads the master side until Got holds Marker, or nothing comes for Quiet
// milliseconds when Marker is empty; false at the deadline or an error.
bool ReadMaster(int Master, std::string& Got, const std::string& Marker, int QuietMs = 0) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Marker.empty() || Got.find(Marker) == std::string::npos) {
        if (Clock::now() >= deadline) return false;
        pollfd p{Master, POLLIN, 0};
        const int ready = poll(&p, 1, Marker.empty() ? QuietMs : 50);
        if (ready == 0 && Marker.empty()) return true;
        if (ready <= 0) continue;
        char buf[4096];
        const ssize_t n = read(Master, buf, sizeof buf);
        if (n <= 0) return Marker.empty();
        Got.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

// The pseudo-terminal is the door's standard input, output and error and its
// controlling terminal, as a host's forkpty leaves it. TERM pc3 (Synchronet's,
// no terminfo entry here) would make a console that tried to draw say so;
// xterm-256color would make it set up the alternate screen. Neither may
// reach the caller: every byte on the terminal is the game's.
class Com1OnTerminal : public ::testing::TestWithParam<const char*> {};

TEST_P(Com1OnTerminal, WholeGameAndNothingOfTheConsole) {
    TTempDir dir;
    WriteGame(dir.Path, SmallTitle, AnswerLine);
    const std::string drop = "/D" + dir.Write("DOOR.SYS", DoorSysCom1());
    const std::string cwd = dir.Path.string();
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    TDoorGuard guard;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(master);
        if (login_tty(slave) != 0 || chdir(cwd.c_str()) != 0) _exit(126);
        setenv("TERM", GetParam(), 1);
        execl(ZAVRIN_BIN, ZAVRIN_BIN, drop.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    guard.Add(pid);
    std::string got;
    ASSERT_TRUE(ReadMaster(master, got, PromptEnd)) << Visible(got);
    ASSERT_EQ(write(master, "Hi?\r", 4), 4);
    ASSERT_TRUE(ReadMaster(master, got, PausePrompt)) << Visible(got);
    ASSERT_EQ(write(master, "x", 1), 1);
    ASSERT_TRUE(ReadMaster(master, got, DoorEnd)) << Visible(got);
    EXPECT_EQ(WaitExit(pid), 0);
    // Whatever the door wrote at its very end is in the terminal by now.
    EXPECT_TRUE(ReadMaster(master, got, "", 500));
    close(master);
    close(slave);
    EXPECT_EQ(Visible(got), Visible(DoorStart + SmallTitle + QuestionPrompt + "Hi?\r\n" +
                                    AnswerAndPause + DoorEnd));
}

INSTANTIATE_TEST_SUITE_P(Term, Com1OnTerminal, ::testing::Values("pc3", "xterm-256color"),
                         [](const auto& p) {
                             std::string name = p.param;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// Standard streams that carry no caller (Synchronet's socket door leaves them
// on /dev/null): the door says so in one line and ends at once instead of
// holding the node; nothing goes to its standard output.
TEST(Com1WithoutCaller, EndsAtOnceWithOneLine) {
    for (const char* output : {"/dev/null", "out.txt"}) {
        SCOPED_TRACE(output);
        TTempDir dir;
        WriteGame(dir.Path, SmallTitle, AnswerLine);
        const std::string drop = dir.Write("DOOR.SYS", DoorSysCom1());
        const std::string out = output;
        TDoorGuard guard;
        const pid_t pid = StartDoor(dir.Path, {"/D" + drop}, {}, -1, [&] {
            const int null = open("/dev/null", O_RDWR);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(null, 0);
            dup2(o, 1);
        });
        ASSERT_GT(pid, 0);
        guard.Add(pid);
        // A generous bound: the fault held the node for minutes.
        const int code = WaitExit(pid, 15);
        EXPECT_NE(code, -1) << "still running";
        EXPECT_NE(code, 0);
        const std::string errors = dir.Read("door.log");
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_EQ(errors.back(), '\n') << errors;
        EXPECT_NE(errors.find("use DOOR32.SYS"), std::string::npos) << errors;
        if (out != "/dev/null") {
            EXPECT_EQ(dir.Read(out), "");
        }
    }
}

// ---------------------------------------------------------------------------
// A DOOR32.SYS socket game started the way Synchronet starts a native door
// (SBBSNODE set): the socket carries the caller's bytes as they are, no
// telnet from the door and each 255 once. /TELNET makes it the telnet kind
// again; /RAW asks for the raw kind without Synchronet.

TEST(SocketKind, ChosenByTheHostOrTheSwitch) {
    const struct {
        const char* Name;
        bool Synchronet;
        std::vector<std::string> Switches;
        bool Raw;
    } cases[] = {
        {"SbbsNode", true, {}, true},
        {"SbbsNodeTelnet", true, {"/TELNET"}, false},
        {"RawSwitch", false, {"/Raw"}, true},
    };
    const std::string data = DoorStart + Title255 + QuestionPrompt + "Hi?\r\n" + AnswerAndPause;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir dir;
        WriteGame(dir.Path, Title255, AnswerLine);
        TConnection conn;
        conn.Open();
        std::vector<std::string> args = c.Switches;
        args.push_back("/D" + dir.Write("DOOR32.SYS", Door32Sys(conn.Server, "Ann Caller", 60)));
        const std::string node = (dir.Path / "node1").string();
        TDoorGuard guard;
        const pid_t pid = StartDoor(dir.Path, args, {conn.Server}, -1, [&] {
            if (c.Synchronet)
                setenv("SBBSNODE", node.c_str(), 1);
            else
                unsetenv("SBBSNODE");
        });
        ASSERT_GT(pid, 0);
        guard.Add(pid);
        TCallerStream caller;
        const auto has = [&](const std::string& text) {
            return [&caller, text] { return caller.Raw.find(text) != std::string::npos; };
        };
        ASSERT_TRUE(caller.ReadUntil(conn.Client, has(PromptEnd))) << Visible(caller.Raw);
        SendAll(conn.Client, "Hi?\r\n");
        ASSERT_TRUE(caller.ReadUntil(conn.Client, has(PausePrompt))) << Visible(caller.Raw);
        SendAll(conn.Client, "x");
        ASSERT_TRUE(caller.ReadUntil(conn.Client, has(DoorEnd))) << Visible(caller.Raw);
        EXPECT_EQ(WaitExit(pid), 0) << dir.Read("door.log");
        // The BBS's socket, used again after the door.
        SendAll(conn.Server, BackLine);
        ASSERT_TRUE(caller.ReadUntil(conn.Client, has(BackLine))) << Visible(caller.Raw);
        const std::string want = c.Raw ? data + DoorEnd + BackLine
                                       : TelnetAnnouncements + Escape(data + DoorEnd) + BackLine;
        EXPECT_EQ(Visible(caller.Raw), Visible(want));
    }
}

// ---------------------------------------------------------------------------
// A client that answers every WILL with DO, every WONT with DONT, every DO
// with WILL and every DONT with WONT, also the door's answers to the
// client's own requests and offers. The door answers only a request that
// changes something, so each option gets at most one answer and the
// exchange dies down instead of running for ever.

TEST(TelnetOptions, ClientAnsweringEveryOfferGetsOneAnswerPerOption) {
    constexpr int Will = 251, Wont = 252, Do = 253, Dont = 254;
    TTempDir dir;
    WriteGame(dir.Path, SmallTitle, AnswerLine);
    TConnection conn;
    conn.Open();
    const std::string drop = dir.Write("DOOR32.SYS", Door32Sys(conn.Server, "Ann Caller", 60));
    TDoorGuard guard;
    const pid_t pid = StartDoor(dir.Path, {"/D" + drop}, {conn.Server});
    ASSERT_GT(pid, 0);
    guard.Add(pid);
    // The client's own requests: a terminal type the door does not do, echo
    // off, suppress-go-ahead refused, and its window size offered, then
    // suppress-go-ahead and binary on its side offered, as SyncTERM does.
    // With its DO for the door's WILL 3 it then asks for suppress-go-ahead
    // after all.
    SendAll(conn.Client, TelnetCommand(Do, 24) + TelnetCommand(Dont, 1) + TelnetCommand(Dont, 3) +
                             TelnetCommand(Will, 31) + TelnetCommand(Will, 3) +
                             TelnetCommand(Will, 0));
    TCallerStream caller;
    std::size_t mirrored = 0;
    // Reads what comes until Done holds, answering every WILL, WONT, DO and
    // DONT with its mirror.
    const auto readMirroring = [&](const std::function<bool()>& Done) {
        return caller.ReadUntil(conn.Client, [&] {
            for (; mirrored < caller.Commands.size(); ++mirrored) {
                const std::string& c = caller.Commands[mirrored];
                const auto verb = static_cast<std::uint8_t>(c[1]);
                const int mirror = verb == Will   ? Do
                                   : verb == Do   ? Will
                                   : verb == Wont ? Dont
                                                  : Wont;
                if (c.size() == 3 && verb >= Will && verb <= Dont)
                    SendAll(conn.Client, TelnetCommand(mirror, c[2]));
            }
            return Done();
        });
    };
    const auto until = Clock::now() + std::chrono::seconds(2);
    ASSERT_TRUE(readMirroring([&] { return Clock::now() >= until; }));
    // The game goes on.
    ASSERT_TRUE(readMirroring([&] { return caller.Data.find(PromptEnd) != std::string::npos; }))
        << Visible(caller.Data);
    SendAll(conn.Client, "Hi?\r\n");
    ASSERT_TRUE(readMirroring([&] { return caller.Data.find(PausePrompt) != std::string::npos; }))
        << Visible(caller.Data);
    SendAll(conn.Client, "x");
    ASSERT_TRUE(readMirroring([&] { return caller.Data.find(DoorEnd) != std::string::npos; }))
        << Visible(caller.Data);
    EXPECT_EQ(WaitExit(pid), 0) << dir.Read("door.log");

    ASSERT_GE(caller.Commands.size(), TelnetAnnouncementCount);
    std::string announced;
    for (std::size_t i = 0; i < TelnetAnnouncementCount; ++i) announced += caller.Commands[i];
    EXPECT_EQ(Visible(announced), Visible(TelnetAnnouncements));
    const std::vector<std::string> answers(caller.Commands.begin() + TelnetAnnouncementCount,
                                           caller.Commands.end());
    // One each: terminal type refused, echo kept on, window size refused,
    // the client's suppress-go-ahead and binary taken, the door's
    // suppress-go-ahead on again (the refusal answered the announcement and
    // got no answer).
    const std::vector<std::string> want = {TelnetCommand(Wont, 24), TelnetCommand(Will, 1),
                                           TelnetCommand(Dont, 31), TelnetCommand(Do, 3),
                                           TelnetCommand(Do, 0),    TelnetCommand(Will, 3)};
    EXPECT_EQ(answers, want);
}

// ---------------------------------------------------------------------------
// The caller's screen, drawn by a terminal that does not home on ESC[2J
// (pyte), with the caller's cursor on row 10 before the door starts: the
// demo title from a real socket game, up to the question prompt, starts at
// row 1, column 1, and a 100x30 window shows what 80x25 shows in its top
// left 80x25 cells and nothing else.

constexpr int CallerCursorRow = 10;
constexpr int TitleRows = 13;

std::string Cell(const TCallerScreen& S, int Col, int Row) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X/%02X", S.Ch(Col, Row), S.Attr(Col, Row));
    return buf;
}

TEST(CallerScreen, DemoTitleFromTheTopLeftOnEveryWindow) {
    NEED_TOOL(CallerScreenAvailable(), "python3-pyte is not installed");
    const std::string demo = ReadFileBytes(fs::path(ZAVRIN_SOURCE_DIR) / "demo" / "ZAVRIN.ANS");
    TTempDir dir;
    WriteGame(dir.Path, demo, AnswerLine);
    TConnection conn;
    conn.Open();
    const std::string drop = dir.Write("DOOR32.SYS", Door32Sys(conn.Server, "Ann Caller", 60));
    TDoorGuard guard;
    const pid_t pid = StartDoor(dir.Path, {"/D" + drop}, {conn.Server});
    ASSERT_GT(pid, 0);
    guard.Add(pid);
    TCallerStream caller;
    ASSERT_TRUE(caller.ReadDataUntil(conn.Client, PromptEnd)) << Ends(caller.Data);
    const std::string shown = caller.Raw.substr(0, caller.Raw.find(PromptEnd) + PromptEnd.size());
    SendAll(conn.Client, "Hi?\r\n");
    ASSERT_TRUE(caller.ReadDataUntil(conn.Client, PausePrompt)) << Ends(caller.Data);
    SendAll(conn.Client, "x");
    ASSERT_TRUE(caller.ReadDataUntil(conn.Client, DoorEnd)) << Ends(caller.Data);
    EXPECT_EQ(WaitExit(pid), 0) << dir.Read("door.log");

    // The art alone, drawn from the top left.
    const TCallerScreen art =
        RenderCallerScreen(DoorClear + demo.substr(0, demo.find('\x1a')), 80, 25, CallerCursorRow);
    ASSERT_EQ(art.Error, "");
    ASSERT_EQ(Cell(art, 1, 1), "C9/09");
    ASSERT_EQ(Cell(art, 80, TitleRows), "BC/09");
    const TCallerScreen small = RenderCallerScreen(shown, 80, 25, CallerCursorRow, true);
    const TCallerScreen wide = RenderCallerScreen(shown, 100, 30, CallerCursorRow, true);
    ASSERT_EQ(small.Error, "");
    ASSERT_EQ(wide.Error, "");
    int differences = 0;
    for (int row = 1; row <= TitleRows && differences < 5; ++row) {
        for (int col = 1; col <= 80 && differences < 5; ++col) {
            const bool same = Cell(small, col, row) == Cell(art, col, row);
            differences += same ? 0 : 1;
            EXPECT_TRUE(same) << "80x25, column " << col << ", row " << row << ": "
                              << Cell(small, col, row) << ", the art has " << Cell(art, col, row);
        }
    }
    for (int row = 1; row <= 30 && differences < 5; ++row) {
        for (int col = 1; col <= 100 && differences < 5; ++col) {
            const std::string want = row <= 25 && col <= 80 ? Cell(small, col, row) : "20/07";
            const bool same = Cell(wide, col, row) == want;
            differences += same ? 0 : 1;
            EXPECT_TRUE(same) << "100x30, column " << col << ", row " << row << ": "
                              << Cell(wide, col, row) << ", want " << want;
        }
    }
    // The question's input line, where the caller types.
    EXPECT_EQ(small.CursorCol, 3);
    EXPECT_EQ(small.CursorRow, 15);
    EXPECT_EQ(wide.CursorCol, 3);
    EXPECT_EQ(wide.CursorRow, 15);
}

} // namespace
