// Time for the door: the local time of day, a millisecond counter and sleep.
// Everything reads time through one replaceable source so that tests can
// drive the session clock; nothing else reads the real clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct TTimeOfDay {
    std::int32_t Ms; // ((h*60+m)*60+s)*1000 + hundredths*10
};

class TClockSource {
  public:
    virtual ~TClockSource() = default;
    virtual TTimeOfDay TimeOfDay() = 0;
    // Milliseconds since the system started (CLOCK_MONOTONIC, read coarse
    // to the tick on the real clock): it never
    // steps when the system's time is set.
    virtual std::uint32_t Millis() = 0;
    virtual void Sleep(std::int32_t ms) = 0;
    // Sleeps at most ms, ending as soon as one of Fds (those of -1 left
    // out, at most ClockWaitFdsMax) has input or has ended, a signal
    // arrives or ClockWakeInput is called. A source that cannot wait on
    // input sleeps the whole time.
    virtual void WaitInput(std::int32_t ms, std::span<const int> fds) {
        static_cast<void>(fds);
        Sleep(ms);
    }
};

TTimeOfDay ClockTimeOfDay();
std::uint32_t ClockMillis();
// Sleeps on the current source; runs the wait hook first so that the console
// is painted only where the program waits.
void ClockSleep(std::int32_t ms);
// Descriptors beyond this many are not waited on.
constexpr std::size_t ClockWaitFdsMax = 3;
// Like ClockSleep, but it ends early as TClockSource::WaitInput says: the
// sleep under a key wait (ConsoleWaitKey).
void ClockWaitInput(std::int32_t ms, std::span<const int> fds);
// Ends a ClockWaitInput in progress, or the next one; callable from any
// thread, and from a signal handler once ClockPrepareWake has run.
void ClockWakeInput();
void ClockPrepareWake();

// nullptr puts the real clock back.
void ClockSetSource(TClockSource* source);
TClockSource& ClockRealSource();

// Called before every sleep and every blocking wait.
using TWaitHook = void (*)();
void ClockSetWaitHook(TWaitHook hook);
void ClockRunWaitHook();
