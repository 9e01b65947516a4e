#include "serial.h"
#include "enter.h"
#include "workers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

static_assert(sizeof(tcflag_t) <= sizeof(std::uint32_t));

namespace {

std::string SerialDeviceBase = "/dev/ttyS";

// The most bytes one write hands to the device. A descriptor from the BBS
// stays in blocking mode, and a blocking write waits until the device has
// taken every byte it was given, so a write asks for no more than the device
// surely has room for once poll has found it writable: a UART then has most
// of its transmit buffer free, a pseudo-terminal at least 256 bytes (its room
// is counted in 256-byte blocks). 128 bytes stay within that even when the
// line's output processing turns every LF into CR LF.
constexpr std::int32_t SerialWriteChunk = 128;

// FlushOutput waits for the device to send what it holds for as long as the
// line keeps moving, and gives up on one that has not sent a byte for this
// long (a stalled line, an XOFF that never ends), so that it cannot hang.
constexpr std::int32_t SerialDrainStallMs = 1000;

struct TSpeedCode {
    std::int32_t Speed;
    speed_t Code;
};

constexpr TSpeedCode SpeedCodes[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Blocks SIGPIPE on the calling thread while it writes, and takes back a
// SIGPIPE those writes raised, so that a handle that turns out to be a
// broken pipe or socket cannot end the door whatever the signal's
// disposition is.
class TPipeSignalGuard {
  public:
    TPipeSignalGuard() {
        sigemptyset(&Pipe);
        sigaddset(&Pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        WasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        Blocked = pthread_sigmask(SIG_BLOCK, &Pipe, &Old) == 0;
    }
    ~TPipeSignalGuard() {
        if (Raised && !WasPending) {
            const timespec none{};
            while (sigtimedwait(&Pipe, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        if (Blocked) pthread_sigmask(SIG_SETMASK, &Old, nullptr);
    }
    TPipeSignalGuard(const TPipeSignalGuard&) = delete;
    TPipeSignalGuard& operator=(const TPipeSignalGuard&) = delete;

    void NoteRaised() { Raised = true; }

  private:
    sigset_t Pipe;
    sigset_t Old;
    bool WasPending = false;
    bool Blocked = false;
    bool Raised = false;
};

// Only a terminal device is a line: a real one or a pseudo-terminal. Anything
// else (a file, /dev/null, a pipe, a socket) has no carrier to lose, so a
// session on it would wait out its limits for a caller who is not there; a
// handle that is not open may later be one of the door's own files. 0 when
// fd is a line, else the reason it is not.
int NotALine(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return errno;
    termios t{};
    if (!S_ISCHR(st.st_mode) || tcgetattr(fd, &t) != 0) return ENOTTY;
    return 0;
}

int BytesWaiting(int fd) {
    int waiting = 0;
    if (fd < 0 || ioctl(fd, FIONREAD, &waiting) != 0) return 0;
    return waiting;
}

class TSerialPort final : public TCommPort {
  public:
    TSerialPort() = default;
    ~TSerialPort() override { Workers->StopThreads(); }

    void OpenQuick(std::int32_t newHandle) override;
    bool OpenWithLine(std::uint8_t port, std::int32_t speed, std::uint8_t dataBits, char parity,
                      std::uint8_t stopBits) override;
    bool OpenPort(std::uint8_t port) override;
    void SetLine(std::int32_t speed, char parity, std::uint8_t dataBits,
                 std::uint8_t stopBits) override;
    std::int32_t GetSpeed() override;
    void SetDtr(bool on) override;
    bool CharAvail() override;
    bool Carrier() override;
    std::int32_t GetHandle() override { return Handle; }
    void Close() override;
    void FlushOutput(TIdleProc idle) override;
    void SetFlowControl(bool softwareOut, bool softwareIn, bool hardware) override;

  protected:
    void ReaderPass() override;
    std::int32_t WriteDevice(const std::uint8_t* src, std::int32_t count, bool retry) override;
    void DrainDevice(std::int32_t ms) override {
        if (!NoLine) TerminalDrain(Handle, ms, SerialDrainStallMs, [this] { return Carrier(); });
    }

  private:
    std::int32_t ReadDevice(int fd, std::uint8_t* dest, std::int32_t count);
    void WaitLineSent();

    // Written on the caller's thread while the worker threads read it.
    std::atomic<std::int32_t> Handle{-1};
    // The other side of a line without modem lines has gone; see Carrier.
    std::atomic<bool> HungUp{false};
    // The handle is no line at all (NotALine): never read, never written,
    // no carrier.
    std::atomic<bool> NoLine{false};
    // The reader's own.
    TEnterFilter Enter;
};

// The device stays as whoever opened it configured it: no termios, no file
// status flags, and the worker threads only poll it before they read or
// write.
void TSerialPort::OpenQuick(std::int32_t newHandle) {
    Handle = newHandle;
    HungUp = false;
    if (const int reason = NotALine(newHandle); reason != 0) {
        NoLine = true;
        OpenFailed = true;
        ErrorText = "Not a serial line, #" + std::to_string(reason) + " / " + std::strerror(reason);
        return;
    }
    NoLine = false;
    OpenFailed = !Workers->StartThreads();
}

bool TSerialPort::OpenWithLine(std::uint8_t port, std::int32_t speed, std::uint8_t dataBits,
                               char parity, std::uint8_t stopBits) {
    OpenFailed = true;
    if (OpenPort(port)) {
        SetLine(speed, parity, dataBits, stopBits);
        OpenFailed = false;
    }
    return !OpenFailed;
}

// The worker threads start first and keep running when the open fails. The
// device is opened without waiting for carrier and is the port's own, so it
// may stay non-blocking. A failed open keeps the handle the port had.
bool TSerialPort::OpenPort(std::uint8_t port) {
    OpenFailed = !Workers->StartThreads();
    if (OpenFailed) return false;
    const std::string name = SerialDeviceName(port);
    const int fd =
        name.empty() ? -1 : open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        OpenFailed = true;
        return false;
    }
    HungUp = false;
    NoLine = false;
    Handle = fd;
    return true;
}

// A speed the device has no code for, and a speed of 0 or less, leave the
// speed as it is: 0 would hang the line up.
void TSerialPort::SetLine(std::int32_t speed, char parity, std::uint8_t dataBits,
                          std::uint8_t stopBits) {
    const int fd = Handle;
    termios t{};
    if (fd < 0 || tcgetattr(fd, &t) != 0) return;
    t.c_cflag = static_cast<tcflag_t>(SerialLineFormat(t.c_cflag, parity, dataBits, stopBits));
    for (const TSpeedCode& s : SpeedCodes) {
        if (s.Speed == speed) {
            cfsetspeed(&t, s.Code);
            break;
        }
    }
    // At once, not after the output has drained: a stalled line would hold
    // the call.
    tcsetattr(fd, TCSANOW, &t);
}

std::int32_t TSerialPort::GetSpeed() {
    const int fd = Handle;
    termios t{};
    if (fd < 0 || tcgetattr(fd, &t) != 0) return 0;
    const speed_t code = cfgetospeed(&t);
    for (const TSpeedCode& s : SpeedCodes) {
        if (s.Code == code) return s.Speed;
    }
    return 0;
}

void TSerialPort::SetDtr(bool on) {
    const int fd = Handle;
    int bits = TIOCM_DTR;
    if (fd >= 0) ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits);
}

bool TSerialPort::CharAvail() {
    if (Workers->InUsed() < 1 && !NoLine && BytesWaiting(Handle) > 0) Workers->PostInput();
    return Workers->InUsed() > 0;
}

// Carrier detect decides where the device has modem lines. A device without
// them (a pseudo-terminal, a direct line the BBS hands over as such) has
// carrier until the other side hangs up: poll reports the hang-up, or a
// read found it.
bool TSerialPort::Carrier() {
    const int fd = Handle;
    if (fd < 0 || NoLine) return false;
    int bits = 0;
    if (ioctl(fd, TIOCMGET, &bits) == 0) return (bits & TIOCM_CD) != 0;
    if (HungUp) return false;
    if ((PollDevice(fd, POLLIN, 0) & (POLLHUP | POLLNVAL)) != 0) {
        HungUp = true;
        return false;
    }
    return true;
}

void TSerialPort::Close() {
    if (DontClose || Handle == -1) return;
    Workers->StopThreads();
    close(Handle);
    Handle = -1;
}

void TSerialPort::FlushOutput(TIdleProc idle) {
    WaitLineSent();
    TCommPort::FlushOutput(idle);
}

void TSerialPort::WaitLineSent() {
    LineDrain(Handle, -1, SerialDrainStallMs, [this] { return Carrier(); });
}

// With both software flags off, RTS/CTS is chosen whatever hardware says.
// Reads wait for something (at least one byte, no time-out); writes have no
// time-out of their own.
void TSerialPort::SetFlowControl(bool softwareOut, bool softwareIn, bool hardware) {
    static_cast<void>(hardware);
    const int fd = Handle;
    termios t{};
    if (fd < 0 || tcgetattr(fd, &t) != 0) return;
    if (softwareOut || softwareIn) {
        t.c_iflag |= IXON | IXOFF;
    } else {
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
        t.c_cflag |= CRTSCTS;
    }
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    tcsetattr(fd, TCSANOW, &t);
}

// The whole pass holds InputLock; it never waits, since it reads no more
// than the device reports waiting.
void TSerialPort::ReaderPass() {
    TCommBuffer& in = *Workers->InBuffer;
    Workers->InputLock->Request();
    const int fd = Handle;
    const int waiting = NoLine ? 0 : BytesWaiting(fd);
    Workers->InputEvent->Reset();
    if (waiting > 0 && in.FreeCount() > 0) {
        const std::int32_t n = std::min({waiting, in.FreeCount(), CommReaderPassMax});
        std::uint8_t* area = Workers->ReaderArea;
        in.Put(area, Enter.Feed(area, ReadDevice(fd, area, n)));
    }
    Workers->InputLock->Release();
}

// A line that has hung up reads as its end (0) or as EIO.
std::int32_t TSerialPort::ReadDevice(int fd, std::uint8_t* dest, std::int32_t count) {
    if ((PollDevice(fd, POLLIN, 0) & POLLIN) == 0) return 0;
    const ssize_t got = read(fd, dest, static_cast<std::size_t>(count));
    if (got > 0) return static_cast<std::int32_t>(got);
    if (got == 0 || errno == EIO) HungUp = true;
    return 0;
}

// Writes what the device takes without waiting for room: each write follows
// a poll that found the device writable. A write that fails (EIO on a line
// that hung up, EPIPE) takes nothing and the worker set tries again later.
std::int32_t TSerialPort::WriteDevice(const std::uint8_t* src, std::int32_t count, bool retry) {
    const int fd = Handle;
    short revents = 0;
    if (NoLine) return 0;
    if (!Workers->WaitDevice(fd, POLLOUT, retry ? CommDeviceWaitMs : 0, revents) ||
        (revents & POLLOUT) == 0) {
        return 0;
    }
    TPipeSignalGuard guard;
    std::int32_t written = 0;
    bool failed = false;
    while (written < count) {
        const std::int32_t chunk = std::min(count - written, SerialWriteChunk);
        const ssize_t n = write(fd, src + written, static_cast<std::size_t>(chunk));
        if (n < 0) {
            if (errno == EPIPE) guard.NoteRaised();
            failed = true;
            break;
        }
        written += static_cast<std::int32_t>(n);
        if (n < chunk || (PollDevice(fd, POLLOUT, 0) & POLLOUT) == 0) break;
    }
    return (written > 0 || !failed) ? written : -1;
}

TCommPort* SerialCreate() {
    return new TSerialPort();
}

} // namespace

void SerialInit() {
    CommRegisterKind(1, SerialCreate);
}

std::string SerialDeviceName(std::uint8_t port) {
    if (port == 0) return {};
    return SerialDeviceBase + std::to_string(port - 1);
}

void SerialSetDeviceBase(const std::string& base) {
    SerialDeviceBase = base;
}

std::uint32_t SerialLineFormat(std::uint32_t cflag, char parity, std::uint8_t dataBits,
                               std::uint8_t stopBits) {
    tcflag_t f = static_cast<tcflag_t>(cflag) &
                 ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    switch (dataBits) {
    case 5: f |= CS5; break;
    case 7: f |= CS7; break;
    default: f |= CS8; break;
    }
    // Mark and space parity are the stick forms of odd and even.
    switch (parity) {
    case 'O': f |= PARENB | PARODD; break;
    case 'E': f |= PARENB; break;
    case 'M': f |= PARENB | CMSPAR | PARODD; break;
    case 'S': f |= PARENB | CMSPAR; break;
    default: break;
    }
    if (stopBits == 2) f |= CSTOPB;
    return f;
}
