/*
 * Waits with a single poll call; a timeout, a signal and any other poll failure all come back as
 * 0.
 */
#include "fdwait.h"

int FdWaitInput(std::span<pollfd> fds, int ms) {
    for (pollfd& p : fds) {
        p.events = POLLIN;
        p.revents = 0;
    }
    const int ready = poll(fds.data(), static_cast<nfds_t>(fds.size()), ms);
    return ready > 0 ? ready : 0;
}

short FdWaitInput(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return FdWaitInput(std::span<pollfd>(&p, 1), ms) > 0 ? p.revents : 0;
}
