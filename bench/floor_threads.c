/* The threaded floor: the benchmark's game played as the floor plays it,
 * with the door's thread shape and nothing else. A reader thread waits on
 * the socket, receives and hands the bytes to the main thread through a
 * locked buffer and an eventfd; the main thread waits on that eventfd and
 * queues every echo and text in a locked output buffer, waking a writer
 * thread that sleeps on a condition variable and is the only one to send.
 * No telnet work, no clock, no console: what every key costs a door that
 * keeps one receiver and one sender beside its main thread.
 */
#define _GNU_SOURCE
#include "floor.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

enum { Room = 65536 };

static int Socket = -1;
static int Arrived = -1; /* eventfd: the reader put bytes in, or the stream ended */

static pthread_mutex_t InLock = PTHREAD_MUTEX_INITIALIZER;
static char In[Room];
static size_t InUsed;
static int InEnded;

static pthread_mutex_t OutLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t OutQueued = PTHREAD_COND_INITIALIZER;
static char *Out;
static size_t OutUsed, OutSize;
static int OutClosing, WriterAsleep;
static pthread_cond_t OutEmpty = PTHREAD_COND_INITIALIZER;

static void Signal(void) {
    const uint64_t one = 1;
    if (write(Arrived, &one, sizeof one) < 0) return;
}

static void *Reader(void *unused) {
    (void)unused;
    char area[1024];
    for (;;) {
        struct pollfd p = {Socket, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) continue;
        ssize_t n = recv(Socket, area, sizeof area, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n < 0) n = 0; /* a reset ends the stream as its end does */
        pthread_mutex_lock(&InLock);
        if (n == 0) {
            InEnded = 1;
        } else if (InUsed + (size_t)n <= sizeof In) {
            memcpy(In + InUsed, area, (size_t)n);
            InUsed += (size_t)n;
        }
        pthread_mutex_unlock(&InLock);
        Signal();
        if (n == 0) return NULL;
    }
}

static void *Writer(void *unused) {
    (void)unused;
    char *area = malloc(Room);
    if (area == NULL) return NULL;
    pthread_mutex_lock(&OutLock);
    for (;;) {
        while (OutUsed == 0 && !OutClosing) {
            WriterAsleep = 1;
            pthread_cond_wait(&OutQueued, &OutLock);
            WriterAsleep = 0;
        }
        if (OutUsed == 0) break;
        const size_t n = OutUsed < Room ? OutUsed : Room;
        memcpy(area, Out, n);
        pthread_mutex_unlock(&OutLock);
        size_t done = 0;
        while (done < n) {
            const ssize_t s = send(Socket, area + done, n - done, MSG_NOSIGNAL);
            if (s <= 0) break;
            done += (size_t)s;
        }
        pthread_mutex_lock(&OutLock);
        memmove(Out, Out + n, OutUsed - n);
        OutUsed -= n;
        if (OutUsed == 0) pthread_cond_broadcast(&OutEmpty);
        if (done < n) break;
    }
    OutUsed = 0;
    pthread_cond_broadcast(&OutEmpty);
    pthread_mutex_unlock(&OutLock);
    free(area);
    return NULL;
}

/* Queues the bytes and wakes the writer only when it sleeps. */
static int Send(const char *bytes, size_t count) {
    pthread_mutex_lock(&OutLock);
    if (OutUsed + count > OutSize) {
        size_t size = OutSize ? OutSize : Room;
        while (size < OutUsed + count) size *= 2;
        char *grown = realloc(Out, size);
        if (grown == NULL) {
            pthread_mutex_unlock(&OutLock);
            return -1;
        }
        Out = grown;
        OutSize = size;
    }
    memcpy(Out + OutUsed, bytes, count);
    OutUsed += count;
    const int wake = WriterAsleep;
    pthread_mutex_unlock(&OutLock);
    if (wake) pthread_cond_signal(&OutQueued);
    return 0;
}

/* The next received byte; 0 once the stream has ended. */
static char Key(void) {
    for (;;) {
        pthread_mutex_lock(&InLock);
        if (InUsed > 0) {
            const char key = In[0];
            memmove(In, In + 1, --InUsed);
            pthread_mutex_unlock(&InLock);
            return key;
        }
        const int ended = InEnded;
        pthread_mutex_unlock(&InLock);
        if (ended) return 0;
        struct pollfd p = {Arrived, POLLIN, 0};
        uint64_t count = 0;
        if (poll(&p, 1, -1) > 0 && read(Arrived, &count, sizeof count) < 0) count = 0;
    }
}

int main(int argc, char **argv) {
    Socket = FloorSocket(argc, argv);
    Arrived = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    size_t shown = 0;
    char *screen = Socket >= 0 && Arrived >= 0 ? FloorScreen(&shown) : NULL;
    if (screen == NULL) return 1;
    pthread_t reader, writer;
    if (pthread_create(&writer, NULL, Writer, NULL) != 0 ||
        pthread_create(&reader, NULL, Reader, NULL) != 0)
        return 1;
    if (Send(screen, shown) != 0 || Send(FloorPrompt, sizeof FloorPrompt - 1) != 0) return 1;
    free(screen);
    char reply[sizeof FloorAnswer];
    do {
        reply[0] = Key();
        if (reply[0] == 0) return 0;
        if (reply[0] != '\r' && Send(reply, 1) != 0) return 0;
    } while (reply[0] != '\r');
    memcpy(reply + 1, FloorAnswer, sizeof FloorAnswer - 1);
    if (Send(reply, sizeof FloorAnswer) != 0 || Key() == 0) return 0;
    Send("\n\r", 2);
    /* Everything queued goes out before the end; the socket stays the
     * BBS's, so the reader is left to the process's end. */
    pthread_mutex_lock(&OutLock);
    OutClosing = 1;
    pthread_cond_signal(&OutQueued);
    while (OutUsed > 0) pthread_cond_wait(&OutEmpty, &OutLock);
    pthread_mutex_unlock(&OutLock);
    pthread_join(writer, NULL);
    return 0;
}
