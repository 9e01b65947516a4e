#include "telnet.h"
#include "workers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

std::int32_t TTelnetFilter::Feed(const std::uint8_t* src, std::int32_t count, std::uint8_t* data,
                                 std::uint8_t* reply, std::int32_t& replyCount) {
    std::int32_t kept = 0;
    replyCount = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint8_t b = src[i];
        switch (State) {
        case TState::Data:
            if (b == TelnetIac) {
                State = TState::Iac;
            } else if (Enter.Keep(b)) {
                data[kept++] = b;
            }
            break;
        case TState::SubIac:
            if (b == TelnetSe) {
                State = TState::Data;
                break;
            }
            if (b == TelnetIac) {
                State = TState::Sub;
                break;
            }
            // Any other command ends the broken subnegotiation and counts
            // as a command of its own.
            [[fallthrough]];
        case TState::Iac:
            if (b == TelnetIac) {
                if (Enter.Keep(b)) data[kept++] = b;
                State = TState::Data;
            } else if (b == TelnetWill || b == TelnetWont || b == TelnetDo || b == TelnetDont) {
                Command = b;
                State = TState::Option;
            } else if (b == TelnetSb) {
                State = TState::Sub;
            } else {
                State = TState::Data;
            }
            break;
        case TState::Option: {
            std::uint8_t answer = 0;
            bool refusal = false; // a WONT to a DO of an option the door lacks
            if (Command == TelnetWill || Command == TelnetWont) {
                // What the client says of its own side is answered only
                // when it changes (RFC 1143): a WILL the door has taken or
                // refused, or a WONT of what is off, gets no answer again.
                const bool will = Command == TelnetWill;
                if (ClientWill[b] != will) {
                    ClientWill[b] = will;
                    const bool wanted = b == TelnetOptBinary || b == TelnetOptSga;
                    if (will) answer = wanted ? TelnetDo : TelnetDont;
                    if (!will && wanted) answer = TelnetDont;
                }
            } else if (b == TelnetOptBinary || b == TelnetOptEcho) {
                if (Command == TelnetDont) answer = TelnetWill;
            } else if (b == TelnetOptSga) {
                // The first DO or DONT while the announcement is open is the
                // client's answer to it: answering that as well would answer
                // an answer.
                const TSga want = Command == TelnetDo ? TSga::On : TSga::Off;
                if (Sga != TSga::Offered && Sga != want)
                    answer = want == TSga::On ? TelnetWill : TelnetWont;
                Sga = want;
            } else if (Command == TelnetDo) {
                answer = TelnetWont;
                refusal = true;
            }
            // Each answer goes once per option: a client that answers every
            // answer (a WILL to each DO, a WONT to each DONT) would otherwise
            // keep an option it turned on and off turning for ever. A
            // refusal of a DO is the exception: the client's DONT to it gets
            // no answer.
            const auto said =
                static_cast<std::uint8_t>(answer == 0 ? 0 : 1u << (answer - TelnetWill));
            if (said != 0 && (refusal || (Answered[b] & said) == 0)) {
                Answered[b] = static_cast<std::uint8_t>(Answered[b] | said);
                reply[replyCount++] = TelnetIac;
                reply[replyCount++] = answer;
                reply[replyCount++] = b;
            }
            State = TState::Data;
            break;
        }
        case TState::Sub:
            if (b == TelnetIac) State = TState::SubIac;
            break;
        }
    }
    return kept;
}

std::int32_t EscapeOutput(const std::uint8_t* src, std::int32_t count, std::uint8_t* dest) {
    std::int32_t m = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (src[i] == TelnetIac) dest[m++] = TelnetIac;
        dest[m++] = src[i];
    }
    return m;
}

std::int32_t TTelnetEscaper::Prepare(const std::uint8_t* src, std::int32_t count,
                                     std::uint8_t* area, std::int32_t& start) {
    Lead = 0;
    Skip = 0;
    if (Owed > 0 && count > 0 && src[0] == TelnetIac) {
        Skip = Owed;
    } else if (Owed == 1) {
        Lead = 1;
        area[0] = TelnetIac;
    }
    const std::int32_t m = Lead + EscapeOutput(src, count, area + Lead);
    start = Skip;
    return m - Skip;
}

