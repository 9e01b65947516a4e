// Callers who flood the door with 10 MB while it asks the question: telnet
// commands of every kind with the question spread thinly among them, and
// plain random bytes. The door must keep its memory, answer what it is asked,
// ask no processor time while it waits, and leave the rest of the flood on
// the socket for the BBS.
#include "hostile.h"

#include <random>

namespace {

constexpr std::size_t FloodSize = 10 * 1024 * 1024;
const std::string Question = "Will the flood ever end?";

// Telnet commands, some well formed and some broken, with the question's
// bytes spread evenly between them and CR LF at the end. The filter must
// find exactly the question in it. requestCount is the number of WILL, WONT,
// DO and DONT, each of which may get an answer.
std::string CommandFlood(std::size_t& requestCount) {
    std::mt19937 random(20240611);
    const auto byte = [&](int lo, int hi) {
        return static_cast<char>(std::uniform_int_distribution<int>(lo, hi)(random));
    };
    const auto params = [&](std::string& out) {
        const int n = std::uniform_int_distribution<int>(0, 40)(random);
        for (int i = 0; i < n; ++i) out += byte(0, 254);
    };
    const std::size_t spacing = FloodSize / Question.size();
    std::string flood;
    flood.reserve(FloodSize + 64);
    std::size_t next = 0;
    requestCount = 0;
    while (flood.size() < FloodSize) {
        if (next < Question.size() && flood.size() >= next * spacing) flood += Question[next++];
        switch (std::uniform_int_distribution<int>(0, 6)(random)) {
        case 0: // DO or DONT, any option
        case 1:
            flood += Bytes({255, static_cast<int>(253 + (random() & 1))});
            flood += byte(0, 255);
            ++requestCount;
            break;
        case 2: // WILL or WONT, any option
            flood += Bytes({255, static_cast<int>(251 + (random() & 1))});
            flood += byte(0, 255);
            ++requestCount;
            break;
        case 3: // a subnegotiation, with a doubled 255 among its parameters
            flood += Bytes({255, 250});
            params(flood);
            if (random() & 1) flood += Bytes({255, 255});
            params(flood);
            flood += Bytes({255, 240});
            break;
        case 4: // a subnegotiation that never sees its SE: a DO ends it
            flood += Bytes({255, 250});
            params(flood);
            flood += Bytes({255, 253});
            flood += byte(0, 255);
            ++requestCount;
            break;
        case 5: // any other command byte, NOP to GA and plain bytes alike
            flood += static_cast<char>(255);
            flood += byte(0, 249);
            break;
        default: // a lone SE
            flood += Bytes({255, 240});
            break;
        }
    }
    while (next < Question.size()) flood += Question[next++];
    return flood + "\r\n";
}

// An answer the door may send: WILL for echo and binary, WILL or WONT for
// suppress-go-ahead, WONT for the rest; to the client's own side DO for
// binary and suppress-go-ahead, DONT for any option.
bool IsAnswer(const std::string& command) {
    if (command.size() != 3) return false;
    const auto cmd = static_cast<std::uint8_t>(command[1]);
    const auto opt = static_cast<std::uint8_t>(command[2]);
    if (cmd == 253) return opt == 0 || opt == 3;
    if (cmd == 254) return true;
    if (opt == 3) return cmd == 251 || cmd == 252;
    return cmd == (opt <= 1 ? 251 : 252);
}

class Flood : public ::testing::Test {
  protected:
    void SetUp() override {
        Dir.Write("ANSWERS.DAT", AnswerLine + "\r\n");
        Dir.Write("ZAVRIN.ANS", SmallTitle);
        Conn.Open();
        Before = DescriptorState(Conn.Server);
        const std::string drop = Dir.Write("DOOR32.SYS", Door32Sys(Conn.Server, "Flood", 60));
        Pid = StartDoor(Dir.Path, {"/D" + drop}, {Conn.Server});
        ASSERT_GT(Pid, 0);
        Doors.Add(Pid);
        Memory = std::make_unique<TMemoryWatch>(Pid);
        ASSERT_TRUE(Caller.ReadData(Conn.Client, Prompt.size())) << Visible(Caller.Data);
        ASSERT_EQ(Visible(Caller.Data), Visible(Prompt));
        const double share = SettledCpuShare(Pid);
        EXPECT_GE(share, 0) << "the door ended at the question";
        EXPECT_LT(share, IdleShare) << "processor time while the question waits";
    }
    // The end every row shares: exit code 0, the peak memory, the BBS's
    // descriptor as it was.
    void ExpectCleanEnd(int exitCode) {
        EXPECT_EQ(exitCode, 0) << Dir.Read("door.log");
        const long peak = Memory->Finish();
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, MemoryBoundKb) << "peak memory in kB";
        EXPECT_EQ(DescriptorState(Conn.Server), Before);
    }

