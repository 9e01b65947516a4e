// Connections that break and handles that are no connection at all: a
// caller who resets the connection in the middle of a long title, one who
// half-closes it, and a drop file whose descriptor is not open, is a regular
// file or is a listening socket. Each time the door ends at once (exit code 0
// after a hang-up, 1 when there never was a connection) and leaves the BBS's
// descriptor as it was.
#include "hostile.h"

namespace {

class Caller : public ::testing::Test {
  protected:
    void SetUp() override { Dir.Write("ANSWERS.DAT", AnswerLine + "\r\n"); }
    void Start(int fd, const std::string& title, int type = 2) {
        Dir.Write("ZAVRIN.ANS", title);
        std::string drop = Door32Sys(fd, "Ann Caller", 60);
        drop[0] = static_cast<char>('0' + type);
        const std::string path = Dir.Write("DOOR32.SYS", drop);
        Pid =
            StartDoor(Dir.Path, {"/D" + path}, fd >= 0 ? std::vector<int>{fd} : std::vector<int>{});
        ASSERT_GT(Pid, 0);
        Doors.Add(Pid);
    }
    void ExpectIdle(const char* during) {
        const double share = SettledCpuShare(Pid);
        EXPECT_GE(share, 0) << "the door ended " << during;
        EXPECT_LT(share, IdleShare) << "processor time " << during;
    }