std::int32_t TTelnetEscaper::Done(const std::uint8_t* src, std::int32_t count, std::int32_t sent) {
    std::int32_t taken = std::max(sent, 0);
    if (Lead > 0) {
        if (taken == 0) return 0;
        --taken;
    }
    // Escaped bytes of the queued bytes' form that are on the wire.
    const std::int32_t out = Skip + taken;
    Owed = 0;
    std::int32_t pos = 0;
    std::int32_t k = 0;
    while (k < count) {
        const std::int32_t len = src[k] == TelnetIac ? 2 : 1;
        if (pos + len > out) break;
        pos += len;
        ++k;
    }
    if (k < count && out - pos == 1) Owed = 1;
    return k;
}

namespace {

constexpr std::int32_t TelnetSpeed = 115200;
// Every answer is IAC, a command and an option.
constexpr std::int32_t AnswerLength = 3;
// The answers waiting for the writer: as many as a whole reader pass can
// ask for. A caller who floods requests while not reading loses the answers
// that find no room, never the memory.
constexpr std::int32_t AnswerRoom = TelnetReplyRoom(CommReaderPassMax);

// Send errors that mean the caller can never receive again.
bool ConnectionGone(int error) {
    switch (error) {
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ETIMEDOUT:
    case ENOTCONN:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN: return true;
    default: return false;
    }
}

// 0 when fd is a connected stream socket, else the reason it is not one.
int NotAConnection(int fd) {
    int type = 0;
    socklen_t typeLength = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0) return errno;
    if (type != SOCK_STREAM) return EPROTOTYPE;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) return errno;
    return 0;
}

// strerror_r is the XSI or the GNU one depending on the C library's mode.
[[maybe_unused]] const char* MessageOf(int result, const char* buffer) {
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* MessageOf(const char* result, const char*) {
    return result;
}

TText ErrorTextFor(const char* prefix, int number) {
    char buffer[256] = {};
    std::string text = prefix;
    text += std::to_string(number);
    text += " / ";
    text += MessageOf(strerror_r(number, buffer, sizeof buffer), buffer);
    return TText(text);
}

// An area that is always written before it is read: left unfilled, its
// pages take memory only once a thread reaches them.
std::unique_ptr<std::uint8_t[]> WorkArea(std::int32_t bytes) {
    return std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(bytes));
}

