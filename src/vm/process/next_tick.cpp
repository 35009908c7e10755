// `process.nextTick` and the drain that runs the queued ticks before the engine's microtasks (or
// alone, after a CommonJS entry's body). The queue is a flat array of (callback, count, arguments...)
// entries in the state record with a head index; it is emptied, not reallocated, once every entry
// ran, and a tick allocates nothing but its entry. The ticks run from a script loop (one engine entry
// per drain, not one per tick).

#include "engine/argument_errors.h"
#include "engine/async_context.h"
#include "engine/async_context_frame.h"
#include "engine/strong.h"
#include "vm/process/process_internal.h"

namespace kiv::process_detail {

void queue_tick_with(Host::GlobalObject* global, JSC::JSValue callback, const JSC::CallFrame* frame);

namespace {

JSC::JSArray* ticks_of(JSC::JSArray* state) { return JSC::jsCast<JSC::JSArray*>(state_get(state, Ticks)); }

JSC_DEFINE_HOST_FUNCTION(processNextTick, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue callback = frame->argument(0);
    if (!callback.isCallable()) {
        JSGlobalObject::throw_invalid_arg_type_received(lexical, "callback", "function", bridge::encode(callback));
        return {};
    }
    Host::GlobalObject* global = runtime_global(lexical);
    if (!global || !state_of(global))
        return JSC::JSValue::encode(JSC::jsUndefined());
    queue_tick_with(global, callback, frame);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Hands an exception that a tick or a microtask raised to the uncaught-exception handling; false
// for termination, which stops the drain and stays pending.
bool report_and_continue(JSC::VM& vm, Host::GlobalObject* global, JSC::CatchScope& scope)
{
    JSC::Exception* exception = scope.exception();
    if (!exception)
        return true;
    if (vm.isTerminationException(exception))
        return false;
    scope.clearException();
    global->reportUncaughtException(exception->value());
    if (JSC::Exception* again = scope.exception()) {
        if (vm.isTerminationException(again))
            return false;
        scope.clearException();
    }
    return true;
}

// The loop in script, so that a drain enters the engine once. The head is stored before each call: a
// tick that throws is not run again when the drain resumes after reporting it. A callback that is
// not a function is an async context frame, which only native code can run; more than three
// arguments also go through native code, which needs no argument array. A tick in which async
// hooks were enabled has a record begun late, which endLate closes after it.
static_assert(TickHead == 0 && Ticks == 1 && LateTick == 2, "the tick runner reads state[0], state[1] and state[2]");

// Both the queue and the head are read afresh per tick: a tick may park the queue and restore it.
constexpr ASCIILiteral tick_runner_source = R"JS((function (state, runNative, endLate) {
  return function processTicksAndRejections() {
    for (;;) {
      const ticks = state[1];
      let head = state[0];
      if (head >= ticks.length) return;
      const callback = ticks[head];
      const count = ticks[head + 1];
      const first = head + 2;
      head = first + count;
      state[0] = head;
      if (typeof callback !== "function" || count > 3) runNative(first);
      else if (count === 0) callback();
      else if (count === 1) callback(ticks[first]);
      else if (count === 2) callback(ticks[first], ticks[first + 1]);
      else callback(ticks[first], ticks[first + 1], ticks[first + 2]);
      if (state[2] === true) endLate();
    }
  };
}))JS"_s;

