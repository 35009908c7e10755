/*
 * Implements the life of script timers, from creating the script object to freeing its native
 * record. The create functions allocate a record and its wrapper, then init fills the wrapper's
 * cached slots and arms the timer or queues the immediate. TimerObjectState::fire and
 * ImmediateObject::run both go through call_timer_callback, then settle references, the loop's
 * keep-alive count and any re-arming. Script methods act on the same record through its flags,
 * timer state and cached slots, so a callback can change what happens to its own timer once it
 * returns.
 */
#include "vm/timers/timer_objects.h"

#include <JavaScriptCore/JSImmutableButterfly.h>
#include <JavaScriptCore/JSPromise.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "base/panic.h"
#include "engine/argument_errors.h"
#include "engine/async_context.h"
#include "engine/async_context_frame.h"
#include "engine/bridge_internal.h"
#include "engine/generated/generated_class_internal.h"
#include "engine/global_object.h"
#include "vm/debugger/async_calls.h"
#include "vm/event_loop.h"
#include "io/loop/socket_loop.h"
#include "vm/timers/script_timers.h"
#include "vm/timers/timers.generated.h"
#include "vm/virtual_machine.h"

namespace kiv {

// The arming sequence is found by its position next to the timer, so a field or padding between
// the two must fail the build.
static_assert(offsetof(TimerObjectState, flags) + sizeof(uint32_t) == offsetof(TimerObjectState, event_loop_timer),
    "the sequence word sits just before the timer");

namespace {

// Cached slots shared by both classes (Timeout has three more).
constexpr unsigned arguments_slot = 1;
// Both classes keep arguments and callback at the same indices, so init can write them without
// knowing which class the wrapper has.
constexpr unsigned callback_slot = 2;
static_assert(Timeout__argumentsSlot == arguments_slot && Immediate__argumentsSlot == arguments_slot);
static_assert(Timeout__callbackSlot == callback_slot && Immediate__callbackSlot == callback_slot);

// Takes the double overload for millisecond clock readings, which outgrow 32 bits; delays use the
// integer overload below.
inline EncodedJSValue number(double value)
{
    return bridge::encode(JSC::jsNumber(value));
}

inline EncodedJSValue number(uint32_t value)
{
    return bridge::encode(JSC::jsNumber(value));
}

// A numeric -1 in the idle timeout slot means "do not arm". The type test comes first because
// as_number needs a number; the string "-1" does not count.
bool is_minus_one(EncodedJSValue value)
{
    return js_value::is_number(value) && js_value::as_number(value) == -1;
}

[[noreturn]] void missing_slot(const char* what)
{
    panic_fmt("%s missing", what);
}

// Slots 1 to 5, read in place (a firing timer reads four).
inline EncodedJSValue read_slot(EncodedJSValue wrapper, unsigned slot, const char* what)
{
    // Starting from empty means an index outside 1 to 5 ends in the same panic as a slot that was
    // never filled. A script undefined is not the empty value, so it passes through.
    EncodedJSValue value = js_value::empty;
    if (slot >= 1 && slot <= 5) {
        // The cast is unchecked: the caller must pass a live Timeout or Immediate wrapper, which
        // is why fire and run test for an empty object() first.
        auto* cell = static_cast<generated::GeneratedClassBase*>(bridge::decode(wrapper).asCell());
        value = bridge::encode(cell->word_after_pointer(slot).get());
    }
    if (value == js_value::empty) [[unlikely]]
        missing_slot(what);
    return value;
}

// Falls back to VirtualMachine::get() when the global has no machine attached.
VirtualMachine* vm_of(JSC::JSGlobalObject* global)
{
    VirtualMachine* vm = static_cast<Host::GlobalObject*>(global)->virtualMachine();
    return vm ? vm : VirtualMachine::get();
}

// Arming and removing cannot go on without timers, so this panics. set_event_loop_ref and deinit
// repeat the lookup without the panic, because they also run while a record is being torn down.
Timers* timers_of(VirtualMachine* vm)
{
    Timers* timers = vm && vm->timers ? vm->timers : Timers::current();
    if (!timers)
        panic_with_message("script timers used on a thread without timers");
    return timers;
}

bool termination_pending(JSC::VM& vm)
{
    return vm.hasPendingTerminationException();
}

}  // namespace

// ---- the script object's reference -------------------------------------------------------------

EncodedJSValue TimerThisValue::object() const
{
    // While strong, `weak` holds the handle's value too: reading it spares a visit to the handle.
    // The finalized marker is no cell either.
    if (!js_value::is_cell(weak))
        return js_value::empty;
    return weak;
}

// Refused once the collector has destroyed the object, since a handle made then would point at a
// dead cell.
void TimerThisValue::make_strong(JSC::JSGlobalObject* global, EncodedJSValue wrapper)
{
    if (is_finalized())
        return;
    strong.set(global, wrapper);
    // The mirror must be kept in step with the handle: object() reads only this field, and
    // make_weak relies on it already being right.
    weak = wrapper;
}

void TimerThisValue::make_weak()
{
    if (!is_strong())
        return;
    // Dropping the handle is enough, because `weak` already holds the same object. From here the
    // collector may take the wrapper, and finalize then replaces the value with the marker.
    strong.deinit();
}

void TimerThisValue::release()
{
    // Read before deinit, which empties the handle and would make the answer false. A value that
    // was not strong is left alone, so the finalized marker survives.
    const bool was_strong = is_strong();
    strong.deinit();
    if (was_strong)
        weak = js_value::undefined;
}

// ---- the record --------------------------------------------------------------------------------

TimerObjectState::TimerObjectState(EventLoopTimerKind timer_kind) : event_loop_timer(timer_kind) {}

TimerObjectState::~TimerObjectState() = default;

ScriptTimerKind TimerObjectState::kind() const
{
    // The kind takes bits 25 and 26, between the sequence and the single-bit flags. A kind
    // numbered 2 is stored as 2 << 25 and shifts back to 2; a stored 3 matches no kind.
    uint32_t value = (flags & kind_mask) >> kind_shift;
    if (value == 3)
        panic_with_message("invalid script timer kind 3");
    return static_cast<ScriptTimerKind>(value);
}

// Steps back from the embedded timer to its record. Valid only for a timer that is the
// event_loop_timer member of a TimerObjectState.
TimerObjectState* TimerObjectState::from_timer(EventLoopTimer* timer)
{
    return reinterpret_cast<TimerObjectState*>(reinterpret_cast<char*>(timer) - offsetof(TimerObjectState, event_loop_timer));
}

namespace {

// Valid only when the record is the `internals` of a TimeoutObject; deref checks
// event_loop_timer.kind before choosing between this and immediate_of.
TimeoutObject* timeout_of(TimerObjectState* state)
{
    return reinterpret_cast<TimeoutObject*>(reinterpret_cast<char*>(state) - offsetof(TimeoutObject, internals));
}

ImmediateObject* immediate_of(TimerObjectState* state)
{
    return reinterpret_cast<ImmediateObject*>(reinterpret_cast<char*>(state) - offsetof(ImmediateObject, internals));
}

}  // namespace

// Runs once the wrapper exists. The record arrives with one reference, owned by the wrapper, and
// leaves with a second one owned by the heap or the immediate list.
void TimerObjectState::init(EncodedJSValue wrapper, Host::GlobalObject* global, int32_t new_id, ScriptTimerKind new_kind,
    uint32_t delay, EncodedJSValue callback, EncodedJSValue arguments)
{
    VirtualMachine* vm = vm_of(global);
    Timers* timers = timers_of(vm);
    this_value.release();
    id = new_id;
    interval = delay;
    this_value.weak = js_value::undefined;
    // Overwrites the whole word, so cleared, in_callback, primitive_accessed and keeps_loop_alive
    // all start off. The mask keeps the counter from spilling into the kind bits.
    store_flags((timers->sequence_counter & EventLoopTimer::sequence_mask) | (static_cast<uint32_t>(new_kind) << kind_shift) | js_ref);
    // Compared again in fire and run: a timer made under an earlier isolation generation is
    // dropped there instead of calling its callback.
    generation = vm ? vm->isolation_generation : 0;

    // The slots are written in place: one setter call each costs more than the store.
    auto* cell = static_cast<generated::GeneratedClassBase*>(bridge::decode(wrapper).asCell());
    JSC::VM& engine = global->vm();
    // The owning cell goes along with each store so that the collector's write barrier learns that
    // the wrapper now refers to the value.
    auto set_slot = [&](unsigned slot, EncodedJSValue value) { cell->word_after_pointer(slot).set(engine, cell, bridge::decode(value)); };
    set_slot(arguments_slot, arguments);
    // The callback runs under the async-local context of the code that made the timer (and, with
    // async hooks listening, as the timer's resource).
    set_slot(callback_slot, Host::capture_async_resource(global, callback, new_kind == ScriptTimerKind::SetImmediate ? "Immediate" : "Timeout", wrapper));

    if (new_kind == ScriptTimerKind::SetImmediate) {
        // Must go to the back: create_close_callback and create_first take the newest entry from
        // there to move it to another list.
        vm->event_loop->immediate_tasks.push_back(immediate_of(this));
        set_event_loop_ref(vm, true);
        ref_count++;
    } else {
        set_slot(Timeout__idleTimeoutSlot, number(delay));
        // This slot later decides repetition. Null keeps a timeout one-shot and ends an interval
        // when fire finds it after the callback.
        set_slot(Timeout__repeatSlot, new_kind == ScriptTimerKind::SetInterval ? number(delay) : js_value::null);
        // What reschedule does for a timer never armed, with the slots just written: the delay is
        // at least 1 ms, so it always arms.
        const TimerTime now = Timers::now();
        // The heap's reference, given back by fire, drop or cancel.
        ref_count++;
        timers->update(&event_loop_timer, now.plus_ms(delay));
        set_slot(Timeout__idleStartSlot, number(static_cast<double>(now.to_ms())));
        set_event_loop_ref(vm, true);
    }
    // From here the script may forget the object and the timer still fires, until firing a
    // one-shot or cancelling makes the handle weak.
    this_value.make_strong(global, wrapper);
    // The last argument is true for timeouts and immediates, which are dispatched once, and false
    // for intervals.
    KivDebugger::didScheduleAsyncCall(global, KivDebugger::AsyncCallType::timer, async_call_id(), new_kind != ScriptTimerKind::SetInterval);
}

// Arms the timer again from now, for refresh and convert_to_interval. The delay comes from
// `interval`, not from the idle timeout slot: a 50 ms timer whose slot was set to 500 is still
// armed for 50 ms, and the slot matters only when it is -1.
void TimerObjectState::reschedule(EncodedJSValue wrapper, VirtualMachine* vm, Host::GlobalObject* global)
{
    if (kind() == ScriptTimerKind::SetImmediate)
        return;
    EncodedJSValue idle_timeout = read_slot(wrapper, Timeout__idleTimeoutSlot, "TimeoutObject idleTimeout slot");
    EncodedJSValue repeat = read_slot(wrapper, Timeout__repeatSlot, "TimeoutObject repeat slot");
    if ((kind() == ScriptTimerKind::SetInterval && repeat == js_value::null) || is_minus_one(idle_timeout))
        return;
    Timers* timers = timers_of(vm);
    const TimerTime now = Timers::now();
    // An active timer already has a heap reference, which carries over to the new arming. A fired
    // one needs a new reference, because fire gives the old one back itself.
    if (event_loop_timer.is_active())
        timers->remove_locked(&event_loop_timer);
    else
        ref_count++;
    timers->update(&event_loop_timer, now.plus_ms(interval));
    set(cleared, false);
    Timeout__idleStartSetCachedValue(wrapper, global, number(static_cast<double>(now.to_ms())));
    // A timer that script has unref'd is armed again without holding the loop open.
    if (has(js_ref))
        set_event_loop_ref(vm, true);
}

namespace {

// Calls a timer's callback with the timer as `this`; true when it threw (reported as uncaught) or
// execution is terminating. A promise in place of the callback is resolved instead (sleep).
bool call_timer_callback(Host::GlobalObject* global, EncodedJSValue this_value, EncodedJSValue callback, EncodedJSValue arguments, bool is_immediate)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // With termination already pending no script may run, so this counts as a throw.
    if (termination_pending(vm))
        return true;
    JSC::JSValue function = bridge::decode(callback);
    if (auto* promise = JSC::jsDynamicCast<JSC::JSPromise*>(function)) {
        promise->resolve(global, JSC::jsUndefined());
        if (scope.exception()) {
            // A termination exception is left pending for the callers further up; only ordinary
            // errors are cleared and reported.
            if (termination_pending(vm))
                return true;
            JSC::Exception* exception = scope.exception();
            scope.clearException();
            global->reportUncaughtException(exception->value());
            return true;
        }
        return false;
    }
    // The frame is unwrapped here only to check that its callback can be called. The call below
    // still goes through the frame, which brings back the context captured when the timer was
    // made.
    auto* frame = JSC::jsDynamicCast<AsyncContextFrame*>(function);
    if (frame)
        function = frame->callback();
    auto call_data = JSC::getCallData(function);
    if (call_data.type == JSC::CallData::Type::None) {
        // Building the error can itself raise an exception, so that one is dealt with before the
        // error is reported.
        JSC::JSObject* error = JSC::createNotAFunctionError(global, function);
        if (scope.exception()) {
            if (termination_pending(vm))
                return true;
            scope.clearException();
        }
        global->reportUncaughtException(error);
        return true;
    }
    // This buffer keeps the arguments visible to the collector while the call is set up.
    JSC::MarkedArgumentBuffer args;
    JSC::JSValue packed = bridge::decode(arguments);
    // The arguments slot has three forms: a list is spread, so one holding 1 and 2 gives f(1, 2);
    // undefined means no arguments; anything else is a single argument, so 7 gives f(7). A lone
    // undefined would therefore vanish unless it came in a list.
    if (auto* list = JSC::jsDynamicCast<JSC::JSImmutableButterfly*>(packed)) {
        for (unsigned i = 0; i < list->length(); i++)
            args.append(list->get(i));
    } else if (!packed.isUndefined()) {
        args.append(packed);
    }
    // A frame with a resource is left out of the untracked bracket. For the rest, begin and end
    // must pair up, also when the callback throws.
    const bool untracked = !frame || frame->resource().isUndefined();
    Host::UntrackedCallback untracked_scope { is_immediate ? "Immediate" : "Timeout", this_value };
    if (untracked)
        Host::untracked_callback_begin(untracked_scope);
    // A callback that carries no context was queued under none, and a store it enters
    // (enterWith) is its own: it runs under none and leaves the one before it current again.
    const bool contexts_used = !frame && Host::async_context_tracking_if_made(global);
    EncodedJSValue before = contexts_used ? Host::async_context_if_made(global) : js_value::undefined;
    if (contexts_used && before != js_value::undefined)
        Host::set_async_context(global, js_value::undefined);
    if (frame)
        AsyncContextFrame::call(global, JSC::JSValue(frame), bridge::decode(this_value), args);
    else
        JSC::call(global, function, call_data, bridge::decode(this_value), args);
    // Restored even if nothing was current before, because the callback may have entered a store
    // of its own.
    if (contexts_used)
        Host::set_async_context(global, before);
    // Has to run before the exception is cleared below, since it passes on whether the callback
    // threw.
    if (untracked)
        Host::untracked_callback_end(global, untracked_scope, scope.exception() != nullptr);
    if (JSC::Exception* exception = scope.exception()) {
        if (termination_pending(vm))
            return true;
        scope.clearException();
        global->reportUncaughtException(exception->value());
        return true;
    }
    return false;
}

bool to_boolean(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    return bridge::decode(value).toBoolean(global);
}

}  // namespace

