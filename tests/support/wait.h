// The one bounded wait of the tests: for what another thread, a child
// process or a terminal does.
#pragma once

#include <chrono>
#include <thread>

// Polls Done every Step until it holds; false once Seconds have passed. The
// deadline only keeps a broken build from hanging: a working one never comes
// near it. A Done that starts a process (a tmux capture) wants a longer Step.
template <class TDone>
bool WaitUntil(TDone&& done, int seconds = 30,
               std::chrono::milliseconds step = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(step);
    }
    return done();
}
