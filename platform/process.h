// Program end and signals: the exit-procedure chain, and the signals a BBS
// or a sysop sends, turned into a flag the program's waits look at.
#pragma once

// The exit-procedure chain itself (ExitProcRegister, ExitProgram) is part
// of the kit's public interface.
#include "zavrin/program.h"

#include <functional>

// Tests replace the final step (normally std::exit) to observe an end
// without losing the test process; the handler must not return.
using TExitHandler = std::function<void(int)>;
void ExitSetHandler(TExitHandler handler);
// Forgets every registered procedure (tests only).
void ExitProcClear();

// SIGTERM, SIGHUP and SIGINT set a flag instead of killing the process, so
// the program can end through its exit procedures; SIGPIPE is ignored. The
// three stop signals are unblocked once their handlers are in place. A
// program calls this first, before anything a stop could interrupt.
void SignalsInstall();
// The signal number that asked the program to stop, or 0.
int SignalStopRequested();
// Ends the program with exit code 0 if a stop signal has arrived.
void SignalCheck();
// Tests only.
void SignalClear();
