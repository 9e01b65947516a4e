// Callers who stay connected and never read a byte: the door's output fills
// the socket in the middle of a long title and stops moving. The time limit
// and the inactivity stop must still end the door, with exit code 0, while it
// keeps its memory and asks no processor time; the BBS then has its socket
// back as it gave it, with the caller still on it.
#include "hostile.h"

namespace {

struct TStallCase {
    const char* Name;
    int Minutes;
    // The stop cannot come sooner: the time limit fires in the last second of
    // the session, the inactivity stop at the fifth change of the minute.
    int NotBeforeSeconds;
    // The BBS's own choice of file status flags, which the door must keep.
    bool NonBlocking;
};

struct TStallRun {
    TTempDir Dir;
    TConnection Conn;
    TDescriptorState Before;
    pid_t Pid = -1;
    std::chrono::steady_clock::time_point Start;
    std::unique_ptr<TMemoryWatch> Memory;
};

// Both stops run side by side: the inactivity stop takes over four minutes
// of the real clock, and the time limit ends within that.
TEST(Stall, TimeLimitAndInactivityStopACallerWhoNeverReads) {
    const std::vector<TStallCase> cases = {
        {"TimeLimit", 1, 58, false},
        {"Inactivity", 60, 4 * 60, true},
    };
    const std::string title = LargeTitle(400000);
    std::vector<std::unique_ptr<TStallRun>> runs;
    TDoorGuard doors;
    for (const TStallCase& c : cases) {
        auto run = std::make_unique<TStallRun>();
        run->Dir.Write("ANSWERS.DAT", AnswerLine + "\r\n");
        run->Dir.Write("ZAVRIN.ANS", title);
        // Small buffers: the door's writes stop after some ten kilobytes.
        run->Conn.Open(4096, 4096);
        if (c.NonBlocking) fcntl(run->Conn.Server, F_SETFL, O_RDWR | O_NONBLOCK);
        run->Before = DescriptorState(run->Conn.Server);
        const std::string drop =
            run->Dir.Write("DOOR32.SYS", Door32Sys(run->Conn.Server, "Stuck", c.Minutes));
        run->Start = std::chrono::steady_clock::now();
        run->Pid = StartDoor(run->Dir.Path, {"/D" + drop}, {run->Conn.Server});
        ASSERT_GT(run->Pid, 0);
        doors.Add(run->Pid);
        run->Memory = std::make_unique<TMemoryWatch>(run->Pid);
        runs.push_back(std::move(run));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        TStallRun& run = *runs[i];
        ASSERT_TRUE(OutputStalled(run.Conn));
        const double share = SettledCpuShare(run.Pid);
        EXPECT_GE(share, 0) << "the door ended while its output was stuck";
        EXPECT_LT(share, IdleShare) << "processor time while the output is stuck";
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        TStallRun& run = *runs[i];
        EXPECT_EQ(WaitExit(run.Pid, 420), 0) << run.Dir.Read("door.log");
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - run.Start)
                                 .count();
        EXPECT_GE(seconds, cases[i].NotBeforeSeconds);
        const long peak = run.Memory->Finish();
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, MemoryBoundKb) << "peak memory in kB";
        EXPECT_EQ(DescriptorState(run.Conn.Server), run.Before);

        // The caller reads at last: the part of the title that got out, then
        // the BBS's line. The closing message found no room.
        if (cases[i].NonBlocking) fcntl(run.Conn.Server, F_SETFL, O_RDWR);
        TCallerStream caller;
        const std::string data = BackAtTheBbs(run.Conn, caller);
        ASSERT_GT(data.size(), DoorStart.size() + BackLine.size());
        EXPECT_EQ(Visible(data.substr(0, DoorStart.size())), Visible(DoorStart));
        const std::string shown =
            data.substr(DoorStart.size(), data.size() - DoorStart.size() - BackLine.size());
        EXPECT_LT(shown.size(), title.size());
        EXPECT_TRUE(shown == title.substr(0, shown.size())) << Ends(shown);
        EXPECT_EQ(Visible(data.substr(data.size() - BackLine.size())), Visible(BackLine));
    }
}

} // namespace
