// doorhost: a small stand-in for a BBS, for trying the door and for tests.
// It listens on 127.0.0.1, and for each caller writes a drop file into that
// caller's node folder, starts the door, waits for it, then writes one line
// on the caller's socket to show that the BBS has the caller back, and hangs
// up. Several callers play at once.
//
//   doorhost [-c] [-m MODE] [-n NODES] [-t MINUTES] [-u NAME] PORT DOORDIR DOOR [ARGS...]
//   doorhost --help | -h | --version
//
// MODE says how the door gets its caller, as the BBSes of today do it:
//   socket  the accepted socket, its number on DOOR32.SYS line 2 (default);
//           the door does the telnet work itself;
//   serial  a pseudo-terminal in raw mode as the COM device: DOOR.SYS with
//           "COMn:", n the slave's descriptor number;
//   stdio   a pseudo-terminal as the door's standard input, output and
//           error, DOOR32.SYS with "2" and "-1", as ENiGMA½ and Synchronet's
//           standard-I/O doors start doors;
//   relay   Synchronet's socket door: a loopback TCP connection of the
//           host's own, its far end on DOOR32.SYS line 2 (line 1 "2"), and
//           /RAW added to the door's arguments.
// In serial, stdio and relay mode the host keeps the caller's socket and
// does the telnet work on it, as those BBSes do: it offers to echo and to
// suppress go-ahead, answers and strips the caller's commands, turns the
// caller's IAC IAC into one 255 for the door, doubles every 255 the door
// sends, and passes every other byte (CR LF and CR NUL too) as it came.
//
// PORT 0 picks a free port; the port in use is printed on the first line of
// standard output. DOORDIR is the door's working folder. The door is started
// as DOOR ARGS... [/RAW] /D<node folder>/<drop file>. NODES (default
// ./nodes) holds node1, node2, ... -t and -u set the minutes left (60) and
// the caller's name ("Caller N") written into the drop file. -c gives this terminal to one door at
// a time as its console (the others run detached) and sets the terminal back as it was whenever
// that door ends; otherwise the door's standard input and output are /dev/null. In relay mode the
// door's standard error is the host's, as Synchronet logs it.
//
// SIGTERM, SIGINT or SIGHUP stop the host: it takes no more callers, passes
// SIGTERM on to every running door, waits for them (a door still running
// after DoorStopGraceMs is killed), says goodbye to their callers and ends.
#include <algorithm>
#include <arpa/inet.h>
#include <array>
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
constexpr std::size_t RelayQueueMax = 65536;

enum class TMode { Socket, Serial, Stdio, Relay };

// ---------------------------------------------------------------------------
// The host's telnet side with the caller (RFC 854), kept apart from the
// door's own filter so that a fault in one cannot hide behind the same fault
// in the other. Options follow RFC 1143's rules without its queue (the host
// never changes its mind): an answer only where the state changes, so no
// client can make the two sides negotiate for ever.
// ---------------------------------------------------------------------------

constexpr std::uint8_t CmdIac = 255, CmdDont = 254, CmdDo = 253, CmdWont = 252, CmdWill = 251,
                       CmdSb = 250, CmdSe = 240;
constexpr std::uint8_t OptBinary = 0, OptEcho = 1, OptSga = 3;

class TCallerTelnet {
  public:
    // The host's offers at the start of a call: it echoes and it does not
    // send go-ahead, so clients leave line mode and their local echo.
    std::string Announce() {
        Us[OptEcho] = Us[OptSga] = TQ::WantYes;
        return Command(CmdWill, OptEcho) + Command(CmdWill, OptSga);
    }

    // The caller's bytes: data for the door goes to ToDoor, the host's
    // answers to ToCaller. The state carries over from one call to the next.
    void FromCaller(const char* src, std::size_t count, std::string& toDoor,
                    std::string& toCaller) {
        for (std::size_t i = 0; i < count; ++i)
            Take(static_cast<std::uint8_t>(src[i]), toDoor, toCaller);
    }

    // Bytes for the caller's terminal: a 255 goes as IAC IAC.
    static void ToCaller(const char* src, std::size_t count, std::string& out) {
        for (std::size_t i = 0; i < count; ++i) {
            if (static_cast<std::uint8_t>(src[i]) == CmdIac) out += static_cast<char>(CmdIac);
            out += src[i];
        }
    }