// Raw: a socket whose host does the telnet work with the caller itself. The
// caller's bytes then come as they are (only CR LF and CR NUL become one
// Enter) and the door's go as they are: no announcements, no answers, no
// commands stripped, no 255 doubled. Everything else is the telnet kind's.
class TTelnetPort final : public TCommPort {
  public:
    explicit TTelnetPort(bool rawSocket)
        : Raw(rawSocket), Replies(WorkArea(Raw ? 1 : TelnetReplyRoom(CommReaderPassMax))),
          EscapeArea(WorkArea(Raw ? 1 : 2 * CommWriterChunk + 1)),
          WakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
        Workers->ReaderWakeFd = WakeFd;
    }
    // The set stops its threads once more as it goes, and must not signal
    // the descriptor closed here (its number may be another file's by then).
    ~TTelnetPort() override {
        Workers->StopThreads();
        RestoreNoDelay();
        Workers->ReaderWakeFd = -1;
        if (WakeFd >= 0) close(WakeFd);
    }

    void OpenQuick(std::int32_t handle) override;
    bool OpenWithLine(std::uint8_t, std::int32_t, std::uint8_t, char, std::uint8_t) override {
        return true;
    }
    bool OpenPort(std::uint8_t) override {
        OpenFailed = !Workers->StartThreads();
        return !OpenFailed;
    }
    void SetLine(std::int32_t, char, std::uint8_t, std::uint8_t) override {}
    std::int32_t GetSpeed() override { return TelnetSpeed; }
    void SetDtr(bool on) override {
        if (!on) Close();
    }
    bool CharAvail() override;
    bool Carrier() override;
    TText GetErrorText() override;
    std::int32_t GetHandle() override { return Socket; }
    void Close() override;
    void PausePort(bool closeIt) override;
    void ReadBlock(void* block, std::int32_t count, std::int32_t& read) override;
    bool WakesKeyWait() override { return WakeFd >= 0; }

  protected:
    void ReaderPass() override;
    bool ReaderWait(TEventSem& inputEvent, std::int32_t ms) override;
    std::int32_t WriteDevice(const std::uint8_t* src, std::int32_t count, bool retry) override;
    bool OwnPending() override { return AnswerCount.load() > 0; }
    std::uint32_t OwnSent() override { return AnswersSent.load(); }
    bool OutputGone() override;

  private:
    void FilterInput(std::uint8_t* data, std::int32_t count);
    void SeeHangUp(int fd, short events);
    void NoteSendError(int error);
    void QueueAnswers(const std::uint8_t* bytes, std::int32_t count);
    bool SendAnswers();
    std::int32_t SendPlain(const std::uint8_t* src, std::int32_t count);
    std::int32_t SendEscaped(const std::uint8_t* src, std::int32_t count);
    void SetError(const char* prefix, int number);
    std::int32_t SendSome(const std::uint8_t* bytes, std::int32_t count, TDeadline deadline);
    void SetNoDelay();
    void RestoreNoDelay();

    // Written by the reader and by Carrier on the caller's thread.
    std::atomic<bool> ForceRead{true};
    std::atomic<bool> Connected{true};
    std::atomic<std::int32_t> Socket{-1};
    // The reader found InBuffer full and waits for the socket's end only;
    // the caller's thread wakes it once it has taken bytes.
    std::atomic<bool> ReaderFull{false};
    // The caller's thread's own: whether the door turned Nagle's algorithm
    // off, so that it turns it back on before it ends.
    bool NoDelaySet = false;
    // A send found the connection gone: nothing can reach the caller any
    // more, so what is queued is dropped instead of escaped and sent again.
    // The writer's once the threads run.
    std::atomic<bool> SendGone{false};

    const bool Raw;

    // The reader's own.
    TTelnetFilter Filter;
    TEnterFilter Enter;
    std::unique_ptr<std::uint8_t[]> Replies;
    // The writer's own: room for one chunk of 255s, doubled, and the
    // missing half of a pair.
    std::unique_ptr<std::uint8_t[]> EscapeArea;
    TTelnetEscaper Escaper;
    // Counted by whoever sends (SendLock); read by the writer between sends.
    std::atomic<std::uint32_t> AnswersSent{0};

    // Only the writer sends once the threads run: the reader queues its
    // answers here, and the writer sends them between whole escapes, so that
    // an answer never lands inside a doubled 255 or inside another answer.
    std::mutex AnswerLock;
    std::uint8_t Answers[AnswerRoom];
    std::atomic<std::int32_t> AnswerCount{0}; // written under AnswerLock

    std::mutex ErrorLock;

    // The reader's own: what its wait saw on the socket, for the pass.
    short WaitEvents = 0;
    // Ends the reader's wait (Workers->ReaderWakeFd); -1 if the system
    // refused one, and then the reader is driven by InputEvent and the key
    // wait polls.
    const int WakeFd;
};

void TTelnetPort::OpenQuick(std::int32_t handle) {
    Socket = handle;
    // A handle that is no connected stream socket (not open, a file, a
    // listening or a datagram socket) has no caller on it. The open fails
    // and nothing is sent to it.
    if (const int reason = NotAConnection(handle); reason != 0) {
        Connected = false;
        SetError(TelnetNotSocketError, reason);
        OpenFailed = true;
        return;
    }
    SetNoDelay();
    // Before the threads start, so before anything queued. What the socket
    // does not take at once goes first once the writer runs.
    if (!Raw) {
        static constexpr std::uint8_t Announcements[] = {TelnetIac, TelnetWill, TelnetOptEcho,
                                                         TelnetIac, TelnetWill, TelnetOptBinary,
                                                         TelnetIac, TelnetWill, TelnetOptSga};
        constexpr auto count = static_cast<std::int32_t>(sizeof Announcements);
        const std::int32_t sent =
            SendSome(Announcements, count, TDeadline::After(CommDeviceWaitMs));
        std::lock_guard<std::mutex> guard(AnswerLock);
        const std::int32_t used = AnswerCount;
        const std::int32_t rest = SendGone ? 0 : std::min(count - sent, AnswerRoom - used);
        std::memcpy(Answers + used, Announcements + sent, static_cast<std::size_t>(rest));
        AnswerCount = used + rest;
    }
    OpenFailed = !Workers->StartThreads();
}

