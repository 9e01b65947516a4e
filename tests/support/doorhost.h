// The door host (tools/doorhost) as a test's BBS: started on a free port in
// a folder of its own, callers over loopback TCP reading the exact bytes,
// and the caller's byte stream split into data and telnet commands.
#pragma once

#include "files.h"
#include "loopback.h"
#include "process.h"
#include "telnet_split.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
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

// One caller's connection: what it sent is sent whole, what it received is
// kept byte for byte.
class TCaller {
  public:
    explicit TCaller(int port) : Fd(ConnectLoopback(port)) {}
    ~TCaller() { HangUp(); }
    TCaller(const TCaller&) = delete;
    TCaller& operator=(const TCaller&) = delete;

    void HangUp() {
        if (Fd >= 0) close(Fd);
        Fd = -1;
    }
    // "127.0.0.1:port" of the caller's own end.
    std::string Address() const {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        getsockname(Fd, reinterpret_cast<sockaddr*>(&a), &len);
        return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    }
    void Send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = send(Fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
    }
    // Reads until done holds or the connection ends; false after seconds or
    // at the end without done.
    bool ReadUntil(const std::function<bool()>& done, int seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (Closed || std::chrono::steady_clock::now() >= deadline) return false;
            pollfd p{Fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            const ssize_t n = recv(Fd, buf, sizeof buf, 0);
            if (n <= 0)
                Closed = true;
            else
                Raw.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }
    bool ReadUntilText(const std::string& text, int seconds = 20) {
        return ReadUntil([&] { return Raw.find(text) != std::string::npos; }, seconds);
    }
    bool ReadToEnd(int seconds = 20) {
        return ReadUntil([&] { return Closed; }, seconds) || Closed;
    }

    int Fd = -1;
    std::string Raw;
    bool Closed = false;
};

// The door host in a temporary folder; its standard output and error go to
// host.log there, and the port it prints first is Port.
class THostRun {
  public:
    THostRun() = default;
    ~THostRun() {
        if (Pid > 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
    }
    THostRun(const THostRun&) = delete;
    THostRun& operator=(const THostRun&) = delete;

    // Starts DOORHOST_BIN with args (the door's folder is Dir) and waits for
    // its port.
    void Start(const std::vector<std::string>& args) {
        Pid = StartProgram(DOORHOST_BIN, Dir, args, "host.log");
        ASSERT_GE(Pid, 0);
        ASSERT_TRUE(WaitUntil([&] { return Log().find('\n') != std::string::npos; })) << Log();
        Port = std::atoi(Log().c_str());
        ASSERT_GT(Port, 0) << Log();
    }
    std::string Log() const { return ReadFileBytes(Dir / "host.log"); }
    // SIGTERM, then the host's exit code (-1 if it did not end in time).
    int Stop() {
        kill(Pid, SIGTERM);
        int status = 0;
        const bool ended = WaitUntil([&] { return waitpid(Pid, &status, WNOHANG) == Pid; });
        if (!ended) return -1;
        Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    TTempDir Temp{"host"};
    const std::filesystem::path& Dir = Temp.Path;
    pid_t Pid = -1;
    int Port = 0;
};
