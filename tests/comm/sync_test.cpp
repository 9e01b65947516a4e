/*
 * Tests the event, the lock, the thread wrapper and the worker set built from them, with real
 * threads and no device. Several calls that could block run through EndsInTime, and states that
 * another thread brings about are polled with WaitUntil. The worker set's two threads run plain
 * functions that find the set and its hooks through file-level pointers, so these must be filled
 * in before StartThreads. The hooks count reader passes and collect written bytes, while
 * LoopsEnded tells how many loops have returned.
 */
#include "comm/workers.h"

#include "commtest.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs Body on a thread and reports whether it ended within a generous
// limit, so that a deadlock fails the test instead of hanging it. A thread
// that did not end is left behind.
template <class TBody> bool EndsInTime(TBody Body) {
    // Shared ownership, because a thread that is left behind may still set the flag after this
    // function has returned.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([done, Body] {
        Body();
        *done = true;
    });
    const bool ended = WaitUntil([&] { return done->load(); });
    if (ended) {
        t.join();
    } else {
        // A std::thread destroyed while joinable ends the whole program, so the late thread must
        // be detached.
        t.detach();
    }
    return ended;
}

// ---- TEventSem

TEST(EventSem, PostBeforeWaitReturnsAtOnceAndResets) {
    TEventSem event;
    ASSERT_TRUE(event.Create(false));
    event.Post();
    // Two posts count as one: the event is a state, not a counter. The first wait below uses it up
    // and the second finds nothing.
    event.Post();
    // A post that was not seen would make this wait time out and fail.
    EXPECT_TRUE(event.WaitFor(CommLoopWaitMs));
    EXPECT_FALSE(event.WaitFor(0));
}

TEST(EventSem, CreateResetAndTimeOut) {
    TEventSem posted;
    // The argument is the starting state: with true the first wait succeeds without any Post.
    ASSERT_TRUE(posted.Create(true));
    EXPECT_TRUE(posted.WaitFor(0));

    TEventSem event;
    ASSERT_TRUE(event.Create(false));
    EXPECT_FALSE(event.WaitFor(5));
    event.Post();
    // Reset takes back a post that no wait has used yet.
    event.Reset();
    EXPECT_FALSE(event.WaitFor(0));
    event.Post();
    // Already posted, so this returns true whatever limit -1 stands for.
    EXPECT_TRUE(event.WaitFor(-1));
}

TEST(EventSem, NotCreatedOrClosedDoesNothing) {
    TEventSem none;
    // Without Create, Post and Reset have no effect, and a wait fails instead of blocking.
    none.Post();
    none.Reset();
    EXPECT_FALSE(none.WaitFor(0));

    TEventSem event;
    ASSERT_TRUE(event.Create(false));
    // This post is still pending at Close; the failing wait afterwards shows that Close drops it.
    event.Post();
    event.Close();
    EXPECT_FALSE(event.WaitFor(0));
    event.Post();
    EXPECT_FALSE(event.WaitFor(0));
    event.Close();
}

TEST(EventSem, PostWakesWaiterOnAnotherThread) {
    TEventSem event;
    ASSERT_TRUE(event.Create(false));
    std::atomic<bool> result{false};
    // The waiter may reach its wait before or after the Post. Both orders must give true, since a
    // post is kept until a wait takes it.
    std::thread waiter([&] { result = event.WaitFor(CommLoopWaitMs); });
    event.Post();
    waiter.join();
    EXPECT_TRUE(result);
}

TEST(EventSem, CloseReleasesWaiters) {
    TEventSem event;
    ASSERT_TRUE(event.Create(false));
    std::atomic<int> started{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            // Counted before the wait, so at Close some threads may wait already and others be
            // just about to. Both must come back, or the joins below would hang.
            ++started;
            // Far longer than the whole test may take.
            event.WaitFor(600000);
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return started == 3; }));
    EXPECT_TRUE(EndsInTime([&] { event.Close(); }));
    for (std::thread& t : waiters) t.join();
}

// ---- TMutexSem

