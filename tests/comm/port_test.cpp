// The rules every port kind shares, and the comm front, over a real
// socketpair through the test kind.
#include "comm/comm.h"
#include "comm/workers.h"

#include "commtest.h"
#include "pairport.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>

namespace {

// Wait procedures get at the test through these.
TPairPort* WaitPort = nullptr;
std::atomic<int> WaitCalls{0};
int WaitPeer = -1;

// Counts a pass of a wait and drops the carrier after far more passes than
// a working wait needs, so that a wait that would never end fails the test
// (the carrier is checked afterwards) instead of hanging it.
int GuardedPass() {
    const int calls = ++WaitCalls;
    if (calls > 20000) WaitPort->CarrierOn = false;
    return calls;
}

// Opens the test kind on Fds[0] through the comm front and keeps Fds[1] as the caller's end. Port
// is the same object as CommPort, so a test can mix calls to the front with the port's own
// methods.
class PortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, Fds), 0);
        // The kind must be registered before CommCreate can make a port of it. DontClose belongs
        // to the port, so it is set after the create.
        CommRegisterKind(PairPortType, PairPortCreate);
        CommInit();
        CommCreate(PairPortType);
        CommSetDontClose(true);
        CommOpenQuick(Fds[0]);
        Port = static_cast<TPairPort*>(CommPort);
        ASSERT_NE(Port, nullptr);
        ASSERT_TRUE(Port->OpenOk());
        WaitPort = Port;
        WaitPeer = Fds[1];
        WaitCalls = 0;
    }
    void TearDown() override {
        // Ends the port first, so that it no longer uses Fds[0] when the descriptor is closed.
        CommInit();
        for (int fd : Fds) {
            // A test whose port closed its descriptor stores -1 here, since the number may by then
            // belong to another file.
            if (fd >= 0) close(fd);
        }
    }

    TWorkerSet& Set() { return Port->Set(); }
    int Peer() const { return Fds[1]; }

    // Bytes the peer sent, moved into InBuffer by the reader.
    void Receive(const std::string& Bytes) {
        // The wait is for an exact sum on top of what is already buffered, so nothing may take
        // bytes meanwhile. A failed assertion leaves only this helper, not the test that called
        // it.
        const std::int32_t before = Set().InUsed();
        WriteAll(Peer(), Bytes);
        const auto want = before + static_cast<std::int32_t>(Bytes.size());
        ASSERT_TRUE(WaitUntil([&] {
            Port->CharAvail();
            Set().PostInput();
            return Set().InUsed() == want;
        }));
    }

    // A device that takes nothing fills OutBuffer with exactly what is sent.
    void FillOutput(std::int32_t Count) {
        // Set before the send, or the writer could take bytes off the queue. Count must fit the
        // free room, as sent is checked against it; tests recognise these bytes as Pattern with
        // seed 1.
        Port->WriteBudget = 0;
        const std::string bytes = Pattern(static_cast<std::size_t>(Count), 1);
        std::int32_t sent = -1;
        Port->SendBlock(bytes.data(), Count, sent);
        ASSERT_EQ(sent, Count);
    }

    int Fds[2] = {-1, -1};
    TPairPort* Port = nullptr;
};

TEST_F(PortTest, BytesPassBothWaysThroughTheFront) {
    CommSendString("hello");
    CommSendChar('!');
    CommSendString("");
    // The length is given because the zero byte would end a plain C string. These 3 bytes and the
    // 6 before them make the 9 the peer reads.
    CommSendString(TText(std::string_view("\xff\x00z", 3)));
    EXPECT_EQ(ReadExactly(Peer(), 9), std::string("hello!\xff\x00z", 9));

    WriteAll(Peer(), "xy");
    EXPECT_TRUE(WaitUntil([] { return CommCharAvail(); }));
    EXPECT_EQ(CommGetChar(), 'x');
    EXPECT_EQ(CommGetChar(), 'y');
    EXPECT_TRUE(CommCarrier());
    EXPECT_EQ(CommPortType, PairPortType);
}

