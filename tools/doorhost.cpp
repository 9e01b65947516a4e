// doorhost: a small stand-in for a BBS, for trying the door and for tests.
// It listens on 127.0.0.1, and for each caller writes a DOOR32.SYS into that
// caller's node folder, starts the door with the accepted socket inherited,
// waits for it, then writes one line on the same socket to show that the
// BBS has the caller back, and hangs up. Several callers play at once.
//
//   doorhost [-c] [-m MODE] [-n NODES] PORT DOORDIR DOOR [ARGS...]
//   doorhost --version
//
// MODE says how the door gets its caller, as the BBSes of today do it:
//   socket  the accepted socket, its number on DOOR32.SYS line 2 (default);
//   serial  a pseudo-terminal in raw mode as the COM device: DOOR.SYS with
//           "COMn:", n the slave's descriptor number;
//   stdio   a pseudo-terminal as the door's standard input and output,
//           DOOR32.SYS with "2" and "-1", as hosts that do the telnet work
//           themselves start doors.
// In the two terminal modes the host relays bytes unchanged between the
// caller's socket and the terminal's master side.
//
// PORT 0 picks a free port; the port in use is printed on the first line of
// standard output. DOORDIR is the door's working folder. The door is started
// as DOOR ARGS... /D<node folder>/DOOR32.SYS. NODES (default ./nodes) holds
// node1, node2, ... -c gives the door this terminal as its console (one
// caller at a time makes sense then); otherwise the door's standard input
// and output are /dev/null.
//
// SIGTERM, SIGINT or SIGHUP stop the host: it takes no more callers, passes
// SIGTERM on to every running door, waits for them (a door still running
// after DoorStopGraceMs is killed), says goodbye to their callers and ends.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#ifndef ZAVRIN_VERSION
#define ZAVRIN_VERSION "unknown"
#endif

namespace {

constexpr int DoorStopGraceMs = 10000;
// The most the host waits for a caller to take its line.
constexpr int LineWaitMs = 2000;

enum class TMode { Socket, Serial, Stdio };

// A caller's node. In the terminal modes the host owns the socket and the
// master side and moves bytes between them through two bounded queues; a
// full queue stops reading from its source until it drains.
struct TNode {
    int Number = 0;
    int Socket = -1;
    int Master = -1;
    int Slave = -1;
    std::string ToDoor;
    std::string ToCaller;
    bool CallerGone = false;
};

constexpr std::size_t RelayQueueMax = 65536;

volatile sig_atomic_t Stopping = 0;
extern "C" void OnStop(int) {
    Stopping = 1;
}

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: doorhost [-c] [-m socket|serial|stdio] [-n NODES] PORT DOORDIR DOOR "
                 "[ARGS...]\n"
                 "       doorhost --version\n");
    std::exit(2);
}

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The socket is shared with the door and keeps the flags it was made with,
// so a caller who does not read gets a bounded wait, not a blocked host.
bool WriteLine(int fd, const std::string& bytes) {
    const long long deadline = NowMs() + LineWaitMs;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        const long long left = deadline - NowMs();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(left));
    }
    return true;
}

bool WriteDropFile(const std::string& folder, int node, int fd, TMode mode) {
    mkdir(folder.c_str(), 0755);
    if (mode == TMode::Serial) {
        FILE* f = std::fopen((folder + "/DOOR.SYS").c_str(), "wb");
        if (f == nullptr) return false;
        // Port, speed, then the caller's name on line 10, the minutes left
        // on line 19 and ANSI graphics on line 20.
        std::fprintf(f,
                     "COM%d:\r\n115200\r\n8\r\n%d\r\nY\r\nY\r\nY\r\nY\r\n555-0100\r\n"
                     "Caller %d\r\nLoopback\r\n555-0100\r\n555-0100\r\nsecret\r\n100\r\n1\r\n"
                     "01/01/26\r\n3600\r\n60\r\nGR\r\n",
                     fd, node, node);
        return std::fclose(f) == 0;
    }
    FILE* f = std::fopen((folder + "/DOOR32.SYS").c_str(), "wb");
    if (f == nullptr) return false;
    // Comm type 2 (telnet), the socket (-1: standard input and output), speed,
    // BBS name, user record, name, alias, security level, minutes left,
    // emulation 1 (ANSI), node.
    std::fprintf(f,
                 "2\r\n%d\r\n115200\r\nZavrin Door Host\r\n%d\r\nCaller %d\r\ncaller%d\r\n"
                 "100\r\n60\r\n1\r\n%d\r\n",
                 mode == TMode::Stdio ? -1 : fd, node, node, node, node);
    return std::fclose(f) == 0;
}

