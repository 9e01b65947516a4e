#include "support/door_fixture.h"

#include <csignal>

namespace {

class Watchdog : public DoorFixture {
  protected:
    // A local session from a DOOR32.SYS with the given minutes, started at
    // the given time of day.
    int StartAt(int h, int m, int s, int minutes) {
        Clock.SetTime(h, m, s);
        WriteFile("DOOR32.SYS", "0\r\n0\r\n0\r\nBBS\r\n1\r\nAnn Smith\r\nann\r\n10\r\n" +
                                    std::to_string(minutes) + "\r\n1\r\n1\r\n");
        return ExitCodeOf([&] { Start({"/D" + (Dir / "DOOR32.SYS").string()}); });
    }
    static std::string ClockText() { return Row(25).size() > 73 ? Row(25).substr(73) : ""; }
    // Keeps polling for a key that never comes; returns the exit code.
    int WaitForKey() {
        return ExitCodeOf([] {
            std::uint8_t ch = 0;
            DoorReadKey(ch);
        });
    }
    void Restart() {
        TearDown();
        SetUp();
    }
    std::int64_t SecondsSince(int h, int m, int s) const {
        return (Clock.Ms - ((h * 60 + m) * 60 + s) * 1000LL) / 1000;
    }
};

TEST_F(Watchdog, StatusBarCountsDownInFiveSecondSteps) {
    ASSERT_EQ(StartAt(12, 0, 0, 3000), -1);
    EXPECT_EQ(Row(25).substr(0, 9), "Ann Smith");
    std::vector<std::string> shown{ClockText()};
    // Check each 100 ms of the next 70 seconds and record every change.
    for (int i = 0; i < 700; ++i) {
        Clock.Advance(100);
        CheckTimeLimits();
        if (ClockText() != shown.back()) shown.push_back(ClockText());
    }
    const std::vector<std::string> expected{"2999:60", "2999:55", "2999:50", "2999:45", "2999:40",
                                            "2999:35", "2999:30", "2999:25", "2999:20", "2999:15",
                                            "2999:10", "2999:05", "2998:55", "2998:50"};
    EXPECT_EQ(shown, expected);
}

// SecondsLeft is 55 for a whole second: every write and poll in it is a
// check, and the clock is drawn (with its 15 ms pause) at the first only.
TEST_F(Watchdog, ClockIsDrawnOncePerRefresh) {
    ASSERT_EQ(StartAt(12, 0, 0, 3000), -1);
    Clock.Advance(5000);
    const std::int64_t slept = Clock.Slept;
    for (int i = 0; i < 200; ++i) DoorWrite("x");
    EXPECT_EQ(Clock.Slept - slept, 15);
    EXPECT_EQ(ClockText(), "2999:55");
    // A check that comes a whole minute later, at 55 again, still draws.
    Clock.Advance(60'000 - 15);
    CheckTimeLimits();
    EXPECT_EQ(ClockText(), "2998:55");
}

// The time of day steps back or forward an hour (daylight saving, a
// correction) in the middle of a session: nothing the session measures
// moves with it.
TEST_F(Watchdog, StepsOfTheTimeOfDayChangeNothing) {
    constexpr std::int64_t Hour = 3600 * 1000;
    const struct {
        const char* Name;
        std::int64_t Step, SecondStep;
    } steps[] = {{"back", -Hour, 0}, {"forward", Hour, 0}, {"back, then forward", -Hour, Hour}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        // The time limit, two minutes: the bar counts on, the end comes 119 s in.
        Restart();
        std::uint32_t start = Clock.Counter;
        ASSERT_EQ(StartAt(12, 0, 0, 2), -1);
        Clock.Advance(30'000);
        CheckTimeLimits();
        EXPECT_EQ(ClockText(), "1:30");
        Clock.Ms += step.Step;
        Clock.Advance(5000);
        CheckTimeLimits();
        EXPECT_EQ(ClockText(), "1:25");
        Clock.Ms += step.SecondStep;
        Clock.Advance(20'000);
        CheckTimeLimits();
        EXPECT_EQ(ClockText(), "1:05");
        EXPECT_EQ(WaitForKey(), 0);
        EXPECT_NE(Row(1).find("Time limit exceeded"), std::string::npos) << Row(1);
        EXPECT_EQ((Clock.Counter - start) / 1000, 119u);

        // The inactivity stop: five minute changes after the last key.
        Restart();
        start = Clock.Counter;
        ASSERT_EQ(StartAt(12, 0, 20, 3000), -1);
        Clock.Advance(100'000);
        Clock.Ms += step.Step;
        Clock.Advance(100'000);
        Clock.Ms += step.SecondStep;
        EXPECT_EQ(WaitForKey(), 0);
        EXPECT_NE(Row(1).find("User Inactive."), std::string::npos) << Row(1);
        EXPECT_EQ((Clock.Counter - start) / 1000, 280u); // 12:00:20 to 12:05:00
    }
}

TEST_F(Watchdog, StatusBarLeavesTheMainWindowAsItWas) {
    ASSERT_EQ(StartAt(12, 0, 0, 3000), -1);
    ConsoleSetCursor(7, 9);
    ConsoleAttr() = 0x1E;
    Clock.Advance(5000);
    CheckTimeLimits();
    EXPECT_EQ(ConsoleCursorCol(), 7);
    EXPECT_EQ(ConsoleCursorRow(), 9);
    EXPECT_EQ(ConsoleAttr(), 0x1E);
    EXPECT_EQ(ConsoleCell(74, 25).Attr, 0x4F);
}

TEST_F(Watchdog, TimeLimitEndsAtTheLastSecond) {
    ASSERT_EQ(StartAt(12, 0, 0, 1), -1);
    EXPECT_EQ(WaitForKey(), 0);
    EXPECT_EQ(SecondsSince(12, 0, 0), 59);
    EXPECT_NE(Row(1).find("Time limit exceeded"), std::string::npos) << Row(1);
    EXPECT_EQ(ExitProcRuns, 1);
    EXPECT_TRUE(ConsoleCursorVisible()); // the door's exit procedure ran too
}

TEST_F(Watchdog, UsedUpTimeEndsAtTheNextCheck) {
    // A second missed by a busy program.
    ASSERT_EQ(StartAt(12, 0, 0, 1), -1);
    Clock.Advance(61'000);
    EXPECT_EQ(ExitCodeOf([] { CheckTimeLimits(); }), 0);
    EXPECT_EQ(ExitProcRuns, 1);
    // No time at all: start-up's own check ends it.
    Restart();
    EXPECT_EQ(StartAt(12, 0, 0, 0), 0);
    Restart();
    EXPECT_EQ(StartAt(12, 0, 0, -5), 0);
}

TEST_F(Watchdog, InactivityCountsMinuteChanges) {
    const struct {
        int Second;    // of 12:00 when the last key came
        int EndsAfter; // seconds of waiting
    } cases[] = {{59, 241}, {0, 300}};
    for (const auto& c : cases) {
        Restart();
        ASSERT_EQ(StartAt(12, 0, c.Second, 3000), -1);
        EXPECT_EQ(WaitForKey(), 0);
        EXPECT_EQ(SecondsSince(12, 0, c.Second), c.EndsAfter) << c.Second;
        EXPECT_NE(Row(1).find("User Inactive."), std::string::npos);
        EXPECT_EQ(ExitProcRuns, 1);
    }
}

TEST_F(Watchdog, InactivityStopsADoorThatOnlyWrites) {
    ASSERT_EQ(StartAt(12, 0, 0, 3000), -1);
    int writes = 0;
    const int code = ExitCodeOf([&] {
        for (;;) {
            DoorWrite("x");
            ++writes;
            Clock.Advance(1000);
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(SecondsSince(12, 0, 0), 300);
    EXPECT_GT(writes, 200);
}

TEST_F(Watchdog, SessionCountsOnAcrossMidnight) {
    ASSERT_EQ(StartAt(23, 58, 0, 5), -1);
    Clock.Advance(150'000); // 00:00:30, 150 s in
    CheckTimeLimits();
    EXPECT_EQ(ElapsedSeconds(), 150);
    EXPECT_EQ(ClockText(), "2:30");
    ConsoleFeedKeys("k");
    std::uint8_t ch = 0;
    DoorReadKey(ch);
    // The time limit still fires, 299 s after the start.
    EXPECT_EQ(WaitForKey(), 0);
    EXPECT_NE(Row(1).find("Time limit exceeded"), std::string::npos);
    EXPECT_EQ(Clock.Day, 20001);
    EXPECT_EQ(Clock.Ms / 1000, 2 * 60 + 59);
}

TEST_F(Watchdog, InactivityAcrossMidnight) {
    ASSERT_EQ(StartAt(23, 58, 30, 3000), -1);
    EXPECT_EQ(WaitForKey(), 0);
    EXPECT_NE(Row(1).find("User Inactive."), std::string::npos);
    EXPECT_EQ(Clock.Ms / 1000, 3 * 60); // 00:03:00, the fifth minute change
}

TEST_F(Watchdog, StopSignalEndsTheSessionThroughTheExitProcedures) {
    ASSERT_EQ(StartAt(12, 0, 0, 3000), -1);
    SignalsInstall();
    std::raise(SIGTERM);
    ASSERT_NE(SignalStopRequested(), 0);
    EXPECT_EQ(WaitForKey(), 0);
    SignalClear();
    EXPECT_EQ(ExitProcRuns, 1);
}

// Time that passes while the door works: every reading of the counter moves
// the fake clock on by Step ms, and reading number RaiseAt sends SIGTERM.
class TTickingClock final : public TClockSource {
  public:
    TTickingClock(TFakeClock& clock, std::int64_t step, int raiseAt)
        : Clock(clock), Step(step), RaiseAt(raiseAt) {}
    TTimeOfDay TimeOfDay() override { return Clock.TimeOfDay(); }
    std::uint32_t Millis() override {
        Clock.Advance(Step);
        if (++Readings == RaiseAt) std::raise(SIGTERM);
        return Clock.Counter;
    }
    void Sleep(std::int32_t ms) override { Clock.Sleep(ms); }
    int Readings = 0;

  private:
    TFakeClock& Clock;
    std::int64_t Step;
    int RaiseAt;
};

// A title of a megabyte keeps the watchdog in force while it is shown: the
// time limit ends the session at its last second, and a stop signal at the
// next check, both in the middle of the title.
TEST_F(Watchdog, LongTitleStopsAtTheTimeLimitAndOnAStopSignal) {
    std::string title;
    for (int i = 0; title.size() < 1'000'000; ++i)
        title += "\x1b[1;3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n";
    title += "THE END";
    for (const bool signal : {false, true}) {
        SCOPED_TRACE(signal ? "stop signal" : "time limit");
        Restart();
        ASSERT_EQ(StartAt(12, 0, 0, signal ? 3000 : 1), -1);
        WriteFile("TITLE.ANS", title);
        const int raiseAt = signal ? 1000 : 0;
        if (signal) SignalsInstall();
        TTickingClock ticking(Clock, 10, raiseAt);
        ClockSetSource(&ticking);
        const int code = ExitCodeOf([] { DoorDisplayFile("TITLE.ANS"); });
        ClockSetSource(&Clock);
        SignalClear();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(ExitProcRuns, 1);
        std::string shown;
        for (int row = 1; row <= 24; ++row) shown += Row(row) + "\n";
        EXPECT_EQ(shown.find("THE END"), std::string::npos) << shown;
        if (signal) {
            EXPECT_LE(ticking.Readings, raiseAt + 2);
        } else {
            EXPECT_NE(shown.find("Time limit exceeded"), std::string::npos) << shown;
            EXPECT_EQ(SecondsSince(12, 0, 0), 59);
        }
    }
}

// The key wait sleeps until the watchdog next has something to do, where it
// used to poll every 15 ms. Each change it makes on the status bar and its
// stop, with the second of the session clock it came in, must be the same
// either way: across a minute change, midnight and steps of the time of day.
class KeyWaitAgainstPoll : public Watchdog {
  protected:
    struct TCase {
        const char* Name;
        int H, M, S, Minutes;
        std::int64_t StepAfterMs; // the time of day steps this long after the start
        std::int64_t StepMs;
    };

    // "second: what", for every change of the clock's text and for the end.
    std::vector<std::string> Effects;
    std::string LastShown;
    std::uint32_t StartCounter = 0;
    const TCase* Current = nullptr;
    int Waits = 0;
    bool Stepped = false;

    static KeyWaitAgainstPoll* Self;
    static void Note() { Self->Record(); }

    void Record() {
        ++Waits;
        if (!Stepped && Clock.Counter - StartCounter >= Current->StepAfterMs) {
            Clock.Ms += Current->StepMs;
            Stepped = true;
        }
        const std::string second = std::to_string(SessionClock() / 1000) + ": ";
        if (ClockText() != LastShown) {
            LastShown = ClockText();
            Effects.push_back(second + LastShown);
        }
    }

    // The stop's message, with the second the session ended in.
    void RecordEnd() {
        for (int row = 1; row <= 24; ++row) {
            for (const char* stop : {"Time limit exceeded", "User Inactive."}) {
                if (Row(row).find(stop) != std::string::npos)
                    Effects.push_back(std::to_string(SessionClock() / 1000) + ": " + stop);
            }
        }
    }

    std::vector<std::string> Run(const TCase& c, bool poll) {
        Restart();
        Self = this;
        Current = &c;
        Effects.clear();
        Waits = 0;
        Stepped = false;
        EXPECT_EQ(StartAt(c.H, c.M, c.S, c.Minutes), -1);
        StartCounter = Clock.Counter;
        LastShown.clear();
        Record();
        ClockSetWaitHook(Note);
        const int code = ExitCodeOf([&] {
            if (poll) {
                // The key wait as it was: a 15 ms sleep and a check, again.
                for (;;) {
                    ClockSleep(15);
                    CheckTimeLimits();
                }
            }
            std::uint8_t ch = 0;
            DoorReadKey(ch);
        });
        ClockSetWaitHook(nullptr);
        RecordEnd();
        EXPECT_EQ(code, 0) << c.Name;
        return Effects;
    }
};
KeyWaitAgainstPoll* KeyWaitAgainstPoll::Self = nullptr;

TEST_F(KeyWaitAgainstPoll, EveryEffectInTheSameSecond) {
    constexpr std::int64_t Hour = 3600 * 1000;
    constexpr std::int64_t Never = 1LL << 40;
    const TCase cases[] = {
        {"time limit over a minute change", 12, 0, 0, 2, Never, 0},
        {"time limit over midnight", 23, 59, 30, 3, Never, 0},
        {"inactivity over midnight", 23, 58, 30, 3000, Never, 0},
        {"inactivity from late in a minute", 12, 0, 59, 3000, Never, 0},
        {"time of day steps back", 12, 0, 20, 3000, 100'000, -Hour},
        {"time of day steps forward", 12, 0, 20, 4, 30'000, Hour},
    };
    for (const TCase& c : cases) {
        const std::vector<std::string> polled = Run(c, true);
        const int polls = Waits;
        const std::vector<std::string> waited = Run(c, false);
        EXPECT_EQ(waited, polled) << c.Name;
        EXPECT_GT(polled.size(), 3u) << c.Name;
        // It slept until something could happen: about one wait per draw
        // (and the draw's own pause), not one per 15 ms.
        EXPECT_LE(Waits, 3 * static_cast<int>(waited.size()) + 4) << c.Name;
        EXPECT_GT(polls, 50 * Waits) << c.Name;
    }
}

} // namespace
