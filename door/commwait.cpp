// The door's part in the port's waits. A caller who stays connected but
// stops reading fills the output buffer, and the door then waits for room
// with only the carrier to end the wait; this keeps the session's time limit,
// its inactivity stop and the stop signals in force meanwhile.
#include "door.h"

#include "comm/comm.h"

namespace {

// How long, in real time like the port's own waits, the closing message of
// a stop may wait for room before the door ends without it.
constexpr std::uint32_t ClosingWaitMs = 2000;

bool Checking = false;
std::uint32_t CheckingSince = 0;

struct TCheckingGuard {
    TCheckingGuard() {
        Checking = true;
        CheckingSince = ClockSteadyMillis();
    }
    ~TCheckingGuard() { Checking = false; }
    TCheckingGuard(const TCheckingGuard&) = delete;
    TCheckingGuard& operator=(const TCheckingGuard&) = delete;
};

} // namespace

// CheckTimeLimits writes to the caller only for its closing messages. So
// when the port waits again inside the check that this procedure runs, that
// check is ending the session and its message finds no room: it gets a
// bounded time, then the program ends as the stop would have,
// with exit code 0. A stop that began outside (in a write or a key poll) and
// waits here runs the check once more, which ends it the same way; the
// nested stop never returns, so the message is queued at most once.
void DoorCommWait() {
    if (Checking) {
        if (ClockSteadyMillis() - CheckingSince >= ClosingWaitMs) ExitProgram(0);
        return;
    }
    const TCheckingGuard guard;
    CheckTimeLimits();
}

bool DoorBusyCheck() {
    CheckTimeLimits();
    return DoorSession.LocalMode || CommCarrier();
}
