#pragma once
// The native records behind the script `Timeout` and `Immediate` objects (setTimeout, setInterval,
// setImmediate). One record per timer, counted: the script object, the timer heap (or the
// immediate list) and a running callback each hold a reference, so a record outlives its script
// object while it is still scheduled or running. A scheduled timer holds its script object through
// a strong handle; once it fired or was cleared the handle becomes a plain (weak) value.
// Engine-free: values pass as encoded words.

#include <cstdint>

#include "engine/generated/generated_class.h"
#include "engine/strong.h"
#include "vm/timers/timers.h"

namespace JSC {
class CallFrame;
class JSGlobalObject;
}  // namespace JSC

namespace kiv {

namespace Host {
class GlobalObject;
}

// The script object's reference to the record's wrapper: a plain value that does not keep the
// object alive, a strong handle (while it holds a value), or gone (the collector destroyed the
// object). No tag byte: it would take the record past 96 bytes.
struct TimerThisValue {
    // The plain value; while strong, the same value the handle holds; `finalized` once gone.
    EncodedJSValue weak = js_value::undefined;
    Strong strong;

    // Never a wrapper, and no cell to the cell checks: a number.
    static constexpr EncodedJSValue finalized = js_value::from_int32(-1);
    bool is_strong() const { return strong.has(); }
    bool is_finalized() const { return weak == finalized; }
    // The collector destroyed the object.
    void mark_finalized()
    {
        strong.deinit();
        weak = finalized;
    }

    // The wrapper, or the empty value when there is none (finalized, empty, undefined, null).
    EncodedJSValue object() const;
    void make_strong(JSC::JSGlobalObject* global, EncodedJSValue wrapper);
    // A strong handle becomes a plain value of the same object.
    void make_weak();
    void release();
};

struct TimerObjectState {
    // Bits of `flags`.
    static constexpr uint32_t kind_shift = 25;
    static constexpr uint32_t kind_mask = 3u << kind_shift;
    static constexpr uint32_t cleared = 1u << 27;
    static constexpr uint32_t keeps_loop_alive = 1u << 28;
    static constexpr uint32_t primitive_accessed = 1u << 29;
    static constexpr uint32_t js_ref = 1u << 30;
    static constexpr uint32_t in_callback = 1u << 31;

    explicit TimerObjectState(EventLoopTimerKind timer_kind);
    ~TimerObjectState();

    int32_t id = -1;
    uint32_t interval = 0;
    TimerThisValue this_value;
    uint32_t generation = 0;
    // Low 25 bits: the arming sequence, written by Timers::update (it sits just before the timer).
    uint32_t flags = js_ref;
    EventLoopTimer event_loop_timer;
    uint32_t ref_count = 1;

    ScriptTimerKind kind() const;
    // The identifier under which the inspector tracks this timer's callback.
    uint64_t async_call_id() const { return (uint64_t(static_cast<uint8_t>(kind())) << 32) | static_cast<uint32_t>(id); }
    // Only the owning thread writes `flags`; other threads read its sequence bits while they
    // reorder the heap under the lock, so writes are atomic (plain stores on the machine).
    void set_kind(ScriptTimerKind kind) { store_flags((flags & ~kind_mask) | (static_cast<uint32_t>(kind) << kind_shift)); }
    bool has(uint32_t bit) const { return (flags & bit) != 0; }
    void set(uint32_t bit, bool on) { store_flags(on ? (flags | bit) : (flags & ~bit)); }
    void store_flags(uint32_t value) { __atomic_store_n(&flags, value, __ATOMIC_RELAXED); }

    static TimerObjectState* from_timer(EventLoopTimer* timer);

