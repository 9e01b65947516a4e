#include "game/game.h"
#include "support/door_fixture.h"

#include <map>

namespace {

TEST(Generator, DrawsForAFixedSeed) {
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

TEST(AnswerColumn, CentresOnEightyColumns) {
    const struct {
        std::size_t Length;
        std::int32_t Column;
    } cases[] = {{20, 30}, {1, 39}, {0, 40}, {79, 0}, {80, 0}, {81, 1}, {255, 1}};
    for (const auto& c : cases) EXPECT_EQ(AnswerColumnFor(c.Length), c.Column) << c.Length;
}

class GameTest : public DoorFixture {
  protected:
    void SetUp() override {
        DoorFixture::SetUp();
        Game.Answer.clear();
        Game.Question.clear();
        Game.AnswersFile.Close();
    }
    void StartLocal() {
        WriteFile("DOOR32.SYS",
                  "0\r\n0\r\n0\r\nBBS\r\n1\r\nAnn Smith\r\nann\r\n10\r\n60\r\n1\r\n1\r\n");
        ASSERT_TRUE(Start({"/D" + (Dir / "DOOR32.SYS").string()}));
    }
    // Every line PickAnswer gives, by the index it drew, over many seeds.
    std::map<std::int32_t, std::string> Draws(int seeds) {
        std::map<std::int32_t, std::string> seen;
        for (int k = 0; k < seeds; ++k) {
            Clock.Counter = static_cast<std::uint32_t>(k * 7919);
            PickAnswer();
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
        {"empty file", "", {{0, ""}}},
        {"Ctrl-Z first",
         "\x1a"
         "hidden\n",
         {{0, ""}}},
        {"empty line drawn", "a\n\nc\n", {{0, "c"}, {1, "a"}, {2, ""}}},
        {"long line cut", longLine + "\nshort\n", {{0, "short"}, {1, longLine.substr(0, 255)}}},
    };
    for (const auto& c : cases) {
        WriteFile("ANSWERS.DAT", c.Bytes);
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
    // "`0CYes, indeed." is 16 characters with its code: column 32.
    EXPECT_EQ(Row(19), std::string(31, ' ') + "Yes, indeed.");
    EXPECT_EQ(ConsoleCell(32, 19).Attr, 0x0C);
    EXPECT_EQ(Row(21), std::string(20, ' ') + "<PAUSE>");
    EXPECT_EQ(Row(25).substr(0, 9), "Ann Smith");
}

TEST_F(GameTest, EmptyAnswerWritesOnlyItsCodesAtColumn40) {
    StartLocal();
    WriteFile("ANSWERS.DAT", "");
    PickAnswer();
    ConsoleFeedKeys("?\rx");
    AskQuestion();
    EXPECT_EQ(Row(19), "");
    EXPECT_EQ(Game.AnswerColumn, 40);
}

TEST_F(GameTest, MissingAnswersFileShowsSevenLinesAndPauses) {
    StartLocal();
    DoorSession.PausePrompt = "Press any key to return to the BBS...";
    ConsoleClear();
    ConsoleFeedKeys("x");
    EXPECT_EQ(ExitCodeOf([] { PickAnswer(); }), 0);
    const char* lines[] = {"ERROR: ANSWERS.DAT not found!",
                           "",
                           "Please create an ANSWERS.DAT file before running",
                           "this program again (see the documentation about",
                           "creating ANSWERS.DAT).",
                           "",
                           "Press any key to return to the operating system.",
                           "Press any key to return to the BBS..."};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Row(i + 1), lines[i]) << i + 1;
    EXPECT_EQ(ConsoleCell(1, 1).Attr, 0x0C);
    EXPECT_EQ(ExitProcRuns, 1);
}

} // namespace
