/* The floor: the least a door can do for the benchmark's game. Started as
 * the door is (a DOOR32.SYS named by /D, the socket on its line 2, the
 * screen file in the current directory), it writes the screen file up to
 * its byte 26 in one write, the question prompt, echoes every key until CR,
 * writes the answer and the pause prompt, waits for one key and ends. It
 * blocks in read() between keys, does no telnet work and keeps no clock.
 */
#include "floor.h"

#include <unistd.h>

static int WriteAll(int fd, const char *bytes, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n <= 0) return -1;
        bytes += n;
        count -= (size_t)n;
    }
    return 0;
}

int main(int argc, char **argv) {
    const int fd = FloorSocket(argc, argv);
    size_t shown = 0;
    char *screen = fd >= 0 ? FloorScreen(&shown) : NULL;
    if (screen == NULL) return 1;
    if (WriteAll(fd, screen, shown) != 0 || WriteAll(fd, FloorPrompt, sizeof FloorPrompt - 1) != 0)
        return 1;
    free(screen);
    /* The echo of the Enter goes out with the answer in one write: two
     * small writes would wait for the caller's delayed acknowledgement. */
    char reply[sizeof FloorAnswer];
    reply[0] = 0;
    do {
        if (read(fd, reply, 1) != 1) return 0;
        if (reply[0] != '\r' && WriteAll(fd, reply, 1) != 0) return 0;
    } while (reply[0] != '\r');
    memcpy(reply + 1, FloorAnswer, sizeof FloorAnswer - 1);
    if (WriteAll(fd, reply, sizeof FloorAnswer) != 0) return 0;
    char key = 0;
    if (read(fd, &key, 1) != 1) return 0;
    WriteAll(fd, "\n\r", 2);
    return 0;
}
