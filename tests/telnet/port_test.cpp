// The telnet port over real loopback TCP connections, through the comm front
// as the door uses it; the test plays the caller on the other end.
#include "comm/comm.h"
#include "comm/workers.h"

#include "telnettest.h"

#include <atomic>
#include <functional>

namespace {

const std::string& Announce = TelnetAnnouncements;
const std::string Probe = Bytes({255, 253, 24});
const std::string ProbeAnswer = Bytes({255, 252, 24});

class TelnetPort : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(NoThreadLeft());
        TelnetInit();
        CommInit();
        Conn.Open();
    }
    void TearDown() override {
        CommInit();
        EXPECT_TRUE(NoThreadLeft()) << "a worker thread outlived its port";
    }
    void Open(int Fd, std::int32_t Type = 2) {
        CommCreate(Type);
        ASSERT_NE(CommPort, nullptr);
        CommSetDontClose(true);
        CommOpenQuick(Fd);
        ASSERT_TRUE(CommPort->OpenOk());
    }
    // Reads what the caller gets until Done, polling the port as the door's
    // key wait does, so that the reader keeps receiving and answering.
    bool CallerReads(const std::function<bool()>& Done) {
        return Caller.ReadUntil(Conn.Client, [&] {
            CommCharAvail();
            CommCarrier();
            return Done();
        });
    }
    // Every data byte the port has received so far.
    std::string Received() {
        std::string got;
        while (CommCharAvail()) got += static_cast<char>(CommGetChar());
        return got;
    }
    std::size_t CountOf(const std::string& Command) const {
        std::size_t n = 0;
        for (const std::string& c : Caller.Commands) n += c == Command;
        return n;
    }
    // Sends Bytes and then a probe, and waits for the probe's answer: by then
    // the port has taken in and answered everything before it.
    void Exchange(const std::string& Bytes) {
        const std::size_t probes = CountOf(ProbeAnswer);
        SendAll(Conn.Client, Bytes + Probe);
        ASSERT_TRUE(CallerReads([&] { return CountOf(ProbeAnswer) > probes; }));
    }
    // The port's answers since the announcement, probes left out.
    std::string Answers() const {
        std::string all;
        for (std::size_t i = TelnetAnnouncementCount; i < Caller.Commands.size(); ++i) {
            if (Caller.Commands[i] != ProbeAnswer) all += Caller.Commands[i];
        }
        return all;
    }

    // The port on Small, a connection whose socket buffers are small, so
    // that a caller who does not read soon stops the writer's sends.
    void OpenSmall() {
        Small.Open(4096, 4096);
        Open(Small.Server);
    }
    // Queues bytes, many of them 255, while the caller on Small does not
    // read, until the socket and the output queue are full: the writer then
    // can give the socket nothing more. Returns what was queued.
    std::string FillWhileTheCallerWaits() {
        std::string block(1000, '\xff');
        for (std::size_t i = 0; i < block.size(); i += 3)
            block[i] = static_cast<char>('a' + i % 26);
        std::string queued;
        // Full is no state the port shows: no room for a block for 30 looks
        // in a row, 10 ms apart, stands for it.
        for (int idle = 0; idle < 30;) {
            if (!CommPort->ReadyToSend(static_cast<std::int32_t>(block.size()))) {
                ++idle;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            idle = 0;
            std::int32_t sent = 0;
            CommPort->SendBlock(block.data(), static_cast<std::int32_t>(block.size()), sent);
            queued.append(block, 0, static_cast<std::size_t>(sent));
        }
        return queued;
    }
    // Without waking the writer, as GetBufferStatus would.
    bool QueueEmpty() { return CommPort->ReadyToSend(CommBufferSize); }

    TConnection Conn;
    TConnection Small;
    TCallerStream Caller;
};

TEST_F(TelnetPort, AnnouncesEchoBinaryAndSgaBeforeAnythingQueued) {
    Open(Conn.Server);
    CommSendString("abc");
    ASSERT_TRUE(
        Caller.ReadUntil(Conn.Client, [&] { return Caller.Raw.size() >= Announce.size() + 3; }));
    EXPECT_EQ(Visible(Caller.Raw), Visible(Announce + "abc"));
}

struct TReceiveCase {
    const char* Name;
    std::string In;
    std::string Data;
    std::string Answers;
};

