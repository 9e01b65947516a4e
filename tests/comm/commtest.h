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

// Reads exactly count bytes from fd, or fewer if nothing more comes.
inline std::string ReadExactly(int fd, std::size_t count) {
    std::string got;
    char chunk[4096];
    while (got.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        const ssize_t n = recv(fd, chunk, std::min(sizeof chunk, count - got.size()), 0);
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
}

// True when nothing is waiting on fd right now.
inline bool NothingWaiting(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

inline void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
    }
}

// A byte sequence in which a lost, doubled or swapped byte shows.
inline std::uint8_t PatternByte(std::uint64_t index, std::uint32_t seed) {
    return static_cast<std::uint8_t>(((index + seed) * 2654435761u) >> 13);
}

inline std::string Pattern(std::size_t count, std::uint32_t seed) {
    std::string s(count, '\0');
    for (std::size_t i = 0; i < count; ++i) s[i] = static_cast<char>(PatternByte(i, seed));
    return s;
}
