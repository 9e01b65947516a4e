// Loopback TCP for the tests: a caller connecting to a port on 127.0.0.1,
// and a connection made whole in the test (both ends), as a BBS holds it.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The caller's end of a connection to port on 127.0.0.1 (close-on-exec, so
// a door the test starts never inherits it), or -1 with a failure recorded.
// receiveBuffer, when not 0, is set before the connect, while the window is
// still being agreed.
inline int ConnectLoopback(int port, int receiveBuffer = 0) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    if (receiveBuffer > 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int connected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    EXPECT_EQ(connected, 0) << "connect to port " << port;
    if (connected == 0) return fd;
    close(fd);
    return -1;
}

// A connection on a free port: client the caller's end, server the accepted
// end, which a door the test starts inherits (no close-on-exec).
// clientReceiveBuffer and serverSendBuffer, when not 0, make the buffers
// small, so that a caller who does not read stops the door's writes soon.
inline void OpenLoopbackPair(int& client, int& server, int clientReceiveBuffer = 0,
                             int serverSendBuffer = 0) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    client = ConnectLoopback(ntohs(addr.sin_port), clientReceiveBuffer);
    if (client < 0) close(listener);
    ASSERT_GE(client, 0);
    server = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(server, 0);
    if (serverSendBuffer > 0) {
        setsockopt(server, SOL_SOCKET, SO_SNDBUF, &serverSendBuffer, sizeof serverSendBuffer);
    }
}
