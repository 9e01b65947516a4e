// What the door's own files share and a door program never calls.
#pragma once

#include <cstdint>

// A key wait on a port that cannot wake it polls this often, and the
// watchdog's two draws each end with a pause this long.
inline constexpr std::int32_t DoorPollMs = 15;

// How long a key wait may sleep before CheckTimeLimits would do anything
// (watchdog.cpp).
std::int64_t WatchdogQuietMs();

// The door's part in the port's waits for room (commwait.cpp), handed to
// the comm front at start-up.
void DoorCommWait();
