#pragma once
// The Mach-port waker's contract on an eventfd: the "port" is a non-blocking eventfd whose counter
// stands for the one-message queue. Any number of wake-ups before the sleeper runs collapse into one
// readiness; waking never blocks, and a saturated counter (EAGAIN) counts as delivered, as a full
// Mach queue does. Port names are descriptors, so 0 never names a port.

#include <cstddef>
#include <cstdint>

namespace kiv::plat {

struct MachPortWaker {
    uint32_t port = 0;

    // Size of the receive buffer that the sleeper owns; a received wake-up is this small.
    static constexpr size_t message_size = 8;

    // A new wake-up port, not registered anywhere (the socket loop registers it itself with
    // EVFILT_MACHPORT). 0 on failure, errno set.
    static uint32_t create_port();

    // Creates a port and registers it in `kq` (EVFILT_MACHPORT, EV_ADD | EV_ENABLE, MACH_RCV_MSG,
    // ext[0] = buffer, ext[1] = length), retrying on EINTR. The port or 0 on any failure; like the
    // Darwin call, a port made before a failed registration is not released.
    static uint32_t init(int kq, void* buffer, size_t length);

    // Posts a wake-up; true when posted or one is already pending. Callable from any thread.
    static bool wake(uint32_t port);

    // Receives a pending wake-up without blocking; true when there was one, after calling
    // `callback(buffer, length)` with the received bytes.
    template <typename Callback>
    static bool drain(uint32_t port, Callback&& callback) {
        uint8_t buffer[32];
        if (!receive(port, buffer, sizeof buffer)) return false;
        callback(static_cast<const uint8_t*>(buffer), message_size);
        return true;
    }

    // Removes the port from `kq` (when kq >= 0) and closes it.
    static void close(int kq, uint32_t port);

private:
    static bool receive(uint32_t port, uint8_t* buffer, size_t length);
};

}  // namespace kiv::plat