TEST_F(PortTest, GetModemStatusFollowsCarrier) {
    std::uint8_t line = 99;
    std::uint8_t modem = 0;
    Port->GetModemStatus(line, modem);
    EXPECT_EQ(line, 0);
    // The carrier makes a difference of 128: 136 with it, 8 without. The line value starts at 99
    // so that its 0 has to come from the call.
    EXPECT_EQ(modem, 136);
    Port->CarrierOn = false;
    line = 99;
    Port->GetModemStatus(line, modem);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(modem, 8);
}

TEST_F(PortTest, GetBufferStatusReportsInThatOrder) {
    FillOutput(7);
    Receive("abc");
    std::int32_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
    Port->GetBufferStatus(inFree, outFree, inUsed, outUsed);
    EXPECT_EQ(inFree, CommBufferSize - 3);
    EXPECT_EQ(outFree, CommBufferSize - 7);
    EXPECT_EQ(inUsed, 3);
    EXPECT_EQ(outUsed, 7);
    // Exactly the free room is accepted; one byte more, on the next line, is refused.
    EXPECT_TRUE(Port->ReadyToSend(CommBufferSize - 7));
    EXPECT_FALSE(Port->ReadyToSend(CommBufferSize - 6));
}

TEST_F(PortTest, SendWithoutRoomAndWithoutCarrierQueuesWhatFits) {
    Port->WriteBudget = 0;
    // Without a carrier a full queue is not waited for: the first send stores CommBufferSize of
    // the 40000 bytes, and the next ones store nothing and return.
    Port->CarrierOn = false;
    const std::string bytes = Pattern(40000, 2);
    std::int32_t sent = -1;
    Port->SendBlock(bytes.data(), 40000, sent);
    EXPECT_EQ(sent, CommBufferSize);
    Port->SendBlock("lost", 4, sent);
    EXPECT_EQ(sent, 0);
    EXPECT_FALSE(Port->SendChar('L'));
    EXPECT_FALSE(Port->ReadyToSend(1));
    CommSendChar('L');

    // What was queued goes out whole and in order; what did not fit is gone.
    Port->WriteBudget = -1;
    EXPECT_EQ(ReadExactly(Peer(), CommBufferSize), bytes.substr(0, CommBufferSize));
    // The writer takes bytes off the queue only after the device took them,
    // and without a carrier SendBlock does not wait for room.
    ASSERT_TRUE(WaitUntil([&] { return Set().OutUsed() == 0; }));
    Port->SendBlock("end", 3, sent);
    EXPECT_EQ(sent, 3);
    EXPECT_EQ(ReadExactly(Peer(), 3), "end");
}

TEST_F(PortTest, SendWithCarrierWaitsForRoom) {
    FillOutput(CommBufferSize);
    // The device takes bytes again only once SendBlock is waiting.
    CommSetWaitProc([] {
        if (GuardedPass() == 1) WaitPort->WriteBudget = -1;
    });
    const std::string more = Pattern(100, 3);
    std::int32_t sent = 0;
    Port->SendBlock(more.data(), 100, sent);
    EXPECT_EQ(sent, 100);
    EXPECT_GE(WaitCalls, 1);
    // Still on, so the wait ended because room came and not through the limit in GuardedPass.
    EXPECT_TRUE(Port->CarrierOn);
    EXPECT_EQ(ReadExactly(Peer(), CommBufferSize + 100), Pattern(CommBufferSize, 1) + more);
}

TEST_F(PortTest, SendLargerThanTheBufferWaitsOnlyForAnEmptyBuffer) {
    FillOutput(100);
    CommSetWaitProc([] {
        if (GuardedPass() == 1) WaitPort->WriteBudget = -1;
    });
    // 40000 bytes can never fit at once, so the wait ends when the 100 queued bytes are gone. The
    // send then stores one bufferful and leaves out the rest, and the peer gets 100 +
    // CommBufferSize bytes.
    const std::string bytes = Pattern(40000, 4);
    std::int32_t sent = 0;
    Port->SendBlock(bytes.data(), 40000, sent);
    EXPECT_EQ(sent, CommBufferSize);
    EXPECT_TRUE(Port->CarrierOn);
    EXPECT_EQ(ReadExactly(Peer(), 100 + CommBufferSize),
              Pattern(100, 1) + bytes.substr(0, CommBufferSize));
}

