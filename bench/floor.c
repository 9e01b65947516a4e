/* The floor: the least a door can do for the benchmark's game. Started as
 * the door is (a DOOR32.SYS named by /D, the socket on its line 2, the
 * screen file in the current directory), it writes the screen file up to
 * its byte 26 in one write, the question prompt, echoes every key until CR,
 * writes the answer and the pause prompt, waits for one key and ends. It
 * blocks in read() between keys, does no telnet work and keeps no clock.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int SocketOf(const char *drop) {
    char line[64];
    FILE *f = fopen(drop, "rb");
    int fd = -1;
    if (f == NULL) return -1;
    if (fgets(line, sizeof line, f) != NULL && fgets(line, sizeof line, f) != NULL)
        fd = atoi(line);
    fclose(f);
    return fd;
}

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
    static const char prompt[] = "\x1b[15;1H: ";
    static const char answer[] = "\n\r\n\rThe Zavrin has consulted the stars: yes.\n\r\n\r"
                                 "Press any key to return to the BBS...";
    int fd = -1;
    for (int i = 1; i < argc; ++i) {
        if ((argv[i][0] == '/' || argv[i][0] == '-') && (argv[i][1] == 'D' || argv[i][1] == 'd'))
            fd = SocketOf(argv[i] + 2);
    }
    if (fd < 0) return 1;
    FILE *f = fopen("ZAVRIN.ANS", "rb");
    if (f == NULL) return 1;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    char *screen = malloc((size_t)size + 1);
    if (screen == NULL || fread(screen, 1, (size_t)size, f) != (size_t)size) return 1;
    fclose(f);
    char *end = memchr(screen, 26, (size_t)size);
    size_t shown = end != NULL ? (size_t)(end - screen) + 1 : (size_t)size;
    if (WriteAll(fd, screen, shown) != 0 || WriteAll(fd, prompt, sizeof prompt - 1) != 0) return 1;
    free(screen);
    /* The echo of the Enter goes out with the answer in one write: two
     * small writes would wait for the caller's delayed acknowledgement. */
    char reply[sizeof answer];
    reply[0] = 0;
    do {
        if (read(fd, reply, 1) != 1) return 0;
        if (reply[0] != '\r' && WriteAll(fd, reply, 1) != 0) return 0;
    } while (reply[0] != '\r');
    memcpy(reply + 1, answer, sizeof answer - 1);
    if (WriteAll(fd, reply, sizeof answer) != 0) return 0;
    char key = 0;
    if (read(fd, &key, 1) != 1) return 0;
    WriteAll(fd, "\n\r", 2);
    return 0;
}
