/*
 * Wraps poll, eventfd and the steady clock so that waits on a device are bounded and can be ended
 * early.
 */
#include "device.h"

#include "platform/platform.h"

#include <cerrno>
#include <unistd.h>

short PollDevice(int fd, short events, std::int32_t timeoutMs, int wake, bool* woken) {
    pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    // poll takes a negative time-out as no limit, so it becomes 0 here. Without a wake descriptor
    // the second entry is left out and its revents stays 0.
    const int ready = poll(p, wake >= 0 ? 2 : 1, timeoutMs > 0 ? timeoutMs : 0);
    if (woken != nullptr) *woken = ready > 0 && (p[1].revents & POLLIN) != 0;
    return ready > 0 ? p[0].revents : 0;
}

void EventFdSignal(int fd) {
    if (fd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
}

void EventFdClear(int fd) {
    if (fd < 0) return;
    std::uint64_t count = 0;
    // A read that fails leaves a wake-up, which costs one empty pass.
    [[maybe_unused]] const ssize_t got = read(fd, &count, sizeof count);
}

// EINTR counts too: a signal cut the call short, which says nothing against the descriptor.
bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

TDeadline TDeadline::After(std::int32_t ms) {
    TDeadline d;
    d.At = ClockSteadyDeadline(ms);
    return d;
}

std::int32_t TDeadline::Left() const {
    return ClockSteadyMsLeft(At);
}
