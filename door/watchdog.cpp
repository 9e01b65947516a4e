// The session clock, the watchdog that keeps the session inside its limits,
// and the status bar it draws on the console's bottom row.
#include "door.h"

#include "comm/comm.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace {

// The session clock is the time of day read once at the start and carried
// on by the counter that never steps (CLOCK_MONOTONIC): midnight, daylight
// saving and corrections of the system's time leave the session's limits
// alone, while the minute changes that idle time counts stay those of the
// time of day.
std::int64_t ClockAnchorMs = 0;
std::int64_t ClockRunMs = 0;
std::uint32_t ClockLastMillis = 0;
bool ClockStarted = false;

// The console in a session: the status bar is its bottom row, with the
// user's name from column 1 and the clock from ClockColumn; the main
// window, which holds all other output, is every row above.
constexpr int StatusBarRow = ConsoleRows;
constexpr int MainWindowRows = ConsoleRows - 1;
constexpr int ClockColumn = 74;
// Blanks over the last clock before the next is drawn.
constexpr std::string_view ClockBlanks = "     ";

// The minutes of the clock the status bar shows, with LastShownSeconds.
std::int64_t ShownMinutes = 0;

void EnterStatusBar() {
    ConsoleSetWindow(1, StatusBarRow, ConsoleCols, StatusBarRow);
}

void EnterMainWindow() {
    ConsoleSetWindow(1, 1, ConsoleCols, MainWindowRows);
}

[[noreturn]] void EndSession(const TText& message, const char* reason, std::int32_t pauseMs, int x,
                             int y) {
    DoorNoteEnd(reason);
    ConsoleSetColor(7);
    ConsoleSetBackground(0);
    EnterMainWindow();
    ConsoleSetCursor(x, y);
    // A session whose time is up at its first check ends the question to
    // the caller's terminal before it says so.
    if (!DoorSession.LocalMode) DoorAskCharsetFinish(false);
    DoorWriteLnNoCheck(message);
    ClockSleep(pauseMs);
    ExitProgram(0);
}

// Each draw of the status bar ends with a pause; a session whose caller has
// hung up runs on to its end without them, so that the BBS gets its node
// back at once. Where the port can end a wait, a hang-up ends one under
// way too; input that comes meanwhile (the terminal's answer during the
// first draws) only makes it look again.
void DrawPause() {
    if (DoorSession.LocalMode || !CommWakesKeyWait()) {
        if (DoorSession.LocalMode || CommCarrier()) ClockSleep(DoorPollMs);
        return;
    }
    const std::uint32_t start = ClockMillis();
    for (;;) {
        const auto left = static_cast<std::int32_t>(DoorPollMs - (ClockMillis() - start));
        if (left <= 0 || !CommCarrier()) return;
        ClockWaitInput(left, {});
    }
}

// The status bar is a one-row window: a text written into its last column
// would scroll it away, so its texts are drawn without wrapping.
void DrawClock(std::int64_t minutesLeft, std::int64_t secondsLeft) {
    ConsoleSetCursor(ClockColumn, 1);
    ConsoleWriteNoWrap(ClockBlanks);
    ConsoleSetCursor(ClockColumn, 1);
    std::string clock = std::to_string(minutesLeft) + ":";
    if (secondsLeft < 10) clock += "0";
    clock += std::to_string(secondsLeft);
    ConsoleWriteNoWrap(clock);
    ShownMinutes = minutesLeft;
}

// The clock's reading at whole second k of the session: SecondsLeft runs
// 60 down to 1 within each minute.
struct TCountdown {
    std::int64_t MinutesLeft = 0;
    std::int64_t SecondsLeft = 0;
};

TCountdown CountdownAt(std::int64_t k) {
    return {static_cast<std::int64_t>(DoorSession.TimeLeft) - 1 - k / 60, 60 - k % 60};
}

// The time limit ends the session at its last second, and also at any later
// check: a busy second or a time of 0 or less at start must not let the
// session run on.
bool TimeIsUp(const TCountdown& c) {
    return c.MinutesLeft < 0 || (c.MinutesLeft == 0 && c.SecondsLeft <= 1);
}

