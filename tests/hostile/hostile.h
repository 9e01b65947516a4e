// Helpers of the hostile-caller tests: the door started as a BBS starts it
// with exactly the descriptors the test gives it, what /proc says about the
// door while it waits (processor time, peak memory), and the state of the
// BBS's descriptor before and after the door.
#pragma once

#include "support/tmux.h"
#include "telnet/telnettest.h"

#include <atomic>
#include <linux/sockios.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

// The game files: one answer, and the title the test gives.
const std::string AnswerLine = "`0EThe stars say yes.";
const std::string SmallTitle = "\x1b[1;33mTHE MAGIC ZAVRIN\x1b[0m\r\n";
const std::string DoorStart = DoorStartBytes + DoorClear;
const std::string QuestionPrompt = "\x1b[14;25H\x1b[1;36;40mYour question for the zavrin: "
                                   "\x1b[1;33;40m\n\r\x1b[15;1H: ";
// The answer, centred at column (80 - 18) / 2, and the pause prompt.
const std::string AnswerAndPause =
    "\x1b[17;11H\x1b[1;32;40mThe Zavrin has consulted the powers that be and says: \n\r"
    "\x1b[19;31H\x1b[1;35;40m\x1b[1;33;40mThe stars say yes.\x1b[1;31;40m\n\r"
    "\x1b[21;21HPress any key to return to the BBS...";
const std::string BackLine = "BACK AT THE BBS\r\n";

// A title far larger than every buffer between the door and a caller.
inline std::string LargeTitle(std::size_t size) {
    std::string title;
    while (title.size() < size) title += "THE MAGIC ZAVRIN IS THINKING ABOUT YOUR QUESTION\r\n";
    return title;
}

// Starts zavrin in dir with args as a BBS starts a door: standard input
// empty, output to door.log, and of the test's own descriptors only those in
// keep; every other one is closed, so a number the drop file names is open in
// the door only when the test means it to be.
// inChild, if given, runs in the child just before the exec (limits, a
// signal mask, another user). The program is opened before it and run from
// the descriptor, so that another user need not be able to reach the build
// folder (a checkout in a private folder).
inline pid_t StartDoor(const fs::path& dir, const std::vector<std::string>& args,
                       const std::vector<int>& keep, int console = -1,
                       const std::function<void()>& inChild = {}) {
    std::vector<std::string> copy = args;
    std::string program = ZAVRIN_BIN;
    std::vector<char*> argv{program.data()};
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string log = (dir / "door.log").string();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int in = console >= 0 ? console : open("/dev/null", O_RDONLY);
    const int out = console >= 0 ? console : open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd = 3; fd < 1024; ++fd) {
        bool kept = false;
        for (int k : keep) kept = kept || k == fd;
        if (kept)
            fcntl(fd, F_SETFD, 0);
        else
            close(fd);
    }
    const int exe = open(argv[0], O_RDONLY | O_CLOEXEC);
    if (exe < 0) _exit(127);
    if (inChild) inChild();
    fexecve(exe, argv.data(), environ);
    _exit(127);
}

// utime + stime of every thread of the process, in clock ticks; -1 once it
// has ended (a zombie counts as ended).
inline long long CpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    long long ticks = 0;
    // Fields from 3 on: the state, then utime and stime are 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 3 && (field == "Z" || field == "X")) return -1;
        if (i == 14 || i == 15) ticks += std::stoll(field);
    }
    return ticks;
}