TEST_F(PortTest, LostCarrierEndsTheWaitForRoom) {
    FillOutput(CommBufferSize);
    CommSetWaitProc([] {
        ++WaitCalls;
        // The carrier goes from inside the wait, so the single pass counted below shows that it is
        // looked at again before a second one.
        WaitPort->CarrierOn = false;
    });
    std::int32_t sent = -1;
    Port->SendBlock("x", 1, sent);
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(WaitCalls, 1);
}

TEST_F(PortTest, ReadWithoutCarrierTakesWhatIsBuffered) {
    Receive("abcde");
    Port->CarrierOn = false;
    char block[10] = {};
    std::int32_t read = -1;
    Port->ReadBlock(block, 10, read);
    // Fewer bytes than asked for are handed over at once when no carrier can bring more. With
    // nothing left, ReadBlock reports 0 and GetChar returns 0.
    EXPECT_EQ(read, 5);
    EXPECT_EQ(std::string(block, 5), "abcde");
    Port->ReadBlock(block, 10, read);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(Port->GetChar(), 0);
    EXPECT_EQ(CommGetChar(), 0);
}

TEST_F(PortTest, ReadWithCarrierWaitsForEnoughBytes) {
    Receive("ab");
    CommSetWaitProc([] {
        // Two bytes are buffered and six asked for, so the read has to wait; the missing four are
        // sent from inside the wait, on its first pass only.
        if (GuardedPass() == 1) WriteAll(WaitPeer, "cdef");
    });
    char block[6] = {};
    std::int32_t read = 0;
    Port->ReadBlock(block, 6, read);
    EXPECT_EQ(read, 6);
    EXPECT_EQ(std::string(block, 6), "abcdef");
    EXPECT_TRUE(Port->CarrierOn);
}

TEST_F(PortTest, ReadLargerThanTheBufferWaitsOnlyForAFullBuffer) {
    const std::string bytes = Pattern(CommBufferSize, 5);
    WriteAll(Peer(), bytes);
    // 40000 bytes can never be buffered together, so the read must settle for a full buffer. The
    // guard ends the wait if it does not.
    CommSetWaitProc([] { GuardedPass(); });
    std::string block(40000, '\0');
    std::int32_t read = 0;
    Port->ReadBlock(block.data(), 40000, read);
    EXPECT_EQ(read, CommBufferSize);
    EXPECT_TRUE(Port->CarrierOn);
    EXPECT_EQ(block.substr(0, CommBufferSize), bytes);
}

TEST_F(PortTest, ShortWritesAreRetriedInOrder) {
    // At 3 bytes a write, 1000 bytes need at least 334 writes, and what each one leaves must go
    // out next for the order to hold.
    Port->WriteChunk = 3;
    const std::string bytes = Pattern(1000, 6);
    std::int32_t sent = 0;
    Port->SendBlock(bytes.data(), 1000, sent);
    EXPECT_EQ(sent, 1000);
    EXPECT_EQ(ReadExactly(Peer(), 1000), bytes);
}

TEST_F(PortTest, DeviceThatTakesNothingIsRetriedAtABoundedRate) {
    FillOutput(10);
    const int before = Port->WriteCalls;
    // Not a wait for a state: the span the attempts are counted over, while
    // the writer keeps retrying.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // About one attempt per device wait; a spinning writer makes thousands.
    EXPECT_LE(Port->WriteCalls - before, 20);
    // A write that takes nothing must leave the queue as it was.
    EXPECT_EQ(Set().OutUsed(), 10);
}

std::atomic<int> IdleCalls{0};

// The device takes three of the five queued bytes, later one more: the wait
// goes on while two are left and stops at the last one. Each time the idle
// procedure waits until the writer has sent them, so that the guard's count
// starts only once the state the wait must stop at has come.
TEST_F(PortTest, FlushOutputStopsWithOneByteQueued) {
    FillOutput(5);
    IdleCalls = 0;
    Port->FlushOutput([] {
        const int calls = ++IdleCalls;
        if (calls == 10 || calls == 20) {
            // Call 10 lets three of the five bytes go and leaves 2; call 20 lets one more go and
            // leaves 1, the count at which FlushOutput stops.
            WaitPort->WriteBudget = calls == 10 ? 3 : 1;
            const std::int32_t left = calls == 10 ? 2 : 1;
            WaitUntil([&] { return WaitPort->Set().OutUsed() == left; });
        }
        GuardedPass();
    });
    EXPECT_TRUE(Port->CarrierOn);
    EXPECT_EQ(Set().OutUsed(), 1);
    EXPECT_GE(IdleCalls, 20);
    // The last state change comes in call 20, so a stop straight after it passes, while a stop
    // after call 21 fails.
    EXPECT_EQ(IdleCalls % 2, 0);
    EXPECT_EQ(ReadExactly(Peer(), 4), Pattern(4, 1));

    Port->WriteBudget = -1;
    EXPECT_EQ(ReadExactly(Peer(), 1), Pattern(5, 1).substr(4));
}

