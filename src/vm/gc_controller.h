#pragma once
// Nudges the engine's collector from the event loop: an asynchronous collection soon after the heap
// changes (16 ms later), at once when it has more than doubled, and periodically while it keeps
// changing; the periodic timer slows to every 30 s while the heap stays the same. Tuned by
// KIV_GC_TIMER_INTERVAL, KIV_GC_TIMER_DISABLE and KIV_GC_RUNS_UNTIL_SKIP_RELEASE_ACCESS. Runs on the
// VM's thread only. Engine-free.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace JSC {
class VM;
}

namespace kiv {

class EnvMap;
class SocketLoop;
struct SocketTimer;
class VirtualMachine;

enum class GcTimerState : uint8_t {
    pending = 0,          // nothing scheduled
    scheduled = 1,        // the one-shot timer is armed
    run_on_next_tick = 2, // it fired: the next check requests a collection
};

class GcController {
public:
    static constexpr int64_t one_shot_delay_ms = 16;
    static constexpr int32_t default_interval_ms = 1000;
    static constexpr int64_t slow_interval_ms = 30000;
    static constexpr uint8_t ticks_before_slowing = 30;

    // The collector operations the controller uses; tests give their own.
    struct Engine {
        // Requests an asynchronous collection; returns at once.
        void (*collect_async)(JSC::VM* vm) = nullptr;
        // The marked cells plus the extra memory they hold: it changes only when a collection
        // ends or native memory is reported, not with every allocation.
        uint64_t (*heap_size)(JSC::VM* vm) = nullptr;
        // Counts the collections that finished; optional (none: never counted as finished).
        uint64_t (*finished_collections)(JSC::VM* vm) = nullptr;
        // The engine bridge's.
        static Engine bridge();
    };

    // Makes the VM's controller on its thread's socket loop (vm.gc_controller), reading the settings
    // from the VM's environment map.
    static GcController* create(VirtualMachine& vm);
    // Closes the timers and frees the VM's controller.
    static void destroy(VirtualMachine& vm);
    // Installs the event loop's hooks (creation when the socket loop is bound, the per-turn check).
    static void register_runtime_hooks();

    // Creates both timers on `loop` (fatal when the socket layer cannot) and, unless disabled by
    // `env`, arms the repeating timer. `env` may be null.
    void init(SocketLoop& loop, JSC::VM* vm, const EnvMap* env);
    void init(SocketLoop& loop, JSC::VM* vm, const EnvMap* env, Engine engine);
    // Closes both timers.
    void deinit();

    // The check between turns, with the heap's current size. Callers skip it when `disabled`.
    void process_gc_timer(JSC::VM* vm, uint64_t heap_size);
    // The same check for the VM's controller with the engine's current figure; nothing when the VM
    // has no controller or engine VM yet, or the controller is disabled. The event loop calls it once
    // per turn; other busy paths (servers, console, module loading) may call it too.
    static void check(VirtualMachine& vm);
    static void on_gc_timer(SocketTimer* timer);
    static void on_gc_repeating_timer(SocketTimer* timer);

    // KIV_GC_TIMER_INTERVAL and KIV_GC_RUNS_UNTIL_SKIP_RELEASE_ACCESS: an optional sign, decimal
    // digits with "_" allowed between them, within the signed 32-bit range.
    static std::optional<int32_t> parse_setting(std::string_view text);

    SocketTimer* gc_timer = nullptr;
    uint64_t last_heap_size = 0;
    uint64_t last_repeating_heap_size = 0;
    SocketTimer* gc_repeating_timer = nullptr;
    int32_t interval_ms = default_interval_ms;
    uint8_t unchanged_ticks = 0;
    GcTimerState gc_timer_state = GcTimerState::pending;
    bool repeating_timer_fast = false;
    bool disabled = false;
    // Finished collections as of the last check: a change means the heap size is a collection's outcome.
    uint64_t collections_seen = 0;

private:
    void enter_fast_mode();
    void collect_now(JSC::VM* vm);
    // An asynchronous collection; the loop's next long waits let the collector thread run it.
    void request_collection(JSC::VM* vm);
    uint64_t collections_finished(JSC::VM* vm) const;
    void arm_repeating(int64_t period_ms);

    JSC::VM* m_vm = nullptr;
    Engine m_engine;
};

// The process-wide setting that KIV_GC_RUNS_UNTIL_SKIP_RELEASE_ACCESS gives (-1: not given).
extern std::atomic<int32_t> gc_runs_until_skip_release_access;

} // namespace kiv
