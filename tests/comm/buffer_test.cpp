/*
 * Checks the comm byte buffer through the two numbers that describe its contents: First, the place
 * of the oldest byte in Data, and Last, the count of stored bytes less one. Tabled operation
 * sequences run on 8-byte buffers, where the capacity edge is only a few bytes away, and after
 * each step the result and both numbers are compared. Separate tests cover the fresh state, the
 * memory pages held after a large write, and bad arguments.
 */
#include "comm/workers.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// Put takes its count from the bytes themselves, so PutCount is the one that can pass a count at
// odds with them, such as -1. Drop removes bytes without copying them out.
enum class TOp { Put, PutCount, Get, Peek, Drop, Clear };

// One operation on a buffer of 8 bytes and what must follow from it. Put
// stores Bytes; PutCount passes Count with Bytes as the source; Get and
// Peek ask for Count and must return Bytes; Drop asks for Count.
struct TStep {
    TOp Op;
    std::string Bytes;
    std::int32_t Count;
    // Bytes moved, which may be fewer than asked for: a Put of 5 into 3 free places gives 3. Clear
    // returns nothing, so its row holds 0.
    std::int32_t Result;
    std::int32_t First;
    // Counted from First, not from the start of Data: two bytes left at places 4 and 5 give First
    // 4 and Last 1. An empty buffer has -1.
    std::int32_t Last;
};

struct TCase {
    const char* Name;
    std::vector<TStep> Steps;
};

// A Put moves the stored bytes to the front only when the new ones would run past the end. With
// First 2 and two bytes stored, four more end exactly at 8 and stay in place; with First 3 and
// four stored, two more would need 9, so First becomes 0. Taking the last byte by Get or Drop also
// returns First to 0; Clear does not.
const std::vector<TCase> Cases = {
    {"PutStopsAtCapacity",
     {{TOp::Put, "abcde", 0, 5, 0, 4},
      {TOp::Put, "fghij", 0, 3, 0, 7},
      {TOp::Put, "x", 0, 0, 0, 7},
      {TOp::Get, "abcdefgh", 8, 8, 0, -1}}},
    {"PartialGetThenPutMovesToFront",
     {{TOp::Put, "abcdef", 0, 6, 0, 5},
      {TOp::Get, "abcd", 4, 4, 4, 1},
      {TOp::Put, "ghij", 0, 4, 0, 5},
      {TOp::Get, "efghij", 6, 6, 0, -1}}},
    {"MoveOfOverlappingRanges",
     {{TOp::Put, "abcdefg", 0, 7, 0, 6},
      {TOp::Get, "abc", 3, 3, 3, 3},
      {TOp::Put, "hi", 0, 2, 0, 5},
      {TOp::Get, "defghi", 6, 6, 0, -1}}},
    {"PutOfAllFreeAfterPartialGet",
     {{TOp::Put, "abcdefgh", 0, 8, 0, 7},
      {TOp::Get, "abc", 3, 3, 3, 4},
      {TOp::Put, "ijk", 0, 3, 0, 7},
      {TOp::Get, "defghijk", 8, 8, 0, -1}}},
    {"PutThatFitsStaysInPlace",
     {{TOp::Put, "abcd", 0, 4, 0, 3},
      {TOp::Get, "ab", 2, 2, 2, 1},
      {TOp::Put, "efgh", 0, 4, 2, 5},
      {TOp::Get, "cdefgh", 6, 6, 0, -1}}},
    {"GetMoreThanStored",
     {{TOp::Put, "abc", 0, 3, 0, 2},
      {TOp::Get, "ab", 2, 2, 2, 0},
      {TOp::Get, "c", 5, 1, 0, -1},
      {TOp::Get, "", 5, 0, 0, -1}}},
    {"PeekLeavesBufferAlone",
     {{TOp::Put, "abc", 0, 3, 0, 2},
      {TOp::Get, "a", 1, 1, 1, 1},
      {TOp::Peek, "bc", 8, 2, 1, 1},
      {TOp::Get, "", 0, 0, 1, 1},
      {TOp::Get, "bc", 2, 2, 0, -1}}},
    {"NegativeCounts",
     {{TOp::Put, "abc", 0, 3, 0, 2},
      {TOp::PutCount, "xyz", -1, 0, 0, 2},
      {TOp::Get, "", -4, 0, 0, 2},
      {TOp::Peek, "", -1, 0, 0, 2},
      {TOp::Get, "abc", 3, 3, 0, -1}}},
    // The writer's way: peek, then drop what the device took.
    {"DropTakesOffWhatAPeekSaw",
     {{TOp::Put, "abcdef", 0, 6, 0, 5},
      {TOp::Peek, "abcd", 4, 4, 0, 5},
      {TOp::Drop, "", 3, 3, 3, 2},
      {TOp::Get, "de", 2, 2, 5, 0},
      {TOp::Put, "gh", 0, 2, 5, 2},
      {TOp::Drop, "", 9, 3, 0, -1},
      {TOp::Drop, "", 1, 0, 0, -1},
      {TOp::Put, "xy", 0, 2, 0, 1},
      {TOp::Drop, "", -1, 0, 0, 1},
      {TOp::Get, "xy", 2, 2, 0, -1}}},
    {"ClearKeepsFirstUntilAPutMustMove",
     {{TOp::Put, "abcdef", 0, 6, 0, 5},
      {TOp::Get, "ab", 2, 2, 2, 3},
      {TOp::Clear, "", 0, 0, 2, -1},
      {TOp::Put, "ghijkl", 0, 6, 2, 5},
      {TOp::Put, "mnop", 0, 2, 0, 7},
      {TOp::Get, "ghijklmn", 8, 8, 0, -1}}},
};

