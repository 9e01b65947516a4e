// The benchmark driver: plays the BBS and the caller from outside the door.
// It listens on loopback, connects as the caller, forks the door with the
// accepted socket inherited and a DOOR32.SYS, and times what the caller sees.
//
//   driver game DOOR DOORDIR SCREEN IDLESECONDS   one whole game, figures out
//   driver clock DOOR DOORDIR SECONDS             echo cost by second of the clock
//   driver play DOOR DOORDIR                      a game straight through: CPU, end
//   driver title DOOR DOORDIR SCREEN FIGURE       a big title screen's display
//   driver many DOORHOST DOOR DOORDIR CALLERS     callers through the door host
//   driver hangup DOOR DOORDIR KIND STEPS COUNT   a caller's end of stream to the door's end
//   driver first DOOR DOORDIR SCREEN DELAYMS      connect to the title's first bytes
//
// Each figure is printed as "name value" on its own line.
#include "tests/support/telnet_split.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double MsSince(TClock::time_point t) {
    return std::chrono::duration<double, std::milli>(TClock::now() - t).count();
}

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "driver: %s\n", what.c_str());
    std::exit(1);
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The caller's side: telnet commands are taken out of the data, a doubled
// 255 is one 255.
// Its terminal answers the door's cursor-position request at once, as a
// CP437 terminal (SyncTERM) does: the UTF-8 line drawn as three glyphs.
struct TCaller : TTelnetSplit {
    int Fd = -1;
    std::size_t RawCount = 0;
    bool Closed = false;
    bool Answered = false;
    // A caller whose terminal never answers the door's question.
    bool Silent = false;
    // A terminal that answers after this many milliseconds, as over a
    // network whose round trip takes that long.
    int AnswerDelayMs = 0;
    TClock::time_point AskedAt{};

    void Feed(const char* src, std::size_t n) {
        RawCount += n;
        TTelnetSplit::Feed(src, n);
    }
    // Answers the door's question once it has been asked and the answer's
    // delay has passed; true while an answer is still due.
    bool AnswerDue() {
        if (Answered || AskedAt == TClock::time_point{}) return false;
        if (MsSince(AskedAt) < AnswerDelayMs) return true;
        Answered = true;
        if (!Silent) Send("\x1b[1;4R");
        return false;
    }
    // Waits at most Ms for bytes and takes what has come.
    bool Pump(int ms) {
        if (Closed) return false;
        if (AnswerDue()) ms = std::min(ms, 1);
        pollfd p{Fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return true;
        char buf[65536];
        const ssize_t n = recv(Fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            Closed = true;
            return false;
        }
        const std::size_t before = Data.size();
        if (n > 0) Feed(buf, static_cast<std::size_t>(n));
        // Only the new bytes are looked at: a title is megabytes long.
        if (!Answered && AskedAt == TClock::time_point{} &&
            Data.find("\x1b[6n", before > 3 ? before - 3 : 0) != std::string::npos)
            AskedAt = TClock::now();
        AnswerDue();
        return true;
    }
    template <class TDone> void Until(TDone done, const char* what, int seconds = 30) {
        const auto deadline = TClock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (TClock::now() > deadline) Fail(std::string("no ") + what);
            if (!Pump(100) && !done()) Fail(std::string("no ") + what);
        }
    }
    void UntilText(const std::string& text, std::size_t from, const char* what, int seconds = 30) {
        Until([&] { return Data.find(text, from) != std::string::npos; }, what, seconds);
    }
    void Send(const std::string& bytes) {
        if (send(Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(bytes.size()))
            Fail("send");
    }
};

struct TListener {
    int Fd = -1;
    sockaddr_in Addr{};
    TListener() {
        Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        Addr.sin_family = AF_INET;
        Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof Addr;
        if (Fd < 0 || bind(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0 ||
            listen(Fd, 16) != 0 || getsockname(Fd, reinterpret_cast<sockaddr*>(&Addr), &len) != 0)
            Fail("listen");
    }
};

// A receive buffer of ReceiveBuffer bytes when not 0, set before the
// connection's window is agreed.
int Connect(const sockaddr_in& addr, int receiveBuffer = 0) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        Fail("connect");
    return fd;
}

// CPU time of every thread of a process in nanoseconds, and the context
// switches of every thread.
struct TUsage {
    double CpuNs = 0;
    double Switches = 0;
};

TUsage UsageOf(pid_t pid) {
    TUsage u;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return u;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = dir + "/" + e->d_name;
        std::istringstream sched(ReadFile(task + "/schedstat"));
        double ns = 0;
        if (sched >> ns) u.CpuNs += ns;
        std::istringstream status(ReadFile(task + "/status"));
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                u.Switches += std::atof(line.substr(line.find(':') + 1).c_str());
        }
    }
    closedir(d);
    return u;
}

