#include "vm/gc_controller.h"

#include <limits>

#include "engine/module_services.h"
#include "sys/env_map.h"
#include "sys/env_switches.h"
#include "vm/engine_timers.h"
#include "vm/event_loop.h"
#include "vm/socket_loop.h"
#include "vm/virtual_machine.h"

#include <JavaScriptCore/VM.h>

namespace kiv {

std::atomic<int32_t> gc_runs_until_skip_release_access { -1 };

namespace {

// The object space's capacity plus the extra memory native objects reported: two counters, cheap
// enough for every event-loop turn (the marked size walks every block of the heap).
uint64_t heap_capacity_bytes(JSC::VM* vm) { return vm->heap.capacity(); }

} // namespace

GcController::Engine GcController::Engine::bridge()
{
    Engine engine;
    engine.collect_async = &VM__collectAsync;
    engine.heap_size = &heap_capacity_bytes;
    return engine;
}

std::optional<int32_t> GcController::parse_setting(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '_' || text.back() == '_')
        return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c == '_')
            continue;
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

void GcController::init(SocketLoop& loop, JSC::VM* vm, const EnvMap* env) { init(loop, vm, env, Engine::bridge()); }

void GcController::init(SocketLoop& loop, JSC::VM* vm, const EnvMap* env, Engine engine)
{
    m_vm = vm;
    m_engine = engine;
    gc_timer = loop.create_timer(this);
    gc_repeating_timer = loop.create_timer(this);
    if (!gc_timer || !gc_repeating_timer)
        socket_timer_creation_failed();
    if (vm)
        loop.engine_vm = vm;

    interval_ms = default_interval_ms;
    disabled = false;
    if (env) {
        if (auto text = env->get("KIV_GC_TIMER_INTERVAL")) {
            auto value = parse_setting(*text);
            interval_ms = value && *value > 0 ? *value : default_interval_ms;
        }
        if (auto text = env->get("KIV_GC_RUNS_UNTIL_SKIP_RELEASE_ACCESS")) {
            if (auto value = parse_setting(*text); value && *value >= 0)
                gc_runs_until_skip_release_access.store(*value, std::memory_order_relaxed);
        }
        if (auto text = env->get("KIV_GC_TIMER_DISABLE"))
            disabled = !env_switch::is_false_word(*text);
        if (disabled)
            return;
    }
    arm_repeating(interval_ms);
}

void GcController::deinit()
{
    if (SocketTimer* timer = gc_timer) {
        gc_timer = nullptr;
        timer->close();
    }
    if (SocketTimer* timer = gc_repeating_timer) {
        gc_repeating_timer = nullptr;
        timer->close();
    }
}

void GcController::arm_repeating(int64_t period_ms)
{
    gc_repeating_timer->set(&GcController::on_gc_repeating_timer, period_ms, period_ms);
}

void GcController::enter_fast_mode()
{
    if (repeating_timer_fast)
        return;
    repeating_timer_fast = true;
    arm_repeating(interval_ms);
    unchanged_ticks = 0;
}

void GcController::collect_now(JSC::VM* vm)
{
    if (disabled || !vm)
        return;
    m_engine.collect_async(vm);
    last_heap_size = m_engine.heap_size(vm);
}

void GcController::process_gc_timer(JSC::VM* vm, uint64_t heap_size)
{
    // The controller may be made before the engine VM exists; the first check supplies it.
    if (!m_vm)
        m_vm = vm;
    const uint64_t previous = last_heap_size;
    switch (gc_timer_state) {
    case GcTimerState::pending:
        if (heap_size == previous)
            return;
        enter_fast_mode();
        if (heap_size <= previous * 2) {
            gc_timer_state = GcTimerState::scheduled;
            gc_timer->set(&GcController::on_gc_timer, one_shot_delay_ms, 0);
            return;
        }
        collect_now(vm);
        return;
    case GcTimerState::scheduled:
        if (heap_size <= previous * 2)
            return;
        enter_fast_mode();
        collect_now(vm);
        return;
    case GcTimerState::run_on_next_tick:
        if (heap_size == previous) {
            gc_timer_state = GcTimerState::pending;
        } else {
            gc_timer_state = GcTimerState::scheduled;
            gc_timer->set(&GcController::on_gc_timer, one_shot_delay_ms, 0);
            enter_fast_mode();
        }
        m_engine.collect_async(vm);
        last_heap_size = heap_size;
        return;
    }
}

void GcController::on_gc_timer(SocketTimer* timer)
{
    auto* self = static_cast<GcController*>(timer->context);
    if (!self->disabled)
        self->gc_timer_state = GcTimerState::run_on_next_tick;
}

void GcController::on_gc_repeating_timer(SocketTimer* timer)
{
    auto* self = static_cast<GcController*>(timer->context);
    uint64_t size = self->last_heap_size;
    if (!self->disabled && self->m_vm) {
        self->m_engine.collect_async(self->m_vm);
        size = self->m_engine.heap_size(self->m_vm);
        self->last_heap_size = size;
    }
    const bool same = size == self->last_repeating_heap_size;
    self->last_repeating_heap_size = size;
    if (same) {
        if (self->unchanged_ticks < 255)
            self->unchanged_ticks++;
        if (self->unchanged_ticks >= ticks_before_slowing && self->repeating_timer_fast) {
            self->repeating_timer_fast = false;
            self->arm_repeating(slow_interval_ms);
            self->unchanged_ticks = 0;
        }
        return;
    }
    self->unchanged_ticks = 0;
    if (!self->repeating_timer_fast) {
        self->repeating_timer_fast = true;
        self->arm_repeating(self->interval_ms);
    }
}

GcController* GcController::create(VirtualMachine& vm)
{
    if (vm.gc_controller)
        return vm.gc_controller;
    auto* controller = new GcController();
    // The VM is bound to its socket loop before it takes its environment map, which is the process
    // map (with the .env files) then.
    controller->init(*SocketLoop::thread_loop(), vm.engine_vm, vm.env ? vm.env : &EnvMap::process());
    vm.gc_controller = controller;
    return controller;
}

void GcController::destroy(VirtualMachine& vm)
{
    if (GcController* controller = vm.gc_controller) {
        vm.gc_controller = nullptr;
        controller->deinit();
        delete controller;
    }
}

void GcController::check(VirtualMachine& vm)
{
    GcController* controller = vm.gc_controller;
    if (!controller || controller->disabled || !vm.engine_vm)
        return;
    controller->process_gc_timer(vm.engine_vm, controller->m_engine.heap_size(vm.engine_vm));
}

void GcController::register_runtime_hooks()
{
    engine_timers::GcControllerHooks hooks;
    hooks.init = [](VirtualMachine& vm) { GcController::create(vm); };
    hooks.process = &GcController::check;
    engine_timers::set_gc_controller_hooks(hooks);
}

} // namespace kiv