// The share of one processor the process used over seconds; -1 if it ended
// meanwhile. A door that waits polls every 15 ms and sleeps in between, so
// this stays near 0; a thread that spins makes it near 1.
inline double CpuShare(pid_t pid, int seconds = 3) {
    const long long before = CpuTicks(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long long after = CpuTicks(pid);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (before < 0 || after < 0) return -1;
    return static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
}

inline constexpr double IdleShare = 0.05;

// CpuShare once the door has settled into its wait: a door whose socket is
// full still fills its own output buffer for a moment, which takes seconds
// under ThreadSanitizer. Up to ten windows; the lowest share is returned as
// soon as one is below IdleShare. A thread that spins never gets there.
inline double SettledCpuShare(pid_t pid) {
    double lowest = 1e9;
    for (int window = 0; window < 10; ++window) {
        const double share = CpuShare(pid);
        if (share < 0) return share;
        lowest = std::min(lowest, share);
        if (lowest < IdleShare) break;
    }
    return lowest;
}

// The peak resident memory of the process in kB, -1 once it has ended.
inline long VmHwmKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// A generous bound: the door holds two 32 KB buffers and a screen; what it
// must never do is keep what a caller sends or what it cannot send.
inline constexpr long MemoryBoundKb = 64 * 1024;

// True once the process runs the door: until its exec, a forked child
// shows the memory of the test that forked it.
inline bool RunsTheDoor(pid_t pid) {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return !error && exe == fs::canonical(ZAVRIN_BIN, error);
}

// Samples the door's peak memory until it ends, so that the last reading
// before the end is known.
class TMemoryWatch {
  public:
    explicit TMemoryWatch(pid_t pid)
        : Thread([this, pid] {
              while (!Stop) {
                  const long kb = RunsTheDoor(pid) ? VmHwmKb(pid) : 0;
                  if (kb < 0) break;
                  PeakKb = std::max(PeakKb.load(), kb);
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          }) {}
    ~TMemoryWatch() { Finish(); }
    TMemoryWatch(const TMemoryWatch&) = delete;
    TMemoryWatch& operator=(const TMemoryWatch&) = delete;
    long Finish() {
        Stop = true;
        if (Thread.joinable()) Thread.join();
        return PeakKb;
    }

  private:
    std::atomic<bool> Stop{false};
    std::atomic<long> PeakKb{0};
    std::thread Thread;
};

// What the BBS can see of its descriptor: open or not, its file status
// flags, and which file it is.
struct TDescriptorState {
    int Flags = -1;
    dev_t Device = 0;
    ino_t Inode = 0;
    bool operator==(const TDescriptorState&) const = default;
};

inline TDescriptorState DescriptorState(int fd) {
    TDescriptorState s;
    struct stat st {};
    s.Flags = fcntl(fd, F_GETFL);
    if (s.Flags >= 0 && fstat(fd, &st) == 0) {
        s.Device = st.st_dev;
        s.Inode = st.st_ino;
    }
    return s;
}

inline std::ostream& operator<<(std::ostream& os, const TDescriptorState& s) {
    return os << "flags " << s.Flags << " file " << s.Device << ":" << s.Inode;
}

// Bytes on their way from the door to a caller who does not read them: in
// the door's socket and in the caller's.
struct TInFlight {
    int Unsent = 0;
    int Unread = 0;
};

inline TInFlight InFlight(const TConnection& conn) {
    TInFlight f;
    ioctl(conn.Server, SIOCOUTQ, &f.Unsent);
    ioctl(conn.Client, FIONREAD, &f.Unread);
    return f;
}

inline int BytesInFlight(const TConnection& conn) {
    const TInFlight f = InFlight(conn);
    return f.Unsent + f.Unread;
}

// True once the door's output has stopped moving: the bytes in flight stay
// the same for a second.
inline bool OutputStalled(const TConnection& conn) {
    int last = -1;
    int sameFor = 0;
    return WaitUntil(
        [&] {
            const int now = BytesInFlight(conn);
            sameFor = now == last && now > 0 ? sameFor + 1 : 0;
            last = now;
            if (sameFor >= 10) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return false;
        },
        120);
}

// The BBS writes its line after the door; the caller reads until it comes.
// Everything the caller got, commands apart.
inline std::string BackAtTheBbs(TConnection& conn, TCallerStream& caller) {
    std::thread bbs([&] { SendAll(conn.Server, BackLine); });
    // After minutes of a shut window the sender's window probes are up to two
    // minutes apart (TCP's longest retransmission time-out), and a window
    // that opens may reach it only with the next one.
    const bool back = caller.ReadDataUntil(conn.Client, BackLine, 150);
    // Where the bytes stopped, should they stop: in the BBS's socket, in the
    // caller's, or at an end of the connection.
    const TInFlight left = InFlight(conn);
    EXPECT_TRUE(back) << Visible(caller.Data) << "\n(" << caller.Raw.size()
                      << " bytes received, connection " << (caller.Closed ? "ended" : "open")
                      << ", " << left.Unsent << " unsent, " << left.Unread << " unread)";
    // A send still blocked behind the stuck bytes ends with the test.
    if (!back) shutdown(conn.Server, SHUT_WR);
    bbs.join();
    return caller.Data;
}

// The ends of a text, for messages about a long one.
inline std::string Ends(const std::string& text, std::size_t keep = 200) {
    if (text.size() <= 2 * keep) return Visible(text);
    return Visible(text.substr(0, keep)) + " ... " + Visible(text.substr(text.size() - keep));
}

// Kills a door that a failed test left running.
class TDoorGuard {
  public:
    ~TDoorGuard() {
        for (pid_t pid : Pids) {
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    void Add(pid_t pid) { Pids.push_back(pid); }

  private:
    std::vector<pid_t> Pids;
};