// A kB field of /proc/<pid>/status or smaps_rollup.
double FieldKb(const std::string& text, const std::string& name) {
    std::istringstream s(text);
    std::string line;
    double total = 0;
    while (std::getline(s, line)) {
        if (line.rfind(name + ":", 0) == 0)
            total += std::atof(line.substr(name.size() + 1).c_str());
    }
    return total;
}

double PrivateKb(pid_t pid, const char* field = nullptr) {
    const std::string r = ReadFile("/proc/" + std::to_string(pid) + "/smaps_rollup");
    if (field != nullptr) return FieldKb(r, field);
    return FieldKb(r, "Private_Clean") + FieldKb(r, "Private_Dirty");
}

void WriteDropFile(const std::string& path, int fd) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) Fail("drop file");
    std::fprintf(f,
                 "2\r\n%d\r\n115200\r\nBench BBS\r\n1\r\nBench Caller\r\nbench\r\n100\r\n60\r\n"
                 "1\r\n1\r\n",
                 fd);
    std::fclose(f);
}

pid_t StartDoor(const std::string& door, const std::string& dir, int sock,
                const char* extra = nullptr) {
    const std::string drop = dir + "/DOOR32.SYS";
    WriteDropFile(drop, sock);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    fcntl(sock, F_SETFD, 0);
    if (chdir(dir.c_str()) != 0) _exit(126);
    const std::string arg = "/D" + drop;
    execl(door.c_str(), door.c_str(), arg.c_str(), extra, static_cast<char*>(nullptr));
    _exit(127);
}

// A session as a BBS starts one: the caller connects, the door is started
// on the accepted socket, and the BBS lets go of its own copy. beforeFork,
// if given, runs between the accept and the fork.
struct TSession {
    pid_t Pid = -1;
    TClock::time_point Connected; // just before the caller connects
    TClock::time_point Forked;    // just before the door is forked
};