// The received side through the socket, each case whole and cut into two
// receives at every offset.
TEST_F(TelnetPort, ReceivedCommandsAreAnsweredAndStripped) {
    const std::vector<TReceiveCase> cases = {
        {"DoubledIac", Bytes({65, 255, 255, 66}), Bytes({65, 255, 66}), ""},
        {"DoEcho", Bytes({255, 253, 1}), "", ""},
        {"DontEcho", Bytes({255, 254, 1}), "", Bytes({255, 251, 1})},
        // The client's refusal of the announcement, then a request.
        {"DontDoSga", Bytes({255, 254, 3, 255, 253, 3}), "", Bytes({255, 251, 3})},
        {"DoTerminalType", Bytes({255, 253, 31}), "", Bytes({255, 252, 31})},
        // The client's own side: suppress-go-ahead taken, another refused,
        // and a WONT of what is off not answered.
        {"Will", Bytes({255, 251, 3, 255, 251, 31}), "", Bytes({255, 253, 3, 255, 254, 31})},
        {"Wont", Bytes({255, 252, 3}), "", ""},
        {"OtherCommand", Bytes({255, 241, 65}), "A", ""},
        {"Subnegotiation", Bytes({255, 250, 31, 0, 80, 0, 24, 255, 240, 66}), "B", ""},
        {"CrLf", "x\r\ny", "x\ry", ""},
        {"CrNul", Bytes({'x', 13, 0, 'y'}), "x\ry", ""},
        {"LoneLf", "x\ny", "x\ny", ""},
    };
    for (const TReceiveCase& c : cases) {
        for (std::size_t at = 0; at < c.In.size(); ++at) {
            // A fresh connection each time: the port answers a repeated DONT
            // of its own options only once.
            CommInit();
            Conn.Reset();
            Conn.Open();
            Caller = TCallerStream{};
            Open(Conn.Server);
            if (at > 0) {
                SendAll(Conn.Client, c.In.substr(0, at));
                // The first part is one receive of its own once the socket
                // has nothing left to read.
                ASSERT_TRUE(WaitUntil([&] {
                    CommCarrier();
                    return !Readable(Conn.Server);
                }));
                Exchange(c.In.substr(at));
            } else {
                Exchange(c.In);
            }
            EXPECT_EQ(Visible(Received()), Visible(c.Data)) << c.Name << " cut at " << at;
            EXPECT_EQ(Visible(Answers()), Visible(c.Answers)) << c.Name << " cut at " << at;
        }
    }
}

// The raw kind: the host does the telnet work with the caller, so every
// byte is data both ways. Nothing is announced, 255 goes out once, and what
// would be a command from the caller is kept as data and answered by none.
TEST_F(TelnetPort, RawKindPassesEveryByteAndAnswersNothing) {
    Open(Conn.Server, CommRawType);
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::int32_t sent = 0;
    CommPort->SendBlock(all.data(), static_cast<std::int32_t>(all.size()), sent);
    ASSERT_EQ(sent, static_cast<std::int32_t>(all.size()));
    ASSERT_TRUE(Caller.ReadUntil(Conn.Client, [&] { return Caller.Raw.size() >= all.size(); }));
    EXPECT_EQ(Visible(Caller.Raw), Visible(all));

    // What the telnet kind would answer (DO echo, DONT binary, WILL
    // suppress-go-ahead, DO terminal type), skip (a subnegotiation, NOP) or
    // make one byte of (IAC IAC).
    const std::string commands = Bytes({255, 253, 1, 255, 254, 0, 255, 251, 3, 255, 253, 24}) +
                                 Bytes({255, 250, 24, 1, 255, 240, 255, 241, 255, 255});
    const std::string in = all + commands;
    SendAll(Conn.Client, in);
    std::string got;
    ASSERT_TRUE(WaitUntil([&] {
        got += Received();
        return got.size() >= in.size();
    }));
    EXPECT_EQ(Visible(got), Visible(in));
    // An answer would go out ahead of what the door sends next.
    CommSendString("end");
    ASSERT_TRUE(Caller.ReadUntil(Conn.Client, [&] { return Caller.Raw.size() >= all.size() + 3; }));
    EXPECT_EQ(Visible(Caller.Raw.substr(all.size())), Visible("end"));
}

