#include "process.h"

#include "clock.h"

#include <csignal>
#include <cstdlib>
#include <vector>

namespace {

std::vector<TExitProc>& Procs() {
    static std::vector<TExitProc> procs;
    return procs;
}
TExitHandler& Handler() {
    static TExitHandler handler;
    return handler;
}
volatile std::sig_atomic_t StopSignal = 0;

// Whichever thread takes the signal, the key wait's sleep ends at once.
extern "C" void OnStopSignal(int sig) {
    StopSignal = sig;
    ClockWakeInput();
}

} // namespace

void ExitProcRegister(TExitProc proc) {
    Procs().push_back(proc);
}

void ExitProgram(int code) {
    // Popped before each call: a procedure that ends the program again
    // cannot run itself twice.
    auto& procs = Procs();
    while (!procs.empty()) {
        TExitProc proc = procs.back();
        procs.pop_back();
        proc();
    }
    if (Handler()) Handler()(code);
    std::exit(code);
}

void ExitSetHandler(TExitHandler handler) {
    Handler() = std::move(handler);
}
void ExitProcClear() {
    Procs().clear();
}

void SignalsInstall() {
    // The handler's wake-up must not have to make its descriptor.
    ClockPrepareWake();
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: a blocking wait returns and sees the flag
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGPIPE, &ign, nullptr);
    // A BBS that blocks signals in the thread that starts doors hands that
    // mask on through exec, and its stop would then never arrive. Unblocked
    // only now that the handlers are in place: a stop that was sent while
    // blocked ends the door through its exit procedures, not by the signal.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

int SignalStopRequested() {
    return StopSignal;
}

void SignalCheck() {
    if (StopSignal != 0) ExitProgram(0);
}

void SignalClear() {
    StopSignal = 0;
}
