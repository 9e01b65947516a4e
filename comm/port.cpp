#include "comm.h"
#include "workers.h"

#include <algorithm>

namespace {

// These waits are for the port's own threads, not for the session clock, so
// they always sleep in real time.
void CommSleep(std::int32_t Ms) {
    ClockRealSource().Sleep(Ms);
}

// The wait for room sleeps 1 ms a pass at first, for the room that a reading
// caller makes soon. A caller who has stopped reading makes none, and passes
// of 1 ms for as long as the door's limits allow would keep a thread busy:
// later passes sleep as long as a key poll.
constexpr std::int32_t QuickPasses = 15;
constexpr std::int32_t SlowPassMs = 15;

} // namespace

TCommPort::TCommPort() : Workers(std::make_unique<TWorkerSet>()) {}

TCommPort::~TCommPort() = default;

void TCommPort::ReaderLoop() {
    Workers->ReaderLoop(*this);
}

void TCommPort::WriterLoop() {
    Workers->WriterLoop(*this);
}

void TCommPort::GetModemStatus(std::uint8_t& LineStatus, std::uint8_t& ModemStatus) {
    LineStatus = 0;
    ModemStatus = Carrier() ? 136 : 8;
}

void TCommPort::GetBufferStatus(std::int32_t& InFree, std::int32_t& OutFree, std::int32_t& InUsed,
                                std::int32_t& OutUsed) {
    InFree = 0;
    OutFree = 0;
    InUsed = 0;
    OutUsed = 0;
    if (!Workers->Running()) return;
    Workers->PostInput();
    Workers->PostOutput();
    InFree = Workers->InFree();
    OutFree = Workers->OutFree();
    InUsed = Workers->InUsed();
    OutUsed = Workers->OutUsed();
}

bool TCommPort::ReadyToSend(std::int32_t Count) {
    return (Workers->Running() ? Workers->OutFree() : 0) >= Count;
}

std::uint8_t TCommPort::GetChar() {
    std::uint8_t ch = 0;
    std::int32_t read = 0;
    ReadBlock(&ch, 1, read);
    return read == 1 ? ch : 0;
}

bool TCommPort::SendChar(std::uint8_t Ch) {
    std::int32_t sent = 0;
    SendBlock(&Ch, 1, sent);
    return sent == 1;
}

TText TCommPort::GetErrorText() {
    return ErrorText;
}

bool TCommPort::OpenOk() {
    return !OpenFailed;
}

void TCommPort::SendBlock(const void* Block, std::int32_t Count, std::int32_t& Sent) {
    Sent = 0;
    if (!Workers->Running()) return;
    if (Block != nullptr && Count > 0) {
        const std::int32_t room = std::min(Count, Workers->OutBuffer->Size);
        // Without a carrier no room will come: a door that writes on after
        // its caller is gone (the rest of a long title) must not pay a sleep
        // for every byte.
        if (Workers->OutFree() < room && Carrier()) {
            for (std::int32_t pass = 0;; ++pass) {
                CommRunWaitProc();
                CommSleep(pass < QuickPasses ? 1 : SlowPassMs);
                if (!Workers->Running()) return;
                if (Workers->OutFree() >= room) break;
                if (!Carrier()) break;
            }
        }
        Workers->OutputLock->Request();
        Sent = Workers->OutBuffer->Put(Block, Count);
        Workers->OutputLock->Release();
    }
    Workers->WakeWriter();
}

void TCommPort::SendBlockWait(const void* Block, std::int32_t Count, std::int32_t& Sent,
                              void* Extra) {
    static_cast<void>(Extra);
    SendBlock(Block, Count, Sent);
}

// The reader is woken at once, not only once the device shows bytes: a
// reader that watches its device itself may be waiting for something else
// (the telnet reader, after InBuffer was full, for the end of the stream
// only).
void TCommPort::ReadBlock(void* Block, std::int32_t Count, std::int32_t& Read) {
    Read = 0;
    if (!Workers->Running()) return;
    const std::int32_t want = std::min(Count, Workers->InBuffer->Size);
    if (Workers->InUsed() < want) {
        Workers->PostInput();
        for (;;) {
            CommRunWaitProc();
            CommSleep(1);
            if (!Workers->Running()) return;
            if (CharAvail()) Workers->PostInput();
            if (Workers->InUsed() >= want) break;
            if (!Carrier()) break;
        }
    }
    Workers->InputLock->Request();
    Read = Workers->InBuffer->Get(Block, Count, true);
    Workers->InputLock->Release();
}

void TCommPort::PurgeOutput() {
    Workers->PurgeOutput();
}

void TCommPort::PurgeInput() {
    if (!Workers->InputLock || !Workers->InBuffer) return;
    Workers->InputLock->Request();
    Workers->InBuffer->Clear();
    Workers->InputLock->Release();
}

void TCommPort::PausePort(bool CloseIt) {
    if (CloseIt) {
        Close();
    } else {
        Workers->StopThreads();
    }
}

void TCommPort::ResumePort(bool Reopen) {
    if (Reopen) {
        OpenPort(0);
    } else {
        Workers->StartThreads();
    }
}

// Ends with one byte still queued: a count of 1, not 0, stops the wait.
void TCommPort::FlushOutput(TIdleProc Idle) {
    std::int32_t inFree = 0;
    std::int32_t outFree = 0;
    std::int32_t inUsed = 0;
    std::int32_t outUsed = 0;
    GetBufferStatus(inFree, outFree, inUsed, outUsed);
    while (outUsed > 1 && Carrier()) {
        GetBufferStatus(inFree, outFree, inUsed, outUsed);
        if (Idle != nullptr) {
            Idle();
            Idle();
        } else {
            CommSleep(1);
        }
    }
}

void TCommPort::DrainOutput() {
    if (!Workers->Running()) return;
    const TDeadline until = Workers->DrainDeadline();
    Workers->DrainWanted = true;
    while (Workers->OutUsed() > 0 || OwnPending()) {
        if (Workers->StopRequested || OutputGone()) break;
        const std::int32_t left = until.Left();
        if (left <= 0) break;
        Workers->DrainEvent->WaitFor(left);
    }
    Workers->DrainWanted = false;
}

void TCommPort::SendString(const TText& S) {
    std::int32_t sent = 0;
    SendBlock(S.data(), static_cast<std::int32_t>(S.size()), sent);
}

void TCommPort::SetFlowControl(bool SoftwareOut, bool SoftwareIn, bool Hardware) {
    static_cast<void>(SoftwareOut);
    static_cast<void>(SoftwareIn);
    static_cast<void>(Hardware);
}

void TCommPort::SetThreadProcs(TThreadProc ReaderEntry, TThreadProc WriterEntry) {
    Workers->ReaderProc = ReaderEntry;
    Workers->WriterProc = WriterEntry;
}