TEST(CommBuffer, OperationSequences) {
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        TCommBuffer buffer(8);
        int index = 0;
        for (const TStep& step : c.Steps) {
            SCOPED_TRACE("step " + std::to_string(index++));
            std::string out(16, '\0');
            std::int32_t result = 0;
            const auto count = static_cast<std::int32_t>(step.Bytes.size());
            switch (step.Op) {
            case TOp::Put: result = buffer.Put(step.Bytes.data(), count); break;
            case TOp::PutCount: result = buffer.Put(step.Bytes.data(), step.Count); break;
            case TOp::Get: result = buffer.Get(out.data(), step.Count, true); break;
            case TOp::Peek: result = buffer.Get(out.data(), step.Count, false); break;
            case TOp::Drop: result = buffer.Drop(step.Count); break;
            case TOp::Clear: buffer.Clear(); break;
            }
            EXPECT_EQ(result, step.Result);
            if (step.Op == TOp::Get || step.Op == TOp::Peek) {
                // A negative result cast to size_t would become a huge length, so it is compared
                // as an empty string.
                EXPECT_EQ(out.substr(0, static_cast<std::size_t>(std::max(result, 0))), step.Bytes);
            }
            EXPECT_EQ(buffer.First.load(), step.First);
            EXPECT_EQ(buffer.Last.load(), step.Last);
            EXPECT_EQ(buffer.UsedCount(), step.Last + 1);
            // Free room includes the places before First: First 4 with two bytes stored leaves 6
            // free, though only 2 lie behind them.
            EXPECT_EQ(buffer.FreeCount(), 8 - (step.Last + 1));
        }
    }
}

TEST(CommBuffer, StartsEmptyAndZeroFilled) {
    TCommBuffer buffer(CommBufferSize);
    ASSERT_NE(buffer.Data, nullptr);
    EXPECT_EQ(buffer.Size, CommBufferSize);
    EXPECT_EQ(buffer.First.load(), 0);
    EXPECT_EQ(buffer.Last.load(), -1);
    EXPECT_EQ(buffer.FreeCount(), CommBufferSize);
    for (std::int32_t i = 0; i < CommBufferSize; ++i) {
        ASSERT_EQ(buffer.Data[static_cast<std::size_t>(i)], 0) << i;
    }
}

// Pages of Data the process holds, by mincore.
std::size_t ResidentPages(const TCommBuffer& buffer) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t pages = (static_cast<std::size_t>(buffer.Size) + page - 1) / page;
    std::vector<unsigned char> in(pages);
    // A failed call gives 0, which no expectation below accepts, so it shows as a failure.
    if (mincore(buffer.Data.get(), static_cast<std::size_t>(buffer.Size), in.data()) != 0) return 0;
    std::size_t n = 0;
    for (const unsigned char c : in) n += c & 1;
    return n;
}

// A screen's bytes fill the output buffer; once they are all out, a door
// that waits for keys keeps only the first page. Small writes that come and
// go keep their page and cost no call to the system.
TEST(CommBuffer, GivesBackWhatAScreenTouched) {
    TCommBuffer buffer(CommBufferSize);
    const std::string screen(CommBufferSize, 'x');
    ASSERT_EQ(buffer.Put(screen.data(), CommBufferSize), CommBufferSize);
    EXPECT_EQ(ResidentPages(buffer), static_cast<std::size_t>(CommBufferSize) / 4096);
    EXPECT_EQ(buffer.Drop(CommBufferSize / 2), CommBufferSize / 2);
    EXPECT_GT(ResidentPages(buffer), 1u) << "a buffer still holding bytes keeps its pages";
    // Asks for twice what is left. The drop ends at the stored bytes and empties the buffer, and
    // only then are the pages after the first given back.
    EXPECT_EQ(buffer.Drop(CommBufferSize), CommBufferSize / 2);
    EXPECT_EQ(ResidentPages(buffer), 1u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(buffer.Put("echo", 4), 4);
        ASSERT_EQ(buffer.Drop(4), 4);
    }
    EXPECT_EQ(ResidentPages(buffer), 1u);
    // What is written next reads back as written, wherever it lands.
    ASSERT_EQ(buffer.Put(screen.data(), 9000), 9000);
    // 9000 bytes reach into a third 4096-byte page, so this also reads through pages that were
    // given back.
    std::string back(9000, 0);
    ASSERT_EQ(buffer.Get(back.data(), 9000, true), 9000);
    EXPECT_EQ(back, screen.substr(0, 9000));
}

TEST(CommBuffer, BadArgumentsMoveNothing) {
    // A negative size is taken as 0, so there is no room and a Put stores nothing.
    TCommBuffer none(-5);
    EXPECT_EQ(none.Size, 0);
    EXPECT_EQ(none.FreeCount(), 0);
    EXPECT_EQ(none.Put("abc", 3), 0);

    TCommBuffer buffer(8);
    EXPECT_EQ(buffer.Put(nullptr, 3), 0);
    EXPECT_EQ(buffer.Put("abc", 3), 3);
    // A null destination must not use up bytes: all three are still counted below.
    EXPECT_EQ(buffer.Get(nullptr, 2, true), 0);
    EXPECT_EQ(buffer.UsedCount(), 3);
}

} // namespace