TEST(MutexSem, ExcludesOtherThreads) {
    TMutexSem lock;
    lock.Create();
    // Not atomic, so only the lock keeps increments from being lost: two threads of 100000 rounds
    // each must give exactly 200000.
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 100000; ++i) {
            lock.Request();
            ++counter;
            lock.Release();
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 200000);
}

TEST(MutexSem, OwnerMayRequestAgain) {
    TMutexSem lock;
    lock.Create();
    // All four calls run on one thread because the lock belongs to the thread that requested it.
    // If the owner could not enter twice, the second Request would block and the time limit would
    // report it.
    EXPECT_TRUE(EndsInTime([&] {
        lock.Request();
        lock.Request();
        lock.Release();
        lock.Release();
    }));
    // Fully released: another thread gets it.
    EXPECT_TRUE(EndsInTime([&] {
        lock.Request();
        lock.Release();
    }));
}

TEST(MutexSem, ReleaseByAnotherThreadChangesNothing) {
    TMutexSem lock;
    lock.Create();
    lock.Request();
    std::atomic<bool> ownerReleased{false};
    std::atomic<bool> sawRelease{false};
    std::atomic<bool> triedRelease{false};
    std::thread other([&] {
        lock.Release();
        // Set between the foreign Release and the Request, so the main thread starts its pause
        // only when that Release is over.
        triedRelease = true;
        lock.Request();
        sawRelease = ownerReleased.load();
        lock.Release();
    });
    EXPECT_TRUE(WaitUntil([&] { return triedRelease.load(); }));
    // Not a wait for a state: a Request that the other thread's Release had
    // wrongly opened returns within this time, before the owner releases.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Set before Release: the other thread reads the flag as soon as its Request is granted, so
    // with the reverse order it could record false although the lock worked.
    ownerReleased = true;
    lock.Release();
    other.join();
    EXPECT_TRUE(sawRelease);
}

TEST(MutexSem, NotCreatedOrClosedDoesNothing) {
    TMutexSem none;
    none.Release();
    EXPECT_TRUE(EndsInTime([&] { none.Request(); }));

    TMutexSem lock;
    lock.Create();
    lock.Request();
    // Closed while held. Afterwards a Request from another thread passes at once, although the
    // owner never released.
    lock.Close();
    EXPECT_TRUE(EndsInTime([&] {
        lock.Request();
        lock.Release();
    }));
}

// ---- TCommThread

std::atomic<bool> ProcRan{false};
std::atomic<bool> ProcArgWasNull{false};

void SlowProc(void* Arg) {
    ProcArgWasNull = Arg == nullptr;
    // Still running a while after Start returns: Kill must wait for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Stored last, after the sleep, so finding it true right after Kill proves that Kill waited
    // for the end of the procedure.
    ProcRan = true;
}

TEST(CommThread, StartRunsProcWithNullArgAndKillWaitsForIt) {
    ProcRan = false;
    TCommThread thread;
    ASSERT_TRUE(thread.Start(SlowProc, CommThreadStack));
    EXPECT_TRUE(thread.Running());
    // A second Start on a running thread is refused.
    EXPECT_FALSE(thread.Start(SlowProc, CommThreadStack));
    thread.Kill();
    EXPECT_TRUE(ProcRan);
    EXPECT_TRUE(ProcArgWasNull);
    EXPECT_FALSE(thread.Running());
    thread.Kill();
}

TEST(CommThread, StartWithoutProcCreatesNoThread) {
    TCommThread thread;
    EXPECT_FALSE(thread.Start(nullptr, CommThreadStack));
    EXPECT_FALSE(thread.Running());
}

// ---- The worker set, with hooks that only count and record

struct TTestHooks final : TWorkerHooks {
    std::atomic<int> ReaderPasses{0};
    std::atomic<bool> StopInReaderPass{false};
    // Guards Written, which the writer thread appends to while the test polls it.
    std::mutex WrittenLock;
    std::string Written;
    TWorkerSet* Set = nullptr;

