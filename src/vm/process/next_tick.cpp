// `process.nextTick` and the drain that runs the queued ticks before the engine's microtasks (or
// alone, after a CommonJS entry's body). The
// queue is a flat array of (callback, payload, count) entries in the state record with a head index;
// it is emptied, not reallocated, once every entry ran. A tick with no argument or one argument
// allocates nothing; the payload is an argument array only for two or more (count -1).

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

// Runs the queued ticks in order, those queued by a tick included, and empties the queue; false
// when the engine terminates (the rest stays queued).
bool run_queued_ticks(JSC::JSArray* state, JSC::VM& vm, Host::GlobalObject* global, JSC::CatchScope& scope)
{
    JSC::JSArray* ticks = ticks_of(state);
    for (unsigned head = static_cast<unsigned>(state_get(state, TickHead).asInt32()); head + 2 < ticks->length();) {
        JSC::JSValue callback = ticks->getIndexQuickly(head);
        JSC::JSValue payload = ticks->getIndexQuickly(head + 1);
        int32_t count = ticks->getIndexQuickly(head + 2).asInt32();
        head += 3;
        state_set(vm, state, TickHead, JSC::jsNumber(head));
        JSC::MarkedArgumentBuffer list;
        if (count == 1)
            list.append(payload);
        else if (auto* array = count < 0 ? JSC::jsDynamicCast<JSC::JSArray*>(payload) : nullptr) {
            for (unsigned i = 0, n = array->length(); i < n; i++)
                list.append(array->getIndexQuickly(i));
        }
        if (JSC::jsDynamicCast<AsyncContextFrame*>(callback)) {
            AsyncContextFrame::call(global, callback, JSC::jsUndefined(), list);
        } else {
            auto call_data = JSC::getCallData(callback);
            JSC::call(global, callback, call_data, JSC::jsUndefined(), list);
        }
        if (!report_and_continue(vm, global, scope))
            return false;
    }
    ticks->setLength(global, 0);
    state_set(vm, state, TickHead, JSC::jsNumber(0));
    return true;
}

}  // namespace

void queue_tick(Host::GlobalObject* global, JSC::JSValue callback, JSC::JSValue arguments)
{
    JSC::JSArray* state = state_of(global);
    // Ticks queued once 'exit' was emitted would never run.
    if (state_get(state, ExitDispatched).isTrue())
        return;
    JSC::JSArray* ticks = ticks_of(state);
    ticks->push(global, callback);
    ticks->push(global, arguments);
    ticks->push(global, JSC::jsNumber(-1));
}

// The common call with one argument keeps it in the entry itself, with no argument array.
void queue_tick_with(Host::GlobalObject* global, JSC::JSValue callback, const JSC::CallFrame* frame)
{
    JSC::JSArray* state = state_of(global);
    if (state_get(state, ExitDispatched).isTrue())
        return;
    size_t count = frame->argumentCount() - 1;
    JSC::JSValue payload = JSC::jsUndefined();
    if (count == 1)
        payload = frame->uncheckedArgument(1);
    else if (count > 1) {
        // Made contiguous at once: an empty array is converted on its first store.
        JSC::MarkedArgumentBuffer values;
        for (size_t i = 1; i < frame->argumentCount(); i++)
            values.append(frame->uncheckedArgument(i));
        JSC::JSArray* list = JSC::constructArray(global, global->arrayStructureForIndexingTypeDuringAllocation(JSC::ArrayWithContiguous), values);
        if (!list)
            return;
        payload = list;
    }
    JSC::JSArray* ticks = ticks_of(state);
    // The tick runs under the async-local context of the code that queued it (and, with async
    // hooks listening, as a resource of its own).
    ticks->push(global, bridge::decode(Host::capture_async_resource(global, bridge::encode(callback), "TickObject", js_value::empty)));
    ticks->push(global, payload);
    ticks->push(global, JSC::jsNumber(count == 1 ? 1 : count == 0 ? 0 : -1));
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
    bool terminated = false;
    do {
        if (!run_queued_ticks(state, vm, global, scope)) {
            terminated = true;
            break;
        }
        vm.drainMicrotasks();
        if (!report_and_continue(vm, global, scope)) {
            terminated = true;
            break;
        }
    } while (ticks->length());
    state_set(vm, state, Draining, JSC::jsBoolean(false));
}

void install_next_tick(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process)
{
    put_function(vm, global, process, "nextTick", 1, processNextTick);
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
    JSC::JSArray* parked = JSC::constructEmptyArray(global, nullptr, 0);
    parked->push(global, state_get(state, Ticks));
    parked->push(global, state_get(state, TickHead));
    parked->push(global, state_get(state, Draining));
    state_set(vm, state, Ticks, JSC::constructEmptyArray(global, nullptr, 0));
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
    unsigned left_head = static_cast<unsigned>(state_get(state, TickHead).asInt32());
    auto* ticks = JSC::jsCast<JSC::JSArray*>(parked->getIndexQuickly(0));
    for (unsigned i = left_head; i < left->length(); i++)
        ticks->push(global, left->getIndexQuickly(i));
    state_set(vm, state, Ticks, ticks);
    state_set(vm, state, TickHead, parked->getIndexQuickly(1));
    state_set(vm, state, Draining, parked->getIndexQuickly(2));
    JSValue__unprotect(parked_value);
}

}  // namespace kiv
