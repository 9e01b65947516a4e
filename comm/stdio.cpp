// The standard-stream port kind: the caller is on the door's standard input
// and output, as hosts that do the telnet work themselves start a door (a
// handle of -1). Bytes pass unchanged both ways.
#include "enter.h"
#include "workers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long the end waits for a terminal line that sends nothing.
constexpr std::int32_t StdioDrainStallMs = 1000;

// The host's descriptors 0 and 1 are shared with it, so their file status
// flags are left alone: where they are not sockets, the port reads and
// writes through descriptors of its own, opened again on the same device or
// pipe, non-blocking. Every device wait is then bounded by poll().
struct TStream {
    int Fd = -1;  // the host's descriptor
    int Own = -1; // our non-blocking descriptor on the same file, or -1
    bool Socket = false;
    bool TermiosSaved = false;
    termios Saved{};

    void Attach(int fd, int flags) {
        Fd = fd;
        int type = 0;
        socklen_t len = sizeof type;
        Socket = getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0;
        if (!Socket) {
            const std::string path = "/proc/self/fd/" + std::to_string(fd);
            Own = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        }
    }
    // Raw mode, so that the caller's bytes and ours pass unchanged.
    void MakeRaw() {
        if (isatty(Fd) != 1 || tcgetattr(Fd, &Saved) != 0) return;
        TermiosSaved = true;
        termios raw = Saved;
        cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(Fd, TCSANOW, &raw);
    }
    void Restore() {
        if (TermiosSaved) tcsetattr(Fd, TCSANOW, &Saved);
        TermiosSaved = false;
    }
    void Release() {
        if (Own >= 0) ::close(Own);
        Own = -1;
    }
    int Io() const { return Own >= 0 ? Own : Fd; }
};

bool SameFile(int a, int b) {
    struct stat sa {
    }, sb{};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino && sa.st_rdev == sb.st_rdev;
}

// Not open, /dev/null, a regular file or a folder: nothing a caller is on.
bool NoCaller(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return true;
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return true;
    struct stat null {};
    return S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev;
}

class TStdioPort final : public TCommPort {
  public:
    ~TStdioPort() override {
        Workers->StopThreads();
        In.Restore();
        Out.Restore();
        In.Release();
        Out.Release();
    }

    void OpenQuick(std::int32_t) override {
        // A host that hands the door a socket leaves these streams on
        // /dev/null: there is no caller on them to wait for.
        if (NoCaller(STDIN_FILENO) || NoCaller(STDOUT_FILENO)) {
            ErrorText = "Standard input and output carry no caller (they are /dev/null or a "
                        "file)";
            OpenFailed = true;
            Connected = false;
            return;
        }
        In.Attach(STDIN_FILENO, O_RDONLY);
        Out.Attach(STDOUT_FILENO, O_WRONLY);
        In.MakeRaw();
        if (!SameFile(STDIN_FILENO, STDOUT_FILENO)) Out.MakeRaw();
        OpenFailed = !Workers->StartThreads();
    }
    bool OpenWithLine(std::uint8_t port, std::int32_t, std::uint8_t, char, std::uint8_t) override {
        return OpenPort(port);
    }
    bool OpenPort(std::uint8_t) override {
        OpenFailed = !Workers->StartThreads();
        return !OpenFailed;
    }
    void SetLine(std::int32_t, char, std::uint8_t, std::uint8_t) override {}
    std::int32_t GetSpeed() override { return 0; }
    void SetDtr(bool) override {}
    bool CharAvail() override {
        if (Workers->InUsed() < 1 && PollDevice(In.Io(), POLLIN, 0) != 0) Workers->PostInput();
        return Workers->InUsed() > 0;
    }
    // The reader runs only when it is woken, and a door that is sending
    // (into a full output pipe, say) takes no keys that would wake it: the
    // end of input is looked for here. With InBuffer full of keys typed
    // ahead the reader has no room to read the end, so it is seen here too.
    bool Carrier() override {
        if (!Connected || !Workers->Running()) return Connected;
        const short events = PollDevice(In.Io(), POLLIN, 0);
        if (Workers->InFree() == 0) {
            if ((events & PollGone) != 0) Connected = false;
        } else if (events != 0) {
            Workers->PostInput();
        }
        return Connected;
    }
    std::int32_t GetHandle() override { return -1; }
    // The streams are the host's: nothing to close.
    void Close() override {
        if (!DontClose) Workers->StopThreads();
    }

  protected:
    void ReaderPass() override {
        const short events = PollDevice(In.Io(), POLLIN, 0);
        const bool ready = (events & POLLIN) != 0;
        const bool hungUp = (events & PollGone) != 0;
        Workers->InputEvent->Reset();
        TCommBuffer& in = *Workers->InBuffer;
        const std::int32_t room = std::min(in.FreeCount(), CommReaderPassMax);
        // A hang-up counts also while there is no room for what came before
        // it: keys typed ahead must not hold the session.
        if (room <= 0 || !ready) {
            if (hungUp) Connected = false;
            return;
        }
        std::uint8_t* area = Workers->ReaderArea;
        const ssize_t got = In.Socket
                                ? recv(In.Fd, area, static_cast<std::size_t>(room), MSG_DONTWAIT)
                                : read(In.Io(), area, static_cast<std::size_t>(room));
        if (got > 0) {
            const std::int32_t kept = Enter.Feed(area, static_cast<std::int32_t>(got));
            Workers->InputLock->Request();
            in.Put(area, kept);
            Workers->InputLock->Release();
        } else if (got == 0 || !WouldBlock(errno)) {
            Connected = false; // end of input, EIO from a hung-up terminal
        }
    }

    // A host on a pseudo-terminal that relays it stops at the door's exit.
    void DrainDevice(std::int32_t ms) override {
        TerminalDrain(Out.Fd, ms, StdioDrainStallMs, [this] { return Carrier(); });
    }

    std::int32_t WriteDevice(const std::uint8_t* src, std::int32_t count, bool retry) override {
        short revents = 0;
        Workers->WaitDevice(Out.Io(), POLLOUT, retry ? CommDeviceWaitMs : 0, revents);
        if ((revents & POLLOUT) == 0) {
            if ((revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) Connected = false;
            return 0;
        }
        // Without a descriptor of our own a blocking write could wait for a
        // caller who does not read; one byte never blocks once POLLOUT said so.
        const std::size_t n = Out.Own >= 0 || Out.Socket ? static_cast<std::size_t>(count) : 1;
        const ssize_t sent = Out.Socket ? send(Out.Fd, src, n, MSG_DONTWAIT | MSG_NOSIGNAL)
                                        : write(Out.Io(), src, n);
        if (sent < 0 && !WouldBlock(errno)) Connected = false; // EPIPE, EIO: the caller is gone
        return sent > 0 ? static_cast<std::int32_t>(sent) : 0;
    }

  private:
    TStream In;
    TStream Out;
    std::atomic<bool> Connected{true};
    TEnterFilter Enter; // the reader's own
};

TCommPort* StdioPortCreate() {
    return new TStdioPort();
}

} // namespace

void StdioInit() {
    CommRegisterKind(CommStdioType, StdioPortCreate);
}