    void ReaderPass() override {
        // Reset comes before the rest of the pass, so a post of InputEvent that arrives later in
        // the pass stays pending.
        Set->InputEvent->Reset();
        ++ReaderPasses;
        // Asks for the stop from inside the loop, which lets a test end the loops without
        // StopThreads.
        if (StopInReaderPass) Set->StopRequested = true;
    }
    std::int32_t WriteDevice(const std::uint8_t* Src, std::int32_t Count, bool) override {
        std::lock_guard<std::mutex> guard(WrittenLock);
        Written.append(reinterpret_cast<const char*>(Src), static_cast<std::size_t>(Count));
        // Reports all bytes as taken.
        return Count;
    }
    // Returns a copy and does not empty Written, so tests compare against all that was written
    // since the fixture was made.
    std::string TakeWritten() {
        std::lock_guard<std::mutex> guard(WrittenLock);
        return Written;
    }
};

TWorkerSet* LoopSet = nullptr;
TTestHooks* LoopHooks = nullptr;
std::atomic<int> LoopsEnded{0};

void TestReaderProc(void*) {
    LoopSet->ReaderLoop(*LoopHooks);
    // Counted after the loop has returned, so a count of 2 means that neither loop uses the set or
    // the hooks any more.
    ++LoopsEnded;
}
void TestWriterProc(void*) {
    LoopSet->WriterLoop(*LoopHooks);
    ++LoopsEnded;
}

class WorkerSetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LoopsEnded = 0;
        Hooks.Set = &Set;
        LoopSet = &Set;
        LoopHooks = &Hooks;
        Set.ReaderProc = TestReaderProc;
        Set.WriterProc = TestWriterProc;
    }
    // Also runs after tests that stopped the set themselves, so StopThreads must accept a set that
    // is already stopped.
    void TearDown() override { Set.StopThreads(); }

    // Needs a started set, as the lock and the buffer are null after StopThreads. The post follows
    // the release, so the woken writer does not run into a lock still held here.
    void Queue(const std::string& Bytes) {
        Set.OutputLock->Request();
        Set.OutBuffer->Put(Bytes.data(), static_cast<std::int32_t>(Bytes.size()));
        Set.OutputLock->Release();
        Set.PostOutput();
    }

    bool AllMembersGone() const {
        return !Set.InBuffer && !Set.OutBuffer && !Set.OutputEvent && !Set.InputEvent &&
               !Set.WriterDone && !Set.ReaderDone && !Set.OutputLock && !Set.InputLock &&
               !Set.WriterThread && !Set.ReaderThread;
    }

    // Declared before Set and so destroyed after it: the hooks outlive the set whose loops call
    // them.
    TTestHooks Hooks;
    TWorkerSet Set;
};

TEST_F(WorkerSetTest, LoopsServeTheirEventsUntilStopped) {
    ASSERT_TRUE(Set.StartThreads());
    EXPECT_TRUE(Set.Running());
    EXPECT_TRUE(Set.ThreadsStarted);
    EXPECT_EQ(Set.InBuffer->Size, CommBufferSize);
    EXPECT_EQ(Set.OutBuffer->Size, CommBufferSize);

    Set.PostInput();
    EXPECT_TRUE(WaitUntil([&] { return Hooks.ReaderPasses >= 1; }));
    Queue("hello");
    EXPECT_TRUE(WaitUntil([&] { return Hooks.TakeWritten() == "hello"; }));
    // A wait of its own, because the hook has the bytes before WriteDevice returns, and the buffer
    // may empty only a moment later.
    EXPECT_TRUE(WaitUntil([&] { return Set.OutUsed() == 0; }));

    Set.StopThreads();
    // Checked without waiting: StopThreads may return only when both loops have ended.
    EXPECT_EQ(LoopsEnded, 2);
    EXPECT_TRUE(AllMembersGone());
    EXPECT_FALSE(Set.ThreadsStarted);
    EXPECT_FALSE(Set.Running());
    EXPECT_TRUE(Set.StopRequested);
}

TEST_F(WorkerSetTest, SecondStartChangesNothing) {
    ASSERT_TRUE(Set.StartThreads());
    // Plain pointers kept for comparison: a second start that rebuilt the set would replace these
    // objects.
    TCommBuffer* in = Set.InBuffer.get();
    TCommThread* reader = Set.ReaderThread.get();
    EXPECT_FALSE(Set.StartThreads());
    EXPECT_EQ(Set.InBuffer.get(), in);
    EXPECT_EQ(Set.ReaderThread.get(), reader);
    EXPECT_TRUE(Set.Running());
    Queue("still running");
    EXPECT_TRUE(WaitUntil([&] { return Hooks.TakeWritten() == "still running"; }));
}

