/*
 * Implements the script timer functions on top of Timers, TimeoutObject and ImmediateObject, and
 * tells the event loop how to fire what they create. A scheduling call checks the callback, packs
 * the extra arguments, takes an id from the thread's Timers and creates the object. When the timer
 * comes due, the fire function registered for its kind leads back to that object. Clearing finds
 * the same object by id or by wrapper. register_globals must run before any of this works, since
 * it installs the lazy globals, the fire functions and the immediate hooks. Referenced timers and
 * immediates are counted separately, and each count holds the socket loop while it is above zero.
 */
#include "vm/timers/script_timers.h"

#include <JavaScriptCore/DateInstance.h>
#include <JavaScriptCore/JSImmutableButterfly.h>
#include <JavaScriptCore/JSPromise.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "console/formatter.h"
#include "engine/global_object.h"
#include "engine/kiv_namespace.h"
#include "sys/output.h"
#include "base/panic.h"
#include "vm/event_loop.h"
#include "vm/process/process_object.h"
#include "io/loop/socket_loop.h"
#include "vm/timers/abort_signal_timeout.h"
#include "vm/timers/cron_job.h"
#include "vm/timers/timer_objects.h"
#include "vm/timers/timers.generated.h"
#include "vm/virtual_machine.h"

namespace kiv {

// ---- the socket loop's hold --------------------------------------------------------------------

namespace {

// Holds the loop once per count, however high the count goes. Only a crossing of zero touches the
// loop: 0 to 1 adds a poll and a reference, 1 to 2 does nothing, and 1 to 0 gives both back.
// `count` is a reference to the caller's field, so it is updated here even when there is no loop.
void adjust_loop_hold(VirtualMachine* vm, int32_t& count, int delta)
{
    const int32_t before = count;
    count += delta;
    SocketLoop* loop = vm ? vm->event_loop_handle : nullptr;
    if (!loop)
        return;
    // Both values are compared because `delta` may be more than one step; looking at the new count
    // alone would take the hold again on each increase.
    if (before <= 0 && count > 0) {
        loop->num_polls++;
        loop->ref();
    } else if (before > 0 && count <= 0) {
        // The check keeps num_polls from dropping below zero; the loop reference is given back
        // either way.
        if (loop->num_polls)
            loop->num_polls--;
        loop->unref();
    }
}

}  // namespace

void Timers::add_timer_reference(VirtualMachine* vm, int delta)
{
    adjust_loop_hold(vm, referenced_timer_count, delta);
}

void Timers::add_immediate_reference(VirtualMachine* vm, int delta)
{
    adjust_loop_hold(vm, referenced_immediate_count, delta);
}

void Timers::cancel_script_timers(VirtualMachine* vm)
{
    // All of them leave the heaps in one walk each (no removal one by one), still marked active
    // with no heap until each one's cancel below gives back the heap's reference; cancelling runs
    // without the lock.
    std::vector<EventLoopTimer*> taken;
    // The lock covers both the walks and the heap resets, so no other holder of it sees a timer
    // that has left its heap but still names it.
    lock.lock();
    for (TimerHeap* heap : {&main_heap, &fake_heap, &macro_heap}) {
        heap->take_out_if([](const EventLoopTimer& timer) {
            return timer.kind == EventLoopTimerKind::TimeoutObject || timer.kind == EventLoopTimerKind::AbortSignalTimeout;
        }, taken);
    }
    for (EventLoopTimer* timer : taken)
        timer->heap = TimerHeapId::None;
    lock.unlock();
    // Abort timeouts are gathered and handed over together after the loop, while script timers are
    // cancelled one at a time.
    std::vector<EventLoopTimer*> abort_timeouts;
    for (EventLoopTimer* timer : taken) {
        if (timer->kind == EventLoopTimerKind::TimeoutObject)
            TimerObjectState::from_timer(timer)->cancel(vm);
        else
            abort_timeouts.push_back(timer);
    }
    cancel_abort_signal_timeouts(*this, abort_timeouts);
    // The walk above doesn't pick up cron jobs, so they are stopped separately.
    stop_cron_jobs(vm);
}

// ---- firing of the kinds that live here --------------------------------------------------------

namespace {

// Fire function for TimeoutObject timers. State and heap are written before fire() runs; written
// afterwards, they would overwrite whatever fire() had set on the same timer, such as a new place
// in a heap.
void fire_script_timer(EventLoopTimer* timer, const TimerTime&, VirtualMachine* vm)
{
    timer->state = EventLoopTimerState::Fired;
    timer->heap = TimerHeapId::None;
    if (!vm)
        vm = VirtualMachine::get();
    TimerObjectState::from_timer(timer)->fire(vm);
}

// A null VM counts as stopping, so callers need no null check of their own. The engine's
// termination request is looked at as well as the shutdown flag, because either one means that
// callbacks must not start.
bool vm_is_stopping(VirtualMachine* vm)
{
    return !vm || vm->is_shutting_down || (vm->engine_vm && vm->engine_vm->hasTerminationRequest());
}

void fire_vm_callback_timer(EventLoopTimer* timer, const TimerTime&, VirtualMachine*)
{
    // The timer is a member inside its VMCallbackTimer, so stepping back by the member's offset
    // gives the owner. This holds only for timers of that kind, which is why the function is
    // registered for it alone.
    auto* owner = reinterpret_cast<VMCallbackTimer*>(reinterpret_cast<char*>(timer) - offsetof(VMCallbackTimer, timer));
    timer->heap = TimerHeapId::None;
    // A timer cancelled after it was taken for firing still arrives here. It ends as Fired without
    // its callback being called.
    if (timer->state == EventLoopTimerState::Cancelled || vm_is_stopping(owner->vm)) {
        timer->state = EventLoopTimerState::Fired;
        return;
    }
    // The state is settled before the callback, and nothing here touches the owner afterwards, so
    // the callback may arm the timer again without having its changes undone.
    timer->state = EventLoopTimerState::Fired;
    if (owner->callback)
        owner->callback(owner->context);
}

bool run_immediate(ImmediateObject* immediate, VirtualMachine* vm)
{
    return ImmediateObject::run(immediate, vm);
}

void discard_immediate(ImmediateObject* immediate, VirtualMachine* vm)
{
    ImmediateObject::discard(immediate, vm);
}

// How the console prints a timer: "Timeout (#id)", "Timeout (#id, repeats)", "Immediate (#id)".
bool describe_timer_object(EncodedJSValue value, TimerObjectDescription& out)
{
    // Each wrapper type is tried in turn. For any other value the result is false and `out` is
    // left untouched.
    const TimerObjectState* state = nullptr;
    if (TimeoutObject* timeout = Timeout__fromJS(value))
        state = &timeout->internals;
    else if (ImmediateObject* immediate = Immediate__fromJS(value))
        state = &immediate->internals;
    if (!state)
        return false;
    out.is_immediate = state->event_loop_timer.kind == EventLoopTimerKind::ImmediateObject;
    out.id = state->id;
    // The script kind shares the flags word with other bits, so it is masked out and shifted down
    // to a small number.
    out.kind = static_cast<uint8_t>((state->flags & TimerObjectState::kind_mask) >> TimerObjectState::kind_shift);
    return true;
}

}  // namespace

// ---- delays ------------------------------------------------------------------------------------

namespace timers {

// Writes no terminating zero: the returned length is the only end mark. A buffer that is too small
// gives 0, which callers would print as an empty number.
size_t format_plain_number(double value, char* out, size_t capacity)
{
    // Fixed notation without a precision gives the shortest digits that read back as the value.
    auto [end, error] = std::to_chars(out, out + capacity, value, std::chars_format::fixed);
    if (error != std::errc())
        return 0;
    return static_cast<size_t>(end - out);
}

void warn_delay(Host::GlobalObject* global, DelayWarning warning, double number)
{
    std::string message;
    const char* type = "TimeoutOverflowWarning";
    // Fixed notation can be long: the largest double has 309 digits before the point, and -5e-324
    // takes 327 characters. 400 holds either.
    char digits[400];
    // The digits are copied into a string at once, so the buffer is needed only during the call.
    auto plain = [&]() { return std::string(digits, format_plain_number(number, digits, sizeof digits)); };
    switch (warning) {
    // Infinity is spelled out because to_chars would write "inf". A finite 2147483648 prints as
    // its plain digits.
    case DelayWarning::Overflow:
        message = (std::isinf(number) ? std::string("Infinity") : plain()) + " does not fit into a 32-bit signed integer.\nTimeout duration was set to 1.";
        break;
    case DelayWarning::Negative:
        type = "TimeoutNegativeWarning";
        message = (std::isinf(number) ? std::string("-Infinity") : plain()) + " is a negative number.\nTimeout duration was set to 1.";
        break;
    case DelayWarning::NaN:
        type = "TimeoutNaNWarning";
        message = "NaN is not a number.\nTimeout duration was set to 1.";
        break;
    }
    JSC::VM& vm = global->vm();
    // A warning must not make the timer call fail, so an exception thrown while emitting it is
    // dropped. A pending termination is kept, because clearing it would let a script that is being
    // ended run on.
    auto scope = DECLARE_CATCH_SCOPE(vm);
    Process::emit_warning(global, message, type);
    if (scope.exception() && !vm.hasPendingTerminationException())
        scope.clearException();
}

std::optional<uint32_t> coerce_delay(Timers& timers, Host::GlobalObject* global, EncodedJSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue input = bridge::decode(value);
    // Converting an object can run script, which may throw; that is the one case that returns
    // nothing. An undefined delay skips the conversion and becomes NaN.
    const double x = input.isUndefined() ? std::nan("") : input.toNumber(global);
    RETURN_IF_EXCEPTION(scope, std::nullopt);
    scope.release();
    // The fraction is cut off, so 1.9 gives 1 and 250.7 gives 250. NaN fails this comparison and
    // the two after it, and so reaches the last check.
    if (x >= 1 && x <= 2147483647.0)
        return static_cast<uint32_t>(x);
    // This warning is given on every call, unlike the two below, which are given once per Timers.
    if (x > 2147483647.0) {
        warn_delay(global, DelayWarning::Overflow, x);
        return 1;
    }
    if (x < 0) {
        // The flag is set before the warning is emitted, so a nested call with a negative delay
        // made meanwhile stays quiet.
        if (!timers.warned_negative_delay) {
            timers.warned_negative_delay = 1;
            warn_delay(global, DelayWarning::Negative, x);
        }
        return 1;
    }
    // Only a value that was already the number NaN warns. A missing delay or text such as "abc"
    // also ends as NaN but silently becomes 1, without using up the one warning. Values from 0 up
    // to 1, such as 0.5, reach the last line too and become 1 without a warning.
    if (std::isnan(x) && input.isNumber() && !timers.warned_nan_delay) {
        timers.warned_nan_delay = 1;
        warn_delay(global, DelayWarning::NaN, x);
    }
    return 1;
}

namespace {

// A canonical decimal id: a digit 1-9 first, digits after, within a signed 32-bit integer. Any other
// text (leading zeros, signs, spaces, a point) gives nothing; the empty string is id 0.
template<typename Char>
std::optional<int32_t> parse_id(const Char* chars, unsigned length)
{
    if (length == 0)
        return 0;
    // This also rejects "0" and "007", so each accepted text has exactly one spelling for its id.
    if (chars[0] < '1' || chars[0] > '9')
        return std::nullopt;
    // The limit is checked after each digit, so the value before a step is at most 2147483647 and
    // the next at most 21474836479, which 64 bits hold easily. "2147483648" is refused at its
    // tenth digit.
    int64_t value = 0;
    for (unsigned i = 0; i < length; i++) {
        if (chars[i] < '0' || chars[i] > '9')
            return std::nullopt;
        value = value * 10 + (chars[i] - '0');
        if (value > INT32_MAX)
            return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

void cancel_by_id(Timers& timers, VirtualMachine* vm, int32_t id)
{
    // An id that is not found is ignored. The lookup takes no kind, so the rule that separates
    // Timeout from Immediate objects in clear_timer isn't applied to ids.
    if (TimerObjectState* state = timers.find_by_id(id))
        state->clear(vm);
}

}  // namespace

// Tries the value as an integer id, then as a text id, then as a Timeout, then as an Immediate.
// Anything else is ignored and still counts as success, so clearing undefined or an unrelated
// object does nothing.
bool clear_timer(EncodedJSValue value, Host::GlobalObject* global, ScriptTimerKind kind)
{
    VirtualMachine* vm = global->virtualMachine() ? global->virtualMachine() : VirtualMachine::get();
    Timers* timers = vm && vm->timers ? vm->timers : Timers::current();
    if (!timers)
        return true;
    JSC::JSValue input = bridge::decode(value);
    if (input.isInt32()) {
        cancel_by_id(*timers, vm, input.asInt32());
        return true;
    }
    if (input.isString()) {
        JSC::VM& engine = global->vm();
        auto scope = DECLARE_THROW_SCOPE(engine);
        // Reading the characters may first have to join a string built by concatenation, which
        // needs memory and can throw.
        auto view = JSC::asString(input)->view(global);
        RETURN_IF_EXCEPTION(scope, false);
        // The engine stores strings with 8-bit or 16-bit characters, and the wrong span must not
        // be read, so the parser is instantiated for both.
        std::optional<int32_t> id = view->is8Bit() ? parse_id(view->span8().data(), view->length())
                                                   : parse_id(view->span16().data(), view->length());
        if (id)
            cancel_by_id(*timers, vm, *id);
        return true;
    }
    if (TimeoutObject* timeout = Timeout__fromJS(value)) {
        // clearTimeout and clearInterval are interchangeable on a Timeout, whether or not it
        // repeats; clearImmediate leaves it running. The Immediate branch below is the mirror
        // image.
        if (kind != ScriptTimerKind::SetImmediate)
            timeout->internals.clear(vm);
        return true;
    }
    if (ImmediateObject* immediate = Immediate__fromJS(value)) {
        if (kind == ScriptTimerKind::SetImmediate)
            immediate->internals.clear(vm);
    }
    return true;
}

// ---- the global functions ----------------------------------------------------------------------

namespace {

// The extra arguments: none is undefined, one is itself, more are an immutable list (never a script
// array, so script cannot change them after the call).
EncodedJSValue pack_arguments(JSC::JSGlobalObject* global, JSC::CallFrame* frame, size_t first)
{
    // `first` is the index of the first extra argument: 2 after a callback and a delay, 1 after a
    // callback alone. setTimeout(f, 10, "a") has a count of 3 and passes "a" itself; adding "b"
    // makes a list of two, with "a" at index 0.
    const size_t count = frame->argumentCount();
    if (count <= first)
        return js_value::undefined;
    if (count == first + 1)
        return bridge::encode(frame->uncheckedArgument(first));
    JSC::VM& vm = global->vm();
    auto* list = JSC::JSImmutableButterfly::tryCreate(vm, vm.immutableButterflyStructure(JSC::CopyOnWriteArrayWithContiguous), static_cast<unsigned>(count - first));
    if (!list)
        out_of_memory();
    for (size_t i = first; i < count; i++)
        list->setIndex(vm, static_cast<unsigned>(i - first), frame->uncheckedArgument(i));
    return bridge::encode(list);
}

// Finds the timers as clear_timer does, but panics when there are none: clearing can then be a
// no-op, whereas scheduling has to return a timer.
Timers& timers_for(Host::GlobalObject* global)
{
    VirtualMachine* vm = global->virtualMachine() ? global->virtualMachine() : VirtualMachine::get();
    Timers* timers = vm && vm->timers ? vm->timers : Timers::current();
    if (!timers)
        panic_with_message("script timers used on a thread without timers");
    return *timers;
}

// Shared by setTimeout and setInterval, which differ only in the kind stored and the name in the
// error messages. An empty result means that an exception is pending.
JSC::EncodedJSValue schedule_timeout(JSC::JSGlobalObject* lexical, JSC::CallFrame* frame, ScriptTimerKind kind)
{
    auto* global = static_cast<Host::GlobalObject*>(lexical);
    const char* name = kind == ScriptTimerKind::SetTimeout ? "setTimeout" : "setInterval";
    if (frame->argumentCount() == 0) {
        JSGlobalObject::throw_(global, std::string(name) + " requires 1 argument (a function)");
        return {};
    }
    JSC::JSValue callback = frame->uncheckedArgument(0);
    if (!callback.isCallable()) {
        JSGlobalObject::throw_(global, std::string(name) + " expects a function");
        return {};
    }
    EncodedJSValue arguments = pack_arguments(global, frame, 2);
    Timers& timers = timers_for(global);
    // The id is taken before the delay is converted. If the conversion runs script that creates
    // timers, those get later ids, and if it throws, this id is simply skipped.
    const int32_t id = timers.take_next_id();
    // A positive integer delay, the usual case, needs no conversion and can warn of nothing.
    JSC::JSValue delay_value = frame->argument(1);
    std::optional<uint32_t> delay;
    if (delay_value.isInt32() && delay_value.asInt32() >= 1)
        delay = static_cast<uint32_t>(delay_value.asInt32());
    else if (!(delay = coerce_delay(timers, global, bridge::encode(delay_value))))
        return {};
    return static_cast<JSC::EncodedJSValue>(TimeoutObject::create(global, id, kind, *delay, bridge::encode(callback), arguments));
}

JSC_DEFINE_HOST_FUNCTION(set_timeout, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return schedule_timeout(global, frame, ScriptTimerKind::SetTimeout);
}

JSC_DEFINE_HOST_FUNCTION(set_interval, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return schedule_timeout(global, frame, ScriptTimerKind::SetInterval);
}

JSC_DEFINE_HOST_FUNCTION(set_immediate, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    auto* global = static_cast<Host::GlobalObject*>(lexical);
    if (frame->argumentCount() == 0) {
        JSGlobalObject::throw_(global, "setImmediate requires 1 argument (a function)");
        return {};
    }
    JSC::JSValue callback = frame->uncheckedArgument(0);
    if (!callback.isCallable()) {
        JSGlobalObject::throw_(global, "setImmediate expects a function");
        return {};
    }
    // There is no delay argument here, so the extra arguments start at index 1.
    EncodedJSValue arguments = pack_arguments(global, frame, 1);
    const int32_t id = timers_for(global).take_next_id();
    return static_cast<JSC::EncodedJSValue>(ImmediateObject::create(global, id, bridge::encode(callback), arguments));
}

// queueCloseCallback(callback, ...arguments): what a closed handle calls back with ('close'),
// after the immediates of the turn; an Immediate like setImmediate's otherwise.
JSC_DEFINE_HOST_FUNCTION(queue_close_callback, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    auto* global = static_cast<Host::GlobalObject*>(lexical);
    // argument(0) reads as undefined when nothing was passed, so the callable check also covers a
    // call without arguments.
    JSC::JSValue callback = frame->argument(0);
    if (!callback.isCallable()) {
        JSGlobalObject::throw_(global, "queueCloseCallback expects a function");
        return {};
    }
    EncodedJSValue arguments = pack_arguments(global, frame, 1);
    const int32_t id = timers_for(global).take_next_id();
    return static_cast<JSC::EncodedJSValue>(ImmediateObject::create_close_callback(global, id, bridge::encode(callback), arguments));
}

// queueFirstImmediate(callback, ...arguments): an Immediate that runs before the turn's script
// immediates, after the runtime's own queued before it: what node runs as a native immediate (the
// async hooks' destroy pass, a TLS write's completion).
JSC_DEFINE_HOST_FUNCTION(queue_first_immediate, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    auto* global = static_cast<Host::GlobalObject*>(lexical);
    JSC::JSValue callback = frame->argument(0);
    if (!callback.isCallable()) {
        JSGlobalObject::throw_(global, "queueFirstImmediate expects a function");
        return {};
    }
    EncodedJSValue arguments = pack_arguments(global, frame, 1);
    const int32_t id = timers_for(global).take_next_id();
    // Checks and packs as queueCloseCallback does; only the creating function differs, and that
    // decides the place in the queue.
    return static_cast<JSC::EncodedJSValue>(ImmediateObject::create_first(global, id, bridge::encode(callback), arguments));
}

JSC::EncodedJSValue clear(JSC::JSGlobalObject* global, JSC::CallFrame* frame, ScriptTimerKind kind)
{
    // False means that an exception is pending, and the engine expects an empty value in that
    // case, not undefined.
    if (!clear_timer(bridge::encode(frame->argument(0)), static_cast<Host::GlobalObject*>(global), kind))
        return {};
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(clear_timeout, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return clear(global, frame, ScriptTimerKind::SetTimeout);
}

JSC_DEFINE_HOST_FUNCTION(clear_interval, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return clear(global, frame, ScriptTimerKind::SetInterval);
}

JSC_DEFINE_HOST_FUNCTION(clear_immediate, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    return clear(global, frame, ScriptTimerKind::SetImmediate);
}

// Kiv.sleep(ms or Date): a promise that a one-shot Timeout resolves (the promise takes the
// callback's place), so it keeps the loop alive and takes an id like any timer.
JSC_DEFINE_HOST_FUNCTION(kiv_sleep, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    auto* global = static_cast<Host::GlobalObject*>(lexical);
    JSC::VM& vm = global->vm();
    JSC::JSValue argument = frame->argument(0);
    double ms;
    if (argument.isNumber()) {
        ms = argument.asNumber();
    } else if (auto* date = JSC::jsDynamicCast<JSC::DateInstance*>(argument)) {
        // A Date is turned into the time left until it. A date in the past gives a negative number
        // and an invalid one gives NaN.
        ms = date->internalNumber() - WTF::jsCurrentTime();
    } else {
        JSGlobalObject::throw_invalid_arg_type_received(global, "ms", "number or an instance of Date", bridge::encode(argument));
        return {};
    }
    // Applies the same range as coerce_delay but without warnings: anything outside it, including
    // NaN, becomes 1 ms. A Date 1500.5 ms ahead waits 1500.
    const uint32_t delay = ms >= 1 && ms <= 2147483647.0 ? static_cast<uint32_t>(ms) : 1;
    auto* promise = JSC::JSPromise::create(vm, global->promiseStructure());
    const int32_t id = timers_for(global).take_next_id();
    // The Timeout itself is not returned to the caller; script sees only the promise.
    TimeoutObject::create(global, id, ScriptTimerKind::SetTimeout, delay, bridge::encode(promise), js_value::undefined);
    return JSC::JSValue::encode(promise);
}

// The native function and its length are template parameters, so each use is a complete function
// that needs no captured state.
template<JSC::NativeFunction::Ptr function, unsigned length>
JSC::JSCell* make_function(Host::GlobalObject* global, JSC::VM& vm, const char* name)
{
    return JSC::JSFunction::create(vm, global, length, WTF::String::fromLatin1(name), function, JSC::ImplementationVisibility::Public);
}

// One row per global: the script name, the lazy slot that keeps the function, and the code that
// makes it on demand.
struct GlobalFunction {
    const char* name;
    unsigned slot;
    Host::LazyValueInitializer make;
};

// Everything is pasted in as constants, so the lambda captures nothing and can be stored in the
// static table.
#define KIV_TIMER_FUNCTION(fn, length, text) \
    [](Host::GlobalObject* global, JSC::VM& vm) -> JSC::JSCell* { return make_function<fn, length>(global, vm, text); }

}  // namespace

void register_globals()
{
    // A plain flag without a lock: repeated calls are harmless, but two threads must not make the
    // first call together.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    static const GlobalFunction functions[] = {
        {"setTimeout", timer_slots::set_timeout, KIV_TIMER_FUNCTION(set_timeout, 1, "setTimeout")},
        {"setInterval", timer_slots::set_interval, KIV_TIMER_FUNCTION(set_interval, 1, "setInterval")},
        {"setImmediate", timer_slots::set_immediate, KIV_TIMER_FUNCTION(set_immediate, 1, "setImmediate")},
        {"clearTimeout", timer_slots::clear_timeout, KIV_TIMER_FUNCTION(clear_timeout, 1, "clearTimeout")},
        {"clearInterval", timer_slots::clear_interval, KIV_TIMER_FUNCTION(clear_interval, 1, "clearInterval")},
        {"clearImmediate", timer_slots::clear_immediate, KIV_TIMER_FUNCTION(clear_immediate, 1, "clearImmediate")},
    };
    for (const GlobalFunction& f : functions) {
        // The slot gets its maker before the global name is pointed at it. Both lines must use the
        // same slot, or a name would yield another function.
        Host::register_lazy_value(f.slot, f.make);
        // Writable, enumerable and configurable, as in Node.
        Host::register_lazy_global(f.name, Host::LazyGlobalKind::Value, f.slot, 0);
    }
    // Fire functions are kept per kind, not per timer, so one registration serves each Timeout
    // created later.
    EventLoopTimer::set_fire_function(EventLoopTimerKind::TimeoutObject, fire_script_timer);
    // Immediates run from the immediate list and never enter a heap; the kind only marks fired.
    EventLoopTimer::set_fire_function(EventLoopTimerKind::ImmediateObject, nullptr);
    EventLoopTimer::set_fire_function(EventLoopTimerKind::VMCallbackTimer, fire_vm_callback_timer);
    install_abort_signal_timeouts();
    install_cron_jobs();
    // The event loop reaches immediates through these two hooks: one runs an immediate, the other
    // drops it without running it.
    EventLoop::set_immediate_hooks(run_immediate, discard_immediate);
    set_timer_object_identifier(describe_timer_object);
    Host::register_kiv_function("sleep", kiv_sleep);
}

#undef KIV_TIMER_FUNCTION

namespace {

JSC_DEFINE_HOST_FUNCTION(noop_immediate, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    return JSC::JSValue::encode(JSC::jsUndefined());
}

}  // namespace

void queue_noop_immediate(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    // The function has no name and private visibility, since script never receives it.
    JSC::JSFunction* noop = JSC::JSFunction::create(vm, global, 0, WTF::String(), noop_immediate, JSC::ImplementationVisibility::Private);
    // It takes an id from the same sequence as script timers, so ids seen by script can have gaps.
    const int32_t id = timers_for(global).take_next_id();
    ImmediateObject::create(global, id, bridge::encode(noop), js_value::undefined);
}

JSC::JSValue create_queue_close_callback_function(Host::GlobalObject* global)
{
    // Makes a new function on each call and keeps it in no slot, so a caller that needs one
    // identity must store it. register_globals does not put it on the global object; the same goes
    // for the function below.
    return make_function<queue_close_callback, 1>(global, global->vm(), "queueCloseCallback");
}

JSC::JSValue create_queue_first_immediate_function(Host::GlobalObject* global)
{
    return make_function<queue_first_immediate, 1>(global, global->vm(), "queueFirstImmediate");
}

}  // namespace timers
}  // namespace kiv
