// The door host's terminal modes: a caller on a loopback socket plays through
// a pseudo-terminal that the host gives the door as its COM device (serial)
// or as its standard input and output (stdio), and is back at the host after.
// The host does the telnet work with the caller in both.
#include "support/door_ask.h"
#include "support/files.h"
#include "support/loopback.h"
#include "support/tmux.h"

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

class HostModes : public ::testing::TestWithParam<const char*> {
  protected:
    TTempDir Temp{"modes"};
    const fs::path& Dir = Temp.Path;
    pid_t Host = -1;
    int Caller = -1;

    void SetUp() override {
        fs::create_directories(Dir / "door");
        std::ofstream(Dir / "door" / "ANSWERS.DAT", std::ios::binary) << "Yes.\r\n";
        std::ofstream(Dir / "door" / "ZAVRIN.ANS", std::ios::binary) << "TITLE\x1a";
    }
    void TearDown() override {
        if (Caller >= 0) close(Caller);
        if (Host > 0) {
            kill(Host, SIGTERM);
            waitpid(Host, nullptr, 0);
        }
    }
    // Starts the host and connects to the port it prints.
    void Connect() {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        Host = fork();
        ASSERT_GE(Host, 0);
        if (Host == 0) {
            dup2(out[1], 1);
            close(out[0]);
            if (chdir(Dir.c_str()) != 0) _exit(126);
            execl(DOORHOST_BIN, DOORHOST_BIN, "-m", GetParam(), "-n", "nodes", "0", "door",
                  ZAVRIN_BIN, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char buf[16] = {};
        ASSERT_GT(read(out[0], buf, sizeof buf - 1), 0);
        close(out[0]);
        Caller = ConnectLoopback(std::atoi(buf));
        ASSERT_GE(Caller, 0);
    }
    std::string Received;
    bool ReadUntil(const std::string& marker) {
        return TTmux::WaitUntil([&] {
            pollfd p{Caller, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                char buf[4096];
                const ssize_t n = recv(Caller, buf, sizeof buf, 0);
                if (n > 0) Received.append(buf, static_cast<std::size_t>(n));
            }
            return Received.find(marker) != std::string::npos;
        });
    }
};

TEST_P(HostModes, CallerPlaysAWholeGameThroughTheTerminal) {
    Connect();
    ASSERT_TRUE(ReadUntil("\x1b[15;1H: ")) << Received;
    // The host does the telnet work with the caller (WILL ECHO, WILL SGA);
    // the door on the terminal sends none.
    EXPECT_EQ(Received.rfind("\xff\xfb\x01\xff\xfb\x03" + DoorStartBytes + "\x1b[2J\x1b[HTITLE", 0),
              0u)
        << Received;
    ASSERT_EQ(send(Caller, "Hi?\r", 4, 0), 4);
    ASSERT_TRUE(ReadUntil("Press any key to return to the BBS...")) << Received;
    EXPECT_NE(Received.find("Yes."), std::string::npos);
    ASSERT_EQ(send(Caller, "x", 1, 0), 1);
    ASSERT_TRUE(ReadUntil("the door ended with exit code 0.")) << Received;
    const std::string drop = GetParam() == std::string("serial") ? "DOOR.SYS" : "DOOR32.SYS";
    EXPECT_TRUE(fs::exists(Dir / "nodes" / "node1" / drop));
}

INSTANTIATE_TEST_SUITE_P(Terminal, HostModes, ::testing::Values("serial", "stdio"),
                         [](const auto& p) { return std::string(p.param); });

} // namespace
