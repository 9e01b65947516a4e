// Program end and a millisecond counter: what a door program takes from the
// kit's lowest layer.
#pragma once

#include <cstdint>

// Exit procedures run once each, newest first, when the program ends: one
// a door registers after InitDoorKit runs before the kit's own, while the
// connection is still there. They release what the door holds (a lock, a
// file) and write nothing to the caller.
using TExitProc = void (*)();
void ExitProcRegister(TExitProc proc);
// Runs the exit procedures, then ends the program with code.
[[noreturn]] void ExitProgram(int code);

// Milliseconds from a counter that never steps when the system's time is
// set; wraps after 49 days. For a seed or a door's own timing.
std::uint32_t ClockMillis();
