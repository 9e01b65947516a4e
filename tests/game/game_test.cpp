/*
 * Checks how an answer is drawn from ANSWERS.DAT, centred and shown, and what the console,
 * standard error and the exit code hold when there is none to draw. Tests that look at the screen
 * start a local session, queue the keys before the call that reads them, and then compare console
 * rows and cells. PickAnswer and AskQuestion meet in the global Game: the first leaves its text in
 * Game.Answer, the second prints it. That state outlives a test, so the fixture clears it before
 * each one.
 */
#include "game/game.h"
#include "support/door_fixture.h"

#include <cerrno>
#include <map>

namespace {

TEST(Generator, DrawsForAFixedSeed) {
    // The cases form one chain: each draw starts from the seed the one before it left, so they
    // cannot be reordered. A draw is the new seed scaled to N: 10 * 3411775577 / 2^32 is 7.94,
    // giving 7. With N = 0 the draw is 0, yet the seed still moves on.
    RandomSeed = 0x12345678;
    const struct {
        std::uint32_t N, Draw, Seed;
    } draws[] = {{10, 7, 3411775577u},
                 {3, 1, 2046801342u},
                 {1000000, 850166, 3651437751u},
                 {0, 0, 4066177940u}};
    for (const auto& d : draws) {
        EXPECT_EQ(RandomBelow(d.N), d.Draw);
        EXPECT_EQ(RandomSeed, d.Seed);
    }
}

// The answer line as AskQuestion writes it: the answer between two codes.
TText AnswerLine(const std::string& answer) {
    return TText("`0D") + TText(answer) + "`0C";
}

TEST(AnswerColumn, CentresWhatTheAnswerShows) {
    // Each "`0Ex" is four characters that show one. Translated, the code alone takes 10 bytes, so
    // after the opening code 22 of the 40 groups fit whole: 10 + 22 * 11 = 252 of 255 bytes.
    std::string manyCodes, tooManyCodes;
    for (int i = 0; i < 20; ++i) manyCodes += "`0Ex";
    for (int i = 0; i < 40; ++i) tooManyCodes += "`0Ex";
    const struct {
        const char* Name;
        std::string Answer;
        std::size_t Visible;
        std::int32_t Column;
    } cases[] = {
        {"plain", std::string(20, 'a'), 20, 30},
        {"one character", "a", 1, 39},
        {"coloured", "`0EYes`4Fno", 5, 37},
        {"an invalid code loses its three characters", "`9Zmaybe", 5, 37},
        // The last backtick and "`0C" make an invalid code "``0": C shows.
        {"a backtick at the end takes the closing code", "maybe`", 6, 37},
        {"raw escape sequences take no column", "\x1b[1;31mred\x1b[0m", 3, 38},
        // ESC 7 saves the cursor on a caller's terminal: neither byte shows.
        {"an ESC and the one character after it take no column",
         "ab\x1b"
         "7cd",
         4, 38},
        {"codes longer than the text", manyCodes, 20, 30},
        // Translated, the line outgrows 255 bytes: only what is left shows.
        {"codes past the cut", tooManyCodes, 22, 29},
        {"78", std::string(78, 'a'), 78, 1},
        {"79", std::string(79, 'a'), 79, 1},
        {"80", std::string(80, 'a'), 80, 1},
        {"81", std::string(81, 'a'), 81, 1},
        {"255, cut with its codes", std::string(255, 'a'), 245, 1},
        {"empty", "", 0, 40},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VisibleLength(AnswerLine(c.Answer)), c.Visible) << c.Name;
        // The column is 40 less half the visible length, rounded up, and at least 1: 5 characters
        // give 40 - 3 = 37, 78 give 1, and 79 would give 0 and stays at 1.
        EXPECT_EQ(AnswerColumnFor(AnswerLine(c.Answer)), c.Column) << c.Name;
    }
}