  private:
    enum class TState : std::uint8_t { Data, Iac, Option, Sub, SubIac };
    enum class TQ : std::uint8_t { No, Yes, WantYes };

    static std::string Command(std::uint8_t verb, std::uint8_t option) {
        return {static_cast<char>(CmdIac), static_cast<char>(verb), static_cast<char>(option)};
    }
    // What the host does itself, and what it lets the caller do.
    static bool HostDoes(std::uint8_t o) { return o == OptEcho || o == OptSga || o == OptBinary; }
    static bool CallerMay(std::uint8_t o) { return o == OptSga || o == OptBinary; }

    void Take(std::uint8_t b, std::string& toDoor, std::string& toCaller) {
        switch (State) {
        case TState::Data:
            if (b == CmdIac)
                State = TState::Iac;
            else
                toDoor += static_cast<char>(b);
            return;
        case TState::Iac:
            State = TState::Data;
            if (b == CmdIac) {
                toDoor += static_cast<char>(CmdIac);
            } else if (b >= CmdWill) {
                Verb = b;
                State = TState::Option;
            } else if (b == CmdSb) {
                State = TState::Sub;
            }
            // Any other command (NOP, GA, AYT, a stray SE, ...) is dropped.
            return;
        case TState::Option:
            State = TState::Data;
            Negotiate(Verb, b, toCaller);
            return;
        case TState::Sub:
            if (b == CmdIac) State = TState::SubIac;
            return;
        case TState::SubIac:
            if (b == CmdSe || b == CmdIac) {
                State = b == CmdSe ? TState::Data : TState::Sub;
                return;
            }
            // A command inside a subnegotiation ends it and counts as usual,
            // so a client that never sends SE loses no more than that.
            State = TState::Iac;
            Take(b, toDoor, toCaller);
            return;
        }
    }

    void Negotiate(std::uint8_t verb, std::uint8_t option, std::string& toCaller) {
        const bool request = verb == CmdDo || verb == CmdWill;
        const bool ours = verb == CmdDo || verb == CmdDont;
        TQ& q = ours ? Us[option] : Him[option];
        const std::uint8_t yes = ours ? CmdWill : CmdDo;
        const std::uint8_t no = ours ? CmdWont : CmdDont;
        if (request) {
            if (q == TQ::No) {
                const bool agree = ours ? HostDoes(option) : CallerMay(option);
                toCaller += Command(agree ? yes : no, option);
                if (agree) q = TQ::Yes;
            } else {
                q = TQ::Yes; // an answer to the host's offer, or a repeat
            }
        } else {
            if (q == TQ::Yes) toCaller += Command(no, option);
            q = TQ::No; // a refused offer or a repeat needs no answer
        }
    }

    TState State = TState::Data;
    std::uint8_t Verb = 0;
    std::array<TQ, 256> Us{};  // options on the host's side
    std::array<TQ, 256> Him{}; // options on the caller's side
};

// ---------------------------------------------------------------------------
// Nodes and the relay between a caller and a door.
// ---------------------------------------------------------------------------

// A caller's node. Outside socket mode the host owns the caller's socket and
// its own end towards the door (the terminal's master side or its end of the
// loopback connection) and moves bytes between them through two bounded
// queues; a full queue stops reading from its source until it drains.
struct TNode {
    int Number = 0;
    int Socket = -1;
    int DoorSide = -1; // the host's end towards the door
    int DoorEnd = -1;  // the door's end: the terminal's slave or the loopback socket
    std::string ToDoor;
    std::string ToCaller;
    TCallerTelnet Telnet;
    bool CallerGone = false;
    bool DoorClosed = false;
};

bool Transient(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The socket is shared with the door in socket mode and keeps the flags it
// was made with, so a caller who does not read gets a bounded wait, not a
// blocked host.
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
        if (n < 0 && !Transient(errno)) return false;
        const long long left = deadline - NowMs();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(left));
    }
    return true;
}

