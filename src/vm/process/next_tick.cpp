// `process.nextTick` and the drain that runs the queued ticks before the engine's microtasks. The
// queue is a flat array of (callback, arguments) pairs in the state record with a head index; it is
// emptied, not reallocated, once every entry ran, so steady use allocates nothing per tick beyond
// the argument array of a call with arguments.

#include "engine/argument_errors.h"
#include "vm/process/process_internal.h"

namespace kiv::process_detail {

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
    JSC::JSValue arguments = JSC::jsUndefined();
    if (frame->argumentCount() > 1) {
        JSC::JSArray* list = JSC::constructEmptyArray(lexical, nullptr, 0);
        for (size_t i = 1; i < frame->argumentCount(); i++)
            list->push(lexical, frame->uncheckedArgument(i));
        RETURN_IF_EXCEPTION(scope, {});
        arguments = list;
    }
    queue_tick(global, callback, arguments);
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
        // Ticks queued by a tick run in this pass, before the microtasks.
        for (unsigned head = static_cast<unsigned>(state_get(state, TickHead).asInt32()); head + 1 < ticks->length();) {
            JSC::JSValue callback = ticks->getIndexQuickly(head);
            JSC::JSValue arguments = ticks->getIndexQuickly(head + 1);
            head += 2;
            state_set(vm, state, TickHead, JSC::jsNumber(head));
            JSC::MarkedArgumentBuffer list;
            if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(arguments)) {
                for (unsigned i = 0, n = array->length(); i < n; i++)
                    list.append(array->getIndexQuickly(i));
            }
            auto call_data = JSC::getCallData(callback);
            JSC::call(global, callback, call_data, JSC::jsUndefined(), list);
            if (!report_and_continue(vm, global, scope)) {
                terminated = true;
                break;
            }
        }
        if (terminated)
            break;
        ticks->setLength(global, 0);
        state_set(vm, state, TickHead, JSC::jsNumber(0));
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

}  // namespace kiv