    const std::string Prompt = DoorStart + SmallTitle + QuestionPrompt;
    TTempDir Dir;
    TConnection Conn;
    TCallerStream Caller;
    TDescriptorState Before;
    pid_t Pid = -1;
    TDoorGuard Doors;
    std::unique_ptr<TMemoryWatch> Memory;
};

// Every byte of the flood passes the door's telnet filter: the question is
// all that is left of it, and the door answers, waits for its key and ends.
TEST_F(Flood, TenMegabytesOfCommandsAroundTheQuestion) {
    std::size_t requestCount = 0;
    const std::string flood = CommandFlood(requestCount);
    std::thread sender([&] { SendAll(Conn.Client, flood); });
    const std::string expected = Prompt + Question + "\r\n" + AnswerAndPause;
    const bool answered = Caller.ReadData(Conn.Client, expected.size(), 600);
    sender.join();
    ASSERT_TRUE(answered) << Ends(Caller.Data);
    EXPECT_EQ(Visible(Caller.Data), Visible(expected));

    const double share = SettledCpuShare(Pid);
    EXPECT_GE(share, 0) << "the door ended at the pause";
    EXPECT_LT(share, IdleShare) << "processor time while the pause waits";
    SendAll(Conn.Client, "x");
    ExpectCleanEnd(WaitExit(Pid, 300));
    EXPECT_EQ(Visible(BackAtTheBbs(Conn, Caller)), Visible(expected + DoorEnd + BackLine));
    // The three announcements, then answers only, never more than were asked.
    ASSERT_GE(Caller.Commands.size(), TelnetAnnouncementCount);
    EXPECT_EQ(Visible(Caller.Commands[0] + Caller.Commands[1] + Caller.Commands[2]),
              Visible(TelnetAnnouncements));
    std::size_t answers = 0;
    for (std::size_t i = TelnetAnnouncementCount; i < Caller.Commands.size(); ++i) {
        EXPECT_TRUE(IsAnswer(Caller.Commands[i])) << Visible(Caller.Commands[i]);
        ++answers;
    }
    EXPECT_GT(answers, 0u);
    EXPECT_LE(answers, requestCount);
}

// Random bytes hold CRs, so the question, the answer and the pause's key
// come from the first few hundred of them and the game ends. What the door
// had not taken by then stays on the socket, in order, for the BBS.
TEST_F(Flood, TenMegabytesOfRandomBytes) {
    std::mt19937 random(7);
    std::string flood(FloodSize, '\0');
    for (char& c : flood) c = static_cast<char>(random() & 0xff);
    std::thread sender([&] {
        SendAll(Conn.Client, flood);
        shutdown(Conn.Client, SHUT_WR);
    });
    std::string rest;
    int exitCode = -1;
    std::thread bbs([&] {
        // The BBS takes the socket back once the door has ended.
        exitCode = WaitExit(Pid, 300);
        char chunk[65536];
        for (;;) {
            const ssize_t n = recv(Conn.Server, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            rest.append(chunk, static_cast<std::size_t>(n));
        }
    });
    const std::string end = "Press any key to return to the BBS..." + DoorEnd;
    const auto ended = [&] {
        return Caller.Data.size() >= end.size() &&
               Caller.Data.compare(Caller.Data.size() - end.size(), end.size(), end) == 0;
    };
    Caller.ReadUntil(Conn.Client, ended, 300);
    sender.join();
    bbs.join();
    ExpectCleanEnd(exitCode);
    EXPECT_EQ(Caller.Data.rfind(Prompt, 0), 0u) << Ends(Caller.Data);
    EXPECT_TRUE(ended()) << Ends(Caller.Data);
    ASSERT_GT(rest.size(), 0u);
    ASSERT_LT(rest.size(), flood.size());
    EXPECT_TRUE(rest == flood.substr(flood.size() - rest.size()))
        << "the BBS got " << rest.size() << " bytes that are not the end of the flood";
    const std::string data = BackAtTheBbs(Conn, Caller);
    EXPECT_EQ(Visible(data.substr(data.size() - end.size() - BackLine.size())),
              Visible(end + BackLine));
}

} // namespace