// Runs one expiry. It starts with the wrapper's and the heap's references, adds one for the
// running callback, and on each path gives back exactly those no longer needed. Script may clear,
// refresh or edit the timer during the call, so the outcome is decided from the state and slots
// found afterwards.
void TimerObjectState::fire(VirtualMachine* vm)
{
    Host::GlobalObject* global = vm->global;
    // Kept in a local because convert_to_interval changes the stored kind later in this function.
    const ScriptTimerKind kind_at_fire = kind();
    // A terminating VM (a worker being stopped) runs no more callbacks.
    const bool skip = has(cleared) || event_loop_timer.state == EventLoopTimerState::Cancelled || vm->is_shutting_down
        || (vm->engine_vm && vm->engine_vm->hasTerminationRequest()) || generation != vm->isolation_generation;
    // Set before any script runs. A cancel from the callback then sees a timer that is not active
    // and leaves the references to this function, while a refresh sees one that needs a new heap
    // reference.
    event_loop_timer.state = EventLoopTimerState::Fired;
    EncodedJSValue wrapper = this_value.object();
    if (wrapper == js_value::empty) {
        drop(vm);
        return;
    }
    EncodedJSValue callback = read_slot(wrapper, callback_slot, "TimeoutObject callback slot");
    EncodedJSValue arguments = read_slot(wrapper, arguments_slot, "TimeoutObject arguments slot");
    // Only a check: a slot that was never filled panics here, before the callback runs.
    read_slot(wrapper, Timeout__idleTimeoutSlot, "TimeoutObject idleTimeout slot");
    read_slot(wrapper, Timeout__repeatSlot, "TimeoutObject repeat slot");
    // Script can replace the callback through the onTimeout setter, so a falsy value there, such
    // as null, ends the timer without an error.
    if (skip || !to_boolean(global, callback)) {
        KivDebugger::didCancelAsyncCall(global, KivDebugger::AsyncCallType::timer, async_call_id());
        drop(vm);
        return;
    }
    TimerTime next_deadline;
    // Taken before the callback, so its running time does not stretch the period. A 100 ms
    // interval firing at 1000 is next due at 1100 even if the callback takes 30 ms.
    if (kind_at_fire == ScriptTimerKind::SetInterval)
        next_deadline = Timers::now().plus_ms(interval);
    else
        this_value.make_weak();

    Timers* timers = timers_of(vm);
    EventLoop* loop = vm->event_loop;
    loop->enter();
    // Keeps the record alive if the callback drops every other reference to it.
    ref_count++;
    set(in_callback, true);
    const uint64_t async_id = async_call_id();
    KivDebugger::willDispatchAsyncCall(global, KivDebugger::AsyncCallType::timer, async_id);
    call_timer_callback(global, wrapper, callback, arguments, false);
    KivDebugger::didDispatchAsyncCall(global, KivDebugger::AsyncCallType::timer, async_id);
    set(in_callback, false);

    // Read again because the callback may have assigned either property.
    EncodedJSValue idle_timeout = read_slot(wrapper, Timeout__idleTimeoutSlot, "TimeoutObject idleTimeout slot");
    EncodedJSValue repeat = read_slot(wrapper, Timeout__repeatSlot, "TimeoutObject repeat slot");
    if (kind_at_fire == ScriptTimerKind::SetInterval) {
        if (repeat == js_value::null || is_minus_one(idle_timeout)) {
            set_event_loop_ref(vm, false);
            deref();
            deref();
        } else if (event_loop_timer.state == EventLoopTimerState::Active) {
            // refresh() from the callback re-armed it; the interval keeps its own schedule.
            timers->update(&event_loop_timer, next_deadline);
            // The refresh added a fourth reference for its own arming. Dropping the old heap
            // reference and the callback's leaves two: the wrapper's and the new heap entry's.
            deref();
            deref();
        } else if (event_loop_timer.state == EventLoopTimerState::Fired) {
            // The heap reference passes on to the new arming, so only the callback's reference is
            // given back.
            timers->update(&event_loop_timer, next_deadline);
            if (has(js_ref))
                set_event_loop_ref(vm, true);
            deref();
        } else {
            // Cancelled during the callback. Cancel gave back no reference because the state was
            // Fired, so both go here.
            set_event_loop_ref(vm, false);
            deref();
            deref();
        }
    } else {
        // A timeout starts with a null repeat, so this happens only when script has set one, which
        // turns the one-shot into an interval.
        if (js_value::is_number(idle_timeout) && !is_minus_one(idle_timeout) && repeat != js_value::null)
            convert_to_interval(global, wrapper, repeat, vm);
        // A refresh or the conversion above may have armed the timer again, and then it keeps its
        // hold on the loop and its own new reference.
        if (event_loop_timer.state != EventLoopTimerState::Active)
            set_event_loop_ref(vm, false);
        deref();
        deref();
    }
    // Only the local is used here, since the derefs above may have deleted the record.
    loop->exit();
}