TEST_F(PortTest, FlushOutputWithoutCarrierReturnsAtOnce) {
    FillOutput(5);
    Port->CarrierOn = false;
    IdleCalls = 0;
    Port->FlushOutput([] { ++IdleCalls; });
    EXPECT_EQ(IdleCalls, 0);
    // With neither procedure nor carrier this returns too, and the five bytes stay queued rather
    // than being thrown away.
    Port->FlushOutput(nullptr);
    EXPECT_EQ(Set().OutUsed(), 5);
}

TEST_F(PortTest, FlushOutputWithoutIdleWaitsForTheWriter) {
    // At 700 bytes a write, 5000 bytes need at least 8 writes. The flush may return with one byte
    // still queued, which ReadExactly then waits for.
    Port->WriteChunk = 700;
    const std::string bytes = Pattern(5000, 7);
    std::int32_t sent = 0;
    Port->SendBlock(bytes.data(), 5000, sent);
    Port->FlushOutput(nullptr);
    EXPECT_LE(Set().OutUsed(), 1);
    EXPECT_EQ(ReadExactly(Peer(), 5000), bytes);
}

TEST_F(PortTest, PurgeEmptiesBuffers) {
    FillOutput(5);
    Port->PurgeOutput();
    EXPECT_EQ(Set().OutUsed(), 0);
    // The device takes bytes again only after the purge, so an "x" arriving first shows that none
    // of the five was kept.
    Port->WriteBudget = -1;
    CommSendString("x");
    EXPECT_EQ(ReadExactly(Peer(), 1), "x");

    Receive("abc");
    Port->PurgeInput();
    EXPECT_EQ(Set().InUsed(), 0);
    Receive("d");
    EXPECT_EQ(CommGetChar(), 'd');
}

TEST_F(PortTest, PauseAndResumeKeepTheHandle) {
    Port->PausePort(false);
    EXPECT_FALSE(Set().Running());
    EXPECT_FALSE(Port->SendChar('x'));
    Port->ResumePort(false);
    EXPECT_TRUE(Set().Running());
    CommSendString("after resume");
    EXPECT_EQ(ReadExactly(Peer(), 12), "after resume");

    Port->PausePort(false);
    Port->ResumePort(true);
    // LastOpenPort starts at -1, so the 0 was set by this resume.
    EXPECT_EQ(Port->LastOpenPort, 0);
    EXPECT_TRUE(Set().Running());

    // DontClose keeps Close, and so PausePort(true), from doing anything.
    Port->PausePort(true);
    EXPECT_TRUE(Set().Running());
    // fcntl with F_GETFD fails with -1 on a closed descriptor, so it tells open from closed
    // without touching the data.
    EXPECT_NE(fcntl(Fds[0], F_GETFD), -1);

    Port->DontClose = false;
    Port->PausePort(true);
    EXPECT_FALSE(Set().Running());
    EXPECT_EQ(fcntl(Fds[0], F_GETFD), -1);
    Fds[0] = -1;
}

// For a port whose workers are not both running. Counts start at -1 so that a 0 must have been
// written by the call, and the calls without a result have to return rather than wait for a thread
// that is not there.
void ExpectNothingMoves(TCommPort& Port) {
    std::int32_t count = -1;
    Port.SendBlock("abc", 3, count);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(Port.SendChar('x'));
    char block[4];
    count = -1;
    Port.ReadBlock(block, 4, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Port.GetChar(), 0);
    std::int32_t inFree = -1, outFree = -1, inUsed = -1, outUsed = -1;
    Port.GetBufferStatus(inFree, outFree, inUsed, outUsed);
    EXPECT_EQ(inFree, 0);
    EXPECT_EQ(outFree, 0);
    EXPECT_EQ(inUsed, 0);
    EXPECT_EQ(outUsed, 0);
    EXPECT_FALSE(Port.ReadyToSend(1));
    Port.FlushOutput(nullptr);
    Port.PurgeInput();
    Port.PurgeOutput();
    Port.SendString("abc");
}

