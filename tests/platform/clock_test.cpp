// The two clocks: the steady clock stays real under any session source, and
// the key wait's sleep ends on what it waits for.
#include "platform/platform.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

// A session clock far from the real one: every reading jumps two thousand
// seconds, and sleeps only count.
class TJumpingClock final : public TClockSource {
  public:
    std::uint32_t Counter = 0;
    std::int64_t Slept = 0;
    TTimeOfDay TimeOfDay() override { return TTimeOfDay{0}; }
    std::uint32_t Millis() override { return Counter += 2'000'000; }
    void Sleep(std::int32_t ms) override { Slept += ms; }
};

TEST(SteadyClock, DeadlinesAndSleepIgnoreTheSessionSource) {
    TJumpingClock session;
    ClockSetSource(&session);
    const std::int32_t left = ClockSteadyMsLeft(ClockSteadyDeadline(1'000'000));
    EXPECT_GT(left, 0);
    EXPECT_LE(left, 1'000'000);
    EXPECT_EQ(ClockSteadyMsLeft(ClockSteadyMillis() - 1000), 0); // passed
    EXPECT_EQ(ClockSteadyMsLeft(ClockSteadyDeadline(-5)), 0);
    ClockSteadySleep(1);
    EXPECT_EQ(session.Slept, 0);
    ClockSleep(7);
    EXPECT_EQ(session.Slept, 7);
    ClockSetSource(nullptr);
}

// Each case runs a key wait of ten minutes on the real clock in a thread and
// does what should end it; a wait that missed it would still be asleep.
TEST(KeyWait, EndsOnInputAHangUpOrAWake) {
    struct TCase {
        const char* Name;
        // The descriptors the wait gets, from the two ends of a pipe.
        std::function<void(std::int32_t ms, int readEnd)> Wait;
        // What ends the wait; one that closes the write end sets it to -1.
        std::function<void(int& writeEnd)> End;
    };
    const auto write1 = [](int& fd) { ASSERT_EQ(write(fd, "k", 1), 1); };
    const TCase cases[] = {
        {"a byte from the caller's side", [](std::int32_t ms, int fd) { ConsoleWaitKey(ms, fd); },
         write1},
        {"the caller's side hangs up", [](std::int32_t ms, int fd) { ConsoleWaitKey(ms, fd); },
         [](int& fd) {
             close(fd);
             fd = -1;
         }},
        {"a wake from another thread", [](std::int32_t ms, int) { ConsoleWaitKey(ms, -1); },
         [](int&) { ClockWakeInput(); }},
        {"input on the last of the descriptors",
         [](std::int32_t ms, int fd) {
             const int fds[ClockWaitFdsMax] = {-1, -1, fd};
             ClockWaitInput(ms, fds);
         },
         write1},
    };
    ClockSetSource(nullptr);
    ClockPrepareWake();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        std::atomic<bool> ended{false};
        std::thread waiter([&] {
            c.Wait(10 * 60 * 1000, p[0]);
            ended = true;
        });
        c.End(p[1]);
        EXPECT_TRUE(WaitUntil([&] { return ended.load(); }, 60));
        if (!ended) ClockWakeInput(); // lets the thread end after a failure
        waiter.join();
        close(p[0]);
        if (p[1] >= 0) close(p[1]);
    }
}

} // namespace
