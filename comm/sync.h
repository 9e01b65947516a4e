// Event and mutex semaphores and the worker thread object the ports are
// built from.
#pragma once

#include "kind.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <thread>

// An event private to the process. A post stays until the event is reset;
// WaitFor resets it on the way out, whether it was posted or timed out.
class TEventSem {
  public:
    TEventSem() = default;
    // Unless closed: posts (releasing any waiter), then closes.
    ~TEventSem();
    TEventSem(const TEventSem&) = delete;
    TEventSem& operator=(const TEventSem&) = delete;

    bool Create(bool initiallyPosted);
    void Post();
    void Reset();
    // True when the event was posted within timeoutMs (a negative time-out
    // is 0: there is no endless wait). False on time-out and on an event
    // that was never created or is closed.
    bool WaitFor(std::int32_t timeoutMs);
    // Wakes every waiter (their WaitFor returns) and waits until they have
    // left the event before it returns.
    void Close();

  private:
    enum class TState { None, Open, Closed };
    std::mutex Lock;
    std::condition_variable Changed;
    TState State = TState::None;
    bool Posted = false;
    int Waiters = 0;
};

// A mutex private to the process. Like the system mutex it stands for, the
// owner may request it again (each Request needs its Release), and a
// Release by a thread that does not own it changes nothing.
class TMutexSem {
  public:
    TMutexSem() = default;
    ~TMutexSem();
    TMutexSem(const TMutexSem&) = delete;
    TMutexSem& operator=(const TMutexSem&) = delete;

    void Create();
    // Waits until the calling thread owns the mutex. The holders keep it
    // for one buffer operation or one worker pass, whose device waits are
    // bounded, so this wait is bounded too.
    void Request();
    void Release();
    // Threads waiting in Request return without owning it.
    void Close();

  private:
    std::mutex Lock;
    std::condition_variable Freed;
    bool Created = false;
    std::thread::id Owner;
    int Depth = 0;
    int Waiters = 0;
};

// One worker thread. A thread of this platform cannot be ended from
// outside, so Kill waits for it to leave its procedure: the worker loops see
// their stop request within one bounded device wait (at most 100 ms) and
// leave. The destructor does the same for a thread still recorded, so that
// no thread outlives the objects it uses.
class TCommThread {
  public:
    TCommThread() = default;
    ~TCommThread();
    TCommThread(const TCommThread&) = delete;
    TCommThread& operator=(const TCommThread&) = delete;

    // Starts proc with a null argument at once, on a stack of stackSize
    // bytes (at least the system's minimum; the sanitizer builds, whose
    // code needs far more stack, take a generous size instead). A system
    // that refuses that size gets its own default. False when no thread was
    // created (no procedure, a thread already recorded, or the system
    // refused).
    bool Start(TThreadProc proc, std::int32_t stackSize);
    // Ends the recorded thread by waiting for it, then forgets it.
    void Kill();
    bool Running() const { return Started; }

  private:
    static void* Run(void* self);

    TThreadProc Proc = nullptr;
    pthread_t Thread{};
    bool Started = false;
};