// Leaves the heap and the timer state alone, so it suits a timer that has already expired. Setting
// `cleared` makes refresh ignore the object from then on.
void TimerObjectState::drop(VirtualMachine* vm)
{
    set_event_loop_ref(vm, false);
    set(cleared, true);
    this_value.make_weak();
    deref();
}

void TimerObjectState::convert_to_interval(Host::GlobalObject* global, EncodedJSValue wrapper, EncodedJSValue repeat, VirtualMachine* vm)
{
    Timeout__idleTimeoutSetCachedValue(wrapper, global, repeat);
    // fire made the handle weak before the one-shot callback, but a repeating timer has to hold
    // its object again.
    this_value.make_strong(global, wrapper);
    set_kind(ScriptTimerKind::SetInterval);
    uint32_t ms = 1;
    if (js_value::is_number(repeat)) {
        double value = js_value::as_number(repeat);
        // Fractions are cut off and anything outside the range becomes 1 ms: 250.9 gives 250,
        // while 0.5, NaN, 2147483648 and values that are not numbers give 1.
        if (value >= 1 && value <= 2147483647.0)
            ms = static_cast<uint32_t>(value);
    }
    interval = ms;
    reschedule(wrapper, vm, global);
}

void TimerObjectState::clear(VirtualMachine* vm)
{
    EncodedJSValue wrapper = this_value.object();
    // Checked before cancel sets `cleared`, so clearing the same timer twice reports its
    // destruction once.
    if (!has(cleared) && wrapper != js_value::empty && vm && vm->global)
        Host::async_resource_destroyed(vm->global, read_slot(wrapper, callback_slot, "TimeoutObject callback slot"));
    cancel(vm);
}

