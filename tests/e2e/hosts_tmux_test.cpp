// Debian's telnet client in tmux, through the door host in socket mode: the
// door offers suppress-go-ahead with its echo, so the client leaves line
// mode and sends each key as it is typed; and the pane, a terminal that
// speaks UTF-8, answers the door's question about its character set.
#include "support/doorhost.h"
#include "support/need_tool.h"
#include "support/pane_grid.h"
#include "support/tmux.h"

namespace {

TEST(TelnetClient, EachKeyGoesOutAsItIsTyped) {
    NEED_TOOL(TTmux::Available(), "tmux is not installed");
    NEED_TOOL(std::system("command -v telnet >/dev/null 2>&1") == 0, "telnet is not installed");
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

// The demo title on a UTF-8 terminal, cell for cell as the sysop's console
// (the door host's terminal, another tmux) shows it: glyphs and colours of
// the whole main window at the question, and a character typed in UTF-8
// echoed as itself on both.
TEST(TelnetClient, Utf8TerminalShowsTheTitleAsTheConsoleDoes) {
    NEED_TOOL(TTmux::Available(), "tmux is not installed");
    NEED_TOOL(std::system("command -v telnet >/dev/null 2>&1") == 0, "telnet is not installed");
    THostRun door; // only its folder: the host runs in the console's pane
    std::filesystem::copy_file(std::filesystem::path(ZAVRIN_SOURCE_DIR) / "demo" / "ZAVRIN.ANS",
                               door.Dir / "ZAVRIN.ANS");
    std::ofstream(door.Dir / "ANSWERS.DAT", std::ios::binary) << "The stars say yes.\r\n";
    TTmux console;
    console.Start("exec " + std::string(DOORHOST_BIN) + " -c -n nodes 0 " +
                      ShellQuote(door.Dir.string()) + " " + ZAVRIN_BIN,
                  door.Dir.string());
    ASSERT_TRUE(TTmux::WaitUntil([&] { return std::atoi(console.Line(1).c_str()) > 0; }))
        << console.Screen();
    const int port = std::atoi(console.Line(1).c_str());
    TTmux caller;
    caller.Start("telnet 127.0.0.1 " + std::to_string(port) + "; sleep 600", door.Dir.string());
    const std::string question = "Your question for the zavrin:";
    ASSERT_TRUE(caller.WaitFor(question)) << caller.Screen();
    ASSERT_TRUE(console.WaitFor(question)) << console.Screen();

    std::string diff;
    TTmux::WaitUntil([&] {
        diff = Difference(ParseCapture(console.Screen(true)), ParseCapture(caller.Screen(true)), 1,
                          24);
        return diff.empty();
    });
    EXPECT_EQ(diff, "") << caller.Screen() << console.Screen();
    EXPECT_NE(caller.Line(1).find("╔═══"), std::string::npos) << caller.Screen();
    EXPECT_NE(caller.Screen().find("░▒▓"), std::string::npos) << caller.Screen();

    caller.Keys("é?");
    for (TTmux* pane : {&caller, &console}) {
        EXPECT_TRUE(TTmux::WaitUntil([&] { return pane->Line(15) == ": é?"; })) << pane->Screen();
    }
    caller.Key("Enter");
    ASSERT_TRUE(caller.WaitFor("Press any key to return to the BBS...")) << caller.Screen();
    caller.Keys("x");
    EXPECT_TRUE(caller.WaitFor("Back at the BBS: the door ended with exit code 0."))
        << caller.Screen();
    kill(console.PanePid(), SIGTERM);
}

} // namespace
