// The one bounded wait of the tests: for what another thread, a child
// process or a terminal does.
#pragma once

#include <chrono>
#include <thread>

// Polls Done every Step until it holds; false once Seconds have passed. The
// deadline only keeps a broken build from hanging: a working one never comes
// near it. A Done that starts a process (a tmux capture) wants a longer Step.
template <class TDone>
bool WaitUntil(TDone&& Done, int Seconds = 30,
               std::chrono::milliseconds Step = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Done()) return true;
        std::this_thread::sleep_for(Step);
    }
    return Done();
}
