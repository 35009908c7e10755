#include "vm/gc_controller.h"

#include <limits>

#include "engine/module_services.h"
#include "sys/env_map.h"
#include "sys/env_switches.h"
#include "vm/engine_timers.h"
#include "vm/event_loop.h"
#include "io/loop/socket_loop.h"
#include "vm/virtual_machine.h"

#include <JavaScriptCore/VM.h>

namespace kiv {

std::atomic<int32_t> gc_runs_until_skip_release_access { -1 };

namespace {

// The marked cells plus the extra memory native objects reported. Marks change only while a
// collection runs, so the block walk is done once per finished collection and the turns between
// reuse it. The capacity is no stand-in: it grows with every block the allocator takes, which made
// every busy turn look like growth and asked for a collection each 16 ms.
struct MarkedSizeCache {
    JSC::VM* vm = nullptr;
    JSC::HeapVersion marking_version = 0;
    JSC::HeapVersion eden_version = 0;
    uint64_t cells = 0;
    uint64_t collections = 0;
};
thread_local MarkedSizeCache marked_size_cache;

// Brings the cache up to the last finished collection; while one marks, the previous figure stands.
MarkedSizeCache& refreshed_cache(JSC::VM* vm)
{
    MarkedSizeCache& cache = marked_size_cache;
    JSC::MarkedSpace& space = vm->heap.objectSpace();
    bool stale = cache.vm != vm || cache.marking_version != space.markingVersion() || cache.eden_version != space.edenVersion();
    if (stale && !vm->heap.collectionScope()) {
        if (cache.vm != vm)
            cache = MarkedSizeCache { vm };
        cache.marking_version = space.markingVersion();
        cache.eden_version = space.edenVersion();
        cache.cells = space.size();
        cache.collections++;
    }
    return cache;
}

bool never_collected(JSC::VM* vm)
{
    JSC::MarkedSpace& space = vm->heap.objectSpace();
    return space.markingVersion() == JSC::MarkedSpace::initialVersion && space.edenVersion() == JSC::MarkedSpace::initialVersion;
}

uint64_t heap_size_bytes(JSC::VM* vm)
{
    // Before the first collection nothing is marked yet: every cell counts as live.
    if (never_collected(vm))
        return vm->heap.capacity();
    uint64_t cells = refreshed_cache(vm).cells;
    uint64_t extra = vm->heap.extraMemorySize();
    uint64_t total = cells + extra;
    return total < extra ? std::numeric_limits<uint64_t>::max() : total;
}

uint64_t finished_collection_count(JSC::VM* vm) { return never_collected(vm) ? 0 : refreshed_cache(vm).collections; }

} // namespace

GcController::Engine GcController::Engine::bridge()
{
    Engine engine;
    engine.collect_async = &VM__collectAsync;
    engine.heap_size = &heap_size_bytes;
    engine.finished_collections = &finished_collection_count;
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

uint64_t GcController::collections_finished(JSC::VM* vm) const
{
    return m_engine.finished_collections ? m_engine.finished_collections(vm) : 0;
}


void GcController::request_collection(JSC::VM* vm)
{
    m_engine.collect_async(vm);
    engine_timers::reload_heap_release_countdown();
}

void GcController::collect_now(JSC::VM* vm)
{
    if (disabled || !vm)
        return;
    request_collection(vm);
    last_heap_size = m_engine.heap_size(vm);
}

void GcController::process_gc_timer(JSC::VM* vm, uint64_t heap_size)
{
    // The controller may be made before the engine VM exists; the first check supplies it.
    if (!m_vm)
        m_vm = vm;
    // The size a finished collection leaves is that collection's own outcome (an eden collection
    // always marks its survivors): the new base, not growth. Otherwise every collection, the
    // engine's own on allocation or one asked for here, would schedule two more 16 ms apart for as
    // long as the process stays busy.
    if (uint64_t finished = collections_finished(vm); finished != collections_seen) {
        collections_seen = finished;
        if (heap_size != last_heap_size) {
            last_heap_size = heap_size;
            return;
        }
    }
    // The first check has nothing to compare with: its size is the base, not a doubling from zero
    // (that collected at the first turn of every program that waits for anything).
    if (!last_heap_size) {
        last_heap_size = heap_size;
        return;
    }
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
        request_collection(vm);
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
        self->request_collection(self->m_vm);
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
