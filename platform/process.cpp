#include "process.h"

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

extern "C" void OnStopSignal(int sig) {
    StopSignal = sig;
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
