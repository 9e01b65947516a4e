#include "workers.h"

#include "device.h"

#include <algorithm>
#include <sys/eventfd.h>
#include <unistd.h>

bool TWorkerHooks::ReaderWait(TEventSem& inputEvent, std::int32_t ms) {
    return inputEvent.WaitFor(ms);
}

TWorkerSet::~TWorkerSet() {
    StopThreads();
}

bool TWorkerSet::StartThreads() {
    StopRequested = false;
    if (ThreadsStarted) return false;
    ThreadsStarted = true;
    DrainTimed = false;
    if (StopFd >= 0) close(StopFd);
    StopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    for (std::unique_ptr<TEventSem>* event :
         {&OutputEvent, &InputEvent, &ReaderDone, &WriterDone, &DrainEvent}) {
        *event = std::make_unique<TEventSem>();
        if (!(*event)->Create(false)) return false;
    }
    InBuffer = std::make_unique<TCommBuffer>(CommBufferSize);
    OutBuffer = std::make_unique<TCommBuffer>(CommBufferSize);
    if (!InBuffer->Data || !OutBuffer->Data) return false;
    // Each lock exists before the thread that takes it starts; the writer
    // runs while the reader's members are still being made and touches
    // none of them.
    OutputLock = std::make_unique<TMutexSem>();
    OutputLock->Create();
    WriterThread = std::make_unique<TCommThread>();
    if (!WriterThread->Start(WriterProc, CommThreadStack)) return false;
    InputLock = std::make_unique<TMutexSem>();
    InputLock->Create();
    ReaderThread = std::make_unique<TCommThread>();
    if (!ReaderThread->Start(ReaderProc, CommThreadStack)) return false;
    Complete = true;
    return true;
}

// A thread that never started has nothing to post, so it is not waited for.
void TWorkerSet::EndThread(TEventSem* done, TCommThread* thread) {
    if (done == nullptr || thread == nullptr || !thread->Running()) return;
    if (!done->WaitFor(CommStopWaitMs)) thread->Kill();
}

void TWorkerSet::StopThreads() {
    StopRequested = true;
    ThreadsStarted = false;
    Complete = false;
    EventFdSignal(StopFd);
    PostOutput();
    PostInput();
    EndThread(WriterDone.get(), WriterThread.get());
    EndThread(ReaderDone.get(), ReaderThread.get());
    // The threads go first: destroying one waits until it has left its
    // procedure, so no loop is still inside a member destroyed below.
    WriterThread.reset();
    ReaderThread.reset();
    OutputEvent.reset();
    InputEvent.reset();
    ReaderDone.reset();
    WriterDone.reset();
    DrainEvent.reset();
    OutputLock.reset();
    InputLock.reset();
    InBuffer.reset();
    OutBuffer.reset();
    if (StopFd >= 0) close(StopFd);
    StopFd = -1;
}

bool TWorkerSet::WaitDevice(int fd, short events, std::int32_t ms, short& revents) const {
    const bool stop = StopRequested;
    revents = PollDevice(fd, events, stop ? 0 : ms, stop ? -1 : StopFd);
    return revents != 0;
}

void TWorkerSet::PostInput() {
    if (InputEvent) InputEvent->Post();
    EventFdSignal(ReaderWakeFd);
}

void TWorkerSet::ReaderLoop(TWorkerHooks& hooks) {
    if (!InputEvent || !ReaderDone) return;
    for (;;) {
        const bool posted = hooks.ReaderWait(*InputEvent, CommLoopWaitMs);
        if (posted && !StopRequested) hooks.ReaderPass();
        if (StopRequested) break;
    }
    ReaderDone->Post();
}

// A write that falls short is retried at once, after the hook's bounded
// wait for the device. A device that then takes nothing again would keep
// that retry going without pause, so instead the next pass waits
// CommDeviceWaitMs, and only a stop cuts that wait short: every write of the
// door queues bytes, and a retry for each of them against a device that
// takes nothing (a vanished caller) would keep the writer busy for nothing.
void TWorkerSet::WriterLoop(TWorkerHooks& hooks) {
    if (!OutputEvent || !WriterDone || !OutBuffer || !OutputLock) return;
    bool retry = false;
    bool stalled = false;
    for (;;) {
        bool posted = false;
        if (stalled) {
            StalledWait();
        } else {
            posted = WriterWait(hooks);
        }
        if ((posted || stalled) && !StopRequested) WriterPass(hooks, retry, stalled);
        if (StopRequested) break;
    }
    // A drain still waiting has nothing more to wait for.
    PostDrain();
    WriterDone->Post();
}

