// The worker set of a port: two buffers, two locks, four events and the
// reader and writer threads, started and stopped together. Every port kind
// uses this one set; the device work of a pass is theirs (TWorkerHooks, in
// kind.h). What a kind's code builds on, and comm's alone.
#pragma once

#include "buffer.h"
#include "device.h"
#include "kind.h"
#include "sync.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

inline constexpr std::int32_t CommBufferSize = 32768;
// The workers' stacks. Their loops keep no big array on the stack (their
// areas are the set's and the port's own): a worker uses under 7 KB, the
// thread's control block and thread-local data at the top included, which
// leaves room for a signal handler's frame and the C library's message
// lookup for an error text in any locale.
inline constexpr std::int32_t CommThreadStack = 32768;
// How long a loop sleeps before it looks at StopRequested again.
inline constexpr std::int32_t CommLoopWaitMs = 20000;
inline constexpr std::int32_t CommStopWaitMs = 1000;
inline constexpr std::int32_t CommReaderPassMax = 1024;
// The most queued bytes the writer copies out for one device write.
inline constexpr std::int32_t CommWriterChunk = 4096;
// The most bytes the caller's thread sends itself (SendNow): an echo, a
// prompt or a cursor move. A screen goes through the writer in chunks.
inline constexpr std::int32_t CommSendNowMax = 64;
// How long the end of a session waits, in all, for the bytes still queued
// to go to the device (the line end after the pause, a closing message): a
// caller who does not take them cannot hold the door longer. A closing
// message that has just found room still has a full output buffer before it,
// which a caller on a slow line takes in a second or two.
inline constexpr std::int32_t CommDrainMs = 3000;
// The longest a pass may wait for its device. Stopping gives a thread
// CommStopWaitMs, and a thread cannot be ended from outside: every device
// wait inside a pass must stay below this bound.
inline constexpr std::int32_t CommDeviceWaitMs = 100;

class TWorkerSet {
  public:
    TWorkerSet() = default;
    // Stops threads that are still running, so that none outlives the set.
    ~TWorkerSet();
    TWorkerSet(const TWorkerSet&) = delete;
    TWorkerSet& operator=(const TWorkerSet&) = delete;

    // Builds the set and starts both threads. False when the set was
    // already started or a part could not be made; what was made stays
    // until StopThreads.
    bool StartThreads();
    // Ends both threads and destroys every member that exists.
    void StopThreads();

    // The loops, run by the thread entry procedures. Each posts its done
    // event and returns once StopRequested is set.
    void ReaderLoop(TWorkerHooks& hooks);
    void WriterLoop(TWorkerHooks& hooks);

    // True from a StartThreads that built everything until StopThreads.
    // Only then do the data operations move bytes.
    bool Running() const { return Complete; }

    // Counts of a missing buffer are 0.
    std::int32_t InUsed() const { return InBuffer ? InBuffer->UsedCount() : 0; }
    std::int32_t InFree() const { return InBuffer ? InBuffer->FreeCount() : 0; }
    std::int32_t OutUsed() const { return OutBuffer ? OutBuffer->UsedCount() : 0; }
    std::int32_t OutFree() const { return OutBuffer ? OutBuffer->FreeCount() : 0; }
    void PostInput();
    void PostOutput() {
        if (OutputEvent) OutputEvent->Post();
    }
    // After bytes were queued: wakes the writer only if it sleeps. A writer
    // that is awake drains the queue until it is empty before it sleeps, so
    // a byte handed over meanwhile costs no system call.
    void WakeWriter() {
        if (WriterAsleep.exchange(false)) PostOutput();
    }
    // On the caller's thread, for a few bytes (at most CommSendNowMax): when
    // nothing is queued and the writer holds nothing, the bytes go to the
    // device at once, without waking the writer; the result is how many the
    // device took (0 when the writer is busy or bytes are queued). What
    // does not go is the caller's to queue. Bytes leave in the order they
    // were given: one sender at a time (SendLock), and none of these while
    // anything queued is still to go.
    std::int32_t SendNow(TWorkerHooks& hooks, const std::uint8_t* src, std::int32_t count);
    // Empties OutBuffer, under OutputLock; bytes the writer has taken out
    // for a device write are then not taken off the new queue.
    void PurgeOutput();
    // The end of a drain: the first call after StartThreads fixes it at
    // CommDrainMs from then, later ones keep it, so that the end of a
    // session gets one bound however many drains it runs.
    TDeadline DrainDeadline();
    // For a drain under way: wakes it to look again at the queue and at
    // whether anything can still go. The writer calls it as a pass ends.
    void PostDrain() {
        if (DrainWanted.load() && DrainEvent) DrainEvent->Post();
    }

    // Waits at most ms for events on the device fd, or less when a stop
    // comes; revents is what the device reported (0 on a time-out or a
    // stop). A pass waits for its device only through this, so that a stop
    // ends the thread at once.
    bool WaitDevice(int fd, short events, std::int32_t ms, short& revents) const;

    // An eventfd the reader's own wait (TWorkerHooks::ReaderWait) also
    // ends on; PostInput signals it. -1: none, the reader waits for
    // InputEvent only. The kind that sets it owns it.
    int ReaderWakeFd = -1;
    TThreadProc ReaderProc = nullptr;
    TThreadProc WriterProc = nullptr;
    bool ThreadsStarted = false;
    std::unique_ptr<TCommBuffer> InBuffer;
    std::unique_ptr<TCommBuffer> OutBuffer;
    std::unique_ptr<TEventSem> OutputEvent;
    std::unique_ptr<TEventSem> InputEvent;
    std::unique_ptr<TEventSem> WriterDone;
    std::unique_ptr<TEventSem> ReaderDone;
    // Posted for a waiting drain (DrainWanted) when a writer pass ends.
    std::unique_ptr<TEventSem> DrainEvent;
    std::atomic<bool> DrainWanted{false};
    std::unique_ptr<TMutexSem> OutputLock;
    // Held by whoever is in WriteDevice: the writer, or the caller's thread
    // in SendNow. Never taken while OutputLock is held.
    std::mutex SendLock;
    std::unique_ptr<TMutexSem> InputLock;
    std::unique_ptr<TCommThread> WriterThread;
    std::unique_ptr<TCommThread> ReaderThread;
    std::atomic<bool> StopRequested{false};
    // The threads' staging areas: the reader receives into ReaderArea, the
    // writer copies queued bytes out into WriterArea for a device write.
    std::uint8_t ReaderArea[CommReaderPassMax];
    std::uint8_t WriterArea[CommWriterChunk];

  private:
    // Sleeps until OutputEvent is posted or bytes are queued; true when
    // there is work.
    bool WriterWait(TWorkerHooks& hooks);
    void WriterPass(TWorkerHooks& hooks, bool& retry, bool& stalled);
    // CommDeviceWaitMs, or less when a stop comes.
    void StalledWait();
    static void EndThread(TEventSem* done, TCommThread* thread);

    bool Complete = false;
    // An eventfd made by StartThreads that StopThreads signals: WaitDevice
    // ends on it. -1 when the system refused one; the waits then run their
    // bound.
    int StopFd = -1;
    // The writer is in (or about to enter) its wait for OutputEvent.
    std::atomic<bool> WriterAsleep{false};
    // Counts PurgeOutput calls, under OutputLock.
    std::uint32_t OutPurges = 0;
    // The caller's thread's own.
    TDeadline DrainUntil;
    bool DrainTimed = false;
};
