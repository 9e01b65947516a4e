// The signals a BBS sends a door with a telnet caller: SIGTERM and SIGHUP end
// it at once through its exit procedures, with exit code 0 and the socket
// left to the BBS, whether the door waits for a key or for a caller who does
// not read; SIGPIPE never ends it.
#include "hostile.h"

namespace {

struct TSignalCase {
    const char* Name;
    int Signal;
    bool Stalled; // the caller does not read, the door waits for room
};

class Signals : public ::testing::Test {
  protected:
    void SetUp() override {
        Dir.Write("ANSWERS.DAT", AnswerLine + "\r\n");
        Dir.Write("ZAVRIN.ANS", SmallTitle);
    }
    void Start(TConnection& conn) {
        const std::string drop = Dir.Write("DOOR32.SYS", Door32Sys(conn.Server, "Ann Caller", 60));
        Pid = StartDoor(Dir.Path, {"/D" + drop}, {conn.Server});
        ASSERT_GT(Pid, 0);
        Doors.Add(Pid);
    }

    const std::string Prompt = DoorStart + SmallTitle + QuestionPrompt;
    TTempDir Dir;
    pid_t Pid = -1;
    TDoorGuard Doors;
};

TEST_F(Signals, StopSignalsEndTheDoorAndLeaveTheSocket) {
    const std::string title = LargeTitle(400000);
    const std::vector<TSignalCase> cases = {
        {"SigtermAtTheQuestion", SIGTERM, false},
        {"SighupAtTheQuestion", SIGHUP, false},
        {"SigtermWhileTheCallerDoesNotRead", SIGTERM, true},
        {"SighupWhileTheCallerDoesNotRead", SIGHUP, true},
    };
    for (const TSignalCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Dir.Write("ZAVRIN.ANS", c.Stalled ? title : SmallTitle);
        TConnection conn;
        conn.Open(c.Stalled ? 4096 : 0, c.Stalled ? 4096 : 0);
        const TDescriptorState before = DescriptorState(conn.Server);
        Start(conn);
        TCallerStream caller;
        if (c.Stalled) {
            ASSERT_TRUE(OutputStalled(conn));
        } else {
            ASSERT_TRUE(caller.ReadData(conn.Client, Prompt.size()));
        }
        ASSERT_EQ(kill(Pid, c.Signal), 0);
        EXPECT_EQ(WaitExit(Pid, 30), 0) << Dir.Read("door.log");
        EXPECT_EQ(DescriptorState(conn.Server), before);
        const std::string data = BackAtTheBbs(conn, caller);
        if (c.Stalled) {
            // What had got out of the title, then the BBS's line.
            ASSERT_GT(data.size(), DoorStart.size() + BackLine.size());
            const std::string shown =
                data.substr(DoorStart.size(), data.size() - DoorStart.size() - BackLine.size());
            EXPECT_EQ(data.rfind(DoorStart, 0), 0u);
            EXPECT_TRUE(shown == title.substr(0, shown.size())) << Ends(shown);
        } else {
            // Nothing after the prompt but plain colours for the BBS: the
            // stop writes no message.
            EXPECT_EQ(Visible(data), Visible(Prompt + "\x1b[0m" + BackLine));
        }
    }
}

TEST_F(Signals, SigpipeDoesNotEndTheDoor) {
    TConnection conn;
    conn.Open();
    Start(conn);
    TCallerStream caller;
    ASSERT_TRUE(caller.ReadData(conn.Client, Prompt.size()));
    ASSERT_EQ(kill(Pid, SIGPIPE), 0);
    SendAll(conn.Client, "Hi?\r\n");
    const std::string expected = Prompt + "Hi?\r\n" + AnswerAndPause;
    ASSERT_TRUE(caller.ReadData(conn.Client, expected.size())) << Visible(caller.Data);
    ASSERT_EQ(kill(Pid, SIGPIPE), 0);
    SendAll(conn.Client, "x");
    EXPECT_EQ(WaitExit(Pid), 0) << Dir.Read("door.log");
    EXPECT_EQ(Visible(BackAtTheBbs(conn, caller)), Visible(expected + DoorEnd + BackLine));
}

} // namespace