TSession StartSession(TCaller& caller, const std::string& door, const std::string& dir,
                      const std::function<void()>& beforeFork = {}, const char* extra = nullptr,
                      int receiveBuffer = 0) {
    TListener listener;
    TSession session;
    session.Connected = TClock::now();
    caller.Fd = Connect(listener.Addr, receiveBuffer);
    const int sock = accept4(listener.Fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (sock < 0) Fail("accept");
    close(listener.Fd);
    if (beforeFork) beforeFork();
    session.Forked = TClock::now();
    session.Pid = StartDoor(door, dir, sock, extra);
    close(sock);
    return session;
}

// Waits for the door to end and hangs up: 0 if it ended with exit code 0.
int EndSession(pid_t pid, TCaller& caller) {
    int st = 0;
    waitpid(pid, &st, 0);
    close(caller.Fd);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : 1;
}

void Print(const char* name, double value) {
    std::printf("%s %.4f\n", name, value);
}

int Game(const std::string& door, const std::string& dir, const std::string& screenPath,
         double idleSeconds) {
    const std::string screen = ReadFile(screenPath);
    if (screen.size() < 2) Fail("screen file");
    const std::string shown = screen.substr(0, screen.size() - 1); // up to the byte 26
    TCaller caller;
    const TSession session = StartSession(caller, door, dir);
    const pid_t pid = session.Pid;

    caller.Until([&] { return caller.RawCount > 0; }, "first byte");
    Print("startup_ms", MsSince(session.Forked));
    const std::string head = shown.substr(0, 64);
    std::size_t at = std::string::npos;
    caller.Until(
        [&] {
            if (at == std::string::npos) at = caller.Data.find(head);
            return at != std::string::npos && caller.Data.size() >= at + shown.size();
        },
        "title");
    Print("title_ms", MsSince(session.Connected));
    if (caller.Data.compare(at, shown.size(), shown) != 0) Fail("title bytes differ");

    caller.UntilText("\x1b[15;1H: ", at + shown.size(), "question prompt");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    caller.Pump(0);

    std::vector<double> echo;
    for (int i = 0; i < 200; ++i) {
        const std::size_t from = caller.Data.size();
        const char key = static_cast<char>('a' + i % 26);
        const auto sent = TClock::now();
        caller.Send(std::string(1, key));
        caller.Until([&] { return caller.Data.find(key, from) != std::string::npos; }, "echo");
        echo.push_back(MsSince(sent));
    }
    std::sort(echo.begin(), echo.end());
    Print("echo_p50_ms", echo[echo.size() / 2]);
    Print("echo_p99_ms", echo[static_cast<std::size_t>(echo.size() * 0.99) - 1]);
    Print("echo_max_ms", echo.back());

    const std::size_t from = caller.Data.size();
    const auto enter = TClock::now();
    caller.Send("\r");
    caller.UntilText("Press any key to return to the BBS...", from, "pause prompt");
    Print("enter_ms", MsSince(enter));
    if (caller.Data.find("The Zavrin has consulted", from) == std::string::npos)
        Fail("no answer line");

    // The last wait of the game: the peak so far is the game's peak. Let
    // the last output and any clock draw settle before idling there.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    caller.Pump(0);
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    Print("hwm_kb", FieldKb(status, "VmHWM"));
    Print("private_kb", PrivateKb(pid));
    // Dirty: what this door alone costs the machine. Clean: pages of the
    // program file that only this process maps so far, shared by every
    // further door (a program file just written is still dirty in the page
    // cache: bench/run syncs first).
    Print("private_dirty_kb", PrivateKb(pid, "Private_Dirty"));
    Print("private_clean_kb", PrivateKb(pid, "Private_Clean"));
    const TUsage before = UsageOf(pid);
    const auto idleStart = TClock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
    const TUsage after = UsageOf(pid);
    const double idleMs = MsSince(idleStart);
    Print("idle_cpu_pct", (after.CpuNs - before.CpuNs) / 1e6 / idleMs * 100.0);
    Print("idle_wakeups_s", (after.Switches - before.Switches) / (idleMs / 1000.0));
    caller.Pump(0);

    caller.Send("x");
    caller.Until([&] { return caller.Closed || caller.Data.size() > from + 200; }, "end", 10);
    return EndSession(pid, caller);
}

// A game played straight through as a caller plays it: the title, a
// question typed key by key (each after its echo), Enter, the pause prompt,
// one key. The door's CPU for all of it, and the time from that last key
// until the door has ended and the BBS has its caller back.
int Play(const std::string& door, const std::string& dir) {
    TCaller caller;
    const pid_t pid = StartSession(caller, door, dir).Pid;
    caller.UntilText("\x1b[15;1H: ", 0, "question prompt");
    for (const char key : std::string("Will the stars be kind?")) {
        const std::size_t from = caller.Data.size();
        caller.Send(std::string(1, key));
        caller.Until([&] { return caller.Data.find(key, from) != std::string::npos; }, "echo");
    }
    const std::size_t from = caller.Data.size();
    caller.Send("\r");
    caller.UntilText("Press any key to return to the BBS...", from, "pause prompt");
    const auto last = TClock::now();
    caller.Send("x");
    int st = 0;
    rusage usage{};
    if (wait4(pid, &st, 0, &usage) != pid) Fail("wait");
    Print("last_key_ms", MsSince(last));
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0;
    };
    Print("game_cpu_ms", ms(usage.ru_utime) + ms(usage.ru_stime));
    close(caller.Fd);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? 0 : 1;
}

// Connect until the caller holds every byte of a big screen file, under
// Figure; then the game is played to its end.
int Title(const std::string& door, const std::string& dir, const std::string& screenPath,
          const char* figure) {
    const std::string screen = ReadFile(screenPath);
    if (screen.size() < 2) Fail("screen file");
    const std::string shown = screen.substr(0, screen.size() - 1);
    TCaller caller;
    const TSession session = StartSession(caller, door, dir);
    const std::string head = shown.substr(0, 64);
    std::size_t at = std::string::npos;
    caller.Until(
        [&] {
            if (at == std::string::npos) at = caller.Data.find(head);
            return at != std::string::npos && caller.Data.size() >= at + shown.size();
        },
        "title", 120);
    Print(figure, MsSince(session.Connected));
    if (caller.Data.compare(at, shown.size(), shown) != 0) Fail("title bytes differ");
    caller.UntilText("\x1b[15;1H: ", at + shown.size(), "question prompt");
    const std::size_t from = caller.Data.size();
    caller.Send("x\r");
    caller.UntilText("Press any key to return to the BBS...", from, "pause prompt");
    caller.Send("x");
    return EndSession(session.Pid, caller);
}

double RealSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Keys typed at the question for the first Seconds of the session, one at a
// time after the previous echo: the echoes of keys sent in the session's
// second 5, when the status bar clock shows :55, against all others. The
// door counts whole seconds of the time of day from its start, so its
// second 5 begins at the fifth change of the second after the fork; the
// fork is made early in a second, and keys sent within 50 ms of a change
// are left out.
int Clock(const std::string& door, const std::string& dir, double seconds) {
    TCaller caller;
    long long startSecond = 0;
    const TSession session = StartSession(caller, door, dir, [&] {
        double now = RealSeconds();
        while (now - static_cast<double>(static_cast<long long>(now)) < 0.05 ||
               now - static_cast<double>(static_cast<long long>(now)) > 0.5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            now = RealSeconds();
        }
        startSecond = static_cast<long long>(now);
    });
    const TClock::time_point forked = session.Forked;
    caller.UntilText("\x1b[15;1H: ", 0, "question prompt");
    std::vector<double> second5, other;
    while (MsSince(forked) < seconds * 1000.0) {
        const std::size_t from = caller.Data.size();
        const double at = RealSeconds();
        const auto sent = TClock::now();
        caller.Send("a");
        caller.Until([&] { return caller.Data.find('a', from) != std::string::npos; }, "echo");
        const double ms = MsSince(sent);
        const auto whole = static_cast<long long>(at);
        const double fraction = at - static_cast<double>(whole);
        if (fraction >= 0.05 && fraction < 0.95)
            (whole - startSecond == 5 ? second5 : other).push_back(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (second5.empty() || other.empty()) Fail("no keys in second 5 or outside it");
    std::sort(second5.begin(), second5.end());
    std::sort(other.begin(), other.end());
    Print("echo_s5_p50_ms", second5[second5.size() / 2]);
    Print("echo_s5_max_ms", second5.back());
    Print("echo_other_p50_ms", other[other.size() / 2]);
    Print("echo_other_max_ms", other.back());
    caller.Send("\rx");
    caller.Until([&] { return caller.Closed; }, "end", 10);
    return EndSession(session.Pid, caller);
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> out;
    DIR* d = opendir("/proc");
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const std::string stat = ReadFile(std::string("/proc/") + e->d_name + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) out.push_back(std::atoi(e->d_name));
    }
    closedir(d);
    return out;
}

int Many(const std::string& host, const std::string& door, const std::string& dir, int callers,
         double seconds) {
    int out[2];
    if (pipe(out) != 0) Fail("pipe");
    const pid_t hostPid = fork();
    if (hostPid == 0) {
        dup2(out[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(out[0]);
        close(out[1]);
        const std::string nodes = dir + "/nodes";
        execl(host.c_str(), host.c_str(), "-n", nodes.c_str(), "0", dir.c_str(), door.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char line[64] = {};
    std::size_t got = 0;
    while (got < sizeof line - 1) {
        const ssize_t n = read(out[0], line + got, 1);
        if (n <= 0 || line[got] == '\n') break;
        ++got;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(std::atoi(line)));
    std::vector<TCaller> all(static_cast<std::size_t>(callers));
    for (TCaller& c : all) c.Fd = Connect(addr);
    for (TCaller& c : all) c.UntilText("\x1b[15;1H: ", 0, "question prompt", 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<pid_t> doors = ChildrenOf(hostPid);
    if (static_cast<int>(doors.size()) != callers) Fail("door count");
    double before = 0;
    for (pid_t p : doors) before += UsageOf(p).CpuNs;
    const auto start = TClock::now();
    // The callers keep reading what the doors send while they wait.
    while (MsSince(start) < seconds * 1000.0) {
        for (TCaller& c : all) c.Pump(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    double after = 0;
    double priv = 0;
    double dirty = 0;
    for (pid_t p : doors) {
        after += UsageOf(p).CpuNs;
        priv += PrivateKb(p);
        dirty += PrivateKb(p, "Private_Dirty");
    }
    Print("many_cpu_pct", (after - before) / 1e6 / MsSince(start) * 100.0);
    Print("many_private_mb", priv / 1024.0);
    Print("many_private_dirty_mb", dirty / 1024.0);
    for (TCaller& c : all) close(c.Fd);
    kill(hostPid, SIGTERM);
    int st = 0;
    waitpid(hostPid, &st, 0);
    return 0;
}

// Connect until the first bytes of the title, with a terminal that answers
// the door's question after DelayMs.
int First(const std::string& door, const std::string& dir, const std::string& screenPath,
          int delayMs) {
    const std::string screen = ReadFile(screenPath);
    if (screen.size() < 32) Fail("screen file");
    const std::string head = screen.substr(0, 16);
    TCaller caller;
    caller.AnswerDelayMs = delayMs;
    const TSession session = StartSession(caller, door, dir);
    caller.Until([&] { return caller.Data.find(head) != std::string::npos; }, "title");
    Print(("first_title_byte_" + std::to_string(delayMs) + "ms_ms").c_str(),
          MsSince(session.Connected));
    caller.UntilText("\x1b[15;1H: ", 0, "question prompt");
    const std::size_t from = caller.Data.size();
    caller.Send("x\r");
    caller.UntilText("Press any key to return to the BBS...", from, "pause prompt");
    caller.Send("x");
    return EndSession(session.Pid, caller);
}

// A caller who hangs up (a plain end of stream: the sending side shut down)
// at each of Steps, Count times: the time from the hang-up until the door
// has ended. Kind is telnet or raw (the door started with /RAW); a step is
// ask (the caller's terminal never answers the door's question), title (the
// caller stops reading the big screen of DoorDir part-way), question or
// pause.
int HangUp(const std::string& door, const std::string& dir, const std::string& kind,
           const std::string& steps, int count) {
    const char* extra = kind == "raw" ? "/RAW" : nullptr;
    std::istringstream list(steps);
    std::string step;
    while (std::getline(list, step, ',')) {
        std::vector<double> took;
        for (int i = 0; i < count; ++i) {
            TCaller caller;
            caller.Silent = step == "ask";
            // A small receive buffer: a caller who stops reading stops the
            // door's sends soon.
            const TSession session = StartSession(caller, door, dir, {}, extra, 16384);
            if (step == "ask") {
                caller.Until([&] { return caller.Answered; }, "question to the terminal");
            } else if (step == "title") {
                caller.Until([&] { return caller.Data.size() > 20000; }, "title");
            } else {
                caller.UntilText("\x1b[15;1H: ", 0, "question prompt");
                if (step == "pause") {
                    caller.Send("Hi?\r");
                    caller.UntilText("Press any key to return to the BBS...", 0, "pause prompt");
                }
            }
            const auto at = TClock::now();
            shutdown(caller.Fd, SHUT_WR);
            int st = 0;
            if (waitpid(session.Pid, &st, 0) != session.Pid) Fail("wait");
            took.push_back(MsSince(at));
            close(caller.Fd);
            if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) Fail("door's exit code after a hang-up");
        }
        std::sort(took.begin(), took.end());
        const std::string name = "hangup_" + kind + "_" + step;
        Print((name + "_p50_ms").c_str(), took[took.size() / 2]);
        Print((name + "_max_ms").c_str(), took.back());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "game" && argc == 6) return Game(argv[2], argv[3], argv[4], std::atof(argv[5]));
    if (mode == "clock" && argc == 5) return Clock(argv[2], argv[3], std::atof(argv[4]));
    if (mode == "play" && argc == 4) return Play(argv[2], argv[3]);
    if (mode == "title" && argc == 6) return Title(argv[2], argv[3], argv[4], argv[5]);
    if (mode == "many" && argc == 7)
        return Many(argv[2], argv[3], argv[4], std::atoi(argv[5]), std::atof(argv[6]));
    if (mode == "first" && argc == 6) return First(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    if (mode == "hangup" && argc == 7)
        return HangUp(argv[2], argv[3], argv[4], argv[5], std::atoi(argv[6]));
    std::fprintf(stderr, "usage: driver game DOOR DOORDIR SCREEN IDLESECONDS\n"
                         "       driver clock DOOR DOORDIR SECONDS\n"
                         "       driver play DOOR DOORDIR\n"
                         "       driver title DOOR DOORDIR SCREEN FIGURE\n"
                         "       driver many DOORHOST DOOR DOORDIR CALLERS SECONDS\n"
                         "       driver hangup DOOR DOORDIR telnet|raw STEP,... COUNT\n"
                         "       driver first DOOR DOORDIR SCREEN DELAYMS\n");
    return 2;
}
