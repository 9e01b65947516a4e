// Input from either side: the key wait, a key and a line.
#include "door.h"

#include "comm/comm.h"

std::int32_t DoorKeyWaitMs(bool wakesOnInput) {
    std::int64_t ms = WatchdogQuietMs();
    // A port that cannot end the wait when input or a hang-up comes keeps
    // polling, every DoorPollMs.
    if (!wakesOnInput && ms > DoorPollMs) ms = DoorPollMs;
    const int console = ConsoleKeyDueMs();
    if (console >= 0 && console < ms) ms = console;
    const std::int32_t caller = DoorCallerKeyDueMs();
    if (caller >= 0 && caller < ms) ms = caller;
    // WatchdogQuietMs keeps it within a minute or so, so it fits 32 bits.
    return static_cast<std::int32_t>(ms);
}

void DoorReadKey(std::uint8_t& ch) {
    ch = 0;
    // A poll's sleep ends as soon as a key comes from either side, a
    // hang-up or a stop signal, and lasts no longer than the watchdog has
    // nothing to do.
    if (DoorSession.LocalMode) {
        while (ch == 0) {
            if (ConsoleKeyPressed()) ch = ConsoleReadKey();
            CheckTimeLimits();
            if (ch == 0) ConsoleWaitKey(DoorKeyWaitMs(true), -1);
        }
    } else {
        for (;;) {
            if (ConsoleKeyPressed()) ch = ConsoleReadKey();
            if (DoorCallerKeyReady()) ch = DoorCallerGetKey();
            // Looks before it sleeps: a key dropped as no key (a caller's NUL)
            // may have more of the caller's bytes behind it, whose wake-up
            // was already spent, and a hang-up seen meanwhile wakes no one.
            if (ch == 0 && !DoorCallerKeyReady() && CommCarrier())
                ConsoleWaitKey(DoorKeyWaitMs(CommWakesKeyWait()), CommInputFd());
            CheckTimeLimits();
            if (ch != 0) break;
            // Bytes the caller sent before hanging up are still its keys.
            if (!CommCarrier()) {
                if (DoorCallerKeyReady()) ch = DoorCallerGetKey();
                break;
            }
        }
    }
    DoorSession.LastActivity = static_cast<std::int32_t>(SessionClock());
}

void DoorReadLn(TText& s) {
    ConsoleShowCursor();
    s.clear();
    for (;;) {
        std::uint8_t ch = 0;
        DoorReadKey(ch);
        DoorEcho(ch);
        if (ch != 13 && ch != 10) s += static_cast<char>(ch);
        if (ch == 13) break;
        if (!DoorSession.LocalMode && !CommCarrier() && !DoorCallerKeyReady()) break;
    }
    if (!DoorSession.LocalMode) DoorSendRemote("\n");
    ConsoleWriteLine();
    ConsoleHideCursor();
}