// May be called repeatedly: the heap's reference is given back only on the change from Active, so
// a second call finds Cancelled and does nothing more.
void TimerObjectState::cancel(VirtualMachine* vm)
{
    set_event_loop_ref(vm, false);
    set(cleared, true);
    if (kind() == ScriptTimerKind::SetImmediate) {
        // The entry stays in the immediate list; the run discards it.
        this_value.make_weak();
        return;
    }
    const EventLoopTimerState before = event_loop_timer.state;
    event_loop_timer.state = EventLoopTimerState::Cancelled;
    this_value.make_weak();
    if (before == EventLoopTimerState::Active) {
        // Already out of the heap when all script timers are cancelled at once.
        if (event_loop_timer.heap != TimerHeapId::None)
            timers_of(vm)->remove_locked(&event_loop_timer);
        // Last on purpose, because this may delete the record.
        deref();
    }
}

void TimerObjectState::set_event_loop_ref(VirtualMachine* vm, bool enable)
{
    // The flag makes this idempotent: each record adds at most one to the loop's count and takes
    // away only what it added, however often it is called.
    if (has(keeps_loop_alive) == enable)
        return;
    set(keeps_loop_alive, enable);
    Timers* timers = vm && vm->timers ? vm->timers : Timers::current();
    if (!timers)
        return;
    // Uses the timer's own kind, which set_kind never changes, so adding and removing always reach
    // the same counter.
    if (event_loop_timer.kind == EventLoopTimerKind::ImmediateObject)
        timers->add_immediate_reference(vm, enable ? 1 : -1);
    else
        timers->add_timer_reference(vm, enable ? 1 : -1);
}

