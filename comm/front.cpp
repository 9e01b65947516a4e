/*
 * Holds the session's one port and passes the door's calls on to it, with a fixed answer when
 * there is none. Kinds register first; CommCreate then ends the old port and has the matching
 * factory make the new one. The worker threads find their port through CommPort too, so it must
 * stay set until they have ended.
 */
#include "kind.h"

#include <vector>

TCommPort* CommPort = nullptr;
std::int32_t CommPortType = 0;

namespace {

struct TCommKind {
    std::int32_t Type;
    TCommFactory Factory;
};

std::vector<TCommKind> CommKinds;
TCommWaitProc CommWaitProc = nullptr;

} // namespace

void CommRegisterKind(std::int32_t type, TCommFactory factory) {
    for (TCommKind& kind : CommKinds) {
        // Replacing in place keeps one entry per type; CommCreate's loop does not stop at a match,
        // so a second entry would make a second port and lose the first.
        if (kind.Type == type) {
            kind.Factory = factory;
            return;
        }
    }
    CommKinds.push_back({type, factory});
}

void CommInit() {
    CommDone();
    CommPortType = 0;
    CommWaitProc = nullptr;
}

void CommCreate(std::int32_t commType) {
    CommDone();
    // Set even when no kind matches: an unregistered type 9 leaves CommPortType 9 and CommPort
    // null.
    CommPortType = commType;
    for (const TCommKind& kind : CommKinds) {
        if (kind.Type == commType && kind.Factory != nullptr) CommPort = kind.Factory();
    }
    // The entries must be in place before an open starts the threads.
    if (CommPort != nullptr) CommPort->SetThreadProcs(CommReaderProc, CommWriterProc);
}

void CommOpenQuick(std::int32_t handle) {
    if (CommPort != nullptr) CommPort->OpenQuick(handle);
}

bool CommCharAvail() {
    return CommPort != nullptr && CommPort->CharAvail();
}

int CommInputFd() {
    return CommPort != nullptr ? CommPort->InputWaitHandle() : -1;
}

bool CommWakesKeyWait() {
    return CommPort == nullptr || CommPort->WakesKeyWait();
}

bool CommCarrier() {
    return CommPort != nullptr && CommPort->Carrier();
}

std::uint8_t CommGetChar() {
    return CommPort != nullptr ? CommPort->GetChar() : 0;
}

void CommSendChar(std::uint8_t ch) {
    if (CommPort != nullptr) CommPort->SendChar(ch);
}

void CommSendString(const TText& s) {
    if (CommPort != nullptr) CommPort->SendString(s);
}

void CommSendEcho(const TText& s) {
    if (CommPort != nullptr) CommPort->SendEcho(s);
}

void CommSetDontClose(bool b) {
    // The flag lives in the port, so a later CommCreate starts again from false.
    if (CommPort != nullptr) CommPort->DontClose = b;
}

void CommDone() {
    if (CommPort == nullptr) return;
    // The threads end while the port is still whole; false leaves the handle open.
    CommPort->PausePort(false);
    delete CommPort;
    CommPort = nullptr;
}

bool CommHasPort() {
    return CommPort != nullptr;
}

bool CommReadyToSend(std::int32_t count) {
    return CommPort != nullptr && CommPort->ReadyToSend(count);
}

bool CommOpenOk() {
    return CommPort != nullptr && CommPort->OpenOk();
}

TText CommErrorText() {
    return CommPort != nullptr ? CommPort->GetErrorText() : TText();
}

void CommDrainOutput() {
    if (CommPort != nullptr) CommPort->DrainOutput();
}

// A port exists only for a registered type, so the port itself says which
// kind's loop this thread runs.
void CommReaderProc(void* arg) {
    static_cast<void>(arg);
    if (CommPort != nullptr) CommPort->ReaderLoop();
}

void CommWriterProc(void* arg) {
    static_cast<void>(arg);
    if (CommPort != nullptr) CommPort->WriterLoop();
}

void CommSetWaitProc(TCommWaitProc proc) {
    // CommDone keeps the procedure, so it also serves the next port.
    CommWaitProc = proc;
}

void CommRunWaitProc() {
    if (CommWaitProc != nullptr) CommWaitProc();
}