// Sends or writes what the queue holds, as far as the descriptor takes it.
void Flush(int fd, std::string& queue, bool socket) {
    while (!queue.empty()) {
        const ssize_t n = socket ? send(fd, queue.data(), queue.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                                 : write(fd, queue.data(), queue.size());
        if (n <= 0) return;
        queue.erase(0, static_cast<std::size_t>(n));
    }
}

// Reads what the caller sent through the telnet side. False once the caller
// has hung up.
bool FromCaller(TNode& n) {
    if (n.ToDoor.size() >= RelayQueueMax || n.ToCaller.size() >= RelayQueueMax) return true;
    char buf[4096];
    const ssize_t got = recv(n.Socket, buf, sizeof buf, MSG_DONTWAIT);
    if (got > 0) n.Telnet.FromCaller(buf, static_cast<std::size_t>(got), n.ToDoor, n.ToCaller);
    return got > 0 || (got < 0 && Transient(errno));
}

// Reads what the door wrote, escaped for the caller. False once the door's
// side has ended.
bool FromDoor(TNode& n) {
    if (n.ToCaller.size() >= RelayQueueMax) return true;
    char buf[4096];
    const ssize_t got = read(n.DoorSide, buf, sizeof buf);
    if (got > 0) TCallerTelnet::ToCaller(buf, static_cast<std::size_t>(got), n.ToCaller);
    return got > 0 || (got < 0 && Transient(errno));
}

// One round of moving bytes for a node; nothing here blocks.
void Relay(TNode& n, bool loopback) {
    if (!n.DoorClosed && !FromDoor(n)) n.DoorClosed = true;
    if (!n.CallerGone) {
        if (!FromCaller(n)) {
            // The caller hung up: the host closes its side towards the door,
            // and the door sees a hang-up or the end of its connection.
            n.CallerGone = true;
            close(n.DoorSide);
            n.DoorSide = -1;
            n.DoorClosed = true;
            n.ToDoor.clear();
        } else {
            Flush(n.Socket, n.ToCaller, true);
        }
    }
    if (!n.DoorClosed) Flush(n.DoorSide, n.ToDoor, loopback);
}

bool MakeNonBlocking(int fd) {
    return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0;
}

// A pseudo-terminal pair for a terminal-mode node; the serial mode's line is
// raw, as a BBS sets up its COM port. The stdio mode's terminal keeps the
// system's defaults, as a BBS's forkpty leaves it.
bool OpenTerminal(TNode& node, TMode mode) {
    node.DoorSide = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (node.DoorSide < 0 || grantpt(node.DoorSide) != 0 || unlockpt(node.DoorSide) != 0)
        return false;
    const char* name = ptsname(node.DoorSide);
    if (name == nullptr) return false;
    node.DoorEnd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (node.DoorEnd < 0) return false;
    if (mode == TMode::Serial) {
        termios t{};
        tcgetattr(node.DoorEnd, &t);
        cfmakeraw(&t);
        tcsetattr(node.DoorEnd, TCSANOW, &t);
    }
    return MakeNonBlocking(node.DoorSide);
}

// Synchronet's "passthru" socket: a loopback TCP connection of the host's
// own. The door gets the accepted end, blocking, as Synchronet hands it over.
bool OpenLoopback(TNode& node) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bool ok = bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    if (ok) {
        node.DoorSide = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ok = node.DoorSide >= 0 &&
             connect(node.DoorSide, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    if (ok) {
        node.DoorEnd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ok = node.DoorEnd >= 0 && MakeNonBlocking(node.DoorSide);
    }
    close(listener);
    return ok;
}

void CloseNode(TNode& node) {
    for (int* fd : {&node.DoorSide, &node.DoorEnd, &node.Socket}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// ---------------------------------------------------------------------------
// Drop files and starting the door.
// ---------------------------------------------------------------------------

// The caller the drop file describes: the minutes left, and the name, or
// "Caller N" when none was given.
struct TCallerInfo {
    long Minutes = 60;
    std::string Name;
};

bool WriteDropFile(const std::string& folder, int node, int fd, TMode mode,
                   const TCallerInfo& caller) {
    mkdir(folder.c_str(), 0755);
    const std::string name = caller.Name.empty() ? "Caller " + std::to_string(node) : caller.Name;
    const std::string alias = caller.Name.empty() ? "caller" + std::to_string(node) : caller.Name;
    if (mode == TMode::Serial) {
        FILE* f = std::fopen((folder + "/DOOR.SYS").c_str(), "wb");
        if (f == nullptr) return false;
        // Port, speed, then the caller's name on line 10, the seconds and
        // minutes left on lines 18 and 19 and ANSI graphics on line 20.
        std::fprintf(f,
                     "COM%d:\r\n115200\r\n8\r\n%d\r\nY\r\nY\r\nY\r\nY\r\n555-0100\r\n"
                     "%s\r\nLoopback\r\n555-0100\r\n555-0100\r\nsecret\r\n100\r\n1\r\n"
                     "01/01/26\r\n%ld\r\n%ld\r\nGR\r\n",
                     fd, node, name.c_str(), caller.Minutes * 60, caller.Minutes);
        return std::fclose(f) == 0;
    }
    FILE* f = std::fopen((folder + "/DOOR32.SYS").c_str(), "wb");
    if (f == nullptr) return false;
    // Comm type 2 (telnet), the socket (-1: standard input and output), speed,
    // BBS name, user record, name, alias, security level, minutes left,
    // emulation 1 (ANSI), node.
    std::fprintf(f,
                 "2\r\n%d\r\n115200\r\nZavrin Door Host\r\n%d\r\n%s\r\n%s\r\n"
                 "100\r\n%ld\r\n1\r\n%d\r\n",
                 mode == TMode::Stdio ? -1 : fd, node, name.c_str(), alias.c_str(), caller.Minutes,
                 node);
    return std::fclose(f) == 0;
}

std::string DropFileName(TMode mode) {
    return mode == TMode::Serial ? "DOOR.SYS" : "DOOR32.SYS";
}

void RedirectToNull(std::initializer_list<int> fds) {
    const int null = open("/dev/null", O_RDWR);
    for (int fd : fds) dup2(null, fd);
    if (null > 2) close(null);
}

// Forks and starts the door on handle (the socket, the terminal's slave or
// the loopback end). console: the door keeps the host's terminal.
pid_t StartDoor(std::vector<std::string> args, const std::string& doorDir,
                const std::string& dropFile, int handle, TMode mode, bool console) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // The child. Only this caller's connection stays open across exec.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (mode == TMode::Stdio) {
        // The terminal is the door's own, as a host starts a stdio door;
        // its standard error reaches the caller too, as under ENiGMA½.
        setsid();
        for (int fd : {0, 1, 2}) dup2(handle, fd);
        if (handle > 2) close(handle);
    } else {
        fcntl(handle, F_SETFD, 0);
        if (!console) {
            // Its own process group: a Ctrl-C at the host's terminal reaches
            // the host, which passes a SIGTERM on.
            setpgid(0, 0);
            if (mode == TMode::Relay)
                RedirectToNull({0, 1});
            else
                RedirectToNull({0, 1, 2});
        }
    }
    if (chdir(doorDir.c_str()) != 0) _exit(126);
    if (mode == TMode::Relay) args.push_back("/RAW");
    args.push_back("/D" + dropFile);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// ---------------------------------------------------------------------------
// The host: options, the console, callers coming and doors ending.
// ---------------------------------------------------------------------------

volatile sig_atomic_t Stopping = 0;
extern "C" void OnStop(int) {
    Stopping = 1;
}

// The host's terminal, lent to one door at a time under -c. Its settings
// are taken once and put back whenever that door ends and when the host
// ends, whatever state the door left the terminal in.
struct TConsole {
    bool Wanted = false;
    bool Saved = false;
    termios Settings{};
    pid_t Owner = -1;

    void Save() { Saved = Wanted && isatty(0) != 0 && tcgetattr(0, &Settings) == 0; }
    void Restore() const {
        if (Saved) tcsetattr(0, TCSANOW, &Settings);
    }
    bool Free() const { return Wanted && Owner < 0; }
};

struct THost {
    TMode Mode = TMode::Socket;
    std::string Nodes = "nodes";
    std::string DoorDir;
    std::vector<std::string> DoorArgs;
    TConsole Console;
    TCallerInfo Caller;
    int Listener = -1;
    std::map<pid_t, TNode> Running;
    long long KillAt = 0;

    bool Relays() const { return Mode != TMode::Socket; }
};

constexpr const char* UsageLine =
    "usage: doorhost [-c] [-m socket|serial|stdio|relay] [-n NODES] [-t MINUTES] [-u NAME]\n"
    "                PORT DOORDIR DOOR [ARGS...]\n"
    "       doorhost --help | -h | --version\n";

constexpr const char* Help =
    "Listens on 127.0.0.1 PORT (0: a free one, printed on the first line) and,\n"
    "as a BBS does, starts DOOR ARGS... /D<drop file> in DOORDIR for each caller,\n"
    "waits for it, and tells the caller that the BBS has it back.\n"
    "\n"
    "  -c          this terminal is the console of one door at a time\n"
    "  -m MODE     how the door gets its caller (default socket):\n"
    "                socket  the caller's socket, DOOR32.SYS; the door does telnet\n"
    "                relay   a loopback socket of the host's own and /RAW, DOOR32.SYS\n"
    "                stdio   a pseudo-terminal as standard streams, DOOR32.SYS\n"
    "                serial  a pseudo-terminal as the COM device, DOOR.SYS\n"
    "  -n NODES    the folder of the node folders (default ./nodes)\n"
    "  -t MINUTES  the minutes left written into the drop file (default 60)\n"
    "  -u NAME     the caller's name written into the drop file (default \"Caller N\")\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Then: telnet 127.0.0.1 PORT\n";

[[noreturn]] void Usage() {
    std::fputs(UsageLine, stderr);
    std::exit(2);
}

// Outside text for a diagnostics line: control bytes and bytes above 126 as
// \xNN, so that no name or path can act on the terminal that shows it.
std::string Visible(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b > 126 || b == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

[[noreturn]] void BadValue(const char* what, const std::string& value) {
    std::fprintf(stderr, "doorhost: %s, not \"%s\"\n", what, Visible(value).c_str());
    Usage();
}

// A drop file is read line by line: a name with a line end or any other
// control byte in it would shift every line after it.
bool SafeName(const std::string& name) {
    if (name.empty() || name.size() > 255) return false;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 32 || b == 127) return false;
    }
    return true;
}

std::string RealPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        std::fprintf(stderr, "doorhost: %s: %s\n", Visible(path).c_str(), std::strerror(errno));
        std::exit(1);
    }
    std::string result = real;
    std::free(real);
    return result;
}