// The door writes a screen, an echo or an answer as many small writes, and
// with Nagle's algorithm each write after the first waits for the caller's
// acknowledgement, which the caller's side delays by up to 40 ms. The bytes
// are the same either way; only when they leave changes.
void TTelnetPort::SetNoDelay() {
    int on = 0;
    socklen_t length = sizeof on;
    if (getsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &on, &length) != 0 || on != 0) return;
    on = 1;
    NoDelaySet = setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

// The socket is the BBS's and goes back to it as it came.
void TTelnetPort::RestoreNoDelay() {
    if (!NoDelaySet || Socket == -1) return;
    const int off = 0;
    setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
    NoDelaySet = false;
}

// The reader watches the socket itself (ReaderWait), so both answer from
// what it keeps, without a system call. Without a wake-up descriptor the
// reader is driven as the other kinds are: posted when the socket has
// something.
bool TTelnetPort::CharAvail() {
    if (WakeFd < 0 && Workers->InUsed() < 1 && PollDevice(Socket, POLLIN, 0) != 0)
        Workers->PostInput();
    return Workers->InUsed() > 0;
}

// A lost connection always leaves a socket readable (the end of the stream
// or an error), and the reader sees it.
bool TTelnetPort::Carrier() {
    if (WakeFd < 0 && Connected && PollDevice(Socket, POLLIN, 0) != 0) {
        ForceRead = true;
        Workers->PostInput();
    }
    return Connected;
}

// Waits for input, the end of the stream or an error on the socket, or for
// PostInput. With InBuffer full only the end of the stream is waited for,
// and once the connection is gone only PostInput: a socket at its end stays
// readable and would wake the reader for ever.
bool TTelnetPort::ReaderWait(TEventSem& inputEvent, std::int32_t ms) {
    if (WakeFd < 0) return TCommPort::ReaderWait(inputEvent, ms);
    // The flag goes up before the room is looked at, and ReadBlock takes
    // bytes before it looks at the flag: one of the two sees the other.
    ReaderFull = true;
    const bool full = Workers->InFree() <= 0;
    if (!full) ReaderFull = false;
    bool woken = false;
    WaitEvents =
        PollDevice(Connected ? Socket.load() : -1,
                   static_cast<short>(full ? POLLRDHUP : POLLIN | POLLRDHUP), ms, WakeFd, &woken);
    if (woken) EventFdClear(WakeFd);
    ReaderFull = false;
    return true;
}

TText TTelnetPort::GetErrorText() {
    std::lock_guard<std::mutex> guard(ErrorLock);
    return ErrorText;
}

void TTelnetPort::SetError(const char* prefix, int number) {
    const TText text = ErrorTextFor(prefix, number);
    std::lock_guard<std::mutex> guard(ErrorLock);
    ErrorText = text;
}

// A caller who has only shut down sending still takes the door's last
// bytes while the socket has room for them. What ends the drain early is a
// socket that takes nothing any more, or a caller who has hung up and left
// the socket full: no room comes from one who has stopped reading.
bool TTelnetPort::OutputGone() {
    const short events = PollDevice(Socket, POLLOUT, 0);
    return SendGone || (events & PollGone) != 0 || (!Connected && (events & POLLOUT) == 0);
}

// The door's last bytes (the line end after its pause, a closing message)
// are often still queued when it ends, and ending the writer then would
// lose them.
void TTelnetPort::Close() {
    if (DontClose || Socket == -1) return;
    DrainOutput();
    RestoreNoDelay();
    Workers->StopThreads();
    shutdown(Socket, SHUT_RDWR);
    close(Socket);
    Socket = -1;
}

