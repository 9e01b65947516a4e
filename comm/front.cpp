#include "comm.h"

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

void CommRegisterKind(std::int32_t Type, TCommFactory Factory) {
    for (TCommKind& kind : CommKinds) {
        if (kind.Type == Type) {
            kind.Factory = Factory;
            return;
        }
    }
    CommKinds.push_back({Type, Factory});
}

void CommInit() {
    CommDone();
    CommPortType = 0;
    CommWaitProc = nullptr;
}

void CommCreate(std::int32_t CommType) {
    CommDone();
    CommPortType = CommType;
    for (const TCommKind& kind : CommKinds) {
        if (kind.Type == CommType && kind.Factory != nullptr) CommPort = kind.Factory();
    }
    if (CommPort != nullptr) CommPort->SetThreadProcs(CommReaderProc, CommWriterProc);
}

void CommOpenQuick(std::int32_t Handle) {
    if (CommPort != nullptr) CommPort->OpenQuick(Handle);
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

void CommSendChar(std::uint8_t Ch) {
    if (CommPort != nullptr) CommPort->SendChar(Ch);
}

void CommSendString(const TText& S) {
    if (CommPort != nullptr) CommPort->SendString(S);
}

void CommSetDontClose(bool B) {
    if (CommPort != nullptr) CommPort->DontClose = B;
}

void CommDone() {
    if (CommPort == nullptr) return;
    CommPort->PausePort(false);
    delete CommPort;
    CommPort = nullptr;
}

bool CommHasPort() {
    return CommPort != nullptr;
}

bool CommReadyToSend(std::int32_t Count) {
    return CommPort != nullptr && CommPort->ReadyToSend(Count);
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
void CommReaderProc(void* Arg) {
    static_cast<void>(Arg);
    if (CommPort != nullptr) CommPort->ReaderLoop();
}

void CommWriterProc(void* Arg) {
    static_cast<void>(Arg);
    if (CommPort != nullptr) CommPort->WriterLoop();
}

void CommSetWaitProc(TCommWaitProc Proc) {
    CommWaitProc = Proc;
}

void CommRunWaitProc() {
    if (CommWaitProc != nullptr) CommWaitProc();
}