int FreeNode(const std::map<pid_t, TNode>& running) {
    for (int n = 1;; ++n) {
        bool used = false;
        for (const auto& entry : running) used = used || entry.second.Number == n;
        if (!used) return n;
    }
}

pid_t StartDoor(const std::vector<std::string>& doorArgs, const std::string& doorDir,
                const std::string& dropFile, int handle, TMode mode, bool console) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The child. Only this caller's connection stays open across exec.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (mode == TMode::Stdio) {
        // The terminal is the door's own, as a host starts a stdio door.
        setsid();
        dup2(handle, 0);
        dup2(handle, 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        if (null > 2) close(null);
        if (handle > 2) close(handle);
    } else if (!console) {
        // Its own process group: a Ctrl-C at the host's terminal reaches the
        // host, which passes a SIGTERM on.
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) close(null);
    }
    if (mode != TMode::Stdio) fcntl(handle, F_SETFD, 0);
    if (chdir(doorDir.c_str()) != 0) _exit(126);
    std::vector<std::string> args = doorArgs;
    args.push_back("/D" + dropFile);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// A pseudo-terminal pair for a terminal-mode node; the serial mode's line is
// raw, as a BBS sets up its COM port.
bool OpenTerminal(TNode& node, TMode mode) {
    node.Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (node.Master < 0 || grantpt(node.Master) != 0 || unlockpt(node.Master) != 0) return false;
    const char* name = ptsname(node.Master);
    if (name == nullptr) return false;
    node.Slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (node.Slave < 0) return false;
    if (mode == TMode::Serial) {
        termios t{};
        tcgetattr(node.Slave, &t);
        cfmakeraw(&t);
        tcsetattr(node.Slave, TCSANOW, &t);
    }
    fcntl(node.Master, F_SETFL, fcntl(node.Master, F_GETFL) | O_NONBLOCK);
    fcntl(node.Socket, F_SETFL, fcntl(node.Socket, F_GETFL) | O_NONBLOCK);
    return true;
}

void CloseTerminal(TNode& node) {
    if (node.Master >= 0) close(node.Master);
    if (node.Slave >= 0) close(node.Slave);
    node.Master = node.Slave = -1;
}

