// A stand-in door for the door host's tests, so that they do not depend on
// the real door: it finds its caller as the drop file names it, reports how
// it was started, then reports every byte it receives as two hex digits,
// until Ctrl-D (exit code 0) or the end of its connection (exit code 3).
// Given a console terminal, it puts that in raw mode and leaves it so, as a
// door that dies without giving the terminal back.
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

std::string KindOf(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return "closed";
    if (S_ISSOCK(st.st_mode)) return "socket";
    if (isatty(fd) != 0) return "tty";
    struct stat null {};
    if (S_ISCHR(st.st_mode) && stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev)
        return "null";
    return "other";
}

// "address:port" of one end of a socket, "-" if it is none.
std::string Address(int fd, bool peer) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const int r = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
                       : getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (r != 0 || a.sin_family != AF_INET) return "-";
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
}

void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) std::exit(4);
        done += static_cast<std::size_t>(n);
    }
}

void MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

} // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    std::string args, dropFile;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        args += (i > 1 ? "|" : "") + a;
        if (a.rfind("/D", 0) == 0) dropFile = a.substr(2);
    }
    std::ifstream in(dropFile, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    if (lines.size() < 2) return 2;
    int inFd = 0, outFd = 1;
    const bool doorSys = dropFile.size() >= 8 && dropFile.substr(dropFile.size() - 8) == "DOOR.SYS";
    const int handle = doorSys ? std::atoi(lines[0].c_str() + 3) : std::atoi(lines[1].c_str());
    if (handle >= 0) inFd = outFd = handle;

    const bool console = inFd != 0 && isatty(0) != 0;
    if (console) MakeRaw(0);
    if (isatty(inFd) != 0) MakeRaw(inFd);

    WriteAll(outFd, "START args=" + args + " type=" + lines[0] + " in=" + std::to_string(inFd) +
                        " out=" + std::to_string(outFd) + " conn=" + KindOf(inFd) +
                        " local=" + Address(inFd, false) + " peer=" + Address(inFd, true) +
                        " stdin=" + KindOf(0) + " stdout=" + KindOf(1) + " stderr=" + KindOf(2) +
                        " console=" + (console ? "1" : "0") + "\r\nREADY\xff\r\n");
    while (true) {
        char buf[256];
        const ssize_t n = read(inFd, buf, sizeof buf);
        if (n <= 0) return 3;
        std::string report;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == 4) {
                WriteAll(outFd, report + "\r\nBYE\r\n");
                return 0;
            }
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02x ", static_cast<unsigned char>(buf[i]));
            report += hex;
        }
        WriteAll(outFd, report);
    }
}