    void init(EncodedJSValue wrapper, Host::GlobalObject* global, int32_t id, ScriptTimerKind kind, uint32_t delay, EncodedJSValue callback, EncodedJSValue arguments);
    void reschedule(EncodedJSValue wrapper, VirtualMachine* vm, Host::GlobalObject* global);
    void fire(VirtualMachine* vm);
    void cancel(VirtualMachine* vm);
    // clearTimeout and friends: cancel, and the async hooks hear the timer's destroy.
    void clear(VirtualMachine* vm);
    void set_event_loop_ref(VirtualMachine* vm, bool enable);
    EncodedJSValue to_primitive();
    void convert_to_interval(Host::GlobalObject* global, EncodedJSValue wrapper, EncodedJSValue repeat, VirtualMachine* vm);
    void ref() { ref_count++; }
    void deref();
    void deinit();

    // What the script methods share.
    bool destroyed() const;
    void script_ref(VirtualMachine* vm);
    void script_unref(VirtualMachine* vm);
    // Dropped without running: gives back the heap's reference.
    void drop(VirtualMachine* vm);
};

static_assert(sizeof(EventLoopTimer) % 8 == 0);
// 96 bytes is one allocator size class; one more byte costs 16 per timer.
static_assert(sizeof(TimerObjectState) <= 96);

// The native side of `Timeout` (setTimeout and setInterval).
class TimeoutObject {
public:
    TimeoutObject() : internals(EventLoopTimerKind::TimeoutObject) {}

    // A new Timeout (kind setTimeout or setInterval) scheduled after `delay` ms.
    static EncodedJSValue create(Host::GlobalObject* global, int32_t id, ScriptTimerKind kind, uint32_t delay, EncodedJSValue callback, EncodedJSValue arguments);

    // Script methods.
    EncodedJSValue close(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    EncodedJSValue ref(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    EncodedJSValue unref(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    EncodedJSValue refresh(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    EncodedJSValue has_ref(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    EncodedJSValue dispose(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    EncodedJSValue to_primitive(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    EncodedJSValue get_destroyed(JSC::JSGlobalObject* global);
    EncodedJSValue get_idle_start(JSC::JSGlobalObject* global);
    bool set_idle_start(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value);
    EncodedJSValue get_idle_timeout(JSC::JSGlobalObject* global);
    bool set_idle_timeout(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value);
    EncodedJSValue get_on_timeout(JSC::JSGlobalObject* global);
    bool set_on_timeout(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value);
    EncodedJSValue get_repeat(JSC::JSGlobalObject* global);
    bool set_repeat(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value);

    // The collector destroyed the script object.
    void finalize();
    // What the heap snapshot counts for the record.
    size_t estimated_size() const { return sizeof(TimeoutObject); }
    // `new Timeout()`: only the timer functions make them.
    static EncodedJSValue refuse_construct(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

    TimerObjectState internals;
};

// The native side of `Immediate` (setImmediate).
class ImmediateObject {
public:
    ImmediateObject() : internals(EventLoopTimerKind::ImmediateObject) {}

    static EncodedJSValue create(Host::GlobalObject* global, int32_t id, EncodedJSValue callback, EncodedJSValue arguments);
    // An immediate that waits for the close callbacks of its turn instead of the immediates.
    static EncodedJSValue create_close_callback(Host::GlobalObject* global, int32_t id, EncodedJSValue callback, EncodedJSValue arguments);
    // An immediate that runs before the others queued for its turn (node's native immediates).
    static EncodedJSValue create_first(Host::GlobalObject* global, int32_t id, EncodedJSValue callback, EncodedJSValue arguments);

    // Runs one queued immediate; true when its callback threw or the drain was cut short.
    static bool run(ImmediateObject* immediate, VirtualMachine* vm);
    // Drops a queued immediate without running it.
    static void discard(ImmediateObject* immediate, VirtualMachine* vm);

    EncodedJSValue ref(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    EncodedJSValue unref(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue wrapper);
    EncodedJSValue has_ref(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    EncodedJSValue dispose(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    EncodedJSValue to_primitive(JSC::JSGlobalObject* global, JSC::CallFrame* frame);
    EncodedJSValue get_destroyed(JSC::JSGlobalObject* global);

    void finalize();
    // `new Immediate()`: only setImmediate makes them.
    static EncodedJSValue refuse_construct(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

    TimerObjectState internals;
};

}  // namespace kiv
