// doorhost: a small stand-in for a BBS, for trying the door and for tests.
// It listens on 127.0.0.1, and for each caller writes a DOOR32.SYS into that
// caller's node folder, starts the door with the accepted socket inherited,
// waits for it, then writes one line on the same socket to show that the
// BBS has the caller back, and hangs up. Several callers play at once.
//
//   doorhost [-c] [-n NODES] PORT DOORDIR DOOR [ARGS...]
//
// PORT 0 picks a free port; the port in use is printed on the first line of
// standard output. DOORDIR is the door's working folder. NODES (default
// ./nodes) holds node1, node2, ... -c gives the door this terminal as its
// console (one caller at a time makes sense then); otherwise the door's
// standard input and output are /dev/null.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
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

struct TNode {
    int Number;
    int Socket;
};

volatile sig_atomic_t Stopping = 0;
extern "C" void OnStop(int) {
    Stopping = 1;
}

void Usage() {
    std::fprintf(stderr, "usage: doorhost [-c] [-n NODES] PORT DOORDIR DOOR [ARGS...]\n");
    std::exit(2);
}

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteDropFile(const std::string& folder, int node, int fd) {
    mkdir(folder.c_str(), 0755);
    const std::string path = folder + "/DOOR32.SYS";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fprintf(f,
                 "2\r\n%d\r\n115200\r\nZavrin Door Host\r\n%d\r\nCaller %d\r\ncaller%d\r\n"
                 "100\r\n60\r\n1\r\n%d\r\n",
                 fd, node, node, node, node);
    return std::fclose(f) == 0;
}

int FreeNode(const std::map<pid_t, TNode>& running) {
    for (int n = 1;; ++n) {
        bool used = false;
        for (const auto& [pid, node] : running) used = used || node.Number == n;
        if (!used) return n;
    }
}

pid_t StartDoor(const std::vector<char*>& doorArgv, const std::string& doorDir,
                const std::string& dropFile, int sock, bool console) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The child: the socket stays open across exec, everything else as usual.
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    if (!console) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) close(null);
    }
    fcntl(sock, F_SETFD, 0);
    if (chdir(doorDir.c_str()) != 0) _exit(126);
    std::vector<char*> argv = doorArgv;
    std::string drop = "/D" + dropFile;
    argv.push_back(drop.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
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
    const int port = std::atoi(argv[optind]);
    const std::string doorDir = argv[optind + 1];
    std::vector<char*> doorArgv(argv + optind + 2, argv + argc);
    mkdir(nodes.c_str(), 0755);
    char* real = realpath(nodes.c_str(), nullptr);
    if (real == nullptr) {
        std::perror("doorhost: nodes folder");
        return 1;
    }
    nodes = real;
    std::free(real);

    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    while (!Stopping || !running.empty()) {
        pollfd pfd{listener, POLLIN, 0};
        const int ready = Stopping ? 0 : poll(&pfd, 1, 100);
        if (Stopping) usleep(100000);
        if (ready > 0 && (pfd.revents & POLLIN) != 0) {
            const int sock = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (sock >= 0) {
                const int node = FreeNode(running);
                const std::string folder = nodes + "/node" + std::to_string(node);
                const pid_t pid =
                    WriteDropFile(folder, node, sock)
                        ? StartDoor(doorArgv, doorDir, folder + "/DOOR32.SYS", sock, console)
                        : -1;
                if (pid > 0) {
                    running[pid] = TNode{node, sock};
                    std::fprintf(stderr, "doorhost: node %d started (pid %d)\n", node, pid);
                } else {
                    WriteAll(sock, "\r\nThe door could not be started.\r\n");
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
            WriteAll(it->second.Socket, "\r\nBack at the BBS: the door ended with exit code " +
                                            std::to_string(code) + ".\r\n");
            close(it->second.Socket);
            std::fprintf(stderr, "doorhost: node %d ended, exit code %d\n", it->second.Number,
                         code);
            running.erase(it);
        }
    }
    close(listener);
    return 0;
}
