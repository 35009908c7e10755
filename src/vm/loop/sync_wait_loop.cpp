/*
 * Blocks a VM on a private socket loop while the VM's own loop stands still. The wait loop is made
 * on first use, stored in the VM, and its embedded event loop is registered as the private socket
 * loop's owner. Each wait takes one socket-loop turn, then drains the private tasks, and finally
 * puts the microtask flag back and clears the stop request.
 */
#include "vm/loop/sync_wait_loop.h"

#include <cerrno>
#include <ctime>
#include <utility>

#include "base/panic.h"
#include "io/loop/socket_loop.h"
#include "vm/virtual_machine.h"

namespace kiv {

namespace {

timespec monotonic_now()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

bool reached(const timespec& now, const timespec& deadline)
{
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// Milliseconds from now until the deadline, rounded up so that a wait never ends early; 0 once due.
int64_t wait_ms(const timespec& deadline)
{
    timespec now = monotonic_now();
    int64_t seconds = deadline.tv_sec - now.tv_sec;
    int64_t nanoseconds = deadline.tv_nsec - now.tv_nsec;
    // Borrows a second: from 10.9 s to a deadline of 12.1 s the differences are 2 s and
    // -800,000,000 ns, which become 1 s and 200,000,000 ns, so 1200 ms.
    if (nanoseconds < 0) {
        nanoseconds += 1'000'000'000;
        seconds -= 1;
    }
    if (seconds < 0)
        return 0;
    // With 1 ns left this gives 1 ms; rounding down would give 0 and a turn that does not wait.
    int64_t ms = seconds * 1000 + (nanoseconds + 999'999) / 1'000'000;
    return ms > 0 ? ms : 0;
}

} // namespace

SyncWaitLoop::~SyncWaitLoop()
{
    if (SocketLoop* loop = m_socket_loop) {
        m_socket_loop = nullptr;
        loop->destroy();
    }
}

SyncWaitLoop& SyncWaitLoop::for_vm(VirtualMachine& vm)
{
    if (!vm.sync_wait_loop) {
        auto* loop = new SyncWaitLoop();
        loop->init(vm);
        vm.sync_wait_loop = loop;
    }
    return *vm.sync_wait_loop;
}

void SyncWaitLoop::destroy(VirtualMachine& vm)
{
    delete std::exchange(vm.sync_wait_loop, nullptr);
}

void SyncWaitLoop::init(VirtualMachine& vm)
{
    m_socket_loop = SocketLoop::create();
    if (!m_socket_loop)
        panic_fmt("us_create_loop returned null (errno %d)", errno);
    m_vm = &vm;
    m_event_loop.global = vm.global;
    m_event_loop.virtual_machine = &vm;
    m_socket_loop->owner_kind = SocketLoop::OwnerKind::event_loop;
    m_socket_loop->owner = &m_event_loop;
    m_socket_loop->engine_vm = vm.engine_vm;
}

bool SyncWaitLoop::tick_with_timeout(std::optional<timespec> deadline)
{
    const bool previous = m_vm->suppress_microtask_drain;
    m_vm->suppress_microtask_drain = true;

    bool ended_in_time;
    if (deadline) {
        m_socket_loop->run_once(wait_ms(*deadline));
        // The clock alone decides here; stop is read only by a wait without a deadline.
        ended_in_time = !reached(monotonic_now(), *deadline);
    } else {
        m_socket_loop->run_once(-1);
        ended_in_time = !stop.load(std::memory_order_acquire);
    }

    m_event_loop.tick_concurrent();
    // A task may bring in further work, so passes repeat until one leaves the counter at 0.
    while (true) {
        uint32_t counter = 0;
        m_event_loop.tick_queue_with_count(counter);
        if (counter == 0)
            break;
        m_event_loop.tick_concurrent();
    }

    // Restored rather than set to false, so a suppression already in force outlives the wait.
    m_vm->suppress_microtask_drain = previous;
    stop.store(false, std::memory_order_release);
    return ended_in_time;
}

} // namespace kiv