TEST_F(TelnetPort, DoubledIacGoesOutAndTheQueueEmpties) {
    Open(Conn.Server);
    CommSendString(Bytes({1, 255, 2}));
    ASSERT_TRUE(
        Caller.ReadUntil(Conn.Client, [&] { return Caller.Raw.size() >= Announce.size() + 4; }));
    EXPECT_EQ(Visible(Caller.Raw), Visible(Announce + Bytes({1, 255, 255, 2})));
    std::int32_t inFree = 0, outFree = 0, inUsed = 0, outUsed = -1;
    ASSERT_TRUE(WaitUntil([&] {
        CommPort->GetBufferStatus(inFree, outFree, inUsed, outUsed);
        return outUsed == 0;
    }));
}

// An echo goes to the socket at once only with nothing queued ahead of it:
// behind a screen that the socket has not taken yet it waits its turn, and
// with the queue empty it still comes before what is queued after it.
TEST_F(TelnetPort, EchoesKeepTheirPlace) {
    OpenSmall();
    const std::string queued = FillWhileTheCallerWaits();
    ASSERT_FALSE(queued.empty());
    CommSendEcho("E");
    ASSERT_TRUE(
        Caller.ReadUntil(Small.Client, [&] { return Caller.Data.size() >= queued.size() + 1; }));
    EXPECT_EQ(Visible(Caller.Data), Visible(queued + "E"));
    ASSERT_TRUE(WaitUntil([&] { return QueueEmpty(); }));
    CommSendEcho("F");
    CommSendString("GH");
    CommSendEcho("I");
    ASSERT_TRUE(
        Caller.ReadUntil(Small.Client, [&] { return Caller.Data.size() >= queued.size() + 5; }));
    EXPECT_EQ(Visible(Caller.Data.substr(queued.size())), "EFGHI");
}

TEST_F(TelnetPort, FullOutBufferOfIacs) {
    Open(Conn.Server);
    const std::string block(static_cast<std::size_t>(CommBufferSize), '\xff');
    std::int32_t sent = 0;
    CommPort->SendBlock(block.data(), CommBufferSize, sent);
    EXPECT_EQ(sent, CommBufferSize);
    ASSERT_TRUE(Caller.ReadUntil(Conn.Client,
                                 [&] { return Caller.Raw.size() >= Announce.size() + 65536; }));
    EXPECT_EQ(Caller.Raw.size(), Announce.size() + 65536u);
    EXPECT_EQ(Caller.Data, block);
}

// Small socket buffers make the writer's sends fall short again and again,
// anywhere in a doubled 255, while the caller keeps asking for an option:
// every answer must land between whole bytes, so the caller decodes exactly
// what was sent and one answer per question.
TEST_F(TelnetPort, ShortSendsWithAnswersInBetweenKeepTheStreamWhole) {
    OpenSmall();
    std::string source;
    for (std::size_t i = 0; source.size() < 300000; ++i) {
        source += static_cast<char>(i % 4 != 3 ? 255 : (i * 7919) % 256);
    }
    const std::size_t escaped = Escape(source).size();
    std::atomic<int> probes{0};
    std::atomic<bool> done{false};
    std::thread caller([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int reads = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            // Everything sent, answers included, has arrived.
            if (Caller.Raw.size() >=
                Announce.size() + escaped + 3 * static_cast<std::size_t>(probes.load())) {
                break;
            }
            if (!Caller.ReadSome(Small.Client, 20)) break;
            if (++reads % 2 == 0 && Caller.Data.size() < source.size()) {
                SendAll(Small.Client, Probe);
                ++probes;
            }
        }
        done = true;
    });
    for (std::size_t at = 0; at < source.size(); at += 1000) {
        const std::string chunk = source.substr(at, 1000);
        std::int32_t sent = 0;
        CommPort->SendBlock(chunk.data(), static_cast<std::int32_t>(chunk.size()), sent);
        ASSERT_EQ(sent, static_cast<std::int32_t>(chunk.size()));
    }
    // The door's polls keep the reader answering the last questions.
    WaitUntil(
        [&] {
            CommCarrier();
            return done.load();
        },
        150);
    caller.join();
    EXPECT_GT(probes.load(), 0);
    ASSERT_EQ(Caller.Data.size(), source.size());
    EXPECT_TRUE(Caller.Data == source) << "the data the caller decoded differs";
    ASSERT_GE(Caller.Commands.size(), TelnetAnnouncementCount);
    EXPECT_EQ(Caller.Commands[0] + Caller.Commands[1] + Caller.Commands[2], Announce);
    EXPECT_EQ(Caller.Commands.size(),
              TelnetAnnouncementCount + static_cast<std::size_t>(probes.load()));
    EXPECT_EQ(CountOf(ProbeAnswer), static_cast<std::size_t>(probes.load()));
    // The answers went out between the pairs, not after the whole block.
    EXPECT_LT(Caller.CommandAt[TelnetAnnouncementCount], source.size());
    CommDone();
}

