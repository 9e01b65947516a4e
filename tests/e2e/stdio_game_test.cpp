// A host that does the telnet work itself starts the door on a terminal that
// carries the caller, with -1 as the handle in DOOR32.SYS. The test is that
// host: it owns a pseudo-terminal, starts the real door on its slave side
// and plays the caller on the master side, byte for byte.
#include "support/door_ask.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string Esc = "\x1b[";

class StreamsGame : public ::testing::TestWithParam<const char*> {
  protected:
    TTempDir Temp{"streams"};
    const fs::path& Dir = Temp.Path;
    int Master = -1;
    int Slave = -1;
    pid_t Door = -1;
    termios Before{};

    void SetUp() override {
        std::ofstream(Dir / "ANSWERS.DAT", std::ios::binary) << "`0EYes.\r\n";
        std::ofstream(Dir / "ZAVRIN.ANS", std::ios::binary) << "TITLE\r\n\x1a";
        std::ofstream(Dir / "DOOR32.SYS", std::ios::binary)
            << GetParam()
            << "\r\n-1\r\n38400\r\nHost BBS\r\n3\r\nAnn Smith\r\nann\r\n50\r\n30\r\n1\r\n2\r\n";
        ASSERT_EQ(openpty(&Master, &Slave, nullptr, nullptr, nullptr), 0);
        // The host's own settings of the line: cooked, with echo.
        ASSERT_EQ(tcgetattr(Slave, &Before), 0);
    }
    void TearDown() override {
        if (Door > 0) {
            kill(Door, SIGKILL);
            waitpid(Door, nullptr, 0);
        }
        if (Master >= 0) close(Master);
        if (Slave >= 0) close(Slave);
    }

    void StartDoor() {
        Door = fork();
        ASSERT_GE(Door, 0);
        if (Door == 0) {
            setsid();
            dup2(Slave, 0);
            dup2(Slave, 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            close(Master);
            if (chdir(Dir.c_str()) != 0) _exit(126);
            const std::string drop = "/D" + (Dir / "DOOR32.SYS").string();
            execl(ZAVRIN_BIN, ZAVRIN_BIN, drop.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // Reads from the master until the bytes end with the marker, or the
    // deadline passes; returns everything read.
    std::string ReadUntil(const std::string& marker, int seconds = 20) {
        std::string got;
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < deadline) {
            if (got.size() >= marker.size() &&
                got.compare(got.size() - marker.size(), marker.size(), marker) == 0)
                break;
            pollfd p{Master, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            const ssize_t n = read(Master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    void Send(const std::string& keys) {
        ASSERT_EQ(write(Master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    int WaitExit(int seconds = 20) {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (Clock::now() < deadline) {
            if (waitpid(Door, &status, WNOHANG) == Door) {
                Door = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ReadUntil("", 0); // keep the line drained
            usleep(20000);
        }
        return -1;
    }
    void ExpectLineSettingsKept() {
        termios after{};
        ASSERT_EQ(tcgetattr(Slave, &after), 0);
        EXPECT_EQ(after.c_iflag, Before.c_iflag);
        EXPECT_EQ(after.c_oflag, Before.c_oflag);
        EXPECT_EQ(after.c_cflag, Before.c_cflag);
        EXPECT_EQ(after.c_lflag, Before.c_lflag);
        EXPECT_EQ(0, std::memcmp(after.c_cc, Before.c_cc, sizeof after.c_cc));
    }
};

TEST_P(StreamsGame, WholeGameByteForByte) {
    StartDoor();
    const std::string prompt = Esc + "15;1H: ";
    const std::string title = DoorStartBytes + Esc + "2J" + Esc + "H" + "TITLE\r\n" + Esc +
                              "14;25H" + Esc + "1;36;40mYour question for the zavrin: " + Esc +
                              "1;33;40m\n\r" + prompt;
    EXPECT_EQ(ReadUntil(prompt), title);

    Send("Hi?\r");
    const std::string pause = "Press any key to return to the BBS...";
    // "`0EYes." shows 4 characters: column 38.
    const std::string answer =
        "Hi?\r\n" + Esc + "17;11H" + Esc +
        "1;32;40mThe Zavrin has consulted the powers that be and says: \n\r" + Esc + "19;38H" +
        Esc + "1;35;40m" + Esc + "1;33;40mYes." + Esc + "1;31;40m\n\r" + Esc + "21;21H" + pause;
    EXPECT_EQ(ReadUntil(pause), answer);

    Send("x");
    EXPECT_EQ(ReadUntil("\n\r" + Esc + "0m"), "\n\r" + Esc + "0m");
    EXPECT_EQ(WaitExit(), 0);
    ExpectLineSettingsKept();
}

// A host that relays the terminal a byte at a time and stops at the door's
// exit (WWIV's standard-I/O mode): the door's last bytes must have been
// relayed by then.
TEST_P(StreamsGame, LastBytesLeaveBeforeTheDoorEnds) {
    StartDoor();
    const std::string pause = "Press any key to return to the BBS...";
    ReadUntil(Esc + "15;1H: ");
    Send("Hi?\r");
    ReadUntil(pause);
    Send("x");
    std::string tail;
    int status = 0;
    bool ended = false;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!ended && Clock::now() < deadline) {
        ended = waitpid(Door, &status, WNOHANG) == Door;
        pollfd p{Master, POLLIN, 0};
        char b = 0;
        if (!ended && poll(&p, 1, 1) > 0 && read(Master, &b, 1) == 1) tail += b;
        usleep(2000);
    }
    ASSERT_TRUE(ended);
    Door = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string end = "\n\r" + Esc + "0m";
    ASSERT_GE(tail.size(), end.size()) << tail.size();
    EXPECT_EQ(tail.substr(tail.size() - end.size()), end);
}

TEST_P(StreamsGame, HangUpDuringTheQuestionEndsTheDoor) {
    StartDoor();
    ReadUntil(Esc + "15;1H: ");
    Send("Wi");
    ReadUntil("Wi");
    close(Master);
    Master = -1;
    // The hung-up line has no settings left to compare.
    EXPECT_EQ(WaitExit(), 0);
}

// DOOR32.SYS line 1: 2 (telnet, the host did the telnet work) or 0 (local
// type, standard streams).
INSTANTIATE_TEST_SUITE_P(HandleMinusOne, StreamsGame, ::testing::Values("2", "0"),
                         [](const auto& p) { return std::string("Type") + p.param; });

} // namespace
