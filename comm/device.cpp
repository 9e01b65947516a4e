/*
 * Bounds the waits on a descriptor and lets other events end them early. PollDevice is the single
 * wait underneath: the drains call it with no events, as a sleep that a hang-up cuts short.
 * TerminalDrain runs LineDrain first, then spends on a pseudo-terminal's pause only what is left
 * of the same ms.
 */
#include "device.h"

#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Unix 98 pseudo-terminal slaves: majors 136 to 143.
bool PtySlave(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned int m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

} // namespace

short PollDevice(int fd, short events, std::int32_t timeoutMs, int wake, bool* woken) {
    pollfd p[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
    // A negative time-out becomes 0, since poll would take it as no limit. Without wake only one
    // entry is passed, and p[1].revents keeps its initial 0.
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

void LineDrain(int fd, std::int32_t ms, std::int32_t stallMs,
               const std::function<bool()>& connected) {
    // TIOCOUTQ is also a socket's unsent count: only a terminal is a line.
    if (fd < 0 || isatty(fd) != 1 || ms == 0) return;
    const TDeadline until = TDeadline::After(ms);
    constexpr std::int32_t step = 10;
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0) return;
    std::int32_t stalled = 0;
    while (queued > 0 && stalled < stallMs && connected()) {
        // With ms below 0 the deadline is not asked; progress alone keeps the loop going.
        const std::int32_t left = ms < 0 ? step : until.Left();
        if (left <= 0) return;
        // Poll with no events: it returns only for a hang-up or the time.
        PollDevice(fd, 0, std::min(step, left));
        int now = 0;
        if (ioctl(fd, TIOCOUTQ, &now) != 0) return;
        // Any drop in the count starts the stall afresh. With stallMs 30, three passes in a row
        // without one end the loop.
        stalled = now < queued ? 0 : stalled + step;
        queued = now;
    }
}

void TerminalDrain(int fd, std::int32_t ms, std::int32_t stallMs,
                   const std::function<bool()>& connected) {
    if (ms <= 0) return;
    const TDeadline until = TDeadline::After(ms);
    LineDrain(fd, ms, stallMs, connected);
    // If LineDrain used 950 of 1000 ms, the pause is at most 50, not PtyLingerMs.
    if (PtySlave(fd) && connected()) PollDevice(fd, 0, std::min(PtyLingerMs, until.Left()));
}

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