// Questions that come while the socket and the output queue are full are
// answered once the caller reads again, each once and between whole
// escapes; with the queue empty and nothing sent by the door, the next
// question is answered at once.
TEST_F(TelnetPort, AnswersWaitOutAFullQueueAndGoAloneOnceItIsEmpty) {
    OpenSmall();
    const std::string queued = FillWhileTheCallerWaits();
    ASSERT_GT(queued.size(), static_cast<std::size_t>(CommBufferSize));
    constexpr int Questions = 5;
    std::string questions;
    for (int i = 0; i < Questions; ++i) questions += Probe;
    // The key after them shows that the port has taken them in.
    SendAll(Small.Client, questions + "k");
    ASSERT_TRUE(WaitUntil([] { return CommCharAvail(); }));
    EXPECT_EQ(CommGetChar(), 'k');

    const std::size_t all =
        Announce.size() + Escape(queued).size() + Questions * ProbeAnswer.size();
    ASSERT_TRUE(Caller.ReadUntil(Small.Client, [&] { return Caller.Raw.size() >= all; }));
    EXPECT_EQ(Caller.Raw.size(), all);
    EXPECT_TRUE(Caller.Data == queued) << "the data the caller decoded differs";
    EXPECT_EQ(Caller.Commands.size(), TelnetAnnouncementCount + Questions);
    EXPECT_EQ(CountOf(ProbeAnswer), static_cast<std::size_t>(Questions));

    ASSERT_TRUE(WaitUntil([&] { return QueueEmpty(); }));
    SendAll(Small.Client, Probe);
    // Well within the writer's loop wait (CommLoopWaitMs): the answer woke it.
    ASSERT_TRUE(Caller.ReadUntil(
        Small.Client, [&] { return CountOf(ProbeAnswer) == Questions + 1; }, 10));
    EXPECT_EQ(Caller.Raw.size(), all + ProbeAnswer.size());
    CommDone();
}

// The end's drain waits for the writer while the caller reads, and returns
// once everything is out, not at its bound.
TEST_F(TelnetPort, DrainEndsOnceEverythingIsOut) {
    OpenSmall();
    const std::string queued = FillWhileTheCallerWaits();
    std::thread caller([&] {
        // The drain must still be waiting for the writer after a while in
        // which the caller takes nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Caller.ReadData(Small.Client, queued.size());
    });
    const auto start = std::chrono::steady_clock::now();
    CommDrainOutput();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(QueueEmpty());
    EXPECT_LT(took, std::chrono::milliseconds(CommDrainMs));
    caller.join();
    EXPECT_TRUE(Caller.Data == queued) << "the data the caller decoded differs";
    CommDone();
}

// A caller who takes nothing holds the end for the drain's bound, once: the
// port's own drain as it ends does not wait again.
TEST_F(TelnetPort, DrainGivesUpOnceOnACallerWhoTakesNothing) {
    OpenSmall();
    const std::string queued = FillWhileTheCallerWaits();
    const auto start = std::chrono::steady_clock::now();
    CommDrainOutput();
    const auto drained = std::chrono::steady_clock::now();
    EXPECT_FALSE(QueueEmpty());
    // The bound is kept on the coarse clock, which runs a tick behind.
    EXPECT_GE(drained - start, std::chrono::milliseconds(CommDrainMs - 20));
    CommDone();
    EXPECT_LT(std::chrono::steady_clock::now() - drained, std::chrono::milliseconds(CommDrainMs));
    ASSERT_TRUE(Caller.ReadUntil(Small.Client, [&] { return !Readable(Small.Client, 200); }));
    EXPECT_LT(Caller.Data.size(), queued.size());
    EXPECT_TRUE(Caller.Data == queued.substr(0, Caller.Data.size()));
}

