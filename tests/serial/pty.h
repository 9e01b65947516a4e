// A pseudo-terminal pair for the serial tests: the slave is the COM device a
// BBS would hand over, in raw mode as a BBS sets up its line; the master is
// the caller's end.
#pragma once

#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

class TPty {
  public:
    TPty() {
        Master = open("/dev/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) return;
        char name[128] = {};
        if (ptsname_r(Master, name, sizeof name) != 0) return;
        SlaveName = name;
        // Not close-on-exec: the door inherits it.
        Slave = open(name, O_RDWR | O_NOCTTY);
        termios t{};
        if (Slave < 0 || tcgetattr(Slave, &t) != 0) return;
        cfmakeraw(&t);
        tcsetattr(Slave, TCSANOW, &t);
    }
    ~TPty() {
        CloseMaster();
        if (Slave >= 0) close(Slave);
    }
    TPty(const TPty&) = delete;
    TPty& operator=(const TPty&) = delete;

    bool Ok() const { return Master >= 0 && Slave >= 0; }
    void CloseMaster() {
        if (Master >= 0) close(Master);
        Master = -1;
    }

    // The caller's side.
    void Send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(Master, bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0) << "write to the master: " << errno;
            done += static_cast<std::size_t>(n);
        }
    }
    // Reads what arrives until got holds count bytes, or ends with needle,
    // or nothing more comes within the deadline (only there to keep a
    // broken build from hanging). False at a hang-up of the slave side.
    bool Receive(std::string& got, std::size_t count, const std::string& needle = "",
                 int deadlineMs = 30000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
        char chunk[4096];
        for (;;) {
            if (got.size() >= count) return true;
            if (!needle.empty() && got.size() >= needle.size() &&
                got.compare(got.size() - needle.size(), needle.size(), needle) == 0) {
                return true;
            }
            if (std::chrono::steady_clock::now() > end) return false;
            pollfd p{Master, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const std::size_t room = std::min(sizeof chunk, count - got.size());
            const ssize_t n = read(Master, chunk, room);
            if (n <= 0) return false;
            got.append(chunk, static_cast<std::size_t>(n));
        }
    }
    std::string ReceiveUntil(const std::string& needle) {
        std::string got;
        Receive(got, std::string::npos, needle);
        return got;
    }

    // Bytes the slave side has received and not read yet.
    int SlaveWaiting() const {
        int n = -1;
        ioctl(Slave, FIONREAD, &n);
        return n;
    }

    termios SlaveTermios() const {
        termios t{};
        EXPECT_EQ(tcgetattr(Slave, &t), 0);
        return t;
    }

    int Master = -1;
    int Slave = -1;
    std::string SlaveName;
};

// The settings a door must leave as it found them, in a form gtest can
// compare and print.
inline std::string TermiosText(const termios& t) {
    std::string s = "iflag=" + std::to_string(t.c_iflag) + " oflag=" + std::to_string(t.c_oflag) +
                    " cflag=" + std::to_string(t.c_cflag) + " lflag=" + std::to_string(t.c_lflag) +
                    " ispeed=" + std::to_string(cfgetispeed(&t)) +
                    " ospeed=" + std::to_string(cfgetospeed(&t)) + " cc=";
    for (cc_t c : t.c_cc) s += std::to_string(c) + ",";
    return s;
}