void TTelnetPort::PausePort(bool closeIt) {
    if (!closeIt) {
        DrainOutput();
        RestoreNoDelay();
    }
    TCommPort::PausePort(closeIt);
}

// A reader that found InBuffer full waits for the end of the stream only:
// the bytes taken make room, and it is woken for them.
void TTelnetPort::ReadBlock(void* block, std::int32_t count, std::int32_t& read) {
    TCommPort::ReadBlock(block, count, read);
    if (read > 0 && ReaderFull) Workers->PostInput();
}

// The receive never waits (MSG_DONTWAIT: the socket's own flags are the
// BBS's and stay as they are), so a forced receive with nothing there only
// reports would-block.
void TTelnetPort::ReaderPass() {
    // The key wait ends once received bytes are in InBuffer or the
    // connection is found gone.
    struct TWakeAfter {
        bool Arrived = false;
        ~TWakeAfter() {
            if (Arrived) ClockWakeInput();
        }
    } wake;
    const int fd = Socket;
    // Input, the end of the stream (POLLRDHUP, also while unread bytes come
    // before it) or an error.
    const short events = WakeFd >= 0 ? WaitEvents : PollDevice(fd, POLLIN | POLLRDHUP, 0);
    WaitEvents = 0;
    Workers->InputEvent->Reset();
    if (events == 0 && !ForceRead) return;
    ForceRead = false;
    TCommBuffer& in = *Workers->InBuffer;
    const std::int32_t room = std::min(in.FreeCount(), CommReaderPassMax);
    if (room <= 0) {
        SeeHangUp(fd, events);
        wake.Arrived = !Connected;
        return;
    }
    errno = 0;
    std::uint8_t* area = Workers->ReaderArea;
    const ssize_t r = recv(fd, area, static_cast<std::size_t>(room), MSG_DONTWAIT);
    const int error = errno;
    // The end of the stream wakes it too: the caller has hung up.
    wake.Arrived = !(r < 0 && WouldBlock(error));
    if (r == 0) {
        Connected = false;
        SetError(TelnetClosedError, error);
    } else if (r < 0) {
        if (WouldBlock(error)) return;
        Connected = false;
        SetError(TelnetRecvError, error);
        Workers->StopRequested = true;
    } else {
        FilterInput(area, static_cast<std::int32_t>(r));
    }
}

// With no room for input nothing is received, yet a caller who typed ahead
// and then hung up must not hold the node until the door takes keys: poll
// tells the end of the stream or a reset without taking the caller's bytes.
// The keys already in InBuffer stay readable.
void TTelnetPort::SeeHangUp(int fd, short events) {
    if ((events & POLLERR) != 0) {
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error != 0) {
            Connected = false;
            SetError(TelnetRecvError, error);
            Workers->StopRequested = true;
            return;
        }
    }
    if ((events & (POLLRDHUP | POLLHUP)) != 0) {
        Connected = false;
        SetError(TelnetClosedError, 0);
    }
}

// On the writer's thread, or on the caller's before the threads start.
void TTelnetPort::NoteSendError(int error) {
    if (!ConnectionGone(error)) return;
    SendGone = true;
    Connected = false;
    SetError(TelnetRecvError, error);
    // A key wait asleep meanwhile would otherwise sleep through the end.
    ClockWakeInput();
}

// Filtered in place in the reader's area; the answers wait for the writer.
void TTelnetPort::FilterInput(std::uint8_t* data, std::int32_t count) {
    std::int32_t replyCount = 0;
    const std::int32_t kept =
        Raw ? Enter.Feed(data, count) : Filter.Feed(data, count, data, Replies.get(), replyCount);
    if (kept > 0) {
        Workers->InputLock->Request();
        Workers->InBuffer->Put(data, kept);
        Workers->InputLock->Release();
    }
    if (replyCount > 0) QueueAnswers(Replies.get(), replyCount);
}

