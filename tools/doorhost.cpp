// doorhost: a small stand-in for a BBS, for trying the door and for tests.
// It listens on 127.0.0.1, and for each caller writes a DOOR32.SYS into that
// caller's node folder, starts the door with the accepted socket inherited,
// waits for it, then writes one line on the same socket to show that the
// BBS has the caller back, and hangs up. Several callers play at once.
//
//   doorhost [-c] [-n NODES] PORT DOORDIR DOOR [ARGS...]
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
#include <unistd.h>
#include <vector>

namespace {

constexpr int DoorStopGraceMs = 10000;
// The most the host waits for a caller to take its line.
constexpr int LineWaitMs = 2000;

struct TNode {
    int Number;
    int Socket;
};

volatile sig_atomic_t Stopping = 0;
extern "C" void OnStop(int) {
    Stopping = 1;
}

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: doorhost [-c] [-n NODES] PORT DOORDIR DOOR [ARGS...]\n");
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

bool WriteDropFile(const std::string& folder, int node, int fd) {
    mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/DOOR32.SYS";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // Comm type 2 (telnet), the socket, speed, BBS name, user record, name,
    // alias, security level, minutes left, emulation 1 (ANSI), node.
    std::fprintf(f,
                 "2\r\n%d\r\n115200\r\nZavrin Door Host\r\n%d\r\nCaller %d\r\ncaller%d\r\n"
                 "100\r\n60\r\n1\r\n%d\r\n",
                 fd, node, node, node, node);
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
                const std::string& dropFile, int sock, bool console) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The child. Only this caller's socket stays open across exec.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!console) {
        // Its own process group: a Ctrl-C at the host's terminal reaches the
        // host, which passes a SIGTERM on.
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) close(null);
    }
    fcntl(sock, F_SETFD, 0);
    if (chdir(doorDir.c_str()) != 0) _exit(126);
    std::vector<std::string> args = doorArgs;
    args.push_back("/D" + dropFile);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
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
    bool console = false;
    std::string nodes = "nodes";
    int opt;
    while ((opt = getopt(argc, argv, "+cn:")) != -1) {
        if (opt == 'c')
            console = true;
        else if (opt == 'n')
            nodes = optarg;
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
        pollfd pfd{listener, POLLIN, 0};
        const int ready = poll(&pfd, 1, 100);
        if (listener >= 0 && ready > 0 && (pfd.revents & POLLIN) != 0) {
            const int sock = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (sock < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOMEM)) {
                usleep(100000); // out of descriptors: let the callers wait
            } else if (sock >= 0) {
                const int node = FreeNode(running);
                const std::string folder = nodes + "node" + std::to_string(node);
                const pid_t pid =
                    WriteDropFile(folder, node, sock)
                        ? StartDoor(doorArgs, doorDir, folder + "/DOOR32.SYS", sock, console)
                        : -1;
                if (pid > 0) {
                    running[pid] = TNode{node, sock};
                    std::fprintf(stderr, "doorhost: node %d started (pid %d)\n", node, pid);
                } else {
                    WriteLine(sock, "\r\nThe door could not be started.\r\n");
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
            WriteLine(it->second.Socket, "\r\nBack at the BBS: the door ended with exit code " +
                                             std::to_string(code) + ".\r\n");
            close(it->second.Socket);
            std::fprintf(stderr, "doorhost: node %d ended, exit code %d\n", it->second.Number,
                         code);
            running.erase(it);
        }
    }
    return 0;
}