EncodedJSValue TimerObjectState::to_primitive()
{
    // Only a timer converted to a primitive enters the id map. The entry is a bare pointer with no
    // reference taken here, so the flag tells deinit to remove it before the record is freed.
    if (!has(primitive_accessed)) {
        set(primitive_accessed, true);
        if (Timers* timers = Timers::current())
            timers->id_map(kind()).put(id, this);
    }
    return js_value::from_int32(id);
}

// The last call frees the record, so callers must not touch it afterwards unless they hold another
// reference.
void TimerObjectState::deref()
{
    if (--ref_count != 0)
        return;
    deinit();
    this_value.release();
    if (event_loop_timer.kind == EventLoopTimerKind::ImmediateObject)
        delete immediate_of(this);
    else
        delete timeout_of(this);
}

void TimerObjectState::deinit()
{
    VirtualMachine* vm = VirtualMachine::get();
    Timers* timers = vm && vm->timers ? vm->timers : Timers::current();
    // The heap links to the timer inside this record, so it has to be out of the heap before the
    // memory goes.
    if (timers && event_loop_timer.is_active())
        timers->remove_locked(&event_loop_timer);
    if (timers && has(primitive_accessed)) {
        const ScriptTimerKind k = kind();
        // A timeout turned interval keeps its first entry, in the setTimeout map.
        if (!timers->remove_id(k, id) && k == ScriptTimerKind::SetInterval)
            timers->remove_id(ScriptTimerKind::SetTimeout, id);
    }
    set_event_loop_ref(vm, false);
}

