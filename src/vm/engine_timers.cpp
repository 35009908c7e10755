#include "vm/engine_timers.h"

#include <cmath>

#include <JavaScriptCore/DeferredWorkTimer.h>
#include <JavaScriptCore/GCActivityCallback.h>
#include <JavaScriptCore/IncrementalSweeper.h>
#include <wtf/RunLoop.h>

#include "vm/socket_loop.h"
#include "vm/virtual_machine.h"

namespace kiv::engine_timers {

namespace {

GcControllerHooks gc_hooks;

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
    // socket loop's wait so that the new deadline is seen.
    WTF::RunLoop::setWakeUpCallback([loop] { loop->wakeup(); });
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
    WTF::RunLoop::cycle();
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