// Standard error as a file while the test runs, for the sysop's log lines.
class TStdErr {
  public:
    TStdErr() {
        // Text still buffered belongs to the old standard error, so it goes out before the switch.
        std::fflush(stderr);
        Saved = dup(STDERR_FILENO);
        std::FILE* f = std::tmpfile();
        // The file from tmpfile has no lasting name and would vanish with fclose; the duplicate
        // descriptor keeps it alive until the destructor.
        Fd = dup(fileno(f));
        std::fclose(f);
        dup2(Fd, STDERR_FILENO);
    }
    ~TStdErr() {
        // Flushed before the descriptor is put back, or captured text would come out on the real
        // standard error.
        std::fflush(stderr);
        dup2(Saved, STDERR_FILENO);
        close(Saved);
        close(Fd);
    }
    TStdErr(const TStdErr&) = delete;
    TStdErr& operator=(const TStdErr&) = delete;
    std::string Text() const {
        std::fflush(stderr);
        std::string text;
        char buf[512];
        ssize_t n;
        // Fd shares its file position with standard error, so reading with pread at its own offset
        // leaves the place of the next write alone.
        for (off_t at = 0; (n = pread(Fd, buf, sizeof buf, at)) > 0; at += n) text.append(buf, n);
        return text;
    }

  private:
    int Saved = -1, Fd = -1;
};

class GameTest : public DoorFixture {
  protected:
    void SetUp() override {
        DoorFixture::SetUp();
        Game.Answer.clear();
        Game.Question.clear();
        Game.AnswersFile.Close();
    }
    void Restart() {
        // SetUp runs once per test by itself; a test that loops over cases calls this to begin
        // each one afresh.
        TearDown();
        SetUp();
    }
    void StartLocal() {
        WriteFile("DOOR32.SYS",
                  "0\r\n0\r\n0\r\nBBS\r\n1\r\nAnn Smith\r\nann\r\n10\r\n60\r\n1\r\n1\r\n");
        // A failed ASSERT here leaves only this helper: the calling test is marked failed but runs
        // on.
        ASSERT_TRUE(Start({"/D" + (Dir / "DOOR32.SYS").string()}));
    }
    // Every line PickAnswer gives, by the index it drew, over many seeds.
    std::map<std::int32_t, std::string> Draws(int seeds) {
        std::map<std::int32_t, std::string> seen;
        for (int k = 0; k < seeds; ++k) {
            Clock.Counter = static_cast<std::uint32_t>(k * 7919);
            PickAnswer();
            // emplace keeps the first text seen for an index, so the check below fails if a later
            // seed gives the same index another line.
            const auto [it, fresh] = seen.emplace(Game.PickedLine, Game.Answer.str());
            EXPECT_EQ(it->second, Game.Answer.str()) << "index " << Game.PickedLine;
        }
        return seen;
    }
};

TEST_F(GameTest, PickDrawsEveryLine) {
    WriteFile("ANSWERS.DAT", "first\r\nsecond\r\nthird\r\n");
    const auto seen = Draws(60);
    // Index 0 leaves the last line of the counting pass.
    const std::map<std::int32_t, std::string> expected{{0, "third"}, {1, "first"}, {2, "second"}};
    // Equal maps also mean that the 60 seeds hit all three indexes and no other.
    EXPECT_EQ(seen, expected);
}

TEST_F(GameTest, PickFromOddFiles) {
    const std::string longLine(300, 'L');
    const struct {
        const char* Name;
        std::string Bytes;
        std::map<std::int32_t, std::string> Expected;
    } cases[] = {
        {"one line", "only\n", {{0, "only"}}},
        {"no line end", "only", {{0, "only"}}},
        {"empty line drawn", "a\n\nc\n", {{0, "c"}, {1, "a"}, {2, ""}}},
        {"only the first line holds an answer", "a\n\n", {{0, ""}, {1, "a"}}},
        {"long line cut", longLine + "\nshort\n", {{0, "short"}, {1, longLine.substr(0, 255)}}},
    };
    for (const auto& c : cases) {
        WriteFile("ANSWERS.DAT", c.Bytes);
        // Empty lines count in the draw: "a\n\n" has two lines, so index 0 gives the empty last
        // one and index 1 gives "a".
        EXPECT_EQ(Draws(40), c.Expected) << c.Name;
    }
}

