// A telnet caller who stays connected but never reads: the door's output
// stops moving, and the session's limits must still end it.
#include "comm/comm.h"
#include "door/door.h"
#include "term/term.h"

#include "support/exits.h"
#include "support/telnet_session.h"
#include "telnettest.h"

#include <atomic>

namespace {

// Time moves on by Step at every reading, so that the door's own checks,
// which run on every pass of its waits, bring its limits near.
class TRunningClock final : public TClockSource {
  public:
    std::atomic<std::int64_t> Ms{12LL * 3600 * 1000};
    std::int64_t Step = 0;

    TTimeOfDay TimeOfDay() override {
        Ms += Step;
        return TTimeOfDay{static_cast<std::int32_t>(Ms.load() / 10 * 10)};
    }
    std::uint32_t Millis() override {
        Ms += Step;
        return static_cast<std::uint32_t>(Ms.load());
    }
    void Sleep(std::int32_t ms) override { Ms += ms; }
};

class TelnetStall : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(NoThreadLeft());
        ClockSetSource(&Clock);
        StartTelnetSessionModules();
        // Small buffers: the door's writes stop after some ten kilobytes.
        Conn.Open(4096, 4096);
    }
    void TearDown() override {
        Finished = true;
        if (Guard.joinable()) Guard.join();
        EXPECT_FALSE(GuardFired) << "the door did not stop by itself";
        CommInit();
        ExitSetHandler(nullptr);
        ExitProcClear();
        ClockSetSource(nullptr);
        EXPECT_TRUE(NoThreadLeft());
    }
    void Start(int Minutes) {
        const std::string drop = Dir.Write("DOOR32.SYS", Door32Sys(Conn.Server, "Stuck", Minutes));
        std::vector<std::string> args = {"zavrin", "/D" + drop};
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        ASSERT_TRUE(InitDoorDriver(static_cast<int>(argv.size()), argv.data()));
        ASSERT_FALSE(DoorSession.LocalMode);
        StartMs = Clock.Ms;
        // A door that never stops would hang the test: after a long while
        // the caller hangs up and the clock jumps an hour, which ends every
        // wait and the session, and the test fails.
        Guard = std::thread([this] {
            if (!WaitUntil([this] { return Finished.load(); }, 120)) {
                GuardFired = true;
                shutdown(Conn.Client, SHUT_RDWR);
                Clock.Ms += 3600 * 1000;
            }
        });
    }
    // The door writes for as long as it runs; the exit code it ended with.
    int WriteUntilTheEnd() {
        return ExitCodeOf([this] {
            for (;;) {
                DoorWrite(std::string(200, 'z'));
                Written += 200;
            }
        });
    }
    std::int64_t ElapsedMs() const { return Clock.Ms - StartMs; }
    // What the caller finds once it reads again, up to the BBS's own line.
    std::string DrainUntilBack() {
        std::thread bbs([&] { SendAll(Conn.Server, "BACK"); });
        Caller.ReadDataUntil(Conn.Client, "BACK");
        bbs.join();
        return Caller.Data;
    }

    TRunningClock Clock;
    TTempDir Dir;
    TConnection Conn;
    TCallerStream Caller;
    std::int64_t StartMs = 0;
    std::size_t Written = 0;
    std::thread Guard;
    std::atomic<bool> Finished{false};
    std::atomic<bool> GuardFired{false};
};

TEST_F(TelnetStall, InactivityStopsADoorThatCannotWrite) {
    Start(3000);
    Clock.Step = 50;
    EXPECT_EQ(WriteUntilTheEnd(), 0);
    Finished = true;
    // Five changes of the minute since the start, well before any time limit.
    EXPECT_GE(ElapsedMs(), 4 * 60 * 1000);
    EXPECT_LT(ElapsedMs(), 60 * 60 * 1000);
    EXPECT_FALSE(CommHasPort());
    const std::string data = DrainUntilBack();
    // The writes had stopped: part of them never reached the caller, the
    // closing message neither.
    EXPECT_LT(data.size(), Written);
    EXPECT_EQ(data.find("User Inactive."), std::string::npos);
    EXPECT_EQ(data.substr(data.size() - 5), "zBACK");
}