// The door ends right after its last write: those bytes still reach the
// caller before the port's threads end.
TEST_F(TelnetPort, LastBytesGoOutBeforeThePortEnds) {
    for (int round = 0; round < 20; ++round) {
        TConnection c;
        c.Open();
        Open(c.Server);
        CommSendString("last words");
        CommDone();
        TCallerStream caller;
        SendAll(c.Server, "|");
        ASSERT_TRUE(caller.ReadDataUntil(c.Client, "|"));
        EXPECT_EQ(Visible(caller.Raw), Visible(Announce + "last words|")) << "round " << round;
    }
}

TEST_F(TelnetPort, HangUpDropsTheCarrierAndLeavesTheSocketToTheBbs) {
    const int flags = fcntl(Conn.Server, F_GETFL);
    Open(Conn.Server);
    std::uint8_t line = 1, modem = 0;
    CommPort->GetModemStatus(line, modem);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(modem, 136);
    shutdown(Conn.Client, SHUT_WR);
    ASSERT_TRUE(WaitUntil([] { return !CommCarrier(); }));
    EXPECT_EQ(CommPort->GetErrorText().str().rfind("Error in communications(1), #", 0), 0u)
        << CommPort->GetErrorText().str();
    CommPort->GetModemStatus(line, modem);
    EXPECT_EQ(modem, 8);
    // Waits end at once without the carrier, with what was buffered.
    EXPECT_EQ(CommGetChar(), 0);

    CommDone();
    EXPECT_EQ(fcntl(Conn.Server, F_GETFL), flags);
    SendAll(Conn.Server, "back at the BBS");
    ASSERT_TRUE(Caller.ReadDataUntil(Conn.Client, "back at the BBS"));
    EXPECT_EQ(Caller.Data, "back at the BBS");
}

