// A telnet session in the test's own process: the modules started as the
// program starts them, the telnet kinds registered, a fresh door session,
// and an end of the program that the test observes (exits.h).
#pragma once

#include "comm/comm.h"
#include "door/door.h"
#include "exits.h"
#include "term/term.h"

inline void StartTelnetSessionModules() {
    ConsoleReset();
    AnsiInit();
    TelnetInit();
    CommInit();
    DoorSession = TDoorSession{};
    ExitProcClear();
    DoorInit();
    ThrowOnExit();
}
