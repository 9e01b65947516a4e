// Debian's telnet client in tmux, through the door host in socket mode: the
// door offers suppress-go-ahead with its echo, so the client leaves line
// mode and sends each key as it is typed.
#include "support/doorhost.h"
#include "support/tmux.h"

namespace {

TEST(TelnetClient, EachKeyGoesOutAsItIsTyped) {
    if (!TTmux::Available()) GTEST_SKIP() << "tmux is not installed";
    if (std::system("command -v telnet >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "telnet is not installed";
    THostRun host;
    std::ofstream(host.Dir / "ZAVRIN.ANS", std::ios::binary) << "THE MAGIC ZAVRIN\r\n";
    std::ofstream(host.Dir / "ANSWERS.DAT", std::ios::binary) << "The stars say yes.\r\n";
    ASSERT_NO_FATAL_FAILURE(host.Start({"-n", "nodes", "0", host.Dir.string(), ZAVRIN_BIN}));
    TTmux tmux;
    tmux.Start("telnet 127.0.0.1 " + std::to_string(host.Port) + "; sleep 600", host.Dir.string());
    ASSERT_TRUE(tmux.WaitFor("Your question for the zavrin:")) << tmux.Screen();
    ASSERT_TRUE(TTmux::WaitUntil([&] { return tmux.Line(15) == ":"; })) << tmux.Screen();

    // Each character shows, once, before Enter: the door's echo of a key
    // the client sent on its own.
    std::string typed;
    for (const char c : std::string("Hi?")) {
        typed += c;
        tmux.Keys(std::string(1, c));
        ASSERT_TRUE(TTmux::WaitUntil([&] { return tmux.Line(15) == ": " + typed; }))
            << tmux.Screen();
    }
    tmux.Key("Enter");
    ASSERT_TRUE(tmux.WaitFor("Press any key to return to the BBS...")) << tmux.Screen();
    EXPECT_EQ(tmux.Line(19), std::string(30, ' ') + "The stars say yes.");

    // One key, no Enter, ends the pause and the door.
    tmux.Keys("x");
    EXPECT_TRUE(tmux.WaitFor("Back at the BBS: the door ended with exit code 0.")) << tmux.Screen();
    EXPECT_EQ(host.Stop(), 0);
}

} // namespace
