/*
 * Wakes a sleeping event loop through an eventfd counter whose descriptor number serves as the
 * port. Each wake adds one to the counter, and a single read returns the sum and resets it, so
 * three wakes before a read give one receipt with a count of 3.
 */
#include "platform/mach_port_waker.h"

#include <cerrno>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/kqueue.h"

namespace kiv::plat {

uint32_t MachPortWaker::create_port() {
    int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd > 0 ? static_cast<uint32_t>(fd) : 0;
}

uint32_t MachPortWaker::init(int kq, void* buffer, size_t length) {
    uint32_t port = create_port();
    if (!port) return 0;
    kevent64_s change{};
    change.ident = port;
    change.filter = EVFILT_MACHPORT;
    change.flags = EV_ADD | EV_ENABLE;
    change.fflags = MACH_RCV_MSG;
    change.ext[0] = reinterpret_cast<uintptr_t>(buffer);
    change.ext[1] = length;
    int r;
    do {
        r = kevent64(kq, &change, 1, nullptr, 0, 0, nullptr);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? 0 : port;
}

bool MachPortWaker::wake(uint32_t port) {
    uint64_t one = 1;
    for (;;) {
        if (write(static_cast<int>(port), &one, sizeof one) == sizeof one) return true;
        if (errno == EINTR) continue;
        // The counter is at its limit: a wake-up is certainly pending.
        return errno == EAGAIN;
    }
}

bool MachPortWaker::receive(uint32_t port, uint8_t* buffer, size_t length) {
    uint64_t count = 0;
    ssize_t n;
    do {
        n = read(static_cast<int>(port), &count, sizeof count);
    } while (n < 0 && errno == EINTR);
    // An idle counter makes the non-blocking read fail with EAGAIN, reported here as no wake-up.
    if (n != sizeof count) return false;
    // The buffer must hold at least the 8 bytes of the count; the rest is zeroed.
    std::memset(buffer, 0, length);
    std::memcpy(buffer, &count, sizeof count);
    return true;
}

void MachPortWaker::close(int kq, uint32_t port) {
    if (!port) return;
    // Done while the descriptor is still open, since its number can be reused after close.
    if (kq >= 0) kqueue_forget_fd(kq, static_cast<int>(port));
    ::close(static_cast<int>(port));
}

}  // namespace kiv::plat