[[noreturn]] void ShowHelp() {
    std::fputs(UsageLine, stdout);
    std::fputs(Help, stdout);
    std::exit(0);
}

// --help and --version count among the host's own options only, before
// PORT: what follows DOOR is the door's.
void HelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") ShowHelp();
        if (arg == "--version") {
            std::printf("doorhost %s\n", ZAVRIN_VERSION);
            std::exit(0);
        }
        if (arg == "--" || arg.size() < 2 || arg[0] != '-') return;
        // An option's value, separate or joined, is not an option.
        if (arg.size() == 2 && std::strchr("mntu", arg[1]) != nullptr) ++i;
    }
}

long ParseArguments(int argc, char** argv, THost& host) {
    HelpOrVersion(argc, argv);
    int opt;
    opterr = 0; // its messages would show the option's byte raw
    while ((opt = getopt(argc, argv, "+:chm:n:t:u:")) != -1) {
        const std::string value = optarg != nullptr ? optarg : "";
        if (opt == 'h') {
            ShowHelp();
        } else if (opt == 'c') {
            host.Console.Wanted = true;
        } else if (opt == 'n') {
            host.Nodes = value;
        } else if (opt == 'm') {
            if (value == "socket")
                host.Mode = TMode::Socket;
            else if (value == "serial")
                host.Mode = TMode::Serial;
            else if (value == "stdio")
                host.Mode = TMode::Stdio;
            else if (value == "relay")
                host.Mode = TMode::Relay;
            else
                BadValue("-m wants socket, serial, stdio or relay", value);
        } else if (opt == 't') {
            char* end = nullptr;
            errno = 0;
            const long minutes = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || errno != 0 || minutes < 0 || minutes > 99999)
                BadValue("-t wants the minutes left, 0 to 99999", value);
            host.Caller.Minutes = minutes;
        } else if (opt == 'u') {
            if (!SafeName(value))
                BadValue("-u wants a name of 1 to 255 characters without control bytes", value);
            host.Caller.Name = value;
        } else {
            const char option[] = {'-', static_cast<char>(optopt), '\0'};
            std::fprintf(stderr, "doorhost: %s %s\n", Visible(option).c_str(),
                         opt == ':' ? "needs a value" : "is no option");
            Usage();
        }
    }
    if (argc - optind < 3) Usage();
    char* end = nullptr;
    const long port = std::strtol(argv[optind], &end, 10);
    if (end == argv[optind] || *end != '\0' || port < 0 || port > 65535) Usage();
    host.DoorDir = RealPath(argv[optind + 1]);
    host.DoorArgs.assign(argv + optind + 2, argv + argc);
    // The door starts in DOORDIR: a path to it is made absolute now, a bare
    // name is looked up in PATH.
    if (host.DoorArgs[0].find('/') != std::string::npos)
        host.DoorArgs[0] = RealPath(host.DoorArgs[0]);
    mkdir(host.Nodes.c_str(), 0755);
    host.Nodes = RealPath(host.Nodes) + "/";
    return port;
}

void CatchSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// Listens on 127.0.0.1 and prints the port in use.
bool Listen(THost& host, long port) {
    host.Listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (host.Listener < 0) {
        std::perror("doorhost: listen");
        return false;
    }
    // Said here: setsockopt on -1 would put its own error in errno.
    const int yes = 1;
    setsockopt(host.Listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(host.Listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(host.Listener, 64) != 0) {
        std::perror("doorhost: listen");
        return false;
    }
    socklen_t len = sizeof addr;
    getsockname(host.Listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("%d\n", ntohs(addr.sin_port));
    std::fflush(stdout);
    return true;
}

int FreeNode(const std::map<pid_t, TNode>& running) {
    for (int n = 1;; ++n) {
        bool used = false;
        for (const auto& entry : running) used = used || entry.second.Number == n;
        if (!used) return n;
    }
}

// Takes a caller: a node folder, the door's connection, the drop file and
// the door; the caller is told if the door cannot be started.
void AcceptCaller(THost& host) {
    const int sock = accept4(host.Listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (sock < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOMEM)
            usleep(100000); // out of descriptors: let the callers wait
        return;
    }
    TNode node;
    node.Number = FreeNode(host.Running);
    node.Socket = sock;
    const std::string folder = host.Nodes + "node" + std::to_string(node.Number);
    bool ready = true;
    if (host.Relays()) {
        ready = MakeNonBlocking(sock) &&
                (host.Mode == TMode::Relay ? OpenLoopback(node) : OpenTerminal(node, host.Mode));
        node.ToCaller = node.Telnet.Announce();
    }
    const int handle = host.Relays() ? node.DoorEnd : sock;
    const bool console = host.Console.Free() && host.Mode != TMode::Stdio;
    const pid_t pid =
        ready && WriteDropFile(folder, node.Number, handle, host.Mode, host.Caller)
            ? StartDoor(host.DoorArgs, host.DoorDir, folder + "/" + DropFileName(host.Mode), handle,
                        host.Mode, console)
            : -1;
    if (pid <= 0) {
        WriteLine(sock, node.ToCaller + "\r\nThe door could not be started.\r\n");
        CloseNode(node);
        return;
    }
    std::fprintf(stderr, "doorhost: node %d started (pid %d)\n", node.Number, pid);
    if (console) host.Console.Owner = pid;
    if (host.Mode == TMode::Relay) {
        // The door's end is the door's now: the host sees the connection
        // end when the door closes it or exits.
        close(node.DoorEnd);
        node.DoorEnd = -1;
    }
    host.Running[pid] = std::move(node);
}

// Reads what the door's side holds, escaped for the caller; while fewer
// than want bytes have come it waits for more, up to waitMs.
void DrainDoor(TNode& n, std::size_t want, int waitMs) {
    const long long deadline = NowMs() + waitMs;
    std::size_t got = 0;
    while (!n.DoorClosed && n.ToCaller.size() < RelayQueueMax) {
        char buf[4096];
        const ssize_t r = read(n.DoorSide, buf, sizeof buf);
        if (r > 0) {
            TCallerTelnet::ToCaller(buf, static_cast<std::size_t>(r), n.ToCaller);
            got += static_cast<std::size_t>(r);
            continue;
        }
        if (r == 0 || !Transient(errno)) {
            n.DoorClosed = true;
            break;
        }
        const long long left = deadline - NowMs();
        if (got >= want || left <= 0) break;
        pollfd p{n.DoorSide, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left));
    }
}

// A door has ended: what it left goes to the caller, then the host's own
// line, which shows that the caller's connection still works.
void EndNode(THost& host, pid_t pid, int code) {
    TNode& n = host.Running.at(pid);
    const std::string bye =
        "\r\nBack at the BBS: the door ended with exit code " + std::to_string(code) + ".\r\n";
    if (host.Relays() && !n.CallerGone) {
        DrainDoor(n, 0, 0);
        if (host.Mode != TMode::Relay && write(n.DoorEnd, bye.data(), bye.size()) > 0) {
            // Through the same terminal, which shows it still works.
            DrainDoor(n, bye.size(), LineWaitMs);
        } else {
            TCallerTelnet::ToCaller(bye.data(), bye.size(), n.ToCaller);
        }
        WriteLine(n.Socket, n.ToCaller);
    } else if (!n.CallerGone) {
        WriteLine(n.Socket, bye);
    }
    CloseNode(n);
    std::fprintf(stderr, "doorhost: node %d ended, exit code %d\n", n.Number, code);
    host.Running.erase(pid);
    if (host.Console.Owner == pid) {
        host.Console.Restore();
        host.Console.Owner = -1;
    }
}

void ReapDoors(THost& host) {
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        if (host.Running.count(pid) == 0) continue;
        EndNode(host, pid, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
}

// At a stop: no more callers, a SIGTERM for every door, a SIGKILL for those
// still running after the grace time.
void HandleStop(THost& host) {
    if (Stopping && host.Listener >= 0) {
        close(host.Listener);
        host.Listener = -1;
        for (const auto& entry : host.Running) kill(entry.first, SIGTERM);
        host.KillAt = NowMs() + DoorStopGraceMs;
    }
    if (host.KillAt != 0 && NowMs() >= host.KillAt) {
        for (const auto& entry : host.Running) kill(entry.first, SIGKILL);
        host.KillAt = 0;
    }
}

// Waits, at most 100 ms, until a caller comes or a relayed node can move
// bytes, and moves them. True if a caller is waiting to be accepted.
bool WaitAndRelay(THost& host) {
    std::vector<pollfd> fds{{host.Listener, POLLIN, 0}};
    for (const auto& entry : host.Running) {
        const TNode& n = entry.second;
        if (!host.Relays()) continue;
        // A full queue stops reading from its source, so a caller who does
        // not read costs no processor time.
        const bool roomToCaller = n.ToCaller.size() < RelayQueueMax;
        const bool roomToDoor = n.ToDoor.size() < RelayQueueMax;
        if (!n.CallerGone) {
            const short in = roomToCaller && roomToDoor ? POLLIN : 0;
            const short out = n.ToCaller.empty() ? 0 : POLLOUT;
            fds.push_back({n.Socket, static_cast<short>(in | out), 0});
        }
        if (!n.DoorClosed) {
            const short in = roomToCaller ? POLLIN : 0;
            const short out = n.ToDoor.empty() ? 0 : POLLOUT;
            fds.push_back({n.DoorSide, static_cast<short>(in | out), 0});
        }
    }
    const int ready = poll(fds.data(), fds.size(), 100);
    if (host.Relays()) {
        for (auto& entry : host.Running) Relay(entry.second, host.Mode == TMode::Relay);
    }
    return host.Listener >= 0 && ready > 0 && (fds[0].revents & POLLIN) != 0;
}

} // namespace

int main(int argc, char** argv) {
    THost host;
    const long port = ParseArguments(argc, argv, host);
    CatchSignals();
    host.Console.Save();
    if (!Listen(host, port)) return 1;
    while (host.Listener >= 0 || !host.Running.empty()) {
        HandleStop(host);
        if (WaitAndRelay(host)) AcceptCaller(host);
        ReapDoors(host);
    }
    host.Console.Restore();
    return 0;
}
