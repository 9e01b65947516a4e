// Shared by the door and game tests: a controlled clock, an exit that the
// test can observe, temporary files, and a fresh door session per test.
#pragma once

#include "door/door.h"
#include "exits.h"
#include "files.h"
#include "term/term.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

// Time of day that moves only when the program sleeps or the test says so.
class TFakeClock final : public TClockSource {
  public:
    std::int64_t Day = 20000;
    std::int64_t Ms = 12 * 3600 * 1000; // noon
    std::uint32_t Counter = 1000;
    std::int64_t Slept = 0;

    TTimeOfDay TimeOfDay() override {
        // Readings carry hundredths, as the real clock does.
        return TTimeOfDay{static_cast<std::int32_t>(Ms / 10 * 10)};
    }
    std::uint32_t Millis() override { return Counter; }
    void Sleep(std::int32_t ms) override { Advance(ms); }

    void Advance(std::int64_t ms) {
        Slept += ms;
        Counter += static_cast<std::uint32_t>(ms);
        Ms += ms;
        while (Ms >= 86'400'000) {
            Ms -= 86'400'000;
            ++Day;
        }
    }
    void SetTime(int h, int m, int s) { Ms = ((h * 60 + m) * 60 + s) * 1000LL; }
};

inline int ExitProcRuns = 0;
inline void CountExitProc() {
    ++ExitProcRuns;
}

class DoorFixture : public ::testing::Test {
  protected:
    TFakeClock Clock;
    // A new folder for each SetUp: tests restart the fixture within a test.
    std::optional<TTempDir> Temp;
    std::filesystem::path Dir;
    std::filesystem::path OldCwd;

    void SetUp() override {
        ClockSetSource(&Clock);
        ConsoleReset();
        AnsiInit();
        DoorSession = TDoorSession{};
        ExitProcClear();
        ExitProcRuns = 0;
        ExitProcRegister(CountExitProc);
        DoorInit();
        ThrowOnExit();
        Dir = Temp.emplace().Path;
        OldCwd = std::filesystem::current_path();
        std::filesystem::current_path(Dir);
    }
    void TearDown() override {
        std::filesystem::current_path(OldCwd);
        Temp.reset();
        ExitSetHandler(nullptr);
        ExitProcClear();
        ClockSetSource(nullptr);
    }

    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const auto path = Dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // InitDoorDriver with the given arguments after the program's path.
    bool Start(std::vector<std::string> args) {
        std::vector<const char*> argv{"/usr/games/zavrin"};
        for (const auto& a : args) argv.push_back(a.c_str());
        return InitDoorDriver(static_cast<int>(argv.size()), argv.data());
    }

    // The session variables the drop files set, but the path and the
    // screen's rows, in one line.
    static std::string SessionFields() {
        const TDoorSession& s = DoorSession;
        return std::to_string(s.CommType) + "|" + std::to_string(s.CommHandle) + "|" +
               std::to_string(s.BaudRate) + "|" + s.NodeNumber.str() + "|" + s.UserName.str() +
               "|" + s.UserAlias.str() + "|" + s.UserLocation.str() + "|" +
               std::to_string(s.SecurityLevel) + "|" + std::to_string(s.TimeLeft) + "|" +
               std::to_string(s.TimeLeftAtStart) + "|" + std::to_string(s.GraphicsMode) + "|" +
               s.BbsName.str() + "|" + std::to_string(s.UserRecord);
    }

    static std::string Row(int row) {
        std::string text = ConsoleRowText(row);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
};
