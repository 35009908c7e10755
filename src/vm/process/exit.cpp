// The end of a virtual machine's life and the path of an exception nobody caught: the process
// listeners, 'beforeExit' and its extra loop turns, 'exit' and the exit handlers, and the process
// exit routine behind `process.exit`.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <unistd.h>

#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/HeapInlines.h>

#include "engine/async_context.h"
#include "engine/bridge_internal.h"
#include "engine/argument_errors.h"
#include "engine/strong.h"
#include "engine/vm_services.h"
#include "engine/vm_setup.h"
#include "engine/vm_client_data.h"
#include "sys/env_switches.h"
#include "sys/global.h"
#include "sys/output.h"
#include "vm/debugger/debugger_settings.h"
#include "vm/errors/error_printing.h"
#include "vm/event_loop.h"
#include "vm/process/process_internal.h"
#include "vm/services/cpu_profiler.h"
#include "vm/services/heap_capture.h"
#include "vm/errors/saved_source_maps.h"
#include "vm/gc_controller.h"
#include "vm/loop/sync_wait_loop.h"
#include "io/loop/socket_loop.h"
#include "vm/timers/script_timers.h"
#include "vm/timers/timers.h"
#include "vm/unhandled_rejections.h"
#include "vm/virtual_machine.h"
#include "vm/worker/web_worker.h"

