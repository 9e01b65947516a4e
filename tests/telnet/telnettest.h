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

    // ClientReceiveBuffer and ServerSendBuffer, when not 0, make the
    // connection's buffers small, so that a caller who does not read stops
    // the door's writes soon. The accepted end is inherited by a door that
    // the test starts (no close-on-exec); the caller's end never is.
    void Open(int ClientReceiveBuffer = 0, int ServerSendBuffer = 0) {
        OpenLoopbackPair(Client, Server, ClientReceiveBuffer, ServerSendBuffer);
    }
};

inline bool Readable(int Fd, int TimeoutMs = 0) {
    pollfd p{Fd, POLLIN, 0};
    return poll(&p, 1, TimeoutMs) > 0;
}

inline void SendAll(int Fd, const std::string& Bytes) {
    std::size_t done = 0;
    while (done < Bytes.size()) {
        const ssize_t n = send(Fd, Bytes.data() + done, Bytes.size() - done, MSG_NOSIGNAL);
        ASSERT_GT(n, 0) << "send: " << std::strerror(errno);
        done += static_cast<std::size_t>(n);
    }
}

inline std::string Bytes(std::initializer_list<int> List) {
    std::string s;
    for (int b : List) s += static_cast<char>(b);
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

    void Feed(const char* Src, std::size_t Count) {
        Raw.append(Src, Count);
        TTelnetSplit::Feed(Src, Count);
    }
    // Reads what comes within WaitMs; false once the connection has ended.
    bool ReadSome(int Fd, int WaitMs) {
        if (Closed || !Readable(Fd, WaitMs)) return !Closed;
        char chunk[8192];
        const ssize_t n = recv(Fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            Closed = true;
            return false;
        }
        Feed(chunk, static_cast<std::size_t>(n));
        return true;
    }
    // Reads until Done holds or the connection ends; false after the
    // deadline or at the end without Done.
    bool ReadUntil(int Fd, const std::function<bool()>& Done, int Seconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        while (!Done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            if (!ReadSome(Fd, 50)) return Done();
        }
        return true;
    }
    bool ReadData(int Fd, std::size_t Count, int Seconds = 60) {
        return ReadUntil(
            Fd, [&] { return Data.size() >= Count; }, Seconds);
    }
    bool ReadDataUntil(int Fd, const std::string& Text, int Seconds = 60) {
        return ReadUntil(
            Fd, [&] { return Data.find(Text) != std::string::npos; }, Seconds);
    }
};

// The bytes that show a doubled 255 as a 255.
inline std::string Escape(const std::string& Data) {
    std::string out;
    for (char c : Data) {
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

// A DOOR32.SYS for a telnet caller on socket Fd.
inline std::string Door32Sys(int Fd, const std::string& Name, int Minutes, int Node = 1) {
    return "2\r\n" + std::to_string(Fd) + "\r\n115200\r\nTest BBS\r\n7\r\n" + Name + "\r\n" + Name +
           "\r\n100\r\n" + std::to_string(Minutes) + "\r\n1\r\n" + std::to_string(Node) + "\r\n";
}
