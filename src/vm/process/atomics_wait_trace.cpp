// --trace-atomics-wait: every Atomics.wait of the process says on standard error when it starts and
// how it ended, in node's words, so that a thread stuck on a shared buffer can be found.

#include "vm/process/atomics_wait_trace.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include <JavaScriptCore/JSBoundFunction.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/TypedArrayController.h>

#include "sys/output.h"
#include "vm/virtual_machine.h"
#include "vm/worker/web_worker.h"

namespace kiv::atomics_wait_trace {

namespace {

uint64_t current_thread_id()
{
    VirtualMachine* machine = VirtualMachine::get();
    if (!machine || !machine->worker)
        return 0;
    return static_cast<WebWorker*>(machine->worker)->execution_context_id - 1;
}

void print_event(const char* head, const char* event)
{
    char line[320];
    int length = std::snprintf(line, sizeof line, "(node:%d) [Thread %" PRIu64 "] %s %s\n", static_cast<int>(::getpid()),
        current_thread_id(), head, event);
    if (length <= 0)
        return;
    Output::flush();
    Output::write_str(false, std::string_view(line, std::min<size_t>(static_cast<size_t>(length), sizeof line - 1)));
    Output::flush();
}

// `this` is the engine's own Atomics.wait (the wrapper is bound to it). The arguments are read here
// once, as the engine reads them, and handed on already converted, so a valueOf runs once; anything
// the engine would refuse goes to it untraced, so its errors stay its own.
JSC_DEFINE_HOST_FUNCTION(tracedAtomicsWait, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue wait = frame->thisValue();
    JSC::MarkedArgumentBuffer arguments;
    for (unsigned i = 0; i < frame->argumentCount(); ++i)
        arguments.append(frame->uncheckedArgument(i));
    auto call_engine = [&]() -> JSC::EncodedJSValue {
        RELEASE_AND_RETURN(scope, JSC::JSValue::encode(JSC::call(global, wait, JSC::getCallData(wait), JSC::jsUndefined(), arguments)));
    };
    auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(frame->argument(0));
    if (!view || view->isDetached() || !view->isShared()
        || (view->type() != JSC::Int32ArrayType && view->type() != JSC::BigInt64ArrayType))
        return call_engine();
    JSC::JSValue index_value = frame->argument(1);
    size_t index = index_value.isUInt32() ? index_value.asUInt32() : index_value.toIndex(global, "accessIndex"_s);
    RETURN_IF_EXCEPTION(scope, {});
    if (index >= view->length()) {
        arguments.clear();
        arguments.append(view);
        arguments.append(JSC::jsNumber(index));
        return call_engine();
    }
    int64_t expected = 0;
    JSC::JSValue expected_value;
    if (view->type() == JSC::Int32ArrayType) {
        int32_t value = frame->argument(2).toInt32(global);
        RETURN_IF_EXCEPTION(scope, {});
        expected = value;
        expected_value = JSC::jsNumber(value);
    } else {
        expected = frame->argument(2).toBigInt64(global);
        RETURN_IF_EXCEPTION(scope, {});
        expected_value = JSC::JSBigInt::makeHeapBigIntOrBigInt32(global, expected);
        RETURN_IF_EXCEPTION(scope, {});
    }
    double timeout = frame->argument(3).toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    if (std::isnan(timeout))
        timeout = std::numeric_limits<double>::infinity();
    else if (timeout < 0)
        timeout = 0;
    arguments.clear();
    arguments.append(view);
    arguments.append(JSC::jsNumber(index));
    arguments.append(expected_value);
    arguments.append(JSC::jsNumber(timeout));
    if (!vm.m_typedArrayController->isAtomicsWaitAllowedOnCurrentThread())
        return call_engine();

    // Node shows a timeout too long for the clock (past 2^63 nanoseconds) as an endless one.
    double shown_timeout = timeout * 1e6 > 9223372036854775807.0 ? std::numeric_limits<double>::infinity() : timeout;
    size_t element_size = view->type() == JSC::Int32ArrayType ? 4 : 8;
    char* start = static_cast<char*>(view->vector()) - view->byteOffset();
    char head[200];
    std::snprintf(head, sizeof head, "Atomics.wait(%p + %zx, %" PRId64 ", %.f)", static_cast<void*>(start),
        view->byteOffset() + index * element_size, expected, shown_timeout);
    print_event(head, "started");
    JSC::JSValue result = JSC::call(global, wait, JSC::getCallData(wait), JSC::jsUndefined(), arguments);
    if (JSC::Exception* exception = scope.exception()) {
        if (vm.isTerminationException(exception))
            print_event(head, "was stopped by terminated execution");
        return {};
    }
    const char* event = "(unknown event)";
    if (result == vm.smallStrings.okString())
        event = "was woken up by another thread";
    else if (result == vm.smallStrings.notEqualString())
        event = "did not wait because the values mismatched";
    else if (result == vm.smallStrings.timedOutString())
        event = "timed out";
    print_event(head, event);
    return JSC::JSValue::encode(result);
}

}  // namespace

void install(JSC::JSGlobalObject* global)
{
    if (!enabled.load(std::memory_order_relaxed))
        return;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSValue atomics = global->get(global, JSC::Identifier::fromString(vm, "Atomics"_s));
    if (scope.exception() || !atomics.isObject()) {
        scope.clearException();
        return;
    }
    JSC::JSObject* object = JSC::asObject(atomics);
    JSC::Identifier name = JSC::Identifier::fromString(vm, "wait"_s);
    JSC::JSValue wait = object->get(global, name);
    if (scope.exception() || !wait.isCallable()) {
        scope.clearException();
        return;
    }
    auto* tracer = JSC::JSFunction::create(vm, global, 4, "wait"_s, tracedAtomicsWait, JSC::ImplementationVisibility::Public);
    JSC::MarkedArgumentBuffer no_arguments;
    // A bound function records a source for its taint state; this one comes from no script.
    JSC::SourceCode no_source = JSC::makeSource(WTF::emptyString(), JSC::SourceOrigin(), JSC::SourceTaintedOrigin::Untainted);
    auto* bound = JSC::JSBoundFunction::create(vm, global, tracer, wait, no_arguments, 4, JSC::jsNontrivialString(vm, "wait"_s), no_source);
    if (scope.exception() || !bound) {
        scope.clearException();
        return;
    }
    // A bound function calls itself "bound wait"; the one a program sees keeps the engine's name.
    JSC::PropertyDescriptor shown_name(JSC::jsNontrivialString(vm, "wait"_s),
        static_cast<unsigned>(JSC::PropertyAttribute::ReadOnly) | static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    bound->methodTable()->defineOwnProperty(bound, global, vm.propertyNames->name, shown_name, false);
    object->putDirect(vm, name, bound, static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    scope.clearException();
}

}
