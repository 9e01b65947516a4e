// Counting the lines of a text in blocks: the same count and the same last
// line as reading it line by line, whatever the block boundaries, for any
// size of file, with its reads handing control back while they work.
#include "platform/platform.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

struct TCountCase {
    const char* Name;
    std::string Text;
    std::int64_t Lines;
    std::string Last;
};

const std::vector<TCountCase> CountCases = {
    {"Empty", "", 0, ""},
    {"OneLineNoEnd", "yes", 1, "yes"},
    {"OneLineLf", "yes\n", 1, "yes"},
    {"CrLfIsOneEnd", "a\r\nb\r\n", 2, "b"},
    {"CrCrLf", "a\r\r\n", 2, ""},
    {"LfCr", "a\n\rb", 3, "b"},
    {"EmptyLines", "\n\n\n", 3, ""},
    {"CtrlZEndsTheText",
     "a\nb\x1a"
     "c\nd\n",
     2, "b"},
    {"CtrlZFirst",
     "\x1a"
     "a\n",
     0, ""},
    {"CtrlZAfterCr", "a\r\x1a\n", 1, "a"},
    {"LongLineKeepsItsFront", std::string(300, 'x') + "\nend", 2, "end"},
    {"LongLastLine", "a\n" + std::string(300, 'y'), 2, std::string(255, 'y')},
};

// Every case fed whole and split at every offset.
TEST(LineCounter, CountsLikeReadLineAtEveryBlockBoundary) {
    for (const TCountCase& c : CountCases) {
        SCOPED_TRACE(c.Name);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.Text.data());
        for (std::size_t cut = 0; cut <= c.Text.size(); ++cut) {
            TLineCounter counter;
            counter.Feed(bytes, cut);
            counter.Feed(bytes + cut, c.Text.size() - cut);
            counter.Finish();
            EXPECT_EQ(counter.Lines, c.Lines) << "cut at " << cut;
            EXPECT_EQ(counter.Last().str(), c.Last) << "cut at " << cut;
        }
    }
}

class TextFileTest : public ::testing::Test {
  protected:
    std::string Write(const std::string& Bytes) {
        const std::string path = (Dir / "ANSWERS.DAT").string();
        std::ofstream(path, std::ios::binary) << Bytes;
        return path;
    }
    TTempDir Temp{"textfile"};
    const std::filesystem::path& Dir = Temp.Path;
};

// The file's own count agrees with a loop of ReadLine, also for texts far
// larger than one block, and Rewind makes the file readable again.
TEST_F(TextFileTest, CountLinesAgreesWithReadLine) {
    std::vector<TCountCase> cases = CountCases;
    std::string big;
    for (int i = 0; i < 40000; ++i)
        big += "answer number " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");
    cases.push_back({"ManyBlocks", big, 40000, "answer number 39999"});
    for (const TCountCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTextFile file;
        ASSERT_TRUE(file.Open(Write(c.Text)));
        TText last = "stale";
        EXPECT_EQ(file.CountLines(last), c.Lines);
        EXPECT_EQ(last.str(), c.Last);
        ASSERT_TRUE(file.Rewind());
        std::int64_t lines = 0;
        TText line;
        while (!file.Eof()) {
            file.ReadLine(line);
            ++lines;
        }
        EXPECT_EQ(lines, c.Lines);
        EXPECT_EQ(file.Error(), 0);
    }
}

// Blocks of any size read what ReadByte would read until Eof, and leave the
// file just before its 26: the byte 26 is read next, and then what follows.
TEST_F(TextFileTest, ReadTextStopsJustBeforeCtrlZ) {
    const struct {
        const char* Name;
        std::string Text;
        std::string Before, After; // the text up to its 26; what follows the 26
    } cases[] = {
        {"no 26", "abc\r\ndef", "abc\r\ndef", ""},
        {"26 inside",
         std::string("abc\x1a"
                     "de\x1a"
                     "f"),
         "abc",
         std::string("de\x1a"
                     "f")},
        {"26 first", "\x1axy", "", "xy"},
        {"26 far in", std::string(5000, 'q') + "\x1a" + std::string(5000, 'r'),
         std::string(5000, 'q'), std::string(5000, 'r')},
    };
    for (const auto& c : cases) {
        for (const std::size_t block : {1, 2, 7, 255, 4096, 20000}) {
            SCOPED_TRACE(std::string(c.Name) + ", blocks of " + std::to_string(block));
            TTextFile file;
            ASSERT_TRUE(file.Open(Write(c.Text)));
            std::string read;
            std::vector<std::uint8_t> bytes(block);
            for (std::size_t n; (n = file.ReadText(bytes.data(), block)) > 0;)
                read.append(reinterpret_cast<const char*>(bytes.data()), n);
            EXPECT_EQ(read, c.Before);
            EXPECT_TRUE(file.Eof());
            EXPECT_EQ(file.ReadByte(), 26);
            std::string rest;
            while (rest.size() < c.After.size()) rest += static_cast<char>(file.ReadByte());
            EXPECT_EQ(rest, c.After);
            EXPECT_EQ(file.Error(), 0);
        }
    }
}

// More lines than 32 bits can count, streamed: the count does not overflow.
TEST(LineCounter, CountsPastTwoToThe31Lines) {
    const std::vector<std::uint8_t> block(1 << 20, '\n');
    TLineCounter counter;
    const std::int64_t blocks = (std::int64_t{1} << 31) / static_cast<std::int64_t>(block.size());
    for (std::int64_t i = 0; i < blocks; ++i) counter.Feed(block.data(), block.size());
    counter.Feed(reinterpret_cast<const std::uint8_t*>("last"), 4);
    counter.Finish();
    EXPECT_EQ(counter.Lines, (std::int64_t{1} << 31) + 1);
    EXPECT_EQ(counter.Last().str(), "last");
}

int HookCalls = 0;
TTextFile* Abandoning = nullptr;

// The work hook runs while a long read goes on, and a hook that abandons the
// file ends the read at once: it then acts as at its end until Rewind.
TEST_F(TextFileTest, WorkHookRunsDuringLongReadsAndCanAbandonThem) {
    const std::string path = Write(std::string(10 * TextFileWorkBytes, 'z') + "\nlast\n");
    TTextFile file;
    ASSERT_TRUE(file.Open(path));
    HookCalls = 0;
    file.SetWorkHook([] { ++HookCalls; });
    TText last;
    EXPECT_EQ(file.CountLines(last), 2);
    EXPECT_GE(HookCalls, 9);

    ASSERT_TRUE(file.Rewind());
    HookCalls = 0;
    TText line;
    file.ReadLine(line); // one line of ten blocks, skipped past 255 bytes
    EXPECT_GE(HookCalls, 9);
    EXPECT_EQ(line.str(), std::string(255, 'z'));

    ASSERT_TRUE(file.Rewind());
    Abandoning = &file;
    file.SetWorkHook([] { Abandoning->Abandon(); });
    // The line under way when the first block was read counts, as a line
    // cut by the end of a file does.
    EXPECT_EQ(file.CountLines(last), 1);
    EXPECT_EQ(last.str(), std::string(255, 'z'));
    EXPECT_TRUE(file.WasAbandoned());
    EXPECT_TRUE(file.Eof());
    file.ReadLine(line);
    EXPECT_TRUE(line.empty());
    ASSERT_TRUE(file.Rewind());
    EXPECT_FALSE(file.WasAbandoned());
    EXPECT_FALSE(file.Eof());
}

} // namespace