TEST(PortWithoutWorkers, NeverOpenedMovesNothing) {
    TPairPort port;
    EXPECT_FALSE(port.CharAvail());
    ExpectNothingMoves(port);
}

TEST_F(PortTest, HalfStartedWorkerSetMovesNothing) {
    CommCreate(PairPortType);
    // CommCreate ended the port made in SetUp, so the pointer has to be fetched again.
    Port = static_cast<TPairPort*>(CommPort);
    ASSERT_NE(Port, nullptr);
    // Set before the open, which starts the threads: without a reader procedure only the writer
    // runs, and the port counts as not open.
    Port->SetThreadProcs(nullptr, CommWriterProc);
    CommOpenQuick(Fds[0]);
    EXPECT_FALSE(Port->OpenOk());
    ASSERT_TRUE(Set().WriterThread);
    EXPECT_TRUE(Set().WriterThread->Running());
    ExpectNothingMoves(*Port);
    EXPECT_FALSE(CommCharAvail());
    CommDone();
    EXPECT_FALSE(CommHasPort());
}

TEST_F(PortTest, CommDoneLeavesTheHandleOpen) {
    for (bool dontClose : {true, false}) {
        SCOPED_TRACE(dontClose);
        CommCreate(PairPortType);
        CommSetDontClose(dontClose);
        CommOpenQuick(Fds[0]);
        CommSendString("queued");
        EXPECT_EQ(ReadExactly(Peer(), 6), "queued");
        CommDone();
        EXPECT_FALSE(CommHasPort());
        // The test writes to the port's own end, which fails if CommDone closed it. This must hold
        // for both values of DontClose, unlike PausePort(true), which closes the handle when
        // DontClose is off.
        WriteAll(Fds[0], "still open");
        EXPECT_EQ(ReadExactly(Peer(), 10), "still open");
    }
    CommDone();
}

TEST_F(PortTest, CreateEndsThePortBefore) {
    CommCreate(PairPortType);
    ASSERT_TRUE(CommHasPort());
    // The new port has not been opened and the one before has ended, yet Fds[0] still works: the
    // write below goes through it.
    EXPECT_FALSE(static_cast<TPairPort*>(CommPort)->Set().Running());
    WriteAll(Fds[0], "open");
    EXPECT_EQ(ReadExactly(Peer(), 4), "open");
}

TEST(CommFront, WithoutAPortEveryProcedureDoesNothing) {
    CommRegisterKind(PairPortType, PairPortCreate);
    CommInit();
    // No port comes of these types, but CommPortType still takes the number asked for. Each call
    // of the front must then return its empty result, and the worker procedures must also accept a
    // null argument.
    for (std::int32_t type : {0, 1, 2, 3, -1}) {
        SCOPED_TRACE(type);
        CommCreate(type);
        EXPECT_EQ(CommPortType, type);
        EXPECT_FALSE(CommHasPort());
        CommSetDontClose(true);
        CommOpenQuick(5);
        EXPECT_FALSE(CommCharAvail());
        EXPECT_FALSE(CommCarrier());
        EXPECT_EQ(CommGetChar(), 0);
        CommSendChar('x');
        CommSendString("abc");
        CommReaderProc(nullptr);
        CommWriterProc(nullptr);
        CommDone();
        EXPECT_FALSE(CommHasPort());
    }
}

TEST(CommFront, UnregisteredKindMakesNoPort) {
    CommRegisterKind(PairPortType, PairPortCreate);
    // Registering nullptr takes the kind away again; the later registration brings it back.
    CommRegisterKind(PairPortType, nullptr);
    CommCreate(PairPortType);
    EXPECT_FALSE(CommHasPort());
    CommRegisterKind(PairPortType, PairPortCreate);
    CommCreate(PairPortType);
    EXPECT_TRUE(CommHasPort());
    // Drops the port and sets the type back to 0.
    CommInit();
    EXPECT_FALSE(CommHasPort());
    EXPECT_EQ(CommPortType, 0);
}

} // namespace
