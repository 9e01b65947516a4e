// Time, on two clocks kept apart.
//
// The session clock: the local time of day, a millisecond counter, sleeps
// and the sleep under a key wait, all through one replaceable source
// (ClockSetSource) so that tests can drive it. The door's times and pauses
// run on it.
//
// The steady clock: the real monotonic counter and a real sleep, whatever
// source is set. For waits that must hold in real time under any session
// clock: the port's threads and devices, and the console's key timing.
//
// Nothing else in platform/ reads the system's clocks.
#pragma once

#include "zavrin/program.h"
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
    // A millisecond counter that never steps when the system's time is set
    // (on the real source CLOCK_MONOTONIC, read coarse to the tick).
    virtual std::uint32_t Millis() = 0;
    virtual void Sleep(std::int32_t ms) = 0;
    // Sleeps at most ms, ending as soon as one of fds (those of -1 left
    // out, at most ClockWaitFdsMax) has input or has ended, a signal
    // arrives or ClockWakeInput is called. A source that cannot wait on
    // input sleeps the whole time.
    virtual void WaitInput(std::int32_t ms, std::span<const int> fds) {
        static_cast<void>(fds);
        Sleep(ms);
    }
};

// The session clock.
TTimeOfDay ClockTimeOfDay();
// ClockMillis (zavrin/program.h): the source's Millis.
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

// nullptr puts the real source back.
void ClockSetSource(TClockSource* source);
// The real source, whichever is set; its Millis and Sleep are the steady
// clock's.
TClockSource& ClockRealSource();

// The steady clock: what ClockRealSource().Millis() and Sleep() give, under
// names of their own.
std::uint32_t ClockSteadyMillis();
void ClockSteadySleep(std::int32_t ms);
// The moment ms from now on the steady clock, and the time left until one
// (0 once it has passed); right across the counter's wrap, for spans of
// less than 24 days.
std::uint32_t ClockSteadyDeadline(std::int32_t ms);
std::int32_t ClockSteadyMsLeft(std::uint32_t deadline);

// Called before every sleep and wait on the session clock (ClockSleep,
// ClockWaitInput); the steady clock's sleep runs none, since the port's
// threads sleep on it and the hook paints the console.
using TWaitHook = void (*)();
void ClockSetWaitHook(TWaitHook hook);
void ClockRunWaitHook();