// The caller reads again while the closing message waits for room: it gets
// the message and, now that there is room, plain colours; the BBS gets the
// socket back after them.
TEST_F(TelnetStall, TimeLimitStopsADoorThatCannotWrite) {
    Start(1);
    Clock.Step = 50;
    std::thread caller([&] {
        // In the last minute, long after the writes stopped, and well
        // before the limit: the session's clock starts within the second
        // before StartMs, so the limit can come some 58 s after it, and
        // once the door waits for room for its closing message the fake
        // clock stands still. Reading from 45 s on leaves the door many
        // writes' worth of margin on a loaded machine.
        WaitUntil([&] { return Clock.Ms - StartMs >= 45 * 1000; }, 300);
        Caller.ReadDataUntil(Conn.Client, "Time limit exceeded\n\r", 300);
    });
    EXPECT_EQ(WriteUntilTheEnd(), 0);
    Finished = true;
    caller.join();
    // The session counts whole seconds of the clock from the second it
    // started in (after the half second the door waited for the caller's
    // terminal to say what it speaks).
    EXPECT_GE(ElapsedMs(), 59 * 1000 - StartMs % 1000);
    EXPECT_LT(ElapsedMs(), 4 * 60 * 1000);
    std::string data = DrainUntilBack();
    // The end's plain colours follow when they fit by then; the caller may
    // not have read enough for them.
    const std::string back = "BACK";
    const std::string plain = "\x1b[0m";
    ASSERT_GE(data.size(), back.size());
    data.resize(data.size() - back.size());
    if (data.size() >= plain.size() && data.substr(data.size() - plain.size()) == plain)
        data.resize(data.size() - plain.size());
    const std::string tail = "z\x1b[1;31;40mTime limit exceeded\n\r";
    ASSERT_GE(data.size(), tail.size());
    EXPECT_EQ(Visible(data.substr(data.size() - tail.size())), Visible(tail));
}

// The zavrin program itself, with a caller who never reads a byte: the time
// limit of one minute ends it in about a minute, with exit code 0, and the
// BBS has the socket back.
TEST(TelnetStallGame, TimeLimitEndsTheGameOfACallerWhoNeverReads) {
    TTempDir dir;
    TConnection conn;
    conn.Open(4096, 4096);
    dir.Write("ANSWERS.DAT", "Yes.\r\n");
    std::string title;
    while (title.size() < 400000) title += "THE MAGIC ZAVRIN IS THINKING ABOUT YOUR QUESTION\r\n";
    dir.Write("ZAVRIN.ANS", title);
    const std::string drop = dir.Write("DOOR32.SYS", Door32Sys(conn.Server, "Stuck", 1));
    const pid_t pid = StartProgram(ZAVRIN_BIN, dir.Path, {"/D" + drop});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitExit(pid, 300), 0) << dir.Read("door.log");

    TCallerStream caller;
    std::thread bbs([&] { SendAll(conn.Server, "BACK"); });
    EXPECT_TRUE(caller.ReadDataUntil(conn.Client, "BACK"));
    bbs.join();
    const std::string start = DoorStartBytes + DoorClear;
    ASSERT_GT(caller.Data.size(), start.size() + 4);
    EXPECT_EQ(Visible(caller.Data.substr(0, start.size())), Visible(start));
    // Only part of the title went out, and then the BBS's line.
    const std::string shown =
        caller.Data.substr(start.size(), caller.Data.size() - start.size() - 4);
    EXPECT_LT(shown.size(), title.size());
    EXPECT_EQ(shown, title.substr(0, shown.size()));
}

} // namespace
