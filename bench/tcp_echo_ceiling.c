// The machine's ceiling for bench/tcp_echo_vs_node.sh: MB megabytes echoed on loopback in one
// process, one thread, one level-triggered epoll, as the runtimes do it. The client writes 1 MB
// chunks until the kernel takes no more and reads 64 KB at a time; the server reads 64 KB and
// writes it back, and when the kernel takes only part it stops reading until EPOLLOUT lets the
// rest out. A wake-up reads on while reads come back full, at most 32 times (as libuv does).
// With "fresh" the reads are those of a runtime that hands each read to script, as node:net's
// 'data' does: 512 KB reads, each into the next of 32 buffers (16 MB, about what the collector
// lets pile up before it frees them, so a buffer is never in the cache when it is read into), and
// the server writes each back in 64 KB chunks, as node:net programs see and pipe them.
// Prints the seconds from connect to the last byte back.   tcp_echo_ceiling [MB] [fresh]
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum { CHUNK = 1 << 20, HOT_READ = 64 << 10, FRESH_READ = 512 << 10, FRESH_BUFFERS = 32, WRITE_CHUNK = 64 << 10, READS_PER_WAKE = 32 };

static char* buffers;
static size_t read_size, buffer_count, next_buffer;

// The buffer the next read goes into: always the same one, or the next of the rotation.
static char* read_buffer(void)
{
    char* buffer = buffers + next_buffer * read_size;
    next_buffer = (next_buffer + 1) % buffer_count;
    return buffer;
}

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static void fail(const char* what)
{
    perror(what);
    exit(1);
}

static void watch(int epoll, int op, int fd, unsigned events)
{
    struct epoll_event e = { .events = events, .data.fd = fd };
    if (epoll_ctl(epoll, op, fd, &e) < 0) fail("epoll_ctl");
}

int main(int argc, char** argv)
{
    long long total = (argc > 1 ? atoll(argv[1]) : 1024) << 20;
    int fresh = argc > 2 && strcmp(argv[2], "fresh") == 0;
    read_size = fresh ? FRESH_READ : HOT_READ;
    buffer_count = fresh ? FRESH_BUFFERS : 1;
    // The server writes back what it read in chunks of at most this size.
    size_t write_size = fresh ? WRITE_CHUNK : read_size;
    static char chunk[CHUNK];
    memset(chunk, 1, sizeof chunk);
    buffers = malloc(read_size * buffer_count);
    if (!buffers) fail("malloc");
    memset(buffers, 0, read_size * buffer_count);
    char* echo = buffers;

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    struct sockaddr_in address = { .sin_family = AF_INET, .sin_addr.s_addr = htonl(INADDR_LOOPBACK) };
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, (struct sockaddr*)&address, sizeof address) < 0 || listen(listener, 511) < 0
        || getsockname(listener, (struct sockaddr*)&address, &length) < 0)
        fail("listen");
    int epoll = epoll_create1(EPOLL_CLOEXEC);
    watch(epoll, EPOLL_CTL_ADD, listener, EPOLLIN);

    double started = now();
    int client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (client < 0 || (connect(client, (struct sockaddr*)&address, sizeof address) < 0 && errno != EINPROGRESS))
        fail("connect");
    // The client waits to be writable first: that is its connect finishing.
    watch(epoll, EPOLL_CTL_ADD, client, EPOLLIN | EPOLLOUT);

    int server = -1;
    long long sent = 0, received = 0;
    size_t rest = 0, restAt = 0; // what the server has read and not yet written back
    struct epoll_event events[64];
    while (received < total) {
        int n = epoll_wait(epoll, events, 64, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("epoll_wait");
        }
        for (int i = 0; i < n; i++) {
            int fd = events[i].data.fd;
            unsigned got = events[i].events;
            if (fd == listener) {
                server = accept4(listener, 0, 0, SOCK_NONBLOCK);
                if (server < 0) fail("accept");
                watch(epoll, EPOLL_CTL_ADD, server, EPOLLIN);
            } else if (fd == client) {
                if (got & EPOLLOUT) {
                    ssize_t w = 1;
                    while (sent < total) {
                        size_t want = total - sent < CHUNK ? (size_t)(total - sent) : CHUNK;
                        w = write(client, chunk, want);
                        if (w < 0) {
                            if (errno == EAGAIN) break;
                            fail("client write");
                        }
                        sent += w;
                        if ((size_t)w < want) break;
                    }
                    // All sent: the client only reads from now on.
                    if (sent == total) watch(epoll, EPOLL_CTL_MOD, client, EPOLLIN);
                }
                for (int reads = 0; (got & (EPOLLIN | EPOLLHUP | EPOLLERR)) && reads < READS_PER_WAKE; reads++) {
                    ssize_t r = read(client, read_buffer(), read_size);
                    if (r < 0 && errno != EAGAIN) fail("client read");
                    if (r == 0) { fprintf(stderr, "the server closed early\n"); return 1; }
                    if (r > 0) received += r;
                    if (r < (ssize_t)read_size) break;
                }
            } else if (fd == server) {
                if (got & EPOLLOUT) {
                    ssize_t w = write(server, echo + restAt, rest);
                    if (w < 0 && errno != EAGAIN) fail("server write");
                    if (w > 0) { rest -= w; restAt += w; }
                    if (!rest) watch(epoll, EPOLL_CTL_MOD, server, EPOLLIN);
                } else if (got & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                    for (int reads = 0; reads < READS_PER_WAKE; reads++) {
                        echo = read_buffer();
                        ssize_t r = read(server, echo, read_size);
                        if (r < 0 && errno != EAGAIN) fail("server read");
                        if (r <= 0) break;
                        ssize_t w = 0;
                        while (w < r) {
                            size_t want = (size_t)(r - w) < write_size ? (size_t)(r - w) : write_size;
                            ssize_t put = write(server, echo + w, want);
                            if (put < 0 && errno != EAGAIN) fail("server write");
                            if (put <= 0) break;
                            w += put;
                            if ((size_t)put < want) break;
                        }
                        if (w < r) {
                            rest = r - w;
                            restAt = w;
                            watch(epoll, EPOLL_CTL_MOD, server, EPOLLOUT);
                            break;
                        }
                        if (r < (ssize_t)read_size) break;
                    }
                }
            }
        }
    }
    printf("%.3f\n", now() - started);
    close(client);
    close(server);
    close(listener);
    close(epoll);
    return 0;
}
