#include "device.h"

#include "platform/platform.h"

#include <cerrno>
#include <unistd.h>

short PollDevice(int Fd, short Events, std::int32_t TimeoutMs, int Wake, bool* Woken) {
    pollfd p[2] = {{Fd, Events, 0}, {Wake, POLLIN, 0}};
    const int ready = poll(p, Wake >= 0 ? 2 : 1, TimeoutMs > 0 ? TimeoutMs : 0);
    if (Woken != nullptr) *Woken = ready > 0 && (p[1].revents & POLLIN) != 0;
    return ready > 0 ? p[0].revents : 0;
}

void EventFdSignal(int Fd) {
    if (Fd < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(Fd, &one, sizeof one);
}

void EventFdClear(int Fd) {
    if (Fd < 0) return;
    std::uint64_t count = 0;
    // A read that fails leaves a wake-up, which costs one empty pass.
    [[maybe_unused]] const ssize_t got = read(Fd, &count, sizeof count);
}

bool WouldBlock(int Error) {
    return Error == EAGAIN || Error == EWOULDBLOCK || Error == EINTR;
}

TDeadline TDeadline::After(std::int32_t Ms) {
    TDeadline d;
    d.At = ClockRealSource().Millis() + static_cast<std::uint32_t>(Ms > 0 ? Ms : 0);
    return d;
}

std::int32_t TDeadline::Left() const {
    return static_cast<std::int32_t>(At - ClockRealSource().Millis());
}