// A timer is not destroyed during its own callback, although its state is already Fired, unless
// that callback clears it. A one-shot thus answers false before and during its callback, and true
// afterwards.
bool TimerObjectState::destroyed() const
{
    if (has(cleared))
        return true;
    if (has(in_callback))
        return false;
    return event_loop_timer.state == EventLoopTimerState::Cancelled || event_loop_timer.state == EventLoopTimerState::Fired;
}

// js_ref records what script asked for, keeps_loop_alive what is in effect. Calling this on a
// finished timer changes only the wish, which reschedule consults if the timer is armed again.
void TimerObjectState::script_ref(VirtualMachine* vm)
{
    const bool was_set = has(js_ref);
    set(js_ref, true);
    if (was_set || has(cleared))
        return;
    const EventLoopTimerState state = event_loop_timer.state;
    if (has(in_callback) || state == EventLoopTimerState::Pending || state == EventLoopTimerState::Active)
        set_event_loop_ref(vm, true);
}

void TimerObjectState::script_unref(VirtualMachine* vm)
{
    const bool was_set = has(js_ref);
    set(js_ref, false);
    if (was_set)
        set_event_loop_ref(vm, false);
}

// ---- Timeout -----------------------------------------------------------------------------------

EncodedJSValue TimeoutObject::create(Host::GlobalObject* global, int32_t id, ScriptTimerKind kind, uint32_t delay, EncodedJSValue callback, EncodedJSValue arguments)
{
    auto* timeout = new (std::nothrow) TimeoutObject;
    if (!timeout)
        out_of_memory();
    // The wrapper takes over the record's initial reference and gives it back in finalize.
    EncodedJSValue wrapper = Timeout__create(global, timeout);
    timeout->internals.init(wrapper, global, id, kind, delay, callback, arguments);
    return wrapper;
}

EncodedJSValue TimeoutObject::close(JSC::JSGlobalObject* global, JSC::CallFrame*, EncodedJSValue wrapper)
{
    internals.cancel(vm_of(global));
    return wrapper;
}

EncodedJSValue TimeoutObject::ref(JSC::JSGlobalObject* global, JSC::CallFrame*, EncodedJSValue wrapper)
{
    internals.script_ref(vm_of(global));
    return wrapper;
}

EncodedJSValue TimeoutObject::unref(JSC::JSGlobalObject* global, JSC::CallFrame*, EncodedJSValue wrapper)
{
    internals.script_unref(vm_of(global));
    return wrapper;
}

EncodedJSValue TimeoutObject::refresh(JSC::JSGlobalObject* global, JSC::CallFrame*, EncodedJSValue wrapper)
{
    // An id of -1 means init never ran. A cleared timer cannot be revived, but a one-shot that has
    // merely fired can.
    if (internals.id == -1 || internals.kind() == ScriptTimerKind::SetImmediate || internals.has(TimerObjectState::cleared))
        return wrapper;
    // After a one-shot has fired only the plain value is left, so the object must be held again
    // for the new wait.
    internals.this_value.make_strong(global, wrapper);
    internals.reschedule(wrapper, vm_of(global), static_cast<Host::GlobalObject*>(global));
    return wrapper;
}

EncodedJSValue TimeoutObject::has_ref(JSC::JSGlobalObject*, JSC::CallFrame*)
{
    // Reports the hold in effect, not the wish: a one-shot that has fired answers false even if
    // script never called unref.
    return js_value::from_bool(internals.has(TimerObjectState::keeps_loop_alive));
}

EncodedJSValue TimeoutObject::dispose(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    internals.cancel(vm_of(global));
    return js_value::undefined;
}

EncodedJSValue TimeoutObject::to_primitive(JSC::JSGlobalObject*, JSC::CallFrame*)
{
    return internals.to_primitive();
}

EncodedJSValue TimeoutObject::get_destroyed(JSC::JSGlobalObject*)
{
    return js_value::from_bool(internals.destroyed());
}