// The flag goes up before the queue is looked at, and WakeWriter queues
// before it takes the flag down: one of the two always sees the other, so no
// byte waits for the loop's time-out.
bool TWorkerSet::WriterWait(TWorkerHooks& hooks) {
    WriterAsleep.store(true);
    if (OutBuffer->UsedCount() > 0 || hooks.OwnPending() || StopRequested) {
        WriterAsleep.store(false);
        return true;
    }
    const bool posted = OutputEvent->WaitFor(CommLoopWaitMs);
    WriterAsleep.store(false);
    return posted || OutBuffer->UsedCount() > 0 || hooks.OwnPending();
}

void TWorkerSet::StalledWait() {
    const TDeadline until = TDeadline::After(CommDeviceWaitMs);
    while (!StopRequested) {
        const std::int32_t left = until.Left();
        if (left <= 0) break;
        OutputEvent->WaitFor(left);
    }
}

std::int32_t TWorkerSet::SendNow(TWorkerHooks& hooks, const std::uint8_t* src, std::int32_t count) {
    if (!Complete || count <= 0 || count > CommSendNowMax) return 0;
    std::unique_lock<std::mutex> send(SendLock, std::try_to_lock);
    // Only this thread queues, so an empty queue stays empty meanwhile; a
    // writer that took bytes out keeps them counted until they have gone.
    if (!send.owns_lock() || OutBuffer->UsedCount() > 0 || hooks.OwnPending()) return 0;
    return std::clamp(hooks.WriteDevice(src, count, false), 0, count);
}

void TWorkerSet::PurgeOutput() {
    if (!OutputLock || !OutBuffer) return;
    OutputLock->Request();
    OutBuffer->Clear();
    ++OutPurges;
    OutputLock->Release();
}

TDeadline TWorkerSet::DrainDeadline() {
    if (!DrainTimed) {
        DrainUntil = TDeadline::After(CommDrainMs);
        DrainTimed = true;
    }
    return DrainUntil;
}

// Drains the queue: queued bytes are copied out under OutputLock, at most
// CommWriterChunk at a time, and written without it, so the caller's thread
// queues on meanwhile and never waits for the device; the pass goes on until
// the queue and the kind's own bytes are all out or the device takes less
// than it was given. The caller's thread takes the lock for every byte of a
// screen, and each hold of the writer's can make it wait: taking off what
// went and copying out the next chunk share one hold.
void TWorkerSet::WriterPass(TWorkerHooks& hooks, bool& retry, bool& stalled) {
    stalled = false;
    OutputLock->Request();
    for (;;) {
        OutputEvent->Reset();
        const std::int32_t n =
            OutBuffer->Get(WriterArea, std::min(OutBuffer->UsedCount(), CommWriterChunk), false);
        const std::uint32_t purges = OutPurges;
        OutputLock->Release();
        if (n <= 0 && !hooks.OwnPending()) {
            retry = false;
            PostDrain();
            return;
        }
        const std::uint32_t ownSent = hooks.OwnSent();
        std::int32_t taken = 0;
        {
            const std::lock_guard<std::mutex> send(SendLock);
            taken = hooks.WriteDevice(WriterArea, n, retry);
        }
        const std::int32_t written = std::max(std::min(taken, n), 0);
        OutputLock->Request();
        if (purges == OutPurges) OutBuffer->Drop(written);
        // Own bytes that came while the queue's went are sent next time
        // round; own bytes still waiting with nothing of the queue's given
        // are a short write.
        if (written == n && (n > 0 || !hooks.OwnPending())) {
            retry = false;
            continue;
        }
        OutputLock->Release();
        if (written > 0 || hooks.OwnSent() != ownSent || !retry) {
            OutputEvent->Post();
        } else {
            stalled = true;
        }
        retry = true;
        PostDrain();
        return;
    }
}
