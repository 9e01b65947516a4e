#include "clock.h"

#include "fdwait.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Made on first use from whichever thread comes first; -1 if the system
// refuses, and then a key wait sleeps its whole time as it always did.
int WakeFd() {
    static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

class TRealClock final : public TClockSource {
  public:
    // The conversion to local time (time zone, daylight saving) is done at
    // most once per second of the system's time.
    TTimeOfDay TimeOfDay() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        if (ts.tv_sec != ConvertedSecond) {
            tm local{};
            localtime_r(&ts.tv_sec, &local);
            SecondMs = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000;
            ConvertedSecond = ts.tv_sec;
        }
        const std::int32_t hundredths = static_cast<std::int32_t>(ts.tv_nsec / 10000000);
        return TTimeOfDay{SecondMs + hundredths * 10};
    }
    // The coarse clock is read from memory the kernel updates at every tick,
    // never through a system call; a tick (a few ms) is far finer than the
    // whole seconds the session counts in.
    std::uint32_t Millis() override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                          static_cast<std::uint64_t>(ts.tv_nsec / 1000000));
    }
    void Sleep(std::int32_t ms) override {
        if (ms <= 0) return;
        timespec req{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
        while (nanosleep(&req, &req) != 0 && errno == EINTR) {
        }
    }
    // A signal ends the wait early too: the caller looks at it next.
    void WaitInput(std::int32_t ms, std::span<const int> fds) override {
        if (ms <= 0) return;
        const int wake = WakeFd();
        pollfd p[1 + ClockWaitFdsMax] = {{wake, POLLIN, 0}};
        std::size_t used = 1;
        for (const int fd : fds.first(std::min(fds.size(), ClockWaitFdsMax)))
            p[used++] = pollfd{fd, POLLIN, 0};
        if (FdWaitInput(std::span<pollfd>(p, used), ms) > 0 && (p[0].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            // Only to empty it: a failed read leaves a wake-up that ends the
            // next wait early, which is harmless.
            if (read(wake, &count, sizeof count) < 0) count = 0;
        }
    }

  private:
    // The main thread's own, like every reading of the time of day.
    time_t ConvertedSecond = -1;
    std::int32_t SecondMs = 0;
};

TRealClock RealClock;
TClockSource* Source = &RealClock;
TWaitHook WaitHook = nullptr;

} // namespace

TTimeOfDay ClockTimeOfDay() {
    return Source->TimeOfDay();
}
std::uint32_t ClockMillis() {
    return Source->Millis();
}

void ClockSleep(std::int32_t ms) {
    ClockRunWaitHook();
    Source->Sleep(ms);
}

void ClockWaitInput(std::int32_t ms, std::span<const int> fds) {
    ClockRunWaitHook();
    Source->WaitInput(ms, fds);
}

void ClockPrepareWake() {
    WakeFd();
}

void ClockWakeInput() {
    const int fd = WakeFd();
    if (fd < 0) return;
    const std::uint64_t one = 1;
    // A full counter already wakes the wait, so a failed write loses nothing.
    if (write(fd, &one, sizeof one) < 0) return;
}

void ClockSetSource(TClockSource* source) {
    Source = source != nullptr ? source : &RealClock;
}
TClockSource& ClockRealSource() {
    return RealClock;
}

std::uint32_t ClockSteadyMillis() {
    return RealClock.Millis();
}
void ClockSteadySleep(std::int32_t ms) {
    RealClock.Sleep(ms);
}

std::uint32_t ClockSteadyDeadline(std::int32_t ms) {
    return ClockSteadyMillis() + static_cast<std::uint32_t>(std::max<std::int32_t>(ms, 0));
}
std::int32_t ClockSteadyMsLeft(std::uint32_t deadline) {
    // The difference of two readings is right across the counter's wrap.
    const auto left = static_cast<std::int32_t>(deadline - ClockSteadyMillis());
    return left > 0 ? left : 0;
}

void ClockSetWaitHook(TWaitHook hook) {
    WaitHook = hook;
}
void ClockRunWaitHook() {
    if (WaitHook != nullptr) WaitHook();
}
