// The probe of the standard streams behind ConsoleCannotPlay: whether a
// local session could get a key from them, found without taking a byte.

#include "console.h"

#include "console_terminal.h"
#include "fdwait.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether a stream of keys has ended, without taking a byte of it.
bool StreamEnded(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return true;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) return true;
    if (S_ISREG(st.st_mode)) return lseek(fd, 0, SEEK_CUR) >= st.st_size;
    if (S_ISCHR(st.st_mode)) {
        struct stat null {};
        return stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev;
    }
    const short ready = FdWaitInput(fd, 0);
    if (ready == 0) return false; // nothing yet: keys may still come
    if ((ready & POLLNVAL) != 0) return true;
    if (S_ISSOCK(st.st_mode)) {
        char byte = 0;
        return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }
    int waiting = 0;
    return (ready & POLLHUP) != 0 && ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0;
}

} // namespace

bool ConsoleCannotPlay() {
    const TTerminalLife life = TerminalLife();
    if (life == TTerminalLife::Closed || life == TTerminalLife::Detached) return false;
    if (isatty(STDOUT_FILENO) == 1 || KeysWaiting()) return false;
    if (KeysFromTerminal()) return false;
    return !KeysCanCome() || StreamEnded(STDIN_FILENO);
}
