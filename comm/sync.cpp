#include "sync.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>

TEventSem::~TEventSem() {
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (State == TState::Closed) return;
    }
    Post();
    Close();
}

bool TEventSem::Create(bool initiallyPosted) {
    std::lock_guard<std::mutex> guard(Lock);
    State = TState::Open;
    Posted = initiallyPosted;
    return true;
}

// The waiters are woken after the lock is let go: woken under it, each would
// run only to wait for the lock again, two more switches for every post.
// Whoever destroys an event has ended the threads that post it first.
void TEventSem::Post() {
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (State != TState::Open) return;
        Posted = true;
        if (Waiters == 0) return;
    }
    Changed.notify_all();
}

void TEventSem::Reset() {
    std::lock_guard<std::mutex> guard(Lock);
    if (State == TState::Open) Posted = false;
}

bool TEventSem::WaitFor(std::int32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(Lock);
    if (State != TState::Open) return false;
    ++Waiters;
    Changed.wait_for(guard, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                     [this] { return Posted || State != TState::Open; });
    const bool posted = Posted;
    Posted = false;
    --Waiters;
    // Close may be waiting for the last waiter to leave.
    if (State != TState::Open) Changed.notify_all();
    return posted;
}

void TEventSem::Close() {
    std::unique_lock<std::mutex> guard(Lock);
    if (State == TState::Closed) return;
    State = TState::Closed;
    Changed.notify_all();
    Changed.wait(guard, [this] { return Waiters == 0; });
}

TMutexSem::~TMutexSem() {
    Close();
}

void TMutexSem::Create() {
    std::lock_guard<std::mutex> guard(Lock);
    Created = true;
    Owner = std::thread::id();
    Depth = 0;
}

void TMutexSem::Request() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(Lock);
    if (!Created) return;
    ++Waiters;
    Freed.wait(guard, [&] { return !Created || Depth == 0 || Owner == self; });
    --Waiters;
    if (!Created) {
        Freed.notify_all();
        return;
    }
    Owner = self;
    ++Depth;
}

// As with an event, a waiter is woken once the lock is free to take.
void TMutexSem::Release() {
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (!Created || Depth == 0 || Owner != std::this_thread::get_id()) return;
        if (--Depth != 0) return;
        Owner = std::thread::id();
        if (Waiters == 0) return;
    }
    Freed.notify_all();
}

void TMutexSem::Close() {
    std::unique_lock<std::mutex> guard(Lock);
    if (!Created) return;
    Created = false;
    Depth = 0;
    Owner = std::thread::id();
    Freed.notify_all();
    Freed.wait(guard, [this] { return Waiters == 0; });
}

TCommThread::~TCommThread() {
    Kill();
}

namespace {

// Instrumented code keeps far bigger frames and its runtime calls deep.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SanitizedBuild = true;
#else
constexpr bool SanitizedBuild = false;
#endif
#else
constexpr bool SanitizedBuild = false;
#endif
constexpr std::size_t SanitizedStack = 4u << 20;

std::size_t StackFor(std::int32_t stackSize) {
    if (SanitizedBuild) return SanitizedStack;
    // The minimum is the system's own figure, which need not be a constant.
    const std::size_t least = PTHREAD_STACK_MIN;
    return std::max(static_cast<std::size_t>(std::max(stackSize, 0)), least);
}

} // namespace

void* TCommThread::Run(void* self) {
    TCommThread* thread = static_cast<TCommThread*>(self);
    thread->Proc(nullptr);
    return nullptr;
}

bool TCommThread::Start(TThreadProc newProc, std::int32_t stackSize) {
    if (newProc == nullptr || Started) return false;
    Proc = newProc;
    pthread_attr_t attr;
    bool created = false;
    if (pthread_attr_init(&attr) == 0) {
        created = pthread_attr_setstacksize(&attr, StackFor(stackSize)) == 0 &&
                  pthread_create(&Thread, &attr, Run, this) == 0;
        pthread_attr_destroy(&attr);
    }
    // A system whose thread-local data does not fit the size asked for
    // refuses it; its default stack still serves.
    if (!created) created = pthread_create(&Thread, nullptr, Run, this) == 0;
    Started = created;
    return created;
}

void TCommThread::Kill() {
    // Joining itself would deadlock; a worker never kills its own thread.
    if (!Started || pthread_equal(Thread, pthread_self()) != 0) return;
    pthread_join(Thread, nullptr);
    Started = false;
}