// runNative(first): runs the entry whose arguments start at `first`.
JSC_DEFINE_HOST_FUNCTION(runTickNatively, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::JSArray* state = global ? state_of(global) : nullptr;
    if (!state)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSArray* ticks = ticks_of(state);
    unsigned first = static_cast<unsigned>(frame->argument(0).asInt32());
    if (first < 2 || first > ticks->length())
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSValue callback = ticks->getIndexQuickly(first - 2);
    unsigned count = static_cast<unsigned>(ticks->getIndexQuickly(first - 1).asInt32());
    JSC::MarkedArgumentBuffer list;
    for (unsigned i = 0; i < count && first + i < ticks->length(); i++)
        list.append(ticks->getIndexQuickly(first + i));
    if (JSC::jsDynamicCast<AsyncContextFrame*>(callback))
        AsyncContextFrame::call(global, callback, JSC::jsUndefined(), list);
    else
        JSC::call(global, callback, JSC::getCallData(callback), JSC::jsUndefined(), list);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// The ticks of the drain on this thread that runs now, as one scope of callbacks without a hooks'
// record.
thread_local Host::UntrackedCallback* running_ticks = nullptr;

JSC_DEFINE_HOST_FUNCTION(endLateTick, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    if (running_ticks)
        Host::end_late_callback(lexical, *running_ticks);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC::JSValue tick_runner(JSC::JSArray* state, JSC::VM& vm, Host::GlobalObject* global, JSC::CatchScope& scope)
{
    JSC::JSValue made = state_get(state, TickRunner);
    if (made.isCallable())
        return made;
    JSC::SourceCode source = JSC::makeSource(WTF::String(tick_runner_source), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted, "node:internal/process/task_queues"_s);
    NakedPtr<JSC::Exception> exception;
    JSC::JSValue factory = JSC::evaluate(global, source, JSC::jsUndefined(), exception);
    if (exception || !factory.isCallable())
        return {};
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(state);
    arguments.append(JSC::JSFunction::create(vm, global, 1, "runNative"_s, runTickNatively, JSC::ImplementationVisibility::Private));
    arguments.append(JSC::JSFunction::create(vm, global, 0, "endLate"_s, endLateTick, JSC::ImplementationVisibility::Private));
    JSC::JSValue runner = JSC::call(global, factory, JSC::getCallData(factory), JSC::jsUndefined(), arguments);
    if (scope.exception()) {
        scope.clearException();
        return {};
    }
    state_set(vm, state, TickRunner, runner);
    return runner;
}

enum class TickRun : uint8_t { Emptied, Threw, Terminated };

// Runs the queued ticks in order, those queued by a tick included, and empties the queue. A tick
// that throws ends the run once its exception was reported, as node's does: the rest stay queued
// for the next drain, so a tick that keeps throwing and queueing another still lets the loop reach
// its timers and immediates. Termination leaves the rest queued too.
TickRun run_queued_ticks(JSC::JSArray* state, JSC::VM& vm, Host::GlobalObject* global, JSC::CatchScope& scope)
{
    JSC::JSValue runner = tick_runner(state, vm, global, scope);
    if (!runner)
        return TickRun::Terminated;
    auto call_data = JSC::getCallData(runner);
    JSC::MarkedArgumentBuffer none;
    if (static_cast<unsigned>(state_get(state, TickHead).asInt32()) < ticks_of(state)->length()) {
        Host::UntrackedCallback ticks_scope { "TickObject", js_value::empty, state, LateTick };
        Host::UntrackedCallback* outer_ticks = running_ticks;
        running_ticks = &ticks_scope;
        Host::untracked_callback_begin(ticks_scope);
        JSC::call(global, runner, call_data, JSC::jsUndefined(), none);
        Host::untracked_callback_end(global, ticks_scope, scope.exception() != nullptr);
        running_ticks = outer_ticks;
        if (scope.exception())
            return report_and_continue(vm, global, scope) ? TickRun::Threw : TickRun::Terminated;
    }
    ticks_of(state)->setLength(global, 0);
    state_set(vm, state, TickHead, JSC::jsNumber(0));
    return TickRun::Emptied;
}

}  // namespace

void queue_tick(Host::GlobalObject* global, JSC::JSValue callback, JSC::JSValue arguments)
{
    JSC::JSArray* state = state_of(global);
    // Ticks queued once 'exit' was emitted would never run.
    if (state_get(state, ExitDispatched).isTrue())
        return;
    JSC::JSArray* ticks = ticks_of(state);
    auto* list = JSC::jsDynamicCast<JSC::JSArray*>(arguments);
    unsigned count = list ? list->length() : 0;
    ticks->push(global, callback);
    ticks->push(global, JSC::jsNumber(count));
    for (unsigned i = 0; i < count; i++)
        ticks->push(global, list->getIndexQuickly(i));
}

void queue_tick_with(Host::GlobalObject* global, JSC::JSValue callback, const JSC::CallFrame* frame)
{
    JSC::JSArray* state = state_of(global);
    if (state_get(state, ExitDispatched).isTrue())
        return;
    size_t count = frame->argumentCount() - 1;
    JSC::JSArray* ticks = ticks_of(state);
    // The tick runs under the async-local context of the code that queued it (and, with async
    // hooks listening, as a resource of its own).
    ticks->push(global, bridge::decode(Host::capture_async_resource(global, bridge::encode(callback), "TickObject", js_value::empty)));
    ticks->push(global, JSC::jsNumber(count));
    for (size_t i = 1; i <= count; i++)
        ticks->push(global, frame->uncheckedArgument(i));
}

void drain_next_ticks(JSC::JSObject* queue, JSC::VM& vm, Host::GlobalObject* global)
{
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSArray* state = JSC::jsCast<JSC::JSArray*>(queue);
    JSC::JSArray* ticks = ticks_of(state);
    if (state_get(state, Draining).isTrue() || !ticks->length()) {
        // Nested in a running drain, or nothing queued: the outer pass runs what a microtask queues.
        vm.drainMicrotasks();
        if (!state_get(state, Draining).isTrue() && ticks->length() && !scope.exception())
            drain_next_ticks(queue, vm, global);
        return;
    }
    state_set(vm, state, Draining, JSC::jsBoolean(true));
    do {
        // After a throw the promise jobs wait too, as they do in node.
        if (run_queued_ticks(state, vm, global, scope) != TickRun::Emptied)
            break;
        vm.drainMicrotasks();
        if (!report_and_continue(vm, global, scope))
            break;
    } while (ticks->length());
    state_set(vm, state, Draining, JSC::jsBoolean(false));
}

namespace {

// `process._tickCallback()` (node's runNextTicks): what the loop does after a callback, now: the
// queued ticks and the promise jobs between them, then the rejections left unhandled. A tick that
// throws is reported as uncaught, as from the loop.
JSC_DEFINE_HOST_FUNCTION(processTickCallback, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::JSArray* state = global ? state_of(global) : nullptr;
    if (!state)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    drain_next_ticks(state, vm, global);
    RETURN_IF_EXCEPTION(scope, {});
    global->handleRejectedPromises();
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsUndefined());
}

}  // namespace