namespace kiv {

namespace {

// Prints an error the way the uncaught-error paths do, with the printer's re-entry guard lifted
// for the call.
void print_unguarded(VirtualMachine* vm, Host::GlobalObject* global, JSC::JSValue error)
{
    bool was_printing = vm->is_printing_error;
    vm->is_printing_error = false;
    errors::run_error_handler(global, bridge::encode(error), nullptr);
    vm->is_printing_error = was_printing;
}

// An exception a process listener left pending goes to the uncaught-exception handling (not the
// termination exception, which stays).
void report_pending_exception(JSC::VM& engine, Host::GlobalObject* global)
{
    auto scope = DECLARE_CATCH_SCOPE(engine);
    JSC::Exception* exception = scope.exception();
    if (!exception || engine.isTerminationException(exception))
        return;
    scope.clearException();
    global->reportUncaughtException(exception->value());
}

JSC::JSValue unwrap_exception(JSC::JSValue value)
{
    if (auto* exception = JSC::jsDynamicCast<JSC::Exception*>(value))
        return exception->value();
    return value;
}

// Node's reading of an exit code: undefined and null mean "not given"; an integer or the text of
// one is the code; anything else throws. Nothing with an exception pending.
std::optional<std::optional<int32_t>> read_exit_code(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (value.isUndefinedOrNull())
        return std::optional<int32_t>();
    JSC::JSValue number = value;
    if (value.isString()) {
        WTF::String text = value.toWTFString(global);
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        double parsed = value.toNumber(global);
        RETURN_IF_EXCEPTION(scope, std::nullopt);
        // The text of a number is read as that number, so "1.5" is out of range, not of a wrong type.
        if (!text.isEmpty() && std::isfinite(parsed))
            number = JSC::jsNumber(parsed);
    }
    if (!number.isNumber()) {
        JSGlobalObject::throw_invalid_arg_type_received(global, "code", "number", bridge::encode(value));
        return std::nullopt;
    }
    double code = number.asNumber();
    if (!std::isfinite(code) || std::trunc(code) != code) {
        WTF::String shown = number.toWTFString(global);
        auto error = JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_OUT_OF_RANGE,
            std::string("The value of \"code\" is out of range. It must be an integer. Received ") + shown.utf8().data());
        JSC::throwException(global, scope, bridge::decode(error));
        return std::nullopt;
    }
    return std::optional<int32_t>(static_cast<int32_t>(static_cast<int64_t>(code)));
}

enum ExitStateSlot : unsigned { ExitCodeValue = process_detail::StateSlotCount };

// --trace-exit: an exit the program asks for says so on standard error with the stack that asked,
// in node's words, so that a stray process.exit can be found.
void trace_exit(VirtualMachine* machine, Host::GlobalObject* global, uint8_t code)
{
    if (std::find(machine->exec_argv.begin(), machine->exec_argv.end(), "--trace-exit") == machine->exec_argv.end())
        return;
    std::string text = "(node:" + std::to_string(getpid());
    if (machine->worker)
        text += ", thread:" + std::to_string(static_cast<WebWorker*>(machine->worker)->execution_context_id - 1);
    text += ") WARNING: Exited the environment with code " + std::to_string(code) + "\n";
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSValue stack = JSC::createError(global, WTF::String())->get(global, vm.propertyNames->stack);
    if (!scope.exception() && stack.isString()) {
        std::string frames = bridge::utf8_from_string(stack.toWTFString(global));
        // The first line names the error made to take the stack.
        if (size_t line_end = frames.find('\n'); line_end != std::string::npos)
            text += frames.substr(line_end + 1) + "\n";
    }
    if (scope.exception())
        scope.clearException();
    Output::flush();
    Output::write_str(false, text);
    Output::flush();
}

JSC_DEFINE_HOST_FUNCTION(processExit, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = process_detail::runtime_global(lexical);
    auto code = read_exit_code(lexical, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    if (!global || !global->virtualMachine())
        return JSC::JSValue::encode(JSC::jsUndefined());
    VirtualMachine* machine = global->virtualMachine();
    if (*code) {
        process_detail::state_set(vm, process_detail::state_of(global), static_cast<process_detail::StateSlot>(ExitCodeValue), JSC::jsNumber(**code));
        machine->exit_code = static_cast<uint8_t>(**code);
    }
    trace_exit(machine, global, machine->exit_code);
    Process::exit(global, machine->exit_code);
    // A worker's exit stops its script at once: not even the statement after the call runs (it
    // could write memory the parent shares).
    if (machine->worker && !vm.hasPendingTerminationException()) {
        vm.throwTerminationException();
        return {};
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(processReallyExit, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto code = read_exit_code(lexical, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    Host::GlobalObject* global = process_detail::runtime_global(lexical);
    uint8_t exit_code = *code ? static_cast<uint8_t>(**code) : (global && global->virtualMachine() ? global->virtualMachine()->exit_code : 0);
    Global::exit(exit_code);
}

JSC_DEFINE_HOST_FUNCTION(processExitCodeGetter, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    Host::GlobalObject* global = process_detail::runtime_global(lexical);
    if (!global || !process_detail::state_of(global))
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSValue stored = process_detail::state_of(global)->getIndexQuickly(ExitCodeValue);
    if (stored.isUndefined() && global->virtualMachine() && global->virtualMachine()->exit_code)
        return JSC::JSValue::encode(JSC::jsNumber(global->virtualMachine()->exit_code));
    return JSC::JSValue::encode(stored);
}

JSC_DEFINE_HOST_FUNCTION(processExitCodeSetter, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue value = frame->argument(0);
    auto code = read_exit_code(lexical, value);
    RETURN_IF_EXCEPTION(scope, {});
    Host::GlobalObject* global = process_detail::runtime_global(lexical);
    if (!global || !process_detail::state_of(global))
        return JSC::JSValue::encode(JSC::jsUndefined());
    // Read back as it was given (the text "2" stays text), as node keeps it.
    process_detail::state_of(global)->setIndexQuickly(vm, ExitCodeValue, value);
    if (VirtualMachine* machine = global->virtualMachine()) {
        machine->exit_code = *code ? static_cast<uint8_t>(**code) : 0;
        machine->exit_code_set = static_cast<bool>(*code);
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(processSetUncaughtExceptionCaptureCallback, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Host::GlobalObject* global = process_detail::runtime_global(lexical);
    JSC::JSValue callback = frame->argument(0);
    if (!callback.isNull() && !callback.isCallable()) {
        JSGlobalObject::throw_invalid_arg_type_received(lexical, "fn", "function or null", bridge::encode(callback));
        return {};
    }
    if (!global)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSArray* state = process_detail::state_of(global);
    if (callback.isCallable() && !process_detail::state_get(state, process_detail::CaptureCallback).isNull()) {
        auto error = JSGlobalObject::create_error_with_code(lexical, ErrorCode::ERR_UNCAUGHT_EXCEPTION_CAPTURE_ALREADY_SET,
            "`process.setupUncaughtExceptionCapture()` was called while a capture callback was already active");
        JSC::throwException(lexical, scope, bridge::decode(error));
        return {};
    }
    process_detail::state_set(vm, state, process_detail::CaptureCallback, callback);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(processHasUncaughtExceptionCaptureCallback, (JSC::JSGlobalObject * lexical, JSC::CallFrame*))
{
    Host::GlobalObject* global = process_detail::runtime_global(lexical);
    bool set = global && !process_detail::state_get(process_detail::state_of(global), process_detail::CaptureCallback).isNull();
    return JSC::JSValue::encode(JSC::jsBoolean(set));
}

// process._fatalException(error): the uncaught-exception handling for `error`, as if it had been
// thrown; true when a listener (or the capture callback) took it.
JSC_DEFINE_HOST_FUNCTION(processFatalException, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = process_detail::runtime_global(lexical);
    VirtualMachine* machine = global ? global->virtualMachine() : nullptr;
    if (!machine)
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    bool was_caller_ends_run = machine->caller_ends_run;
    machine->caller_ends_run = true;
    bool taken = machine->uncaught_exception(global, bridge::encode(frame->argument(0)), false);
    machine->caller_ends_run = was_caller_ends_run;
    return JSC::JSValue::encode(JSC::jsBoolean(taken));
}

// The runtime hooks the global object calls.
void hook_uncaught_exception(VirtualMachine* vm, Host::GlobalObject* global, JSC::JSValue value)
{
    if (!vm) {
        errors::run_error_handler(global, bridge::encode(value), nullptr);
        return;
    }
    vm->uncaught_exception(global, bridge::encode(value), false);
}

void hook_unhandled_rejection(VirtualMachine* vm, Host::GlobalObject* global, JSC::JSValue reason, JSC::JSPromise* promise)
{
    if (!vm) {
        errors::run_error_handler(global, bridge::encode(reason), nullptr);
        return;
    }
    vm->unhandled_rejection(global, bridge::encode(reason), bridge::encode(promise));
    // KIV_GARBAGE_COLLECTOR_LEVEL: a collection after each reported rejection.
    if (vm->gc_level)
        vm->garbage_collect(vm->gc_level == 2);
}

// A promise reported as unhandled got its handler: the notification waits for the end of the
// current callback's next ticks and promise jobs (`EventLoop::drain_microtasks`), as in node, so it
// comes before the next timer or immediate however many are due together.
void hook_rejection_handled(VirtualMachine* vm, Host::GlobalObject*, JSC::JSPromise* promise)
{
    if (!vm || vm->is_shutting_down || !vm->event_loop)
        return;
    trace_rejection_count(true);
    vm->event_loop->add_handled_rejection(bridge::encode(promise));
}

// node's 'multipleResolves' (type, promise, value), on the next tick so that a handler the promise
// gets right after is already there; the first one heard also warns that the event is deprecated.
JSC_DEFINE_HOST_FUNCTION(processEmitMultipleResolves, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    static std::atomic<bool> warned { false };
    Host::GlobalObject* global = process_detail::runtime_global(lexical);
    if (!global)
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    bool heard = Process::emit(global, "multipleResolves", { JSC::JSValue::encode(frame->argument(0)), JSC::JSValue::encode(frame->argument(1)), JSC::JSValue::encode(frame->argument(2)) });
    RETURN_IF_EXCEPTION(scope, {});
    if (heard && !warned.exchange(true))
        Process::emit_warning(global, "The multipleResolves event has been deprecated.", "DeprecationWarning", "DEP0160");
    return JSC::JSValue::encode(JSC::jsUndefined());
}

void hook_promise_resolved_again(Host::GlobalObject* global, JSC::JSPromise* promise, bool is_reject, JSC::JSValue value)
{
    if (!Process::has_listeners(global, "multipleResolves"))
        return;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSArray* arguments = JSC::constructEmptyArray(global, nullptr, 0);
    if (scope.exception() || !arguments) {
        scope.clearException();
        return;
    }
    arguments->push(global, process_detail::js_string(vm, is_reject ? "reject" : "resolve"));
    arguments->push(global, promise);
    arguments->push(global, value);
    scope.clearException();
    auto* emit = JSC::JSFunction::create(vm, global, 3, "emitMultipleResolves"_s, processEmitMultipleResolves, JSC::ImplementationVisibility::Private);
    process_detail::queue_tick(global, emit, arguments);
}

}  // namespace

namespace process_detail {

void install_exit_methods(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* process)
{
    auto* host = JSC::jsCast<Host::GlobalObject*>(global);
    JSC::JSArray* state = state_of(host);
    while (state->length() <= ExitCodeValue)
        state->push(global, JSC::jsUndefined());
    put_function(vm, global, process, "exit", 1, processExit);
    put_function(vm, global, process, "reallyExit", 1, processReallyExit);
    auto* getter = JSC::JSFunction::create(vm, global, 0, "exitCode"_s, processExitCodeGetter, JSC::ImplementationVisibility::Public);
    auto* setter = JSC::JSFunction::create(vm, global, 1, "exitCode"_s, processExitCodeSetter, JSC::ImplementationVisibility::Public);
    process->putDirectAccessor(global, identifier(vm, "exitCode"), JSC::GetterSetter::create(vm, global, getter, setter), static_cast<unsigned>(JSC::PropertyAttribute::Accessor));
    put_function(vm, global, process, "setUncaughtExceptionCaptureCallback", 1, processSetUncaughtExceptionCaptureCallback);
    put_function(vm, global, process, "hasUncaughtExceptionCaptureCallback", 0, processHasUncaughtExceptionCaptureCallback);
    put_function(vm, global, process, "_fatalException", 1, processFatalException);
}

}  // namespace process_detail

void process::fill_runtime_hooks(Host::RuntimeHooks& hooks)
{
    hooks.uncaught_exception = hook_uncaught_exception;
    hooks.unhandled_rejection = hook_unhandled_rejection;
    hooks.rejection_handled = hook_rejection_handled;
    hooks.promise_resolved_again = hook_promise_resolved_again;
    hooks.next_tick_drain = process_detail::drain_next_ticks;
}

void Process::exit(Host::GlobalObject* global, uint8_t code)
{
    VirtualMachine* vm = global->virtualMachine();
    if (!vm)
        Global::exit(code);
    vm->exit_code = code;
    if (vm->worker) {
        // A worker ends its own script and its loop (a listener would keep that waiting); the
        // thread's owner reports the code.
        static_cast<WebWorker*>(vm->worker)->request_terminate();
        return;
    }
    // The promise jobs still queued never run: only the 'exit' listeners do (the drain after them
    // belongs to a run that ends by itself).
    vm->suppress_microtask_drain = true;
    vm->on_exit();
    vm->global_exit();
}

void Process::exit_without_listeners(Host::GlobalObject* global, uint8_t code)
{
    if (existing(global)) {
        JSC::VM& vm = global->vm();
        process_detail::state_set(vm, process_detail::state_of(global), process_detail::ExitDispatched, JSC::jsBoolean(true));
    }
    exit(global, code);
}

void Process::dispatch_before_exit(Host::GlobalObject* global, uint8_t code)
{
    if (VirtualMachine* vm = global->virtualMachine())
        vm->before_exit_dispatched = true;
    Process::emit(global, "beforeExit", { js_value::from_int32(code) });
}

void Process::dispatch_exit(Host::GlobalObject* global, uint8_t code)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* process = existing(global);
    if (!process)
        return;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    if (vm.hasPendingTerminationException() || vm.hasTerminationRequest() || scope.exception())
        return;
    JSC::JSArray* state = process_detail::state_of(global);
    if (process_detail::state_get(state, process_detail::ExitDispatched).isTrue())
        return;
    process_detail::state_set(vm, state, process_detail::ExitDispatched, JSC::jsBoolean(true));
    // The listeners read the code the process ends with: an uncaught error's 1 replaces an
    // exitCode set before it, as in node.
    JSC::JSValue stored = state->getIndexQuickly(ExitCodeValue);
    if (code && !(stored.isNumber() && stored.asNumber() == code))
        state->setIndexQuickly(vm, ExitCodeValue, JSC::jsNumber(code));
    process->putDirect(vm, process_detail::identifier(vm, "_exiting"), JSC::jsBoolean(true));
    if (has_listeners(global, "exit"))
        Process::emit(global, "exit", { js_value::from_int32(code) });
}

namespace {

// With process.report.reportOnUncaughtException set, the report module leaves its writer on the
// process object under a private name; a failure to write does not hide the error being reported.
void write_fatal_report(Host::GlobalObject* global, JSC::JSValue error)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSObject* process = Process::existing(global);
    if (!process)
        return;
    JSC::JSValue writer = process->getDirect(vm, WebCore::JSVMClientData::from(vm)->builtinNames().writeFatalReportPrivateName());
    if (!writer || !writer.isCallable())
        return;
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(error);
    JSC::call(global, writer, JSC::getCallData(writer), process, arguments);
    if (JSC::Exception* exception = scope.exception(); exception && !vm.isTerminationException(exception))
        scope.clearException();
}

}  // namespace

int Process::report_uncaught_exception(Host::GlobalObject* global, EncodedJSValue encoded_error, bool is_rejection)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Process::get(global);
    JSC::JSValue error = bridge::decode(encoded_error);
    JSC::JSValue origin = process_detail::js_string(vm, is_rejection ? "unhandledRejection" : "uncaughtException");
    // The handlers run under the async context of the callback that threw, as node's do.
    EncodedJSValue thrown_context = Host::take_thrown_async_context(global);
    bool swap = !bridge::decode(thrown_context).isUndefined();
    EncodedJSValue previous = swap ? Host::async_context(global) : js_value::empty;
    if (swap)
        Host::set_async_context(global, thrown_context);
    auto restore = [&] {
        if (swap)
            Host::set_async_context(global, previous);
    };
    Process::emit(global, "uncaughtExceptionMonitor", { encoded_error, bridge::encode(origin) });
    if (scope.exception()) {
        restore();
        return -1;
    }
    JSC::JSValue capture = process_detail::state_get(process_detail::state_of(global), process_detail::CaptureCallback);
    if (capture.isCallable()) {
        JSC::MarkedArgumentBuffer arguments;
        arguments.append(error);
        JSC::call(global, capture, JSC::getCallData(capture), JSC::jsUndefined(), arguments);
        restore();
        RETURN_IF_EXCEPTION(scope, -1);
        Host::unwind_async_resources(global);
        RETURN_IF_EXCEPTION(scope, -1);
        timers::queue_noop_immediate(global);
        return 1;
    }
    bool heard = Process::emit(global, "uncaughtException", { encoded_error, bridge::encode(origin) });
    restore();
    RETURN_IF_EXCEPTION(scope, -1);
    // The callbacks the exception left get their after hooks, as if they had returned.
    if (heard)
        Host::unwind_async_resources(global);
    RETURN_IF_EXCEPTION(scope, -1);
    if (!heard) {
        write_fatal_report(global, error);
        return 0;
    }
    // A tick that threw ended its drain with the rest still queued; they run after this immediate,
    // however quiet the loop is otherwise.
    timers::queue_noop_immediate(global);
    return 1;
}

void Process::emit_rejection_handled(Host::GlobalObject* global, JSC::JSPromise* promise)
{
    JSC::VM& vm = global->vm();
    if (has_listeners(global, "rejectionHandled")) {
        Process::emit(global, "rejectionHandled", { bridge::encode(promise) });
        return;
    }
    JSC::JSObject* warning = JSC::createError(global, "Promise rejection was handled asynchronously"_s);
    warning->putDirect(vm, vm.propertyNames->name, process_detail::js_string(vm, "PromiseRejectionHandledWarning"), static_cast<unsigned>(JSC::PropertyAttribute::DontEnum));
    process_detail::emit_warning_object(global, warning);
}

bool VirtualMachine::uncaught_exception(Host::GlobalObject* global_object, EncodedJSValue encoded_error, bool is_rejection)
{
    JSC::JSValue error = bridge::decode(encoded_error);
    if (is_shutting_down)
        return true;
    if (vm_flags::test_runner_active.load(std::memory_order_relaxed)) {
        unhandled_error_count++;
        on_unhandled_error(this, global_object, encoded_error);
        timers::queue_noop_immediate(global_object);
        return true;
    }
    if (is_handling_uncaught_exception) {
        // An error escaped from the listeners of an earlier one.
        print_unguarded(this, global_object, error);
        Process::exit_without_listeners(global_object, 7);
        return false;
    }
    if (before_exit_dispatched) {
        // What an 'exit' listener throws still goes to the uncaught-exception listeners, as in
        // node; heard there, the process ends with the code it was ending with.
        JSC::JSArray* state = process_detail::state_of(global_object);
        if (state && process_detail::state_get(state, process_detail::ExitDispatched).isTrue()
            && Process::has_listeners(global_object, "uncaughtException")) {
            JSC::VM& engine = global_object->vm();
            auto scope = DECLARE_CATCH_SCOPE(engine);
            is_handling_uncaught_exception = true;
            int taken = Process::report_uncaught_exception(global_object, bridge::encode(unwrap_exception(error)), is_rejection);
            is_handling_uncaught_exception = false;
            if (JSC::Exception* thrown = scope.exception()) {
                if (engine.isTerminationException(thrown))
                    return true;
                scope.clearException();
                print_unguarded(this, global_object, thrown->value());
                Process::exit_without_listeners(global_object, 7);
                return false;
            }
            if (taken > 0)
                return true;
        }
        print_unguarded(this, global_object, error);
        Process::exit(global_object, 1);
        return false;
    }
    // --abort-on-uncaught-exception: an error nothing captures (a domain listening for errors
    // sets the capture) ends the process at once with a core dump, before any listener runs.
    if (std::find(exec_argv.begin(), exec_argv.end(), "--abort-on-uncaught-exception") != exec_argv.end()
        && !process_detail::state_get(process_detail::state_of(global_object), process_detail::CaptureCallback).isCallable()) {
        print_unguarded(this, global_object, unwrap_exception(error));
        std::abort();
    }
    // A script that replaced process._fatalException with a non-function has broken the
    // handling itself; node reports the error and ends with 6 without running any listener.
    if (JSC::JSObject* process = Process::existing(global_object)) {
        JSC::VM& engine = global_object->vm();
        auto scope = DECLARE_CATCH_SCOPE(engine);
        JSC::JSValue handler = process->getDirect(engine, process_detail::identifier(engine, "_fatalException"));
        if (handler && !handler.isCallable()) {
            print_unguarded(this, global_object, unwrap_exception(error));
            exit_code = 6;
            Process::exit_without_listeners(global_object, 6);
            return false;
        }
    }
    is_handling_uncaught_exception = true;
    JSC::JSValue value = unwrap_exception(error);
    JSC::VM& engine = global_object->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    int taken = Process::report_uncaught_exception(global_object, bridge::encode(value), is_rejection);
    if (JSC::Exception* thrown = scope.exception()) {
        if (engine.isTerminationException(thrown)) {
            is_handling_uncaught_exception = false;
            return true;
        }
        // A listener threw: that is an error inside the uncaught-exception handling.
        scope.clearException();
        if (worker) {
            // A worker hands the listener's error to its parent and ends with 1, as node's do.
            is_handling_uncaught_exception = false;
            unhandled_error_count++;
            exit_code = 1;
            on_unhandled_error(this, global_object, bridge::encode(thrown->value()));
            return false;
        }
        print_unguarded(this, global_object, thrown->value());
        Process::exit_without_listeners(global_object, 7);
        is_handling_uncaught_exception = false;
        return false;
    }
    // Cleared first: the printer may end the run, and what the 'exit' listeners throw then is no
    // error of the listeners of this one.
    is_handling_uncaught_exception = false;
    if (taken <= 0) {
        unhandled_error_count++;
        if (!unhandled_error_capture)
            exit_code = 1;
        on_unhandled_error(this, global_object, bridge::encode(value));
    }
    return taken > 0;
}

void VirtualMachine::on_before_exit()
{
    Host::GlobalObject* global_object = global;
    JSC::VM& engine = global_object->vm();
    EventLoop* loop = event_loop;
    // Inside the loop's bracket, so what the listeners queue (ticks, promise jobs) runs right after;
    // a listener's exception is reported before that drain.
    auto dispatch = [&] {
        loop->enter();
        Process::dispatch_before_exit(global_object, exit_code);
        report_pending_exception(engine, global_object);
        loop->exit();
        loop->timers_first = true;
    };
    dispatch();
    bool worked = false;
    while (true) {
        auto has_work = [&] {
            uint64_t active_handles = event_loop_handle && event_loop_handle->active != 0 ? 1 : 0;
            // Native keep-alive references count as pending native work.
            uint64_t native = pending_native_refs + keep_alive_count;
            if (unhandled_error_count == 0 && (native + active_handles + loop->pending_task_count() > 0 || loop->concurrent_ref.load() > 0))
                return true;
            return loop->has_immediates();
        };
        // A worker told to end stops here too: what a listener started may hold its loop for ever.
        while (!stop_requested() && has_work()) {
            loop->run_turn(TurnMode::once);
            worked = true;
        }
        if (!worked || stop_requested())
            return;
        dispatch();
        worked = false;
    }
}

void VirtualMachine::on_exit()
{
    write_cpu_profile_at_exit(*this);
    write_heap_profile_at_exit(*this);
    if (event_loop)
        event_loop->enter();
    Process::dispatch_exit(global, exit_code);
    report_pending_exception(global->vm(), global);
    if (event_loop)
        event_loop->exit();
    is_shutting_down = true;
    // No script timer may fire into a VM whose exit handlers ran.
    if (timers)
        timers->cancel_script_timers(this);
    auto& handlers = rare().exit_handlers;
    while (!handlers.empty()) {
        auto pass = std::move(handlers);
        handlers.clear();
        for (const ExitHandler& handler : pass) {
            if (!handler.callback)
                break;
            handler.callback(handler.context);
        }
    }
    has_exited = true;
}

namespace {

// Watch mode outlives the program, as Node's does: once it has ended (`process.exit`, an error
// that ends it) the process only waits until a watched file changes, when the watcher thread
// starts it afresh. The program's signal listeners can no longer run, so the usual signals end
// the process again.
[[noreturn]] void wait_for_restart()
{
    Output::flush();
    for (int signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT }) {
        std::signal(signal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
    for (;;)
        ::pause();
}

}  // namespace

void VirtualMachine::global_exit()
{
    static env_switch::BoolSwitch destruct_on_exit("KIV_DESTRUCT_VM_ON_EXIT");
    // Workers get a bounded time to end before the process goes.
    WebWorker::terminate_all_and_wait(10000);
    if (!worker && debugger_settings)
        flush_debugger_output(1000);
    if (reload_mode == ReloadMode::watch && hot_reloader && !worker)
        wait_for_restart();
    // Tearing the engine down from inside a script call would free the frames still running.
    if (destruct_on_exit.get() && global && !global->vm().entryScope) {
        if (timers)
            timers->cancel_script_timers(this);
        if (event_loop)
            event_loop->cancel_pending_tasks();
        errors::SavedSourceMap::forget(global->vm());
        GlobalObject__destroy(global);
        global = nullptr;
        GcController::destroy(*this);
        SyncWaitLoop::destroy(*this);
    }
    Global::exit(exit_code);
}

uint64_t VirtualMachine::garbage_collect(bool sync)
{
    return VM__runGC(engine_vm, sync);
}

void VirtualMachine::print_error_unguarded(EncodedJSValue error)
{
    print_unguarded(this, global, bridge::decode(error));
}

void VirtualMachine::print_unhandled_error(VirtualMachine* vm, Host::GlobalObject* global, EncodedJSValue error)
{
    print_unguarded(vm, global ? global : vm->global, bridge::decode(error));
}

}  // namespace kiv