TEST_F(WorkerSetTest, StopOfASetNeverStarted) {
    Set.StopThreads();
    EXPECT_TRUE(AllMembersGone());
    EXPECT_EQ(LoopsEnded, 0);
}

TEST_F(WorkerSetTest, ReaderThatCannotStartLeavesAHalfBuiltSet) {
    // The writer side is built first, so a reader without a procedure fails when the writer
    // already runs. ReaderThread then exists but is not running.
    Set.ReaderProc = nullptr;
    EXPECT_FALSE(Set.StartThreads());
    EXPECT_TRUE(Set.ThreadsStarted);
    EXPECT_FALSE(Set.Running());
    ASSERT_TRUE(Set.WriterThread);
    EXPECT_TRUE(Set.WriterThread->Running());
    ASSERT_TRUE(Set.ReaderThread);
    EXPECT_FALSE(Set.ReaderThread->Running());
    EXPECT_TRUE(Set.InputLock);
    // Half built is still started: a second start does not repair it.
    EXPECT_FALSE(Set.StartThreads());

    Set.StopThreads();
    // Only the writer's loop ran, and StopThreads must not wait for a reader that never started.
    EXPECT_EQ(LoopsEnded, 1);
    EXPECT_TRUE(AllMembersGone());
    EXPECT_FALSE(Set.ThreadsStarted);
}

TEST_F(WorkerSetTest, WriterThatCannotStartStopsTheBuild) {
    // The writer fails before the reader side is begun, so the output lock exists but the input
    // lock and the reader thread do not.
    Set.WriterProc = nullptr;
    EXPECT_FALSE(Set.StartThreads());
    EXPECT_TRUE(Set.OutputLock);
    ASSERT_TRUE(Set.WriterThread);
    EXPECT_FALSE(Set.WriterThread->Running());
    EXPECT_FALSE(Set.InputLock);
    EXPECT_FALSE(Set.ReaderThread);

    Set.StopThreads();
    EXPECT_EQ(LoopsEnded, 0);
    EXPECT_TRUE(AllMembersGone());
}

TEST_F(WorkerSetTest, StopAfterLoopsEndedByThemselves) {
    ASSERT_TRUE(Set.StartThreads());
    // Set before the post, so the pass which that post brings about sees it.
    Hooks.StopInReaderPass = true;
    Set.PostInput();
    // A writer that had not reached its wait yet ends at once.
    ASSERT_TRUE(WaitUntil([&] { return LoopsEnded >= 1; }));
    // The writer ends at its next wake-up without a pass.
    Queue("never written");
    ASSERT_TRUE(WaitUntil([&] { return LoopsEnded == 2; }));
    EXPECT_EQ(Hooks.TakeWritten(), "");

    // Both loops are over, yet the members stay until this call, which is why Queue above could
    // still use the lock and the buffer.
    Set.StopThreads();
    EXPECT_TRUE(AllMembersGone());

    // The set can be built again afterwards.
    Hooks.StopInReaderPass = false;
    // StopRequested is still true from the first run. StartThreads has to clear it, or the new
    // loops would end without writing.
    ASSERT_TRUE(Set.StartThreads());
    Queue("again");
    EXPECT_TRUE(WaitUntil([&] { return Hooks.TakeWritten() == "again"; }));
}

TEST_F(WorkerSetTest, DestroyingARunningSetEndsItsThreads) {
    auto set = std::make_unique<TWorkerSet>();
    // The thread procedures follow these pointers, not the fixture's Set, so they must point to
    // the new set before it starts.
    LoopSet = set.get();
    Hooks.Set = set.get();
    set->ReaderProc = TestReaderProc;
    set->WriterProc = TestWriterProc;
    ASSERT_TRUE(set->StartThreads());
    // The destructor must wait for both loops, which would otherwise go on using a destroyed set.
    set.reset();
    EXPECT_EQ(LoopsEnded, 2);
}

} // namespace