void install_next_tick(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process)
{
    put_function(vm, global, process, "nextTick", 1, processNextTick);
    process->putDirect(vm, identifier(vm, "_tickCallback"), JSC::JSFunction::create(vm, global, 0, "runNextTicks"_s, processTickCallback, JSC::ImplementationVisibility::Public));
}

}  // namespace kiv::process_detail

namespace kiv {

void Process::next_tick(Host::GlobalObject* global, EncodedJSValue function, EncodedJSValue argument)
{
    Process::get(global);
    JSC::JSValue arguments = JSC::jsUndefined();
    if (argument != js_value::empty) {
        JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr, 0);
        list->push(global, bridge::decode(argument));
        arguments = list;
    }
    process_detail::queue_tick(global, bridge::decode(function), arguments);
}

void Process::run_next_ticks(Host::GlobalObject* global)
{
    using namespace process_detail;
    JSC::JSArray* state = state_of(global);
    // With no process object nothing was queued; inside a running drain the outer pass runs them.
    if (!state || state_get(state, Draining).isTrue() || !ticks_of(state)->length())
        return;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    if (scope.exception())
        return;
    state_set(vm, state, Draining, JSC::jsBoolean(true));
    run_queued_ticks(state, vm, global, scope);
    state_set(vm, state, Draining, JSC::jsBoolean(false));
}

EncodedJSValue Process::park_next_ticks(Host::GlobalObject* global)
{
    using namespace process_detail;
    JSC::JSArray* state = global ? state_of(global) : nullptr;
    if (!state)
        return js_value::empty;
    JSC::VM& vm = global->vm();
    // (ticks, head, draining): a drain of the program's ticks may be on the stack (a require in a
    // tick); the macro's own ticks drain on their own meanwhile.
    // Nothing is parked when the arrays cannot be made (out of memory, or a worker being stopped
    // while it enters a macro): the ticks then stay where they are.
    JSC::JSArray* parked = JSC::constructEmptyArray(global, nullptr, 0);
    JSC::JSArray* fresh = parked ? JSC::constructEmptyArray(global, nullptr, 0) : nullptr;
    if (!fresh)
        return js_value::empty;
    parked->push(global, state_get(state, Ticks));
    parked->push(global, state_get(state, TickHead));
    parked->push(global, state_get(state, Draining));
    if (parked->length() != 3)
        return js_value::empty;
    state_set(vm, state, Ticks, fresh);
    state_set(vm, state, TickHead, JSC::jsNumber(0));
    state_set(vm, state, Draining, JSC::jsBoolean(false));
    EncodedJSValue encoded = bridge::encode(parked);
    JSValue__protect(encoded);
    return encoded;
}

void Process::restore_next_ticks(Host::GlobalObject* global, EncodedJSValue parked_value)
{
    using namespace process_detail;
    if (parked_value == js_value::empty)
        return;
    JSC::JSArray* state = state_of(global);
    auto* parked = JSC::jsCast<JSC::JSArray*>(bridge::decode(parked_value));
    JSC::VM& vm = global->vm();
    JSC::JSArray* left = ticks_of(state);
    JSC::JSValue head = state_get(state, TickHead);
    unsigned left_head = head.isInt32() ? static_cast<unsigned>(head.asInt32()) : left->length();
    auto* ticks = JSC::jsCast<JSC::JSArray*>(parked->getIndexQuickly(0));
    // The macro's own ticks left undrained go after the program's.
    for (unsigned i = left_head; i < left->length(); i++)
        ticks->push(global, left->getIndexQuickly(i));
    state_set(vm, state, Ticks, ticks);
    state_set(vm, state, TickHead, parked->getIndexQuickly(1));
    state_set(vm, state, Draining, parked->getIndexQuickly(2));
    JSValue__unprotect(parked_value);
}

}  // namespace kiv
