// The door host as a BBS stand-in: callers over loopback TCP, a real telnet
// client in tmux, and the sysop's console in tmux mirroring a remote game.
#include "support/need_tool.h"
#include "support/tmux.h"
#include "telnettest.h"

namespace {

const std::string Title = "\x1b[1;33mTHE MAGIC ZAVRIN\x1b[0m\r\n";
const std::string BackLine = "\r\nBack at the BBS: the door ended with exit code 0.\r\n";
const std::string QuestionPrompt = "\x1b[15;1H: ";
const std::string PausePrompt = "Press any key to return to the BBS...";

class DoorHost : public ::testing::Test {
  protected:
    void SetUp() override {
        Door.Write("ANSWERS.DAT", "`0EThe stars say yes.\r\n");
        Door.Write("ZAVRIN.ANS", Title);
    }
    void TearDown() override {
        if (Pid > 0 && waitpid(Pid, nullptr, WNOHANG) == 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
    }
    std::string Nodes() const { return (Host.Path / "nodes").string(); }
    // The host on a free port, its log in Host.
    void StartHost() {
        Pid = StartProgram(DOORHOST_BIN, Host.Path,
                           {"-n", Nodes(), "0", Door.Path.string(), ZAVRIN_BIN});
        ASSERT_GT(Pid, 0);
        ASSERT_TRUE(WaitUntil([&] {
            return Host.Read("door.log").find('\n') != std::string::npos;
        })) << Host.Read("door.log");
        Port = std::atoi(Host.Read("door.log").c_str());
        ASSERT_GT(Port, 0);
    }
    // A caller connected to the host.
    int Call() const { return ConnectLoopback(Port); }
    int StopHost() {
        kill(Pid, SIGTERM);
        const int code = WaitExit(Pid);
        Pid = -1;
        return code;
    }

    TTempDir Door;
    TTempDir Host;
    pid_t Pid = -1;
    int Port = 0;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Three callers play at the same time, each on a node of its own, and each
// gets the host's line on its socket after its door has ended.
TEST_F(DoorHost, SeveralCallersAtOnce) {
    StartHost();
    std::vector<int> callers;
    std::vector<TCallerStream> streams(3);
    for (int i = 0; i < 3; ++i) {
        callers.push_back(Call());
        ASSERT_TRUE(
            streams[static_cast<std::size_t>(i)].ReadDataUntil(callers.back(), QuestionPrompt));
    }
    std::vector<std::string> nodeNumbers;
    for (int n = 1; n <= 3; ++n) {
        const fs::path drop = fs::path(Nodes()) / ("node" + std::to_string(n)) / "DOOR32.SYS";
        std::ifstream in(drop, std::ios::binary);
        const std::vector<std::string> lines =
            Lines(std::string(std::istreambuf_iterator<char>(in), {}));
        ASSERT_EQ(lines.size(), 11u) << drop;
        EXPECT_EQ(lines[0], "2");
        EXPECT_EQ(lines[5], "Caller " + std::to_string(n));
        nodeNumbers.push_back(lines[10]);
    }
    EXPECT_EQ(nodeNumbers, (std::vector<std::string>{"1", "2", "3"}));
    // They finish in the opposite order.
    for (int i = 2; i >= 0; --i) {
        const int fd = callers[static_cast<std::size_t>(i)];
        TCallerStream& s = streams[static_cast<std::size_t>(i)];
        SendAll(fd, "Hi?\r\n");
        ASSERT_TRUE(s.ReadDataUntil(fd, PausePrompt));
        SendAll(fd, "x");
        ASSERT_TRUE(s.ReadUntil(fd, [&] { return s.Closed; }));
        const std::string end = PausePrompt + DoorEnd + BackLine;
        ASSERT_GE(s.Data.size(), end.size());
        EXPECT_EQ(Visible(s.Data.substr(s.Data.size() - end.size())), Visible(end));
        close(fd);
    }
    EXPECT_EQ(StopHost(), 0);
}

// A stop of the host reaches the doors: a door waiting for its caller ends
// through its exit procedures with exit code 0, and its caller is told.
TEST_F(DoorHost, SigtermIsPassedOnToRunningDoors) {
    StartHost();
    const int fd = Call();
    TCallerStream s;
    ASSERT_TRUE(s.ReadDataUntil(fd, QuestionPrompt));
    kill(Pid, SIGTERM);
    ASSERT_TRUE(s.ReadUntil(fd, [&] { return s.Closed; }));
    EXPECT_EQ(Visible(s.Data.substr(s.Data.size() - BackLine.size())), Visible(BackLine));
    EXPECT_EQ(WaitExit(Pid), 0);
    Pid = -1;
    close(fd);
}

// Debian's telnet plays a whole game through the host. Its Enter is two
// bytes (CR LF or CR NUL), of which the second must not count as a key.
TEST_F(DoorHost, TelnetClientPlaysAWholeGame) {
    NEED_TOOL(TTmux::Available(), "tmux is not installed");
    NEED_TOOL(system("command -v telnet >/dev/null 2>&1") == 0, "telnet is not installed");
    StartHost();
    TTmux tmux;
    tmux.Start("telnet 127.0.0.1 " + std::to_string(Port) + "; sleep 600", Host.Path.string());
    ASSERT_TRUE(tmux.WaitFor("Your question for the zavrin:")) << tmux.Screen();
    EXPECT_EQ(tmux.Line(14), std::string(24, ' ') + "Your question for the zavrin:");
    EXPECT_EQ(tmux.Line(15), ":");
    EXPECT_NE(tmux.Screen().find("THE MAGIC ZAVRIN"), std::string::npos);

    tmux.Keys("Will I win?");
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor(PausePrompt)) << tmux.Screen();
    // The door's echo, once: the client does not echo by itself.
    EXPECT_EQ(tmux.Line(15), ": Will I win?");
    EXPECT_EQ(tmux.Line(17),
              std::string(10, ' ') + "The Zavrin has consulted the powers that be and says:");
    EXPECT_EQ(tmux.Line(19), std::string(30, ' ') + "The stars say yes.");
    EXPECT_EQ(tmux.Line(21), std::string(20, ' ') + PausePrompt);
    // The LF of that Enter did not count as the pause's key: the door waits.
    EXPECT_EQ(tmux.Screen().find("Back at the BBS"), std::string::npos) << tmux.Screen();

    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Back at the BBS: the door ended with exit code 0.")) << tmux.Screen();
    ASSERT_TRUE(tmux.WaitFor("Connection closed by foreign host.")) << tmux.Screen();
    EXPECT_EQ(StopHost(), 0);
}

// The sysop's console mirrors the remote game: the door runs in the pane
// (the host's -c gives it the terminal) while the test plays the caller.
TEST_F(DoorHost, SysopConsoleMirrorsARemoteGame) {
    NEED_TOOL(TTmux::Available(), "tmux is not installed");
    TTmux tmux;
    tmux.Start("exec " + std::string(DOORHOST_BIN) + " -c -n " + ShellQuote(Nodes()) + " 0 " +
                   ShellQuote(Door.Path.string()) + " " + ZAVRIN_BIN,
               Host.Path.string());
    ASSERT_TRUE(tmux.WaitUntil([&] { return std::atoi(tmux.Line(1).c_str()) > 0; }))
        << tmux.Screen();
    Port = std::atoi(tmux.Line(1).c_str());
    Pid = tmux.PanePid();

    const int fd = Call();
    TCallerStream s;
    ASSERT_TRUE(s.ReadDataUntil(fd, QuestionPrompt));
    ASSERT_TRUE(tmux.WaitFor("Your question for the zavrin:")) << tmux.Screen();
    EXPECT_EQ(tmux.Line(1), "THE MAGIC ZAVRIN");
    EXPECT_EQ(tmux.Line(14), std::string(24, ' ') + "Your question for the zavrin:");
    const std::string status = tmux.Line(25);
    EXPECT_EQ(status.substr(0, 8), "Caller 1") << status;
    EXPECT_EQ(status.substr(73, 3), "59:") << status;

    SendAll(fd, "Hi?\r\n");
    ASSERT_TRUE(s.ReadDataUntil(fd, PausePrompt));
    ASSERT_TRUE(tmux.WaitFor(PausePrompt)) << tmux.Screen();
    EXPECT_EQ(tmux.Line(15), ": Hi?");
    EXPECT_EQ(tmux.Line(19), std::string(30, ' ') + "The stars say yes.");
    EXPECT_EQ(tmux.Line(21), std::string(20, ' ') + PausePrompt);

    SendAll(fd, "x");
    ASSERT_TRUE(s.ReadUntil(fd, [&] { return s.Closed; }));
    EXPECT_EQ(Visible(s.Data.substr(s.Data.size() - BackLine.size())), Visible(BackLine));
    close(fd);
    kill(Pid, SIGTERM);
    Pid = -1;
}

} // namespace
