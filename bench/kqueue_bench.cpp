// Cost of the kevent64 layer over raw epoll: one readable socket reported per call.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/kqueue.h"

namespace {

using namespace kiv::plat;

// Polls one end of a socket pair that holds a single unread byte. Nothing reads the byte, so a
// level-triggered registration reports the socket on every call and the loops need no further
// writes. Each benchmark creates its own pair and queue, polls without waiting and closes all of
// them afterwards.
void BM_kevent64_ready_read(benchmark::State& state) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv);
    write(sv[1], "x", 1);
    int kq = kqueue();
    kevent64_s ch{};
    ch.ident = static_cast<uint64_t>(sv[0]);
    ch.filter = EVFILT_READ;
    ch.flags = EV_ADD;
    ch.udata = 1;
    // One change and no room for events: this call only registers the socket.
    kevent64(kq, &ch, 1, nullptr, 0, KEVENT_FLAG_ERROR_EVENTS, nullptr);
    kevent64_s events[1024];
    for (auto _ : state) benchmark::DoNotOptimize(kevent64(kq, nullptr, 0, events, 1024, KEVENT_FLAG_IMMEDIATE, nullptr));
    kqueue_close(kq);
    close(sv[0]);
    close(sv[1]);
}
BENCHMARK(BM_kevent64_ready_read);

void BM_epoll_ready_read(benchmark::State& state) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv);
    write(sv[1], "x", 1);
    int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    // Without EPOLLET the registration is level-triggered, matching the kevent64 case.
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.u64 = 1;
    epoll_ctl(ep, EPOLL_CTL_ADD, sv[0], &ev);
    epoll_event events[512];
    // A zero timeout returns at once; a null pointer would mean waiting without limit.
    timespec zero{0, 0};
    for (auto _ : state) benchmark::DoNotOptimize(epoll_pwait2(ep, events, 512, &zero, nullptr));
    close(ep);
    close(sv[0]);
    close(sv[1]);
}
BENCHMARK(BM_epoll_ready_read);

// The file-poll pattern: a dispatch-mode registration re-armed after every event.
void BM_kevent64_dispatch_rearm(benchmark::State& state) {
    int sv[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv);
    write(sv[1], "x", 1);
    int kq = kqueue();
    kevent64_s ch{};
    ch.ident = static_cast<uint64_t>(sv[0]);
    ch.filter = EVFILT_READ;
    // EV_DISPATCH disables the registration once it has delivered an event, and EV_ENABLE in the
    // same change turns it on again. EV_ADD on an existing registration updates it and adds no
    // second one.
    ch.flags = EV_ADD | EV_ENABLE | EV_DISPATCH;
    kevent64_s events[1024];
    for (auto _ : state) {
        // Part of the measured cost: without this call only the first iteration would get an
        // event.
        kevent64(kq, &ch, 1, nullptr, 0, KEVENT_FLAG_ERROR_EVENTS, nullptr);
        benchmark::DoNotOptimize(kevent64(kq, nullptr, 0, events, 1024, KEVENT_FLAG_IMMEDIATE, nullptr));
    }
    kqueue_close(kq);
    close(sv[0]);
    close(sv[1]);
}
BENCHMARK(BM_kevent64_dispatch_rearm);

}  // namespace
