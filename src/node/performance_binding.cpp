/*
 * Builds the native object through which script reads this process's timing: a millisecond clock,
 * startup milestones, and event loop counters and utilization. Readings come from the current
 * thread's VirtualMachine or, for utilization, from a given worker's, and are handed to script as
 * plain numbers, arrays or objects. Nanosecond sources are divided by 1e6 on the way out. A fake
 * reading kept per thread can replace what `now` returns, but every other function here keeps
 * using real time. Where there is no machine or loop to ask, the functions answer with 0 or -1
 * instead of throwing.
 */
#include "node/performance_binding.h"

#include <cmath>
#include <limits>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/global_object.h"
#include "node/binding_functions.h"
#include "vm/loop_milestones.h"
#include "io/loop/socket_loop.h"
#include "vm/virtual_machine.h"
#include "vm/worker/web_worker.h"
#include "vm/worker/worker.generated.h"
#include "vm/worker/worker_object.h"

namespace kiv::node_performance {

namespace {

// The test runner's fake clock as performance.now() reads it: the fake milliseconds since fake
// timers were turned on, NaN while they are off. Per thread, as each thread runs one VM.
thread_local double fake_now_ms = std::numeric_limits<double>::quiet_NaN();

// Subtracts before converting to double, so the precision is spent on the time since the start and
// not on the raw clock value: 1,500,000 ns after the start gives 1.5.
double real_now_ms() { return double(milestones::monotonic_ns() - milestones::process_start_ns()) / 1e6; }

// performance.now(): milliseconds since the process started, on the monotonic clock.
JSC_DEFINE_HOST_FUNCTION(performanceNow, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    // NaN is the "off" mark, and as NaN compares unequal even to itself it has to be tested with
    // isnan.
    if (!std::isnan(fake_now_ms)) [[unlikely]]
        return JSC::JSValue::encode(JSC::jsNumber(fake_now_ms));
    return JSC::JSValue::encode(JSC::jsNumber(real_now_ms()));
}

// The same clock whatever the fake timers do: the test runner's own timeouts and durations.
JSC_DEFINE_HOST_FUNCTION(performanceRealNow, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSC::JSValue::encode(JSC::jsNumber(real_now_ms()));
}

// setFakeNow(ms): a number turns the fake clock on at that reading; anything else turns it off.
JSC_DEFINE_HOST_FUNCTION(performanceSetFakeNow, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    JSC::JSValue ms = frame->argument(0);
    // Passing NaN itself also turns the fake clock off, though it is a number.
    fake_now_ms = ms.isNumber() ? ms.asNumber() : std::numeric_limits<double>::quiet_NaN();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// milestone(index): when that milestone was reached, in milliseconds since the start.
JSC_DEFINE_HOST_FUNCTION(performanceMilestone, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    VirtualMachine* vm = VirtualMachine::get();
    JSC::JSValue index = frame->argument(0);
    // The index comes from script, so it must be a whole, non-negative number below
    // milestone_count before it is cast to the enum; otherwise, or without a machine, the answer
    // is -1.
    if (!vm || !index.isUInt32() || index.asUInt32() >= milestones::milestone_count)
        return JSC::JSValue::encode(JSC::jsNumber(-1));
    return JSC::JSValue::encode(JSC::jsNumber(vm->milestones.since_start_ms(milestones::Milestone(index.asUInt32()))));
}

JSC_DEFINE_HOST_FUNCTION(performanceLoopIdleTime, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    VirtualMachine* vm = VirtualMachine::get();
    SocketLoop* loop = vm ? vm->socket_loop() : nullptr;
    double idle = loop ? double(loop->idle_time_ns()) / 1e6 : 0;
    return JSC::JSValue::encode(JSC::jsNumber(idle));
}

// loopMetrics(): an array of iterations, events dispatched and events waiting. Readers pick values
// by position, so the order must stay as it is.
JSC_DEFINE_HOST_FUNCTION(performanceLoopMetrics, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    VirtualMachine* machine = VirtualMachine::get();
    SocketLoop* loop = machine ? machine->socket_loop() : nullptr;
    JSC::JSArray* metrics = JSC::constructEmptyArray(global, nullptr, 3);
    RETURN_IF_EXCEPTION(scope, {});
    // The three counters are copied together before the array is filled; without a loop they are
    // all 0.
    double values[3] = {
        loop ? double(loop->iteration) : 0,
        loop ? double(loop->events_dispatched) : 0,
        loop ? double(loop->events_waiting) : 0,
    };
    for (unsigned i = 0; i < 3; ++i) {
        metrics->putDirectIndex(global, i, JSC::jsNumber(values[i]));
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(metrics);
}

// A thread's loop start (ms after the process's start, -1 before it) and its idle time (ms).
struct LoopTimes {
    // The defaults double as the answer for a thread that has no machine, which callers then take
    // as "loop not started".
    double loop_start = -1;
    double idle = 0;
};

LoopTimes loop_times_of(VirtualMachine* vm)
{
    LoopTimes times;
    if (!vm)
        return times;
    times.loop_start = vm->milestones.since_start_ms(milestones::Milestone::loop_start);
    if (SocketLoop* loop = vm->socket_loop())
        times.idle = double(loop->idle_time_ns()) / 1e6;
    return times;
}

JSC::JSObject* utilization_object(JSC::JSGlobalObject* global, double idle, double active, double utilization)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* result = JSC::constructEmptyObject(global);
    result->putDirect(vm, JSC::Identifier::fromString(vm, "idle"_s), JSC::jsNumber(idle));
    result->putDirect(vm, JSC::Identifier::fromString(vm, "active"_s), JSC::jsNumber(active));
    result->putDirect(vm, JSC::Identifier::fromString(vm, "utilization"_s), JSC::jsNumber(utilization));
    return result;
}

// An earlier utilization's `idle` and `active`; false with an exception pending when reading them threw.
bool read_utilization(JSC::JSGlobalObject* global, JSC::JSValue value, double& idle, double& active)
{
    // Both property reads and both number conversions can run script, so each is checked before
    // the next one starts. A missing property converts to NaN, which carries into the computed
    // result.
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue idle_value = value.get(global, JSC::Identifier::fromString(vm, "idle"_s));
    RETURN_IF_EXCEPTION(scope, false);
    idle = idle_value.toNumber(global);
    RETURN_IF_EXCEPTION(scope, false);
    JSC::JSValue active_value = value.get(global, JSC::Identifier::fromString(vm, "active"_s));
    RETURN_IF_EXCEPTION(scope, false);
    active = active_value.toNumber(global);
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

// eventLoopUtilization(worker, util1, util2): the calling thread's (worker undefined) or a
// worker's utilization since its loop started, since util1, or between util1 and util2.
JSC_DEFINE_HOST_FUNCTION(performanceEventLoopUtilization, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    LoopTimes times;
    if (JSC::JSValue worker = frame->argument(0); !worker.isUndefined()) {
        // If the argument is no native worker, or its machine cannot be visited, `times` keeps its
        // defaults and the result below is all zeros.
        if (WorkerObject* native = Worker__fromJS(JSC::JSValue::encode(worker)); native && native->impl)
            native->impl->with_vm([&](VirtualMachine* worker_vm) { times = loop_times_of(worker_vm); });
    } else {
        times = loop_times_of(VirtualMachine::get());
    }
    // Tested before the earlier utilizations are read, so none of their getters run while the loop
    // has not started.
    if (times.loop_start <= 0)
        return JSC::JSValue::encode(utilization_object(global, 0, 0, 0));
    JSC::JSValue util1 = frame->argument(1);
    JSC::JSValue util2 = frame->argument(2);
    double idle1 = 0, active1 = 0;
    if (util1.toBoolean(global) && !read_utilization(global, util1, idle1, active1))
        return {};
    // With both given, the result is util1 minus util2, so util1 is the later one: idle 300,
    // active 700 minus idle 100, active 400 gives 200, 300 and 300 / 500 = 0.6. The current times
    // play no part.
    if (util2.toBoolean(global)) {
        double idle2 = 0, active2 = 0;
        if (!read_utilization(global, util2, idle2, active2))
            return {};
        RELEASE_AND_RETURN(scope, JSC::JSValue::encode(utilization_object(global, idle1 - idle2, active1 - active2, (active1 - active2) / ((idle1 - idle2) + (active1 - active2)))));
    }
    double now = double(milestones::monotonic_ns() - milestones::process_start_ns()) / 1e6;
    // Active time is whatever the loop has not spent idle since it started. With now 1050, loop
    // start 50 and idle 300, it is 700, and utilization is 700 / 1000 = 0.7.
    double active = now - times.loop_start - times.idle;
    if (!util1.toBoolean(global))
        RELEASE_AND_RETURN(scope, JSC::JSValue::encode(utilization_object(global, times.idle, active, active / (times.idle + active))));
    // The same totals less those in util1: idle 300, active 700 after an earlier idle 100, active
    // 400 gives 200, 300 and 0.6.
    RELEASE_AND_RETURN(scope, JSC::JSValue::encode(utilization_object(global, times.idle - idle1, active - active1, (active - active1) / ((times.idle - idle1) + (active - active1)))));
}

}  // namespace

JSC::JSValue create_performance_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    node::put_binding_function(vm, global, binding, "now"_s, 0, performanceNow);
    node::put_binding_function(vm, global, binding, "setFakeNow"_s, 1, performanceSetFakeNow);
    node::put_binding_function(vm, global, binding, "realNow"_s, 0, performanceRealNow);
    node::put_binding_function(vm, global, binding, "milestone"_s, 1, performanceMilestone);
    node::put_binding_function(vm, global, binding, "loopIdleTime"_s, 0, performanceLoopIdleTime);
    node::put_binding_function(vm, global, binding, "loopMetrics"_s, 0, performanceLoopMetrics);
    node::put_binding_function(vm, global, binding, "eventLoopUtilization"_s, 3, performanceEventLoopUtilization);
    // A plain value fixed when the binding is created: the wall-clock time of the process start,
    // the zero point from which `now` counts.
    binding->putDirect(vm, JSC::Identifier::fromString(vm, "timeOrigin"_s), JSC::jsNumber(milestones::process_start_wall_ms()));
    return binding;
}

}  // namespace kiv::node_performance
