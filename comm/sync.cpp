#include "sync.h"

#include <chrono>
#include <system_error>

TEventSem::~TEventSem() {
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (State == TState::Closed) return;
    }
    Post();
    Close();
}

bool TEventSem::Create(bool InitiallyPosted) {
    std::lock_guard<std::mutex> guard(Lock);
    State = TState::Open;
    Posted = InitiallyPosted;
    return true;
}

void TEventSem::Post() {
    std::lock_guard<std::mutex> guard(Lock);
    if (State != TState::Open) return;
    Posted = true;
    Changed.notify_all();
}

void TEventSem::Reset() {
    std::lock_guard<std::mutex> guard(Lock);
    if (State == TState::Open) Posted = false;
}

bool TEventSem::WaitFor(std::int32_t TimeoutMs) {
    std::unique_lock<std::mutex> guard(Lock);
    if (State != TState::Open) return false;
    ++Waiters;
    Changed.wait_for(guard, std::chrono::milliseconds(TimeoutMs > 0 ? TimeoutMs : 0),
                     [this] { return Posted || State != TState::Open; });
    const bool posted = Posted;
    Posted = false;
    --Waiters;
    // Close may be waiting for the last waiter to leave.
    Changed.notify_all();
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

void TMutexSem::Release() {
    std::lock_guard<std::mutex> guard(Lock);
    if (!Created || Depth == 0 || Owner != std::this_thread::get_id()) return;
    if (--Depth == 0) {
        Owner = std::thread::id();
        Freed.notify_all();
    }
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

bool TCommThread::Start(TThreadProc Proc, std::int32_t StackSize) {
    static_cast<void>(StackSize);
    if (Proc == nullptr || Thread.joinable()) return false;
    try {
        Thread = std::thread(Proc, nullptr);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void TCommThread::Kill() {
    // Joining itself would deadlock; a worker never kills its own thread.
    if (!Thread.joinable() || Thread.get_id() == std::this_thread::get_id()) return;
    Thread.join();
}