// The clock is drawn when it has fallen 5 seconds behind, and at 55, which
// shows the new minute after the jump back to 60. SecondsLeft stays 55 for
// a whole second: the clock is drawn at its first check only, not at every
// write and poll within it.
bool ClockDue(const TCountdown& c) {
    const std::int32_t shown = DoorSession.LastShownSeconds;
    const bool shows55 = shown == 55 && ShownMinutes == c.MinutesLeft;
    return shown - 5 >= c.SecondsLeft || (c.SecondsLeft == 55 && !shows55);
}

// The session clock's reading from which the caller is inactive: the fifth
// change of the clock's minute since the last key, however long ago within
// its minute that key came.
std::int64_t InactiveFromMs() {
    return (static_cast<std::int64_t>(DoorSession.LastActivity) / 1000 / 60 + 5) * 60 * 1000;
}

} // namespace

// How long a key wait may sleep before CheckTimeLimits would do anything:
// until the next second at which it draws the clock or stops for the time
// limit, or the minute change that makes the caller inactive. Nothing else
// it does depends on the time, so a wait that ends then, or on a key, a
// hang-up or a stop signal, has every effect in the same second as a poll
// every 15 ms.
std::int64_t WatchdogQuietMs() {
    const TDoorSession& s = DoorSession;
    if (s.StatusBarPending || !ClockStarted) return 0;
    const std::int64_t now = SessionClock();
    const std::int64_t e = now / 1000 - s.StartSeconds;
    // The clock is drawn at least once a minute (at 55), so this ends.
    std::int64_t k = e;
    for (; k < e + 61; ++k) {
        const TCountdown c = CountdownAt(k);
        if (TimeIsUp(c) || ClockDue(c)) break;
    }
    const std::int64_t due = std::min((s.StartSeconds + k) * 1000, InactiveFromMs());
    return due > now ? due - now : 0;
}

std::int64_t SessionClock() {
    if (!ClockStarted) return ClockTimeOfDay().Ms;
    const std::uint32_t now = ClockMillis();
    // A difference of the 32-bit counter is right across its wrap too.
    ClockRunMs += static_cast<std::uint32_t>(now - ClockLastMillis);
    ClockLastMillis = now;
    return ClockAnchorMs + ClockRunMs;
}

void StartSessionClock() {
    ClockAnchorMs = ClockTimeOfDay().Ms;
    ClockLastMillis = ClockMillis();
    ClockRunMs = 0;
    ClockStarted = true;
    DoorSession.LastActivity = static_cast<std::int32_t>(SessionClock());
    DoorSession.StartSeconds = static_cast<std::int32_t>(SessionClock() / 1000);
}

std::int32_t ElapsedSeconds() {
    return static_cast<std::int32_t>(SessionClock() / 1000 - DoorSession.StartSeconds);
}

void CheckTimeLimits() {
    TDoorSession& s = DoorSession;
    // A stop signal from the BBS ends the session here, through the exit
    // procedures, like any other end.
    SignalCheck();

    const std::uint8_t attr = ConsoleAttr();
    const int x = ConsoleCursorCol();
    const int y = ConsoleCursorRow();
    EnterStatusBar();
    ConsoleSetColor(s.StatusBarColor);
    ConsoleSetBackground(s.StatusBarBackground);
    if (s.StatusBarPending) {
        ConsoleClearEol();
        ConsoleSetCursor(1, 1);
        ConsoleWriteNoWrap(s.UserName.view());
        s.LastShownSeconds = 30000;
        s.StatusBarPending = false;
        DrawPause();
    }

    const TCountdown c = CountdownAt(ElapsedSeconds());
    if (TimeIsUp(c)) EndSession("`0CTime limit exceeded", "the time limit was reached", 1, x, y);
    if (SessionClock() >= InactiveFromMs())
        EndSession("User Inactive.", "the caller was inactive", 10, x, y);
    if (ClockDue(c)) {
        DrawClock(c.MinutesLeft, c.SecondsLeft);
        s.LastShownSeconds = static_cast<std::int32_t>(c.SecondsLeft);
        DrawPause();
    }

    ConsoleAttr() = attr;
    EnterMainWindow();
    ConsoleSetCursor(x, y);
}
