// Unhandled promise rejections: one decision per rejected promise that nothing handled by the end of
// an event-loop turn, by the process's `--unhandled-rejections` mode.

#include "vm/unhandled_rejections.h"

#include <JavaScriptCore/Symbol.h>
#include <string>

#include "engine/argument_errors.h"
#include "engine/async_context.h"
#include "engine/vm_setup.h"
#include "sys/trace_agent.h"
#include "vm/event_loop.h"
#include "vm/process/process_internal.h"
#include "vm/virtual_machine.h"

namespace kiv {

namespace {

// Runs the microtasks the listeners queued; true when a script exception or termination ended it.
bool drain_microtasks(VirtualMachine* vm)
{
    return vm->event_loop->drain_microtasks();
}

// The warning of an unheard rejection; an exception its listeners raise is an uncaught exception
// (not a rejection).
void report_unhandled_rejection(VirtualMachine* vm, Host::GlobalObject* global, JSC::JSValue reason)
{
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    process_emit_unhandled_rejection_warning(global, bridge::encode(reason));
    if (JSC::Exception* exception = scope.exception()) {
        if (engine.isTerminationException(exception))
            return;
        scope.clearException();
        vm->uncaught_exception(global, bridge::encode(exception->value()), false);
    }
}

// Emits 'unhandledRejection'; an exception from a listener becomes an uncaught exception.
bool emit_event(VirtualMachine* vm, Host::GlobalObject* global, JSC::JSValue reason, JSC::JSPromise* promise)
{
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(engine);
    bool heard = process_emit_unhandled_rejection(global, bridge::encode(reason), bridge::encode(promise));
    if (JSC::Exception* exception = scope.exception()) {
        if (engine.isTerminationException(exception))
            return true;
        scope.clearException();
        vm->uncaught_exception(global, bridge::encode(exception->value()), false);
        return true;
    }
    return heard;
}

}  // namespace

UnhandledRejectionsMode unhandled_rejections_mode(uint8_t mode)
{
    return mode <= 4 ? static_cast<UnhandledRejectionsMode>(mode) : UnhandledRejectionsMode::Default;
}

EncodedJSValue wrap_unhandled_rejection_error(Host::GlobalObject* global, EncodedJSValue encoded_reason)
{
    JSC::JSValue reason = bridge::decode(encoded_reason);
    if (reason.isObject() && JSC::asObject(reason)->inherits<JSC::ErrorInstance>())
        return encoded_reason;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    // A symbol has no string conversion: its description stands, as String(symbol) gives it.
    WTF::String text = reason.isSymbol() ? JSC::asSymbol(reason)->descriptiveString() : reason.toWTFString(global);
    if (scope.exception()) {
        scope.clearException();
        text = "undefined"_s;
    }
    auto utf8 = text.utf8();
    std::string message = "This error originated either by throwing inside of an async function without a catch block, or by rejecting a promise which was not handled with .catch(). The promise rejected with the reason \"";
    message.append(utf8.data(), utf8.length());
    message += "\".";
    return JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_UNHANDLED_REJECTION, message);
}

bool process_emit_unhandled_rejection(Host::GlobalObject* global, EncodedJSValue reason, EncodedJSValue promise)
{
    // A rejection inside a domain goes to the domain instead of the process's listeners.
    if (global && Host::domain_takes_rejection(global, reason, promise))
        return true;
    if (!global || !Process::has_listeners(global, "unhandledRejection"))
        return false;
    Process::emit(global, "unhandledRejection", { reason, promise });
    return true;
}

void trace_rejection_count(bool handled_later)
{
    static std::atomic<uint64_t> unhandled { 0 };
    static std::atomic<uint64_t> handled_after { 0 };
    if (!trace_agent::started())
        return;
    (handled_later ? handled_after : unhandled)++;
    std::string args = "{\"unhandled\":" + std::to_string(unhandled.load()) + ",\"handledAfter\":" + std::to_string(handled_after.load()) + "}";
    trace_agent::add_event('C', "node,node.promises,node.promises.rejections", "rejections", std::nullopt, args);
}

void VirtualMachine::unhandled_rejection(Host::GlobalObject* global_object, EncodedJSValue encoded_reason, EncodedJSValue encoded_promise)
{
    JSC::JSValue reason = bridge::decode(encoded_reason);
    auto* promise = JSC::jsCast<JSC::JSPromise*>(bridge::decode(encoded_promise));
    if (is_shutting_down)
        return;
    trace_rejection_count(false);
    if (vm_flags::test_runner_active.load(std::memory_order_relaxed)) {
        unhandled_error_count++;
        on_unhandled_error(this, global_object, encoded_reason);
        return;
    }
    auto wrapped = [&] { return bridge::decode(wrap_unhandled_rejection_error(global_object, bridge::encode(reason))); };
    switch (unhandled_rejections_mode(unhandled_rejections)) {
    case UnhandledRejectionsMode::Strict:
        uncaught_exception(global_object, bridge::encode(wrapped()), true);
        if (!emit_event(this, global_object, reason, promise))
            report_unhandled_rejection(this, global_object, reason);
        drain_microtasks(this);
        return;
    case UnhandledRejectionsMode::Throw:
        if (emit_event(this, global_object, reason, promise)) {
            drain_microtasks(this);
            return;
        }
        // Unheard, the wrapped error has been counted and printed as an uncaught exception: the
        // reason is not printed a second time.
        uncaught_exception(global_object, bridge::encode(wrapped()), true);
        drain_microtasks(this);
        return;
    case UnhandledRejectionsMode::Warn:
        emit_event(this, global_object, reason, promise);
        report_unhandled_rejection(this, global_object, reason);
        drain_microtasks(this);
        return;
    case UnhandledRejectionsMode::None:
        emit_event(this, global_object, reason, promise);
        drain_microtasks(this);
        return;
    case UnhandledRejectionsMode::WarnWithErrorCode:
        if (!emit_event(this, global_object, reason, promise)) {
            report_unhandled_rejection(this, global_object, reason);
            exit_code = 1;
        }
        drain_microtasks(this);
        return;
    case UnhandledRejectionsMode::Default:
        if (emit_event(this, global_object, reason, promise))
            return;
        // A printed rejection is a failed run, as an uncaught exception is; a captured one is the
        // capturer's to report.
        if (!unhandled_error_capture)
            exit_code = 1;
        unhandled_error_count++;
        on_unhandled_error(this, global_object, encoded_reason);
        return;
    }
}

}  // namespace kiv