// Moves what it can from one descriptor into a queue and from the queue to
// the other, without blocking. False when the source has ended.
bool Pump(int from, std::string& queue, int to, bool toSocket) {
    bool open = true;
    if (queue.size() < RelayQueueMax) {
        char buf[4096];
        const ssize_t n = read(from, buf, std::min(sizeof buf, RelayQueueMax - queue.size()));
        if (n > 0)
            queue.append(buf, static_cast<std::size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            open = false;
    }
    while (!queue.empty()) {
        const ssize_t n = toSocket
                              ? send(to, queue.data(), queue.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                              : write(to, queue.data(), queue.size());
        if (n <= 0) break;
        queue.erase(0, static_cast<std::size_t>(n));
    }
    return open;
}

std::string RealPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        std::fprintf(stderr, "doorhost: %s: %s\n", path.c_str(), std::strerror(errno));
        std::exit(1);
    }
    std::string result = real;
    std::free(real);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("doorhost %s\n", ZAVRIN_VERSION);
        return 0;
    }
    bool console = false;
    TMode mode = TMode::Socket;
    std::string nodes = "nodes";
    int opt;
    while ((opt = getopt(argc, argv, "+cm:n:")) != -1) {
        const std::string value = optarg != nullptr ? optarg : "";
        if (opt == 'c')
            console = true;
        else if (opt == 'n')
            nodes = value;
        else if (opt == 'm' && value == "socket")
            mode = TMode::Socket;
        else if (opt == 'm' && value == "serial")
            mode = TMode::Serial;
        else if (opt == 'm' && value == "stdio")
            mode = TMode::Stdio;
        else
            Usage();
    }
    if (argc - optind < 3) Usage();
    char* end = nullptr;
    const long port = std::strtol(argv[optind], &end, 10);
    if (end == argv[optind] || *end != '\0' || port < 0 || port > 65535) Usage();
    const std::string doorDir = RealPath(argv[optind + 1]);
    std::vector<std::string> doorArgs(argv + optind + 2, argv + argc);
    // The door starts in DOORDIR: a path to it is made absolute now, a bare
    // name is looked up in PATH.
    if (doorArgs[0].find('/') != std::string::npos) doorArgs[0] = RealPath(doorArgs[0]);
    mkdir(nodes.c_str(), 0755);
    nodes = RealPath(nodes) + "/";

    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 64) != 0) {
        std::perror("doorhost: listen");
        return 1;
    }
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("%d\n", ntohs(addr.sin_port));
    std::fflush(stdout);

    std::map<pid_t, TNode> running;
    long long killAt = 0;
    while (listener >= 0 || !running.empty()) {
        if (Stopping && listener >= 0) {
            close(listener);
            listener = -1;
            for (const auto& entry : running) kill(entry.first, SIGTERM);
            killAt = NowMs() + DoorStopGraceMs;
        }
        if (killAt != 0 && NowMs() >= killAt) {
            for (const auto& entry : running) kill(entry.first, SIGKILL);
            killAt = 0;
        }
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (const auto& entry : running) {
            const TNode& n = entry.second;
            if (n.Master < 0) continue;
            const short toDoor = n.ToDoor.empty() ? 0 : POLLOUT;
            const short toCaller = n.ToCaller.empty() ? 0 : POLLOUT;
            if (!n.CallerGone) fds.push_back({n.Socket, static_cast<short>(POLLIN | toCaller), 0});
            fds.push_back({n.Master, static_cast<short>(POLLIN | toDoor), 0});
        }
        const int ready = poll(fds.data(), fds.size(), 100);
        for (auto& entry : running) {
            TNode& n = entry.second;
            if (n.Master < 0) continue;
            Pump(n.Master, n.ToCaller, n.Socket, true);
            if (!n.CallerGone && !Pump(n.Socket, n.ToDoor, n.Master, false)) {
                // The caller hung up: so does the line, and the door sees it.
                n.CallerGone = true;
                close(n.Master);
                n.Master = -1;
            }
        }
        if (listener >= 0 && ready > 0 && (fds[0].revents & POLLIN) != 0) {
            const int sock = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (sock < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOMEM)) {
                usleep(100000); // out of descriptors: let the callers wait
            } else if (sock >= 0) {
                TNode node;
                node.Number = FreeNode(running);
                node.Socket = sock;
                const std::string folder = nodes + "node" + std::to_string(node.Number);
                const std::string drop =
                    folder + (mode == TMode::Serial ? "/DOOR.SYS" : "/DOOR32.SYS");
                const bool terminal = mode != TMode::Socket;
                const bool opened = !terminal || OpenTerminal(node, mode);
                const int handle = terminal ? node.Slave : sock;
                const pid_t pid = opened && WriteDropFile(folder, node.Number, handle, mode)
                                      ? StartDoor(doorArgs, doorDir, drop, handle, mode, console)
                                      : -1;
                if (pid > 0) {
                    std::fprintf(stderr, "doorhost: node %d started (pid %d)\n", node.Number, pid);
                    running[pid] = std::move(node);
                } else {
                    WriteLine(sock, "\r\nThe door could not be started.\r\n");
                    CloseTerminal(node);
                    close(sock);
                }
            }
        }
        int status = 0;
        pid_t pid;
        while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
            const auto it = running.find(pid);
            if (it == running.end()) continue;
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            TNode& n = it->second;
            const std::string bye = "\r\nBack at the BBS: the door ended with exit code " +
                                    std::to_string(code) + ".\r\n";
            if (n.Master >= 0) {
                // What the door left on the line goes first; the goodbye then
                // goes through the same terminal, which shows it still works.
                Pump(n.Master, n.ToCaller, n.Socket, true);
                if (write(n.Slave, bye.data(), bye.size()) > 0)
                    Pump(n.Master, n.ToCaller, n.Socket, true);
                fcntl(n.Socket, F_SETFL, fcntl(n.Socket, F_GETFL) & ~O_NONBLOCK);
                WriteLine(n.Socket, n.ToCaller);
            } else if (!n.CallerGone) {
                WriteLine(n.Socket, bye);
            }
            CloseTerminal(n);
            close(n.Socket);
            std::fprintf(stderr, "doorhost: node %d ended, exit code %d\n", it->second.Number,
                         code);
            running.erase(it);
        }
    }
    return 0;
}
