// The one wait on descriptors that the platform's waits are built on (the
// session clock's input wait, the console's keys). Internal to platform/.
#pragma once

#include <poll.h>

#include <span>

// Waits at most ms (0: only looks) until one of fds has input or has ended
// (hang-up, error, not open); those of -1 are left out. A signal ends the
// wait early, for the caller to look at. Each revents says what that one
// has; the result is how many have something, 0 after the time or a signal.
int FdWaitInput(std::span<pollfd> fds, int ms);
// The same for one descriptor: its revents, 0 after the time or a signal.
short FdWaitInput(int fd, int ms);
