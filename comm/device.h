// What the port kinds and the worker set share for their devices: one poll
// of a descriptor, the eventfd wake-ups, and deadlines on the real clock.
#pragma once

#include <cstdint>
#include <functional>
#include <poll.h>

// What poll reports for a descriptor that is gone or broken.
inline constexpr short PollGone = POLLHUP | POLLERR | POLLNVAL;

// Waits at most timeoutMs (0: only looks) for events on fd, ending early
// when wake, an eventfd (-1: none), is signalled. Returns what fd reported,
// 0 after a time-out, a wake-up alone or a failed poll; an fd of -1 waits for
// wake alone. woken, when given, tells whether wake was signalled.
short PollDevice(int fd, short events, std::int32_t timeoutMs, int wake = -1,
                 bool* woken = nullptr);

// Ends the waits on an eventfd (-1: none). A full counter ends them
// already, so a write that fails loses nothing.
void EventFdSignal(int fd);
// Empties it, so that the next wait sleeps again.
void EventFdClear(int fd);

// Waits until the line's driver has sent what it holds of the bytes written
// to fd (TIOCOUTQ): at most ms (less than 0: for as long as the line keeps
// sending), giving up on a line that sends nothing for stallMs and once
// connected says the other side has gone. A tcdrain that cannot wait without
// limit on a stalled line.
void LineDrain(int fd, std::int32_t ms, std::int32_t stallMs,
               const std::function<bool()>& connected);
// The end of a session on a terminal device, within ms: LineDrain, then, on
// a pseudo-terminal, which reports nothing of what its other side has not
// read yet while a host that relays it stops at the door's exit, a short
// moment, PtyLingerMs, for its last bytes to be relayed; that ends at once
// when the other side hangs up.
inline constexpr std::int32_t PtyLingerMs = 200;
void TerminalDrain(int fd, std::int32_t ms, std::int32_t stallMs,
                   const std::function<bool()>& connected);

// A receive or send error that only says to try again later.
bool WouldBlock(int error);

// The time by which a wait of the port's own must end. It is kept on the
// real clock, never the session clock that tests drive, and since that
// clock's count wraps, times are compared by their difference.
class TDeadline {
  public:
    static TDeadline After(std::int32_t ms);
    // Milliseconds left on the steady clock; 0 once the time has come.
    std::int32_t Left() const;

  private:
    std::uint32_t At = 0;
};
