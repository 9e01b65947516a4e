/*
 * Runs the comm workers over an open socket, with settable limits on how much one write takes.
 * Opening starts the threads; ReaderPass carries bytes from the socket to InBuffer, and
 * WriteDevice carries them out to it. On closing, the threads stop first and the descriptor goes
 * after them.
 */
#include "pairport.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

} // namespace

TPairPort::~TPairPort() {
    Workers->StopThreads();
}

void TPairPort::OpenQuick(std::int32_t Handle) {
    Fd = Handle;
    OpenFailed = !Workers->StartThreads();
}

bool TPairPort::OpenWithLine(std::uint8_t Port, std::int32_t Speed, std::uint8_t DataBits,
                             char Parity, std::uint8_t StopBits) {
    if (!OpenPort(Port)) return false;
    SetLine(Speed, Parity, DataBits, StopBits);
    return true;
}

// There is no device by number: the port keeps its handle and restarts
// the worker set.
bool TPairPort::OpenPort(std::uint8_t Port) {
    LastOpenPort = Port;
    OpenFailed = !Workers->StartThreads();
    return !OpenFailed;
}

void TPairPort::SetLine(std::int32_t, char, std::uint8_t, std::uint8_t) {}

void TPairPort::SetDtr(bool On) {
    if (!On) Close();
}

bool TPairPort::CharAvail() {
    if (Workers->InUsed() < 1 && Fd >= 0 && Readable(Fd, 0)) Workers->PostInput();
    return Workers->InUsed() > 0;
}

bool TPairPort::Carrier() {
    return CarrierOn && Connected;
}

void TPairPort::Close() {
    if (DontClose || Fd == -1) return;
    // Comes before close, or a running pass could use a closed descriptor, or one whose number has
    // been given out again.
    Workers->StopThreads();
    close(Fd);
    Fd = -1;
}

void TPairPort::ReaderPass() {
    const bool ready = Readable(Fd, 0);
    Workers->InputEvent->Reset();
    TCommBuffer& in = *Workers->InBuffer;
    // No more is asked of recv than is free, since bytes taken from the socket and then refused by
    // Put would be lost.
    const std::int32_t room = std::min(in.FreeCount(), CommReaderPassMax);
    if (!ready || room <= 0) return;
    const ssize_t got = recv(Fd, Workers->ReaderArea, static_cast<std::size_t>(room), MSG_DONTWAIT);
    if (got > 0) {
        Workers->InputLock->Request();
        in.Put(Workers->ReaderArea, static_cast<std::int32_t>(got));
        Workers->InputLock->Release();
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        // A result of 0 means the far end has closed; a socket that is merely empty gives EAGAIN
        // and leaves Connected alone.
        Connected = false;
    }
}

std::int32_t TPairPort::WriteDevice(const std::uint8_t* Src, std::int32_t Count, bool Retry) {
    ++WriteCalls;
    if (Retry) {
        pollfd p{Fd, POLLOUT, 0};
        poll(&p, 1, CommDeviceWaitMs);
    }
    std::int64_t n = Count;
    const std::int64_t budget = WriteBudget;
    // A negative budget means no limit. With Count 100, a budget of 30 and a chunk of 8, at most 8
    // bytes go out, which leaves 22 in the budget.
    if (budget >= 0) n = std::min(n, budget);
    if (WriteChunk > 0) n = std::min<std::int64_t>(n, WriteChunk);
    if (n <= 0) return 0;
    const ssize_t sent = send(Fd, Src, static_cast<std::size_t>(n), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent <= 0) return -1;
    if (budget >= 0) WriteBudget -= sent;
    return static_cast<std::int32_t>(sent);
}

TCommPort* PairPortCreate() {
    return new TPairPort();
}
