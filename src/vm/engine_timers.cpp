#include "vm/engine_timers.h"

#include <cmath>
#include <ctime>

#include <JavaScriptCore/DeferredWorkTimer.h>
#include <JavaScriptCore/GCActivityCallback.h>
#include <JavaScriptCore/IncrementalSweeper.h>
#include <wtf/RunLoop.h>

#include "vm/socket_loop.h"
#include "vm/virtual_machine.h"

namespace kiv::engine_timers {

namespace {

GcControllerHooks gc_hooks;

// Past this time (monotonic ns) the engine's run loop is cycled even without a wake-up: its earliest
// timer may be due. Only the loop's own thread reads and writes it.
thread_local int64_t next_cycle_ns = 0;
// Longest stretch without a cycle while the loop turns (run-loop timers other than the engine's own
// four are not looked at for the deadline).
constexpr int64_t max_cycle_gap_ns = 10'000'000;

int64_t monotonic_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void consider(JSC::JSRunLoopTimer* timer, double& earliest)
{
    if (!timer)
        return;
    std::optional<Seconds> until = timer->timeUntilFire();
    if (!until)
        return;
    double seconds = until->value();
    if (std::isnan(seconds))
        return;
    if (earliest < 0 || seconds < earliest)
        earliest = seconds < 0 ? 0 : seconds;
}

}  // namespace

void attach(VirtualMachine& vm)
{
    SocketLoop* loop = vm.event_loop_handle;
    if (!loop)
        return;
    // Engine timers are started from collector and helper threads too: their start must end the
    // socket loop's wait so that the new deadline is seen. Every start and every dispatch to the run
    // loop comes through here, so the flag says when the run loop has something new.
    WTF::RunLoop::setWakeUpCallback([loop] {
        loop->engine_run_loop_woken.store(true, std::memory_order_release);
        loop->wakeup();
    });
}

void detach() { WTF::RunLoop::setWakeUpCallback({}); }

int64_t next_timeout_ms(VirtualMachine& vm)
{
    if (!vm.engine_vm)
        return -1;
    JSC::VM& engine = *vm.engine_vm;
    double earliest = -1;
    consider(engine.heap.fullActivityCallback(), earliest);
    consider(engine.heap.edenActivityCallback(), earliest);
    consider(&engine.heap.sweeper(), earliest);
    consider(engine.deferredWorkTimer.ptr(), earliest);
    if (earliest < 0)
        return -1;
    double ms = std::ceil(earliest * 1000.0);
    return ms > 2147483647.0 ? 2147483647 : static_cast<int64_t>(ms);
}

void fire_due(VirtualMachine& vm)
{
    if (!vm.engine_vm)
        return;
    // The cycle takes the run loop's lock and reads the clock; a turn that has nothing for it skips
    // it: no wake-up since the last cycle and no engine timer due yet.
    SocketLoop* loop = vm.event_loop_handle;
    const int64_t now = monotonic_ns();
    if (loop && !loop->engine_run_loop_woken.exchange(false, std::memory_order_acq_rel) && now < next_cycle_ns)
        return;
    WTF::RunLoop::cycle();
    int64_t next = now + max_cycle_gap_ns;
    const int64_t engine_ms = next_timeout_ms(vm);
    if (engine_ms >= 0 && now + engine_ms * 1'000'000 < next)
        next = now + engine_ms * 1'000'000;
    next_cycle_ns = next;
}

void set_gc_controller_hooks(const GcControllerHooks& hooks) { gc_hooks = hooks; }

void init_gc_controller(VirtualMachine& vm)
{
    if (gc_hooks.init)
        gc_hooks.init(vm);
}

void process_gc_timers(VirtualMachine& vm)
{
    if (gc_hooks.process)
        gc_hooks.process(vm);
}

}  // namespace kiv::engine_timers
