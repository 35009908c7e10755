#pragma once
// A private script event loop with a socket loop of its own, on which a VM waits for a
// synchronously run child process without running any other script work: the VM's own timers,
// sockets and tasks stay untouched until the wait is over. Engine-free.

#include <atomic>
#include <ctime>
#include <optional>

#include "vm/event_loop.h"

namespace kiv {

class SocketLoop;
class VirtualMachine;

class SyncWaitLoop {
public:
    SyncWaitLoop() = default;
    SyncWaitLoop(const SyncWaitLoop&) = delete;
    SyncWaitLoop& operator=(const SyncWaitLoop&) = delete;
    ~SyncWaitLoop();

    // The VM's wait loop, made on first use and kept by the VM.
    static SyncWaitLoop& for_vm(VirtualMachine& vm);
    // Frees the VM's wait loop, if it made one.
    static void destroy(VirtualMachine& vm);

    // Creates the private socket loop (fatal when it cannot) and its event loop, which shares the
    // VM's global object.
    void init(VirtualMachine& vm);

    // One wait: up to the CLOCK_MONOTONIC `deadline` (or until an event without one), then the
    // private loop's tasks. Microtask draining of the VM is suppressed meanwhile. True when the wait
    // ended before the deadline (without one: when `stop` was clear).
    bool tick_with_timeout(std::optional<timespec> deadline);

    SocketLoop* socket_loop() const { return m_socket_loop; }
    EventLoop& event_loop() { return m_event_loop; }

    // Set by the waiting code's owner to end a wait without a deadline; cleared by each wait.
    std::atomic<bool> stop { false };

private:
    SocketLoop* m_socket_loop = nullptr;
    EventLoop m_event_loop;
    VirtualMachine* m_vm = nullptr;
};

} // namespace kiv
