#include "platform/console.h"

#include <gtest/gtest.h>

namespace {

// What a log line may carry raw: printable ASCII only. The bytes around
// each edge of that range, and the controls a hostile alias would use.
TEST(ConsoleVisibleText, OnlyPrintableAsciiStaysRaw) {
    const struct {
        std::string Text;
        std::string Shown;
    } cases[] = {
        {"Ann Caller ~ {dropFilePath} C:\\BBS", "Ann Caller ~ {dropFilePath} C:\\BBS"},
        {std::string("\x00\x1f\x20", 3), "\\x00\\x1f "},
        {"\x7e\x7f\x80", "~\\x7f\\x80"},
        {"\x9b\x9f\xa0\xff", "\\x9b\\x9f\\xa0\\xff"},
        {"\x1b]0;PWNED\x07\x1b[2J", "\\x1b]0;PWNED\\x07\\x1b[2J"},
        {"\xc2\x9b"
         "31m",
         "\\xc2\\x9b31m"},
        {"tab\there\r\n", "tab\\x09here\\x0d\\x0a"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConsoleVisibleText(c.Text), c.Shown);
}

} // namespace
