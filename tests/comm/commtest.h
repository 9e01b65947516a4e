// Helpers shared by the comm tests: bounded waits for what other threads
// do, and the far end of a socketpair.
#pragma once

#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Reads exactly Count bytes from Fd, or fewer if nothing more comes.
inline std::string ReadExactly(int Fd, std::size_t Count) {
    std::string got;
    char chunk[4096];
    while (got.size() < Count) {
        pollfd p{Fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        const ssize_t n = recv(Fd, chunk, std::min(sizeof chunk, Count - got.size()), 0);
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
}

// True when nothing is waiting on Fd right now.
inline bool NothingWaiting(int Fd) {
    pollfd p{Fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

inline void WriteAll(int Fd, const std::string& Bytes) {
    std::size_t done = 0;
    while (done < Bytes.size()) {
        const ssize_t n = send(Fd, Bytes.data() + done, Bytes.size() - done, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
    }
}

// A byte sequence in which a lost, doubled or swapped byte shows.
inline std::uint8_t PatternByte(std::uint64_t Index, std::uint32_t Seed) {
    return static_cast<std::uint8_t>(((Index + Seed) * 2654435761u) >> 13);
}

inline std::string Pattern(std::size_t Count, std::uint32_t Seed) {
    std::string s(Count, '\0');
    for (std::size_t i = 0; i < Count; ++i) s[i] = static_cast<char>(PatternByte(i, Seed));
    return s;
}