// Whole answers, as many as there is room for; the writer is woken for them
// also when the door sends nothing.
void TTelnetPort::QueueAnswers(const std::uint8_t* bytes, std::int32_t count) {
    {
        std::lock_guard<std::mutex> guard(AnswerLock);
        const std::int32_t used = AnswerCount;
        const std::int32_t room = (AnswerRoom - used) / AnswerLength * AnswerLength;
        const std::int32_t n = std::min(count, room);
        if (n <= 0) return;
        std::memcpy(Answers + used, bytes, static_cast<std::size_t>(n));
        AnswerCount = used + n;
    }
    Workers->WakeWriter();
}

// The writer's, at a boundary between whole escapes. A doubled 255 whose
// first half is out gets its second half first. False while answer bytes
// are left: nothing else may go before them.
bool TTelnetPort::SendAnswers() {
    if (AnswerCount.load() == 0) return true;
    const TDeadline noWait = TDeadline::After(0);
    if (Escaper.HalfSent()) {
        static constexpr std::uint8_t Iac = TelnetIac;
        if (SendSome(&Iac, 1, noWait) != 1) return false;
        Escaper.PairCompleted();
    }
    std::lock_guard<std::mutex> guard(AnswerLock);
    const std::int32_t count = AnswerCount;
    const std::int32_t sent = SendGone ? count : SendSome(Answers, count, noWait);
    std::memmove(Answers, Answers + sent, static_cast<std::size_t>(count - sent));
    AnswerCount = count - sent;
    AnswersSent += static_cast<std::uint32_t>(sent);
    return sent == count;
}

// Sends until the socket takes no more or Deadline has passed.
std::int32_t TTelnetPort::SendSome(const std::uint8_t* bytes, std::int32_t count,
                                   TDeadline deadline) {
    std::int32_t done = 0;
    while (done < count) {
        const ssize_t s = send(Socket, bytes + done, static_cast<std::size_t>(count - done),
                               MSG_DONTWAIT | MSG_NOSIGNAL);
        if (s > 0) {
            done += static_cast<std::int32_t>(s);
            continue;
        }
        if (s < 0 && !WouldBlock(errno)) {
            NoteSendError(errno);
            break;
        }
        const std::int32_t left = deadline.Left();
        if (left <= 0) break;
        PollDevice(Socket, POLLOUT, left);
    }
    return done;
}

std::int32_t TTelnetPort::SendPlain(const std::uint8_t* src, std::int32_t count) {
    const ssize_t sent =
        send(Socket, src, static_cast<std::size_t>(count), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) NoteSendError(errno);
    return static_cast<std::int32_t>(sent);
}

std::int32_t TTelnetPort::SendEscaped(const std::uint8_t* src, std::int32_t count) {
    if (!SendAnswers() || count <= 0) return 0;
    std::int32_t start = 0;
    const std::int32_t length = Escaper.Prepare(src, count, EscapeArea.get(), start);
    ssize_t s = 0;
    if (length > 0) {
        s = send(Socket, EscapeArea.get() + start, static_cast<std::size_t>(length),
                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (s < 0) NoteSendError(errno);
    }
    return Escaper.Done(src, count, static_cast<std::int32_t>(s));
}

// The only sender once the threads run: the answers first, then the queue's
// bytes, escaped. A wait for room also ends on a stop.
std::int32_t TTelnetPort::WriteDevice(const std::uint8_t* src, std::int32_t count, bool retry) {
    if (retry && !SendGone) {
        short revents = 0;
        Workers->WaitDevice(Socket, POLLOUT, CommDeviceWaitMs, revents);
    }
    const std::int32_t taken = SendGone ? 0 : Raw ? SendPlain(src, count) : SendEscaped(src, count);
    if (!SendGone) return taken;
    // Nothing reaches the caller any more: everything waiting is dropped.
    std::lock_guard<std::mutex> guard(AnswerLock);
    AnswerCount = 0;
    return count;
}

} // namespace

TCommPort* TelnetPortCreate() {
    return new TTelnetPort(false);
}

TCommPort* RawPortCreate() {
    return new TTelnetPort(true);
}

void TelnetInit() {
    CommRegisterKind(2, TelnetPortCreate);
    CommRegisterKind(CommRawType, RawPortCreate);
}
