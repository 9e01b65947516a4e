// The program's exits as exceptions, for tests that run the door inside
// their own process: ExitProgram runs the exit procedures, then throws.
#pragma once

#include "platform/platform.h"

struct TExitCalled {
    int Code;
};

inline void ThrowOnExit() {
    ExitSetHandler([](int code) { throw TExitCalled{code}; });
}

// Runs F; the exit code it ended the program with, or -1 if it returned.
template <typename F> int ExitCodeOf(F&& f) {
    try {
        f();
    } catch (const TExitCalled& e) {
        return e.Code;
    }
    return -1;
}
