// Where the answer line goes, from end to end: the cursor sequence a telnet
// caller receives, and the row and column where the sysop's console (tmux)
// draws it. The door host runs in the pane and gives each door that
// terminal as its console; the test plays one caller per answer.
#include "support/need_tool.h"
#include "support/tmux.h"
#include "telnet/telnettest.h"

namespace {

const std::string QuestionPrompt = "\x1b[15;1H: ";
const std::string PausePrompt = "Press any key to return to the BBS...";
const std::string AnswerStart = "says: \n\r";
// The line end follows the answer line unless the 255-character cut took it.
const std::string AnswerEnd = "\x1b[21;21H";

// A line whose every row can be told from the next.
std::string Letters(std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += static_cast<char>('A' + i % 26);
    return s;
}

// The text without its escape sequences, as a terminal shows it.
std::string Shown(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\x1b') {
            out += bytes[i];
            continue;
        }
        for (i += 2; i < bytes.size() && (bytes[i] < '@' || bytes[i] > '~'); ++i) {
        }
    }
    return out;
}

class AnswerLine : public ::testing::Test {
  protected:
    void SetUp() override {
        NEED_TOOL(TTmux::Available(), "tmux is not installed");
        Door.Write("ZAVRIN.ANS", "THE MAGIC ZAVRIN\r\n");
        Tmux.Start("exec " + std::string(DOORHOST_BIN) + " -c -n " +
                       ShellQuote((Host.Path / "nodes").string()) + " 0 " +
                       ShellQuote(Door.Path.string()) + " " + ZAVRIN_BIN,
                   Host.Path.string());
        ASSERT_TRUE(TTmux::WaitUntil([&] { return std::atoi(Tmux.Line(1).c_str()) > 0; }))
            << Tmux.Screen();
        Port = std::atoi(Tmux.Line(1).c_str());
    }
    void TearDown() override {
        if (Port > 0) kill(Tmux.PanePid(), SIGTERM);
    }
    int Call() const { return ConnectLoopback(Port); }
    // One game up to the pause: the answer line's bytes on the wire; the
    // console's screen is left at the pause until Finish.
    std::string Play() {
        Caller = Call();
        TCallerStream s;
        EXPECT_TRUE(s.ReadDataUntil(Caller, QuestionPrompt));
        SendAll(Caller, "?\r");
        EXPECT_TRUE(s.ReadDataUntil(Caller, PausePrompt));
        const std::size_t start = s.Data.find(AnswerStart);
        const std::size_t end = s.Data.find(AnswerEnd);
        if (start == std::string::npos || end == std::string::npos || end < start) return {};
        std::string line =
            s.Data.substr(start + AnswerStart.size(), end - start - AnswerStart.size());
        if (line.size() >= 2 && line.substr(line.size() - 2) == "\n\r")
            line.resize(line.size() - 2);
        return line;
    }
    void Finish() {
        SendAll(Caller, "x");
        TCallerStream s;
        EXPECT_TRUE(s.ReadUntil(Caller, [&] { return s.Closed; }));
        close(Caller);
    }

    TTempDir Door, Host;
    TTmux Tmux;
    int Port = 0;
    int Caller = -1;
};

TEST_F(AnswerLine, CursorSequenceAndConsoleCell) {
    const std::string long255 = Letters(255);
    std::string oneInMany = "x\r\n";
    for (int i = 0; i < 999; ++i) oneInMany += "\r\n";
    const struct {
        const char* Name;
        std::string File;  // ANSWERS.DAT
        int Column;        // of ESC [19;cH, and where the console draws it
        std::string Shows; // the line as shown
        int Tries = 1;     // a line drawn at random
    } cases[] = {
        {"plain", "The stars say yes.\r\n", 31, "The stars say yes."},
        {"coloured", "`0EYes`4Fno\r\n", 37, "Yesno"},
        {"an invalid code", "`9Zmaybe\r\n", 37, "maybe"},
        {"79", Letters(79) + "\r\n", 1, Letters(79)},
        {"80", Letters(80) + "\r\n", 1, Letters(80)},
        {"81", Letters(81) + "\r\n", 1, Letters(81)},
        // Cut at 255 with its leading code; translated, cut again.
        {"255", long255 + "\r\n", 1, long255.substr(0, 245)},
        {"empty", oneInMany, 40, "", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Door.Write("ANSWERS.DAT", c.File);
        std::string line;
        for (int t = 0; t < c.Tries; ++t) {
            if (t > 0) Finish();
            line = Play();
            if (Shown(line) == c.Shows) break;
        }
        const std::string cursor = "\x1b[19;" + std::to_string(c.Column) + "H";
        EXPECT_EQ(Visible(line.substr(0, cursor.size())), Visible(cursor));
        EXPECT_EQ(Shown(line), c.Shows);

        // The console: row 19 from that column, wrapping onto row 20.
        const std::size_t first = static_cast<std::size_t>(81 - c.Column);
        const std::string row19 = c.Shows.empty()
                                      ? std::string()
                                      : std::string(static_cast<std::size_t>(c.Column - 1), ' ') +
                                            c.Shows.substr(0, std::min(first, c.Shows.size()));
        const std::string row20 =
            c.Shows.size() > first ? c.Shows.substr(first, 80) : std::string();
        TTmux::WaitUntil(
            [&] {
                return Tmux.Line(19) == row19 &&
                       Tmux.Line(21).find(PausePrompt) != std::string::npos;
            },
            20);
        EXPECT_EQ(Tmux.Line(18), "") << Tmux.Screen();
        EXPECT_EQ(Tmux.Line(19), row19) << Tmux.Screen();
        EXPECT_EQ(Tmux.Line(20), row20) << Tmux.Screen();
        Finish();
    }
}

} // namespace