    TTempDir Dir;
    pid_t Pid = -1;
    TDoorGuard Doors;
};

// The caller reads part of the title, stops (the door's output stops
// moving), then resets the connection. The door's sends fail from then on;
// it must neither die of SIGPIPE nor wait for each remaining byte of the
// title, and the socket stays the BBS's: open, its flags unchanged, the same
// connection, which now reports the reset to the BBS itself.
TEST_F(Caller, ResetInTheMiddleOfTheTitle) {
    const std::string title = LargeTitle(1000000);
    TConnection conn;
    conn.Open(4096, 4096);
    const TDescriptorState before = DescriptorState(conn.Server);
    Start(conn.Server, title);
    TCallerStream caller;
    ASSERT_TRUE(caller.ReadData(conn.Client, 20000)) << Ends(caller.Data);
    ASSERT_TRUE(OutputStalled(conn));
    ExpectIdle("while its output is stuck");

    const linger hard{1, 0};
    ASSERT_EQ(setsockopt(conn.Client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    close(conn.Client);
    conn.Client = -1;
    EXPECT_EQ(WaitExit(Pid, 150), 0) << Dir.Read("door.log");
    EXPECT_EQ(DescriptorState(conn.Server), before);
    errno = 0;
    EXPECT_LT(send(conn.Server, "x", 1, MSG_NOSIGNAL), 0);
    EXPECT_TRUE(errno == ECONNRESET || errno == EPIPE) << std::strerror(errno);
}

struct THalfCloseCase {
    const char* Name;
    bool MidTitle;
};

// The caller shuts its sending side: the door reads the end of the stream,
// takes the carrier as lost and runs through, and the BBS can still talk to
// the caller on the same socket.
TEST_F(Caller, HalfClosedConnection) {
    const std::vector<THalfCloseCase> cases = {{"AtTheQuestion", false}, {"MidTitle", true}};
    for (const THalfCloseCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TConnection conn;
        conn.Open(c.MidTitle ? 4096 : 0, c.MidTitle ? 4096 : 0);
        const TDescriptorState before = DescriptorState(conn.Server);
        const std::string title = c.MidTitle ? LargeTitle(400000) : SmallTitle;
        Start(conn.Server, title);
        TCallerStream caller;
        const std::string prompt = DoorStart + SmallTitle + QuestionPrompt;
        if (c.MidTitle) {
            ASSERT_TRUE(caller.ReadData(conn.Client, 2000));
            ASSERT_TRUE(OutputStalled(conn));
            ExpectIdle("while its output is stuck");
        } else {
            ASSERT_TRUE(caller.ReadData(conn.Client, prompt.size()));
            ExpectIdle("while the question waits");
        }
        ASSERT_EQ(shutdown(conn.Client, SHUT_WR), 0);
        // The caller reads on, as a half-closed caller may.
        std::atomic<bool> ended{false};
        int code = -1;
        std::thread door([&] {
            code = WaitExit(Pid, 150);
            ended = true;
        });
        while (!ended) caller.ReadSome(conn.Client, 50);
        door.join();
        EXPECT_EQ(code, 0) << Dir.Read("door.log");
        EXPECT_EQ(DescriptorState(conn.Server), before);
        const std::string data = BackAtTheBbs(conn, caller);
        if (c.MidTitle) {
            // Once the carrier is gone, what does not fit is dropped.
            EXPECT_EQ(data.rfind(DoorStart + title.substr(0, 1000), 0), 0u) << Ends(data);
            EXPECT_EQ(Visible(data.substr(data.size() - BackLine.size())), Visible(BackLine));
        } else {
            // The end of the stream reads as a key 0, echoed; the game runs on.
            EXPECT_EQ(Visible(data), Visible(prompt + std::string("\0\n", 2) + AnswerAndPause +
                                             DoorEnd + BackLine));
        }
    }
}

enum class THandle { NotOpen, RegularFile, ListeningSocket };

struct THandleCase {
    const char* Name;
    int Type; // 2 telnet, 1 serial
    THandle Handle;
};

// A drop file that names no connection the door can use. The door cannot
// reach a caller, so it says so on standard error and ends at once with exit
// code 1, touching nothing of the BBS's: a file is neither read nor written
// (its offset and content stay), a listening socket still takes connections.
TEST_F(Caller, DropFileNamesNoConnection) {
    const std::vector<THandleCase> cases = {
        {"TelnetNotOpen", 2, THandle::NotOpen},
        {"TelnetRegularFile", 2, THandle::RegularFile},
        {"TelnetListeningSocket", 2, THandle::ListeningSocket},
        {"SerialNotOpen", 1, THandle::NotOpen},
        {"SerialRegularFile", 1, THandle::RegularFile},
    };
    const std::string content = "The BBS's own file.\r\nIts second line.\r\n";
    for (const THandleCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int fd = -1;
        sockaddr_in addr{};
        if (c.Handle == THandle::NotOpen) {
            fd = 250;
            Start(fd, SmallTitle, c.Type);
            // Not in the door's list of kept descriptors, so closed there.
            fd = -1;
        } else if (c.Handle == THandle::RegularFile) {
            const std::string path = Dir.Write("bbs.dat", content);
            fd = open(path.c_str(), O_RDWR | O_APPEND);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(lseek(fd, 5, SEEK_SET), 5);
        } else {
            fd = socket(AF_INET, SOCK_STREAM, 0);
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof addr;
            ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ASSERT_EQ(listen(fd, 4), 0);
            ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        }
        const TDescriptorState before = DescriptorState(fd);
        if (fd >= 0) Start(fd, SmallTitle, c.Type);
        EXPECT_EQ(WaitExit(Pid, 10), 1) << Dir.Read("door.log");
        EXPECT_EQ(Dir.Read("door.log").rfind("zavrin: Cannot use the connection on handle ", 0), 0u)
            << Dir.Read("door.log");
        if (fd < 0) continue;
        EXPECT_EQ(DescriptorState(fd), before);
        if (c.Handle == THandle::RegularFile) {
            EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 5);
            EXPECT_EQ(Visible(Dir.Read("bbs.dat")), Visible(content));
        } else {
            const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            const int accepted = accept(fd, nullptr, nullptr);
            EXPECT_GE(accepted, 0) << std::strerror(errno);
            if (accepted >= 0) close(accepted);
            close(client);
        }
        close(fd);
    }
}

} // namespace