namespace {

// The lenient counterpart of read_slot for property getters: a missing wrapper or an unfilled slot
// reads as undefined instead of panicking. Slot 1, the arguments, has no case and also gives
// undefined.
EncodedJSValue slot_or_undefined(const TimerObjectState& state, unsigned slot)
{
    EncodedJSValue wrapper = state.this_value.object();
    if (wrapper == js_value::empty)
        return js_value::undefined;
    EncodedJSValue value = js_value::empty;
    switch (slot) {
    case 2: value = GeneratedClass__getCachedSlot2(wrapper); break;
    case 3: value = GeneratedClass__getCachedSlot3(wrapper); break;
    case 4: value = GeneratedClass__getCachedSlot4(wrapper); break;
    case 5: value = GeneratedClass__getCachedSlot5(wrapper); break;
    default: break;
    }
    return value == js_value::empty ? js_value::undefined : value;
}

}  // namespace

EncodedJSValue TimeoutObject::get_idle_start(JSC::JSGlobalObject*)
{
    return slot_or_undefined(internals, Timeout__idleStartSlot);
}

bool TimeoutObject::set_idle_start(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value)
{
    // Changes only what script reads back. Deadlines are computed from Timers::now(), so the timer
    // does not move.
    Timeout__idleStartSetCachedValue(wrapper, global, value);
    return true;
}

EncodedJSValue TimeoutObject::get_idle_timeout(JSC::JSGlobalObject*)
{
    return slot_or_undefined(internals, Timeout__idleTimeoutSlot);
}

bool TimeoutObject::set_idle_timeout(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value)
{
    // The record's `interval` keeps its value, so a new number here does not change the delay; -1
    // stops later re-arming.
    Timeout__idleTimeoutSetCachedValue(wrapper, global, value);
    return true;
}

EncodedJSValue TimeoutObject::get_on_timeout(JSC::JSGlobalObject*)
{
    EncodedJSValue callback = slot_or_undefined(internals, Timeout__callbackSlot);
    // Script gets back the function it passed in, not the frame that init may have wrapped around
    // it.
    if (auto* frame = JSC::jsDynamicCast<AsyncContextFrame*>(bridge::decode(callback)))
        return bridge::encode(frame->callback());
    return callback;
}

bool TimeoutObject::set_on_timeout(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value)
{
    // Stored without capturing a context, so a plain function set here runs under none. A truthy
    // value that cannot be called is reported as an uncaught error when the timer fires.
    Timeout__callbackSetCachedValue(wrapper, global, value);
    return true;
}

EncodedJSValue TimeoutObject::get_repeat(JSC::JSGlobalObject*)
{
    return slot_or_undefined(internals, Timeout__repeatSlot);
}

bool TimeoutObject::set_repeat(EncodedJSValue wrapper, JSC::JSGlobalObject* global, EncodedJSValue value)
{
    // Takes effect after the next callback: a value other than null turns a timeout into an
    // interval, and null stops an interval.
    Timeout__repeatSetCachedValue(wrapper, global, value);
    return true;
}

EncodedJSValue TimeoutObject::refuse_construct(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    JSGlobalObject::throw_message(global, "Timeout is not constructible");
    // The empty value is the engine's convention for "an exception is pending".
    return js_value::empty;
}

EncodedJSValue ImmediateObject::refuse_construct(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    JSGlobalObject::throw_message(global, "Immediate is not constructible");
    return js_value::empty;
}

void TimeoutObject::finalize()
{
    // Marked before the reference goes, because a record that is still referenced elsewhere must
    // find no object when it is next used.
    internals.this_value.mark_finalized();
    internals.deref();
}

// ---- Immediate ---------------------------------------------------------------------------------

EncodedJSValue ImmediateObject::create(Host::GlobalObject* global, int32_t id, EncodedJSValue callback, EncodedJSValue arguments)
{
    auto* immediate = new (std::nothrow) ImmediateObject;
    if (!immediate)
        out_of_memory();
    EncodedJSValue wrapper = Immediate__create(global, immediate);
    // An immediate has no delay and never enters the timer heap, so 0 is only a filler.
    immediate->internals.init(wrapper, global, id, ScriptTimerKind::SetImmediate, 0, callback, arguments);
    return wrapper;
}

EncodedJSValue ImmediateObject::create_close_callback(Host::GlobalObject* global, int32_t id, EncodedJSValue callback, EncodedJSValue arguments)
{
    EncodedJSValue wrapper = create(global, id, callback, arguments);
    EventLoop& loop = *vm_of(global)->event_loop;
    // Relies on init having just pushed this immediate at the back. The list's reference moves
    // with the entry, so the count stays as it is.
    ImmediateObject* immediate = loop.immediate_tasks.back();
    loop.immediate_tasks.pop_back();
    loop.close_tasks.push_back(immediate);
    return wrapper;
}