// A reset connection fails the receive: the loops end by themselves, and
// later sends to the dead socket must not raise SIGPIPE.
TEST_F(TelnetPort, ResetConnectionStopsTheLoops) {
    Open(Conn.Server);
    const linger hard{1, 0};
    setsockopt(Conn.Client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(Conn.Client);
    Conn.Client = -1;
    ASSERT_TRUE(WaitUntil([] { return !CommCarrier(); }));
    const std::string want = "Error in communications(2), #" + std::to_string(ECONNRESET) + " / " +
                             std::strerror(ECONNRESET);
    EXPECT_EQ(CommPort->GetErrorText().str(), want);
    for (int i = 0; i < 50; ++i) CommSendString("after the end");
    CommDone();
}

// Only a connected stream socket carries a caller: anything else fails to
// open, says why, starts no worker and gets nothing written, not even the
// announcements.
TEST_F(TelnetPort, HandleThatIsNoConnectionIsRefused) {
    struct TNoConnection {
        const char* Name;
        int Error;
        std::function<int(std::vector<int>&)> Make; // returns the handle
    };
    const std::vector<TNoConnection> cases = {
        {"Pipe", ENOTSOCK,
         [](std::vector<int>& fds) {
             int p[2];
             if (pipe(p) != 0) return -1;
             fds.push_back(p[0]);
             fds.push_back(p[1]);
             return p[1];
         }},
        {"DatagramSocket", EPROTOTYPE,
         [](std::vector<int>& fds) { return fds.emplace_back(socket(AF_INET, SOCK_DGRAM, 0)); }},
        {"UnconnectedStreamSocket", ENOTCONN,
         [](std::vector<int>& fds) { return fds.emplace_back(socket(AF_INET, SOCK_STREAM, 0)); }},
        {"NotOpen", EBADF, [](std::vector<int>&) { return 250; }},
    };
    for (const TNoConnection& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<int> fds;
        const int fd = c.Make(fds);
        ASSERT_GE(fd, 0);
        CommCreate(2);
        CommSetDontClose(true);
        CommOpenQuick(fd);
        EXPECT_FALSE(CommPort->OpenOk());
        const std::string want = "Not a connected stream socket, #" + std::to_string(c.Error) +
                                 " / " + std::strerror(c.Error);
        EXPECT_EQ(CommPort->GetErrorText().str(), want);
        EXPECT_FALSE(CommCarrier());
        CommSendString("lost");
        EXPECT_FALSE(CommPort->ReadyToSend(1)) << "a worker set runs";
        CommDone();
        if (std::string(c.Name) == "Pipe") {
            EXPECT_FALSE(Readable(fds[0])) << "the door wrote into the pipe";
        }
        for (const int f : fds) close(f);
    }
}

TEST_F(TelnetPort, SocketFlagsAreNeverChanged) {
    for (bool nonBlocking : {false, true}) {
        TConnection c;
        c.Open();
        if (nonBlocking) fcntl(c.Server, F_SETFL, fcntl(c.Server, F_GETFL) | O_NONBLOCK);
        const int flags = fcntl(c.Server, F_GETFL);
        Open(c.Server);
        CommSendString("x");
        TCallerStream caller;
        ASSERT_TRUE(caller.ReadDataUntil(c.Client, "x"));
        SendAll(c.Client, "y");
        ASSERT_TRUE(WaitUntil([] { return CommCharAvail(); }));
        EXPECT_EQ(fcntl(c.Server, F_GETFL), flags) << "non-blocking " << nonBlocking;
        CommDone();
        EXPECT_EQ(fcntl(c.Server, F_GETFL), flags) << "non-blocking " << nonBlocking;
    }
}

TEST_F(TelnetPort, CloseAndDtrLeaveTheSocketOfTheBbsAlone) {
    Open(Conn.Server);
    CommPort->Close();
    CommPort->SetDtr(false);
    CommPort->SetDtr(true);
    EXPECT_EQ(CommPort->GetHandle(), Conn.Server);
    CommSendString("still here");
    ASSERT_TRUE(Caller.ReadDataUntil(Conn.Client, "still here"));
}

TEST_F(TelnetPort, CloseWithoutDontCloseHangsUp) {
    CommCreate(2);
    CommOpenQuick(Conn.Server);
    CommPort->SetDtr(false);
    EXPECT_EQ(CommPort->GetHandle(), -1);
    Conn.Server = -1; // the port closed it
    EXPECT_TRUE(Caller.ReadUntil(Conn.Client, [&] { return Caller.Closed; }));
    EXPECT_EQ(Visible(Caller.Raw), Visible(Announce));
}

TEST_F(TelnetPort, LineCallsChangeNothing) {
    Open(Conn.Server);
    EXPECT_EQ(CommPort->GetSpeed(), 115200);
    EXPECT_TRUE(CommPort->OpenWithLine(1, 2400, 7, 'E', 2));
    CommPort->SetLine(300, 'O', 5, 1);
    EXPECT_EQ(CommPort->GetSpeed(), 115200);
    EXPECT_TRUE(CommPort->OpenOk());
}

// The key wait of ReadBlock keeps waking the reader and runs the wait
// procedure on every pass, and it ends at once without the carrier.
std::atomic<int> WaitPasses{0};
int WaitPeer = -1;
void SendKeyOnFirstPass() {
    if (WaitPasses++ == 0) send(WaitPeer, "k", 1, MSG_NOSIGNAL);
}

// A reader that filled InBuffer waits only for the end of the stream; the
// room a purge makes must set it receiving again, not its loop's time-out.
TEST_F(TelnetPort, PurgeOfAFullInBufferLetsTheRestIn) {
    Open(Conn.Server);
    SendAll(Conn.Client, std::string(CommBufferSize, 'x') + std::string(100, 'y'));
    std::int32_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
    ASSERT_TRUE(WaitUntil([&] {
        CommPort->GetBufferStatus(inFree, outFree, inUsed, outUsed);
        return inUsed == CommBufferSize;
    }));
    // Not a wait for a state, since none shows: the wake-up that
    // GetBufferStatus gave the reader is over after this while, and it waits
    // again with its buffer full. Were it not, the rest could come in
    // without the purge, and the test would pass, never fail, wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CommPort->PurgeInput();
    // CommCharAvail wakes no reader on this kind: only the purge can. The
    // bound stays well below the reader's loop wait (CommLoopWaitMs), after
    // which the rest would come in without the purge.
    std::string rest;
    WaitUntil(
        [&] {
            rest += Received();
            return rest.size() >= 100;
        },
        5);
    EXPECT_EQ(rest, std::string(100, 'y'));
}

TEST_F(TelnetPort, GetCharWaitsForTheKey) {
    Open(Conn.Server);
    WaitPasses = 0;
    WaitPeer = Conn.Client;
    CommSetWaitProc(SendKeyOnFirstPass);
    EXPECT_EQ(CommGetChar(), 'k');
    EXPECT_GE(WaitPasses.load(), 1);
    shutdown(Conn.Client, SHUT_WR);
    EXPECT_EQ(CommGetChar(), 0);
    CommSetWaitProc(nullptr);
}

} // namespace