TEST_F(GameTest, QuestionScreenLayout) {
    StartLocal();
    WriteFile("ZAVRIN.ANS", "TITLE\x1a");
    WriteFile("ANSWERS.DAT", "`0CYes, indeed.\n");
    PickAnswer();
    // Enter on an empty question asks again.
    ConsoleFeedKeys("\rWill it rain?\rx");
    EXPECT_EQ(ExitCodeOf([] { AskQuestion(); }), -1);
    EXPECT_EQ(Row(1), "TITLE");
    EXPECT_EQ(Row(14), std::string(24, ' ') + "Your question for the zavrin:");
    EXPECT_EQ(ConsoleCell(25, 14).Attr, 0x0B);
    EXPECT_EQ(Row(15), ": Will it rain?");
    EXPECT_EQ(ConsoleCell(3, 15).Attr, 0x0E);
    EXPECT_EQ(Row(17),
              std::string(10, ' ') + "The Zavrin has consulted the powers that be and says:");
    // "`0CYes, indeed." shows 12 characters: column 34.
    EXPECT_EQ(Row(19), std::string(33, ' ') + "Yes, indeed.");
    // The two digits of a code are the attribute in hex, so the answer's own "`0C" replaces the
    // "`0D" written before it.
    EXPECT_EQ(ConsoleCell(34, 19).Attr, 0x0C);
    EXPECT_EQ(Row(21), std::string(20, ' ') + "<PAUSE>");
    // Only the nine characters of the caller's name are compared; the rest of the row is left
    // open.
    EXPECT_EQ(Row(25).substr(0, 9), "Ann Smith");
}

// An empty line of a file with answers in it can be drawn.
TEST_F(GameTest, EmptyAnswerWritesOnlyItsCodesAtColumn40) {
    StartLocal();
    // Set directly instead of drawn, so this test needs no ANSWERS.DAT.
    Game.Answer.clear();
    ConsoleFeedKeys("?\rx");
    AskQuestion();
    EXPECT_EQ(Row(19), "");
    EXPECT_EQ(Game.AnswerColumn, 40);
}

// Each problem with ANSWERS.DAT: the lines on the console (and to the
// caller), the pause, the exit code (0, or the error number of a file that
// is there but cannot be opened), and one line on standard error.
TEST_F(GameTest, AnswersFileProblemsEndTheGameAfterThePause) {
    const std::vector<std::string> notFound = {"ERROR: ANSWERS.DAT not found!",
                                               "",
                                               "Please create an ANSWERS.DAT file before running",
                                               "this program again (see the documentation about",
                                               "creating ANSWERS.DAT).",
                                               "",
                                               "Press any key to return to the operating system."};
    const std::vector<std::string> unreadable = {
        "CheckAnswersFile :: ERROR :: ANSWERS.DAT cannot be read!", "",
        "Press any key to return to the operating system."};
    const std::string noAnswer = "zavrin: ANSWERS.DAT holds no answer: every line in it is empty\n";
    const struct {
        const char* Name;
        const char* Bytes; // nullptr: no file; "/": a folder of that name
        std::vector<std::string> Rows;
        std::string Error;
        int Exit = 0;
    } cases[] = {
        {"missing", nullptr, notFound, "zavrin: ANSWERS.DAT not found\n"},
        {"a folder", "/", unreadable, "zavrin: ANSWERS.DAT cannot be read: Is a directory\n",
         EISDIR},
        {"empty", "", notFound, noAnswer},
        {"only line ends", "\r\n\n\r\r\n", notFound, noAnswer},
        {"Ctrl-Z first", "\x1ahidden\n", notFound, noAnswer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // One case makes a folder named ANSWERS.DAT and the next writes a file of that name, so no
        // case may inherit another's leftovers.
        Restart();
        StartLocal();
        DoorSession.PausePrompt = "Press any key to return to the BBS...";
        if (c.Bytes == nullptr) {
        } else if (std::string(c.Bytes) == "/") {
            std::filesystem::create_directory(Dir / "ANSWERS.DAT");
        } else {
            WriteFile("ANSWERS.DAT", c.Bytes);
        }
        // Cleared after the session has started, so that the message begins in row 1.
        ConsoleClear();
        ConsoleFeedKeys("x");
        // Made after the start and destroyed with each round, so it holds only what PickAnswer
        // reports for this case.
        TStdErr err;
        EXPECT_EQ(ExitCodeOf([] { PickAnswer(); }), c.Exit);
        std::vector<std::string> rows = c.Rows;
        // The session's own pause prompt follows the message: seven lines for a missing file put
        // it in row 8, and row 9 must be empty.
        rows.push_back("Press any key to return to the BBS...");
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(Row(static_cast<int>(i) + 1), rows[i]) << "row " << i + 1;
        EXPECT_EQ(Row(static_cast<int>(rows.size()) + 1), "");
        EXPECT_EQ(ConsoleCell(1, 1).Attr, 0x0C);
        EXPECT_EQ(ExitProcRuns, 1);
        EXPECT_EQ(err.Text(), c.Error);
    }
}

} // namespace
