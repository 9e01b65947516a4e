// Faults an attack found, each played against the real zavrin as a BBS starts
// it: the door must end within a few seconds (never wait out its inactivity
// stop), with the exit code the row gives and the words it gives on standard
// error, and leave the BBS's descriptor open with its flags as they were;
// where the caller is still there, the BBS must be able to talk to them.
#include "hostile.h"

#include <grp.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/resource.h>

namespace {

// What a row's scenario has to hand: the door's folder, the connection, and
// the door once started.
struct TFaultRun {
    TTempDir Dir;
    TConnection Conn;
    int Handle = -1; // the descriptor the drop file names, if not the socket
    pid_t Pid = -1;
    TDoorGuard Doors;
    TCallerStream Caller;

    // A DOOR32.SYS of the type (1 serial, 2 telnet) for fd, and the door on it.
    void Start(int fd, int type = 2, const std::function<void()>& inChild = {}) {
        std::string drop = Door32Sys(fd, "Ann Caller", 60);
        drop[0] = static_cast<char>('0' + type);
        const std::string path = Dir.Write("DOOR32.SYS", drop);
        Pid = StartDoor(Dir.Path, {"/D" + path}, {fd}, -1, inChild);
        ASSERT_GT(Pid, 0);
        Doors.Add(Pid);
    }
    // Waits until the door has read the caller's bytes as far as InBuffer
    // holds them (and the few keys it keeps while it asks the terminal for
    // its character set): what is left stays in the socket.
    bool DoorBufferFull(int sent) {
        return WaitUntil([&] {
            int unread = 0;
            ioctl(Conn.Server, FIONREAD, &unread);
            return unread > 0 && unread <= sent - 32768;
        });
    }
    void Reset() {
        const linger hard{1, 0};
        setsockopt(Conn.Client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close(Conn.Client);
        Conn.Client = -1;
    }
    // A plain end of the stream: closing a socket that still holds unread
    // bytes would send a reset instead.
    void HangUp() { shutdown(Conn.Client, SHUT_WR); }
    std::string Prompt() const { return DoorStart + SmallTitle + QuestionPrompt; }
};

struct TFault {
    const char* Name;
    int BoundSeconds;
    int ExitCode;
    // What standard error holds: a session that started has its start line
    // and its end line, with why it ended; one that could not start has the
    // one line that says why.
    const char* Stderr;
    bool CallerStays; // the BBS gets a caller back to talk to
    std::function<void(TFaultRun&)> Play;
};

const char* const HungUp = "session end: the caller hung up";

const std::string TypeAhead(40960, 'k');

// A sparse file of 64 GB of zero bytes: one endless line.
bool MakeHugeAnswers(TFaultRun& run) {
    const std::string path = run.Dir.Write("ANSWERS.DAT", "");
    return truncate(path.c_str(), 64LL << 30) == 0;
}

// True once the door has the answers file open and has read into it: it is
// inside its line count (/proc/<pid>/fd and fdinfo's read position).
bool CountingAnswers(TFaultRun& Run) {
    const std::string proc = "/proc/" + std::to_string(Run.Pid);
    const fs::path answers = fs::canonical(Run.Dir.Path / "ANSWERS.DAT");
    std::error_code e;
    for (const auto& fd : fs::directory_iterator(proc + "/fd", e)) {
        if (fs::read_symlink(fd.path(), e) != answers) continue;
        std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
        std::string key;
        long long pos = 0;
        if (info >> key >> pos && key == "pos:" && pos > 0) return true;
    }
    return false;
}

// The door runs as a user who may start no more threads, as under a tight
// process limit.
void NoMoreThreads() {
    if (geteuid() == 0) {
        const gid_t nogroup = 65534;
        if (setgroups(1, &nogroup) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
    }
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(125);
}

// The door's main thread, and so (glibc sizes new threads by the same limit)
// its worker threads, get 64 KB of stack.
constexpr rlim_t SmallStack = 64 * 1024;
void LimitTheStack() {
    const rlimit small{SmallStack, SmallStack};
    if (setrlimit(RLIMIT_STACK, &small) != 0) _exit(125);
}

// A game played to its end: the caller asks and gets the answer, then the
// key that ends it.
void PlayAGame(TFaultRun& run) {
    ASSERT_TRUE(run.Caller.ReadData(run.Conn.Client, run.Prompt().size()));
    SendAll(run.Conn.Client, "Far?\r");
    const std::string played = run.Prompt() + "Far?\r\n" + AnswerAndPause;
    ASSERT_TRUE(run.Caller.ReadData(run.Conn.Client, played.size()));
    EXPECT_EQ(Visible(run.Caller.Data), Visible(played));
    SendAll(run.Conn.Client, "x");
}

void BlockStopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&stops, sig);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
}

// A serial handle that is no line: the door refuses it at once.
TFault NoLine(const char* name, const std::function<int(TFaultRun&)>& make) {
    return {
        name, 5, 1, "zavrin: Cannot use the connection on handle ", false, [make](TFaultRun& run) {
            run.Handle = make(run);
            ASSERT_GE(run.Handle, 0);
            run.Start(run.Handle, 1);
        }};
}

// 40 KB typed while a long title is sent, more than the door's input
// buffer, then the caller goes (a close or a reset): the door sees it
// without room for the rest.
TFault TypeAheadThen(const char* name, void (TFaultRun::*leave)()) {
    return {name, 20, 0, HungUp, false, [leave](TFaultRun& run) {
                run.Dir.Write("ZAVRIN.ANS", LargeTitle(4000000));
                run.Conn.Open(4096, 4096);
                run.Start(run.Conn.Server);
                SendAll(run.Conn.Client, TypeAhead);
                ASSERT_TRUE(run.DoorBufferFull(static_cast<int>(TypeAhead.size())));
                (run.*leave)();
            }};
}

const std::vector<TFault>& Faults() {
    static const std::vector<TFault> faults = {
        TypeAheadThen("TypeAheadThenHangUp", &TFaultRun::HangUp),
        TypeAheadThen("TypeAheadThenReset", &TFaultRun::Reset),
        // The port's worker threads cannot start: a deaf session must not
        // run and report success.
        {"ThreadsCannotStart", 10, 1,
         "zavrin: Cannot use the connection on handle %S: its worker threads could not be started",
         true,
         [](TFaultRun& run) {
#if defined(__SANITIZE_THREAD__)
             GTEST_SKIP() << "ThreadSanitizer's own thread cannot start under the limit";
#endif
             run.Conn.Open();
             chmod(run.Dir.Path.c_str(), 0755);
             run.Start(run.Conn.Server, 2, NoMoreThreads);
         }},
        // A drop file deeper than 255 characters of path is read as given.
        {"LongDropFilePath", 20, 0, "session end: the game is over", true,
         [](TFaultRun& run) {
             run.Conn.Open();
             fs::path deep = run.Dir.Path;
             for (int i = 0; i < 5; ++i) deep /= std::string(70, static_cast<char>('a' + i));
             fs::create_directories(deep);
             const std::string path = (deep / "DOOR32.SYS").string();
             ASSERT_GT(path.size(), 255u);
             std::ofstream(path, std::ios::binary) << Door32Sys(run.Conn.Server, "Ann Caller", 60);
             run.Pid = StartDoor(run.Dir.Path, {"/D" + path}, {run.Conn.Server});
             run.Doors.Add(run.Pid);
             PlayAGame(run);
         }},
        // A whole telnet game, its worker threads included, on a small stack.
        {"WholeGameOnA64KStack", 20, 0, "session end: the game is over", true,
         [](TFaultRun& run) {
#if defined(__SANITIZE_THREAD__)
             GTEST_SKIP() << "ThreadSanitizer's own start needs more than a 64 KB stack";
#endif
             run.Conn.Open();
             run.Start(run.Conn.Server, 2, LimitTheStack);
             PlayAGame(run);
         }},
        {"DropFilePathPastTheSystemLimit", 5, 1, "zavrin: DropFile path too long!\n", false,
         [](TFaultRun& run) {
             run.Pid = StartDoor(run.Dir.Path, {"/D" + std::string(5000, 'p') + "/DOOR32.SYS"}, {});
             run.Doors.Add(run.Pid);
         }},
        // Counting the lines of 64 GB: a stop signal and a hang-up still end
        // the door while it counts.
        {"HugeAnswersThenSigterm", 10, 0, "session end: stopped by SIGTERM", true,
         [](TFaultRun& run) {
             if (!MakeHugeAnswers(run)) GTEST_SKIP() << "no sparse files here";
             run.Conn.Open();
             run.Start(run.Conn.Server);
             ASSERT_TRUE(run.Caller.ReadData(run.Conn.Client, 14)); // start-up's two resets
             ASSERT_TRUE(WaitUntil([&] { return CountingAnswers(run); }, 10));
             ASSERT_EQ(kill(run.Pid, SIGTERM), 0);
         }},
        {"HugeAnswersThenHangUp", 10, 0, HungUp, false,
         [](TFaultRun& run) {
             if (!MakeHugeAnswers(run)) GTEST_SKIP() << "no sparse files here";
             run.Conn.Open();
             run.Start(run.Conn.Server);
             ASSERT_TRUE(run.Caller.ReadData(run.Conn.Client, 14));
             ASSERT_TRUE(WaitUntil([&] { return CountingAnswers(run); }, 10));
             run.HangUp();
         }},
        // The BBS started the door with the stop signals blocked: a stop sent
        // before the door could install its handlers, and one at the
        // question, both end it through its exit procedures.
        {"StopSentBeforeTheHandlersWhileBlocked", 10, 0, "session end: stopped by SIGHUP", true,
         [](TFaultRun& run) {
             run.Conn.Open();
             sigset_t stops, old;
             sigemptyset(&stops);
             sigaddset(&stops, SIGHUP);
             pthread_sigmask(SIG_BLOCK, &stops, &old);
             run.Start(run.Conn.Server, 2, BlockStopSignals);
             pthread_sigmask(SIG_SETMASK, &old, nullptr);
             ASSERT_EQ(kill(run.Pid, SIGHUP), 0);
         }},
        {"SigtermAtTheQuestionWhileBlocked", 10, 0, "session end: stopped by SIGTERM", true,
         [](TFaultRun& run) {
             run.Conn.Open();
             run.Start(run.Conn.Server, 2, BlockStopSignals);
             ASSERT_TRUE(run.Caller.ReadData(run.Conn.Client, run.Prompt().size()));
             ASSERT_EQ(kill(run.Pid, SIGTERM), 0);
         }},
        // A reset in the middle of a 22 MB title: the rest of it is run
        // through at the cost of reading it.
        {"ResetInTheMiddleOfAHugeTitle", 60, 0, HungUp, false,
         [](TFaultRun& run) {
             run.Dir.Write("ZAVRIN.ANS", LargeTitle(22000000));
             run.Conn.Open(4096, 4096);
             run.Start(run.Conn.Server);
             ASSERT_TRUE(run.Caller.ReadData(run.Conn.Client, 20000));
             ASSERT_TRUE(OutputStalled(run.Conn));
             run.Reset();
         }},
        NoLine("SerialDevNull", [](TFaultRun&) { return open("/dev/null", O_RDWR); }),
        NoLine("SerialPipe",
               [](TFaultRun&) {
                   int p[2];
                   return pipe(p) == 0 ? p[1] : -1; // the read end stays with the test
               }),
        NoLine("SerialEventFd", [](TFaultRun&) { return eventfd(0, 0); }),
        NoLine("SerialDatagramSocket", [](TFaultRun&) { return socket(AF_INET, SOCK_DGRAM, 0); }),
        NoLine("SerialSocketWhosePeerClosed",
               [](TFaultRun& run) {
                   run.Conn.Open();
                   close(run.Conn.Client);
                   run.Conn.Client = -1;
                   const int fd = run.Conn.Server;
                   run.Conn.Server = -1;
                   return fd;
               }),
        {"TelnetDatagramSocket", 5, 1, "Not a connected stream socket, #", false,
         [](TFaultRun& run) {
             run.Handle = socket(AF_INET, SOCK_DGRAM, 0);
             run.Start(run.Handle);
         }},
    };
    return faults;
}

class Fault : public ::testing::TestWithParam<TFault> {};

TEST_P(Fault, EndsWithinItsBound) {
    const TFault& f = GetParam();
    TFaultRun run;
    run.Dir.Write("ANSWERS.DAT", AnswerLine + "\r\n");
    if (!fs::exists(run.Dir.Path / "ZAVRIN.ANS")) run.Dir.Write("ZAVRIN.ANS", SmallTitle);
    f.Play(run);
    if (IsSkipped() || HasFatalFailure()) return;
    const int fd = run.Conn.Server >= 0 ? run.Conn.Server : run.Handle;
    const TDescriptorState before = fd >= 0 ? DescriptorState(fd) : TDescriptorState{};

    EXPECT_EQ(WaitExit(run.Pid, f.BoundSeconds), f.ExitCode) << run.Dir.Read("door.log");
    const std::string err = run.Dir.Read("door.log");
    std::string want = f.Stderr;
    if (const std::size_t at = want.find("%S"); at != std::string::npos)
        want.replace(at, 2, std::to_string(run.Conn.Server));
    EXPECT_NE(err.find(want), std::string::npos) << err;
    if (f.ExitCode == 0) {
        EXPECT_EQ(err.rfind("zavrin: session start: drop file ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    } else {
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    if (fd >= 0) {
        EXPECT_EQ(DescriptorState(fd), before);
    }
    if (f.CallerStays) {
        std::thread bbs([&] { SendAll(run.Conn.Server, BackLine); });
        EXPECT_TRUE(run.Caller.ReadDataUntil(run.Conn.Client, BackLine)) << Ends(run.Caller.Data);
        bbs.join();
    }
    if (run.Handle >= 0) close(run.Handle);
}

INSTANTIATE_TEST_SUITE_P(Attack, Fault, ::testing::ValuesIn(Faults()),
                         [](const auto& p) { return std::string(p.param.Name); });

// Reads the terminal's output into Got until it holds Text past From; then
// From is moved past it. False once the terminal's other side is closed (the
// door has ended) or after Seconds.
bool ReadScreenUntil(int master, std::string& got, std::size_t& from, const std::string& text,
                     int seconds = 30) {
    const auto found = [&] {
        const std::size_t at = got.find(text, from);
        if (at == std::string::npos) return false;
        from = at + text.size();
        return true;
    };
    bool closed = false;
    bool seen = false;
    WaitUntil(
        [&] {
            char buf[4096];
            while (!closed && Readable(master)) {
                const ssize_t n = read(master, buf, sizeof buf);
                closed = n <= 0;
                if (!closed) got.append(buf, static_cast<std::size_t>(n));
            }
            seen = seen || found();
            return seen || closed;
        },
        seconds);
    return seen;
}

// The sysop's local game on a real terminal (a pseudo-terminal of 80x25, the
// console drawn on it), on a 64 KB stack.
TEST(SmallStack, LocalGameOnTheConsole) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's own start needs more than a 64 KB stack";
#endif
    TTempDir dir("faults");
    dir.Write("ANSWERS.DAT", AnswerLine + "\r\n");
    dir.Write("ZAVRIN.ANS", SmallTitle);
    int master = -1;
    int slave = -1;
    const winsize size{25, 80, 0, 0};
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    setenv("TERM", "xterm", 1);
    TDoorGuard doors;
    const pid_t pid = StartDoor(dir.Path, {"/L"}, {}, slave, LimitTheStack);
    ASSERT_GT(pid, 0);
    doors.Add(pid);
    close(slave);

    // What the console shows, then the keys the sysop types.
    const std::pair<const char*, std::string> steps[] = {
        {"leave blank for SYSOP", "Ann\r"},
        {"Your question for the zavrin:", "Far?\r"},
        {"The stars say yes.", ""},
        {"Press any key", "x"},
    };
    std::string screen;
    std::size_t from = 0;
    for (const auto& [wanted, keys] : steps) {
        ASSERT_TRUE(ReadScreenUntil(master, screen, from, wanted))
            << wanted << " not in " << Ends(screen.substr(from)) << "\n"
            << dir.Read("door.log");
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    EXPECT_EQ(WaitExit(pid, 20), 0) << dir.Read("door.log");
    close(master);
}

} // namespace
