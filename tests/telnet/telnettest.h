// Helpers of the telnet tests: real loopback TCP connections, the caller's
// side of the byte stream (telnet commands told apart from data), doors
// started the way a BBS starts them (support/process.h), and bounded waits.
#pragma once

#include "support/door_ask.h"
#include "support/files.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/telnet_split.h"
#include "support/visible.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// One loopback TCP connection: the caller's end and the BBS's accepted end.
struct TConnection {
    int Client = -1;
    int Server = -1;

    TConnection() = default;
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;
    ~TConnection() { Reset(); }
    void Reset() {
        if (Client >= 0) close(Client);
        if (Server >= 0) close(Server);
        Client = Server = -1;
    }

    // clientReceiveBuffer and serverSendBuffer, when not 0, make the
    // connection's buffers small, so that a caller who does not read stops
    // the door's writes soon. The accepted end is inherited by a door that
    // the test starts (no close-on-exec); the caller's end never is.
    void Open(int clientReceiveBuffer = 0, int serverSendBuffer = 0) {
        OpenLoopbackPair(Client, Server, clientReceiveBuffer, serverSendBuffer);
    }
};

inline bool Readable(int fd, int timeoutMs = 0) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

inline void SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        ASSERT_GT(n, 0) << "send: " << std::strerror(errno);
        done += static_cast<std::size_t>(n);
    }
}

inline std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

// What the telnet kind sends first: IAC WILL echo, binary and
// suppress-go-ahead.
const std::string TelnetAnnouncements = Bytes({255, 251, 1, 255, 251, 0, 255, 251, 3});
inline constexpr std::size_t TelnetAnnouncementCount = 3;
// The door's clear screen, which homes the cursor on every terminal, and
// its last bytes: the line end after the pause, then plain colours for the
// BBS's next screen.
const std::string DoorClear = "\x1b[2J\x1b[H";
const std::string DoorEnd = "\n\r\x1b[0m";

// What a caller's terminal receives, split into data and telnet commands.
struct TCallerStream : TTelnetSplit {
    std::string Raw;
    bool Closed = false;

    void Feed(const char* src, std::size_t count) {
        Raw.append(src, count);
        TTelnetSplit::Feed(src, count);
    }
    // Reads what comes within waitMs; false once the connection has ended.
    bool ReadSome(int fd, int waitMs) {
        if (Closed || !Readable(fd, waitMs)) return !Closed;
        char chunk[8192];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            Closed = true;
            return false;
        }
        Feed(chunk, static_cast<std::size_t>(n));
        return true;
    }
    // Reads until done holds or the connection ends; false after the
    // deadline or at the end without done.
    bool ReadUntil(int fd, const std::function<bool()>& done, int seconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            if (!ReadSome(fd, 50)) return done();
        }
        return true;
    }
    bool ReadData(int fd, std::size_t count, int seconds = 60) {
        return ReadUntil(
            fd, [&] { return Data.size() >= count; }, seconds);
    }
    bool ReadDataUntil(int fd, const std::string& text, int seconds = 60) {
        return ReadUntil(
            fd, [&] { return Data.find(text) != std::string::npos; }, seconds);
    }
};

// The bytes that show a doubled 255 as a 255.
inline std::string Escape(const std::string& data) {
    std::string out;
    for (char c : data) {
        if (static_cast<std::uint8_t>(c) == 255) out += c;
        out += c;
    }
    return out;
}

// The threads of this process.
inline int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// The threads a test may leave: the process's own before any port ran, and
// under ThreadSanitizer the thread it starts along with the first other one.
inline int BaseThreads() {
    static const int base = [] {
        const int own = ThreadCount();
        std::thread([] {}).join();
#if defined(__SANITIZE_THREAD__)
        return own + 1;
#else
        return own;
#endif
    }();
    return base;
}

// True once no more than the base threads are left. An ended thread may
// stay visible for a moment after it was joined.
inline bool NoThreadLeft() {
    return WaitUntil([] { return ThreadCount() <= BaseThreads(); }, 10);
}

// A DOOR32.SYS for a telnet caller on socket fd.
inline std::string Door32Sys(int fd, const std::string& name, int minutes, int node = 1) {
    return "2\r\n" + std::to_string(fd) + "\r\n115200\r\nTest BBS\r\n7\r\n" + name + "\r\n" + name +
           "\r\n100\r\n" + std::to_string(minutes) + "\r\n1\r\n" + std::to_string(node) + "\r\n";
}
