// A test program for need_tool_test: one test whose tool is never there and
// one that passes, to be run whole or filtered.
#include "support/need_tool.h"

#include <gtest/gtest.h>

TEST(Probe, NeedsAMissingTool) {
    NEED_TOOL(false, "probe-tool is not installed");
    ADD_FAILURE() << "ran on past a missing tool";
}

TEST(Probe, Passes) {}
