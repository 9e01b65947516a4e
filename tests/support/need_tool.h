// Tests that need a tool the machine may lack (tmux, telnet, pyte, ansilove,
// dpkg, man): skipped without it, so that the rest of the suite still runs
// on a bare machine. Under CI=true the skip is a failure instead: CI has run
// tools/install-deps --tests, which installs every one of them, so a missing
// tool there means a test that silently stopped running.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

inline bool ToolsRequired() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// Skips (or under CI=true fails) the current test with message. It only
// records the result: its caller still has to return.
inline void MissingTool(const std::string& message) {
    if (ToolsRequired()) {
        GTEST_FAIL() << message << " (CI=true: tools/install-deps --tests installs it)";
    }
    GTEST_SKIP() << message;
}

// Returns from the current test function, skipped or failed as above, unless
// Available holds.
#define NEED_TOOL(Available, Message)                                                              \
    switch (0)                                                                                     \
    case 0:                                                                                        \
    default:                                                                                       \
        if (Available) {                                                                           \
        } else                                                                                     \
            return MissingTool(Message)