EncodedJSValue ImmediateObject::create_first(Host::GlobalObject* global, int32_t id, EncodedJSValue callback, EncodedJSValue arguments)
{
    EncodedJSValue wrapper = create(global, id, callback, arguments);
    EventLoop& loop = *vm_of(global)->event_loop;
    // Added at the back, so several of these keep the order in which they were made.
    loop.first_immediate_tasks.push_back(loop.immediate_tasks.back());
    loop.immediate_tasks.pop_back();
    return wrapper;
}

// Gives back the queue's reference, which may delete the immediate; the caller must already have
// taken it off its list or must not read that entry again.
void ImmediateObject::discard(ImmediateObject* immediate, VirtualMachine* vm)
{
    TimerObjectState& state = immediate->internals;
    state.set_event_loop_ref(vm, false);
    state.this_value.make_weak();
    state.deref();
}

bool ImmediateObject::run(ImmediateObject* immediate, VirtualMachine* vm)
{
    TimerObjectState& state = immediate->internals;
    // This is where a cancelled immediate leaves, since cancel only marks it and keeps its queue
    // entry and reference.
    if (state.has(TimerObjectState::cleared) || state.generation != vm->isolation_generation) {
        discard(immediate, vm);
        return false;
    }
    if (!state.has(TimerObjectState::keeps_loop_alive)) {
        // An unref'd immediate runs only while something else keeps the loop alive.
        SocketLoop* loop = vm->event_loop_handle;
        // Counts native references, keep-alives, an active socket loop and queued tasks. With all
        // of them at zero and no concurrent reference, an unref'd immediate is discarded; a single
        // queued task is enough to let it run, unless there are unhandled errors.
        const uint64_t holders = vm->pending_native_refs + vm->keep_alive_count + ((loop && loop->active != 0) ? 1 : 0) + vm->event_loop->pending_task_count();
        const bool alive = vm->unhandled_error_count == 0 && (holders != 0 || vm->event_loop->concurrent_ref.load() > 0);
        if (!alive) {
            discard(immediate, vm);
            return false;
        }
    }
    state.this_value.make_weak();
    // Still readable after make_weak, which drops the handle but keeps the plain value; it is
    // empty only if the object was finalized.
    EncodedJSValue wrapper = state.this_value.object();
    if (wrapper == js_value::empty) {
        state.set_event_loop_ref(vm, false);
        state.deref();
        return false;
    }
    state.event_loop_timer.state = EventLoopTimerState::Fired;
    // Given up before the callback, so an immediate does not count as holding the loop while it
    // runs.
    state.set_event_loop_ref(vm, false);

    EventLoop* loop = vm->event_loop;
    loop->enter();
    EncodedJSValue callback = read_slot(wrapper, callback_slot, "ImmediateObject callback slot");
    EncodedJSValue arguments = read_slot(wrapper, arguments_slot, "ImmediateObject arguments slot");
    // Guards the record during the call, beside the reference the queue entry brought along.
    state.ref_count++;
    state.set(TimerObjectState::in_callback, true);
    const uint64_t async_id = state.async_call_id();
    KivDebugger::willDispatchAsyncCall(vm->global, KivDebugger::AsyncCallType::timer, async_id);
    const bool threw = call_timer_callback(vm->global, wrapper, callback, arguments, true);
    KivDebugger::didDispatchAsyncCall(vm->global, KivDebugger::AsyncCallType::timer, async_id);
    state.set(TimerObjectState::in_callback, false);
    if (state.event_loop_timer.state == EventLoopTimerState::Fired)
        state.deref();
    state.deref();
    // Works from locals only, as the record may be gone. A callback that threw passes false here.
    const bool terminated = loop->exit_maybe_drain(!threw);
    return threw || terminated;
}

EncodedJSValue ImmediateObject::ref(JSC::JSGlobalObject* global, JSC::CallFrame*, EncodedJSValue wrapper)
{
    internals.script_ref(vm_of(global));
    return wrapper;
}

EncodedJSValue ImmediateObject::unref(JSC::JSGlobalObject* global, JSC::CallFrame*, EncodedJSValue wrapper)
{
    internals.script_unref(vm_of(global));
    return wrapper;
}

EncodedJSValue ImmediateObject::has_ref(JSC::JSGlobalObject*, JSC::CallFrame*)
{
    return js_value::from_bool(internals.has(TimerObjectState::keeps_loop_alive));
}

EncodedJSValue ImmediateObject::dispose(JSC::JSGlobalObject* global, JSC::CallFrame*)
{
    internals.cancel(vm_of(global));
    return js_value::undefined;
}

EncodedJSValue ImmediateObject::to_primitive(JSC::JSGlobalObject*, JSC::CallFrame*)
{
    return internals.to_primitive();
}

EncodedJSValue ImmediateObject::get_destroyed(JSC::JSGlobalObject*)
{
    return js_value::from_bool(internals.destroyed());
}

void ImmediateObject::finalize()
{
    // As for Timeout, a queued immediate whose object is gone must find the marker, so that run
    // drops it without a call.
    internals.this_value.mark_finalized();
    internals.deref();
}

}  // namespace kiv
