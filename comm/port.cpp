#include "workers.h"

#include "device.h"

#include <algorithm>

namespace {

// These waits are for the port's own threads, not for the session clock, so
// they always sleep in real time.
void CommSleep(std::int32_t ms) {
    ClockSteadySleep(ms);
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

void TCommPort::GetModemStatus(std::uint8_t& lineStatus, std::uint8_t& modemStatus) {
    lineStatus = 0;
    modemStatus = Carrier() ? 136 : 8;
}

void TCommPort::GetBufferStatus(std::int32_t& inFree, std::int32_t& outFree, std::int32_t& inUsed,
                                std::int32_t& outUsed) {
    inFree = 0;
    outFree = 0;
    inUsed = 0;
    outUsed = 0;
    if (!Workers->Running()) return;
    Workers->PostInput();
    Workers->PostOutput();
    inFree = Workers->InFree();
    outFree = Workers->OutFree();
    inUsed = Workers->InUsed();
    outUsed = Workers->OutUsed();
}

bool TCommPort::ReadyToSend(std::int32_t count) {
    return (Workers->Running() ? Workers->OutFree() : 0) >= count;
}

std::uint8_t TCommPort::GetChar() {
    std::uint8_t ch = 0;
    std::int32_t read = 0;
    ReadBlock(&ch, 1, read);
    return read == 1 ? ch : 0;
}

bool TCommPort::SendChar(std::uint8_t ch) {
    std::int32_t sent = 0;
    SendBlock(&ch, 1, sent);
    return sent == 1;
}

TText TCommPort::GetErrorText() {
    return ErrorText;
}

bool TCommPort::OpenOk() {
    return !OpenFailed;
}

// An echo sent from here reaches the caller without a hand-over to the
// writer, which a wake-up on another CPU makes slow. Only an echo: the
// writes of a screen go out together through the writer, not each in a
// send of its own.
void TCommPort::SendEcho(const TText& s) {
    const auto count = static_cast<std::int32_t>(s.size());
    const std::int32_t now =
        Workers->Running()
            ? Workers->SendNow(*this, reinterpret_cast<const std::uint8_t*>(s.data()), count)
            : 0;
    if (now < count)
        SendString(now == 0 ? s : TText(s.view().substr(static_cast<std::size_t>(now))));
}

void TCommPort::SendBlock(const void* block, std::int32_t count, std::int32_t& sent) {
    sent = 0;
    if (!Workers->Running()) return;
    if (block != nullptr && count > 0) {
        const std::int32_t room = std::min(count, Workers->OutBuffer->Size);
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
        sent = Workers->OutBuffer->Put(block, count);
        Workers->OutputLock->Release();
    }
    Workers->WakeWriter();
}

void TCommPort::SendBlockWait(const void* block, std::int32_t count, std::int32_t& sent,
                              void* extra) {
    static_cast<void>(extra);
    SendBlock(block, count, sent);
}

// The reader is woken at once, not only once the device shows bytes: a
// reader that watches its device itself may be waiting for something else
// (the telnet reader, after InBuffer was full, for the end of the stream
// only).
void TCommPort::ReadBlock(void* block, std::int32_t count, std::int32_t& read) {
    read = 0;
    if (!Workers->Running()) return;
    const std::int32_t want = std::min(count, Workers->InBuffer->Size);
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
    read = Workers->InBuffer->Get(block, count, true);
    Workers->InputLock->Release();
}

void TCommPort::PurgeOutput() {
    Workers->PurgeOutput();
}

// A reader that found InBuffer full waits for the end of the stream only:
// it is woken for the room made here, as a read that takes bytes wakes it.
void TCommPort::PurgeInput() {
    if (!Workers->InputLock || !Workers->InBuffer) return;
    Workers->InputLock->Request();
    Workers->InBuffer->Clear();
    Workers->InputLock->Release();
    Workers->PostInput();
}

void TCommPort::PausePort(bool closeIt) {
    if (closeIt) {
        Close();
    } else {
        Workers->StopThreads();
    }
}

void TCommPort::ResumePort(bool reopen) {
    if (reopen) {
        OpenPort(0);
    } else {
        Workers->StartThreads();
    }
}

// Ends with one byte still queued: a count of 1, not 0, stops the wait.
void TCommPort::FlushOutput(TIdleProc idle) {
    std::int32_t inFree = 0;
    std::int32_t outFree = 0;
    std::int32_t inUsed = 0;
    std::int32_t outUsed = 0;
    GetBufferStatus(inFree, outFree, inUsed, outUsed);
    while (outUsed > 1 && Carrier()) {
        GetBufferStatus(inFree, outFree, inUsed, outUsed);
        if (idle != nullptr) {
            idle();
            idle();
        } else {
            CommSleep(1);
        }
    }
}

// A stop signal (a host that hangs up sends SIGHUP, a sysop SIGTERM) asks
// for the end now: the drain then goes on only while bytes still move, and
// a caller who takes nothing gets one look at most.
void TCommPort::DrainOutput() {
    if (!Workers->Running()) return;
    const TDeadline until = Workers->DrainDeadline();
    Workers->DrainWanted = true;
    std::int32_t lastUsed = -1;
    while (Workers->OutUsed() > 0 || OwnPending()) {
        if (Workers->StopRequested || OutputGone()) break;
        std::int32_t left = until.Left();
        if (left <= 0) break;
        if (SignalStopRequested() != 0) {
            const std::int32_t used = Workers->OutUsed();
            if (used == lastUsed) break;
            lastUsed = used;
            left = std::min(left, 2 * CommDeviceWaitMs);
        }
        Workers->DrainEvent->WaitFor(left);
    }
    Workers->DrainWanted = false;
    if (Workers->OutUsed() == 0 && !OwnPending() && !OutputGone() && SignalStopRequested() == 0)
        DrainDevice(until.Left());
}

void TCommPort::SendString(const TText& s) {
    std::int32_t sent = 0;
    SendBlock(s.data(), static_cast<std::int32_t>(s.size()), sent);
}

void TCommPort::SetFlowControl(bool softwareOut, bool softwareIn, bool hardware) {
    static_cast<void>(softwareOut);
    static_cast<void>(softwareIn);
    static_cast<void>(hardware);
}

void TCommPort::SetThreadProcs(TThreadProc readerEntry, TThreadProc writerEntry) {
    Workers->ReaderProc = readerEntry;
    Workers->WriterProc = writerEntry;
}
