#include "workers.h"

#include <algorithm>
#include <chrono>

TWorkerSet::~TWorkerSet() {
    StopThreads();
}

bool TWorkerSet::StartThreads() {
    StopRequested = false;
    if (ThreadsStarted) return false;
    ThreadsStarted = true;
    for (std::unique_ptr<TEventSem>* event :
         {&OutputEvent, &InputEvent, &ReaderDone, &WriterDone}) {
        *event = std::make_unique<TEventSem>();
        if (!(*event)->Create(false)) return false;
    }
    InBuffer = std::make_unique<TCommBuffer>(CommBufferSize);
    OutBuffer = std::make_unique<TCommBuffer>(CommBufferSize);
    if (!InBuffer->Data || !InBuffer->Transfer || !OutBuffer->Data || !OutBuffer->Transfer) {
        return false;
    }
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
void TWorkerSet::EndThread(TEventSem* Done, TCommThread* Thread) {
    if (Done == nullptr || Thread == nullptr || !Thread->Running()) return;
    if (!Done->WaitFor(CommStopWaitMs)) Thread->Kill();
}

void TWorkerSet::StopThreads() {
    StopRequested = true;
    ThreadsStarted = false;
    Complete = false;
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
    OutputLock.reset();
    InputLock.reset();
    InBuffer.reset();
    OutBuffer.reset();
}

void TWorkerSet::ReaderLoop(TWorkerHooks& Hooks) {
    if (!InputEvent || !ReaderDone) return;
    for (;;) {
        const bool posted = InputEvent->WaitFor(CommLoopWaitMs);
        if (posted && !StopRequested) Hooks.ReaderPass();
        if (StopRequested) break;
    }
    ReaderDone->Post();
}

// A write that falls short is retried at once, after the hook's bounded
// wait for the device. A device that then takes nothing again would keep
// that retry going without pause, so instead the next pass waits
// CommDeviceWaitMs, and only a stop cuts that wait short: every write of the
// door posts OutputEvent, and a retry for each of them against a device that
// takes nothing (a vanished caller) would hold OutputLock against those very
// writes, a whole pass per byte.
void TWorkerSet::WriterLoop(TWorkerHooks& Hooks) {
    if (!OutputEvent || !WriterDone || !OutBuffer || !OutputLock) return;
    bool retry = false;
    bool stalled = false;
    for (;;) {
        bool posted = false;
        if (stalled) {
            StalledWait();
        } else {
            posted = OutputEvent->WaitFor(CommLoopWaitMs);
        }
        if ((posted || stalled) && !StopRequested) WriterPass(Hooks, retry, stalled);
        if (StopRequested) break;
    }
    WriterDone->Post();
}

void TWorkerSet::StalledWait() {
    using TSteady = std::chrono::steady_clock;
    const TSteady::time_point until = TSteady::now() + std::chrono::milliseconds(CommDeviceWaitMs);
    while (!StopRequested) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - TSteady::now()).count();
        if (left <= 0) break;
        OutputEvent->WaitFor(static_cast<std::int32_t>(left));
    }
}

void TWorkerSet::WriterPass(TWorkerHooks& Hooks, bool& Retry, bool& Stalled) {
    OutputLock->Request();
    OutputEvent->Reset();
    Stalled = false;
    const std::int32_t queued = OutBuffer->UsedCount();
    if (queued > 0) {
        std::uint8_t* area = OutBuffer->Transfer.get();
        const std::int32_t n = OutBuffer->Get(area, queued, false);
        const std::int32_t written = std::min(Hooks.WriteDevice(area, n, Retry), n);
        OutBuffer->Get(area, written, true);
        if (written != n) {
            if (written > 0 || !Retry) {
                OutputEvent->Post();
            } else {
                Stalled = true;
            }
            Retry = true;
        } else {
            Retry = false;
        }
    } else {
        Retry = false;
    }
    OutputLock->Release();
}
