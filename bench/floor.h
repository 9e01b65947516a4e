/* What both floors share: where the socket is, the screen file and the
 * game's texts. Each floor includes it once. */
#ifndef ZAVRIN_BENCH_FLOOR_H
#define ZAVRIN_BENCH_FLOOR_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char FloorPrompt[] = "\x1b[15;1H: ";
static const char FloorAnswer[] = "\n\r\n\rThe Zavrin has consulted the stars: yes.\n\r\n\r"
                                  "Press any key to return to the BBS...";

/* The socket on line 2 of the DOOR32.SYS that /D names; -1 without one. */
static int FloorSocket(int argc, char** argv) {
    int fd = -1;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if ((arg[0] != '/' && arg[0] != '-') || (arg[1] != 'D' && arg[1] != 'd')) continue;
        char line[64];
        FILE* f = fopen(arg + 2, "rb");
        if (f == NULL) continue;
        if (fgets(line, sizeof line, f) != NULL && fgets(line, sizeof line, f) != NULL)
            fd = atoi(line);
        fclose(f);
    }
    return fd;
}

/* ZAVRIN.ANS in the current folder, read whole; *shown is its length up to
 * and with its byte 26. NULL when it cannot be read. */
static char* FloorScreen(size_t* shown) {
    FILE* f = fopen("ZAVRIN.ANS", "rb");
    if (f == NULL) return NULL;
    char* screen = NULL;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size >= 0 && fseek(f, 0, SEEK_SET) == 0) screen = malloc((size_t)size + 1);
    if (screen != NULL && fread(screen, 1, (size_t)size, f) != (size_t)size) {
        free(screen);
        screen = NULL;
    }
    fclose(f);
    if (screen == NULL) return NULL;
    const char* end = memchr(screen, 26, (size_t)size);
    *shown = end != NULL ? (size_t)(end - screen) + 1 : (size_t)size;
    return screen;
}

#endif
