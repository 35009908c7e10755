/*
 * Connects script to the child's end of the channel and to the script functions that turn handles
 * into descriptors and back. Internal messages go out through `sendHelperChild`, numbered by
 * `IpcInternalMessages` so that an answer can find its callback; messages script hands back
 * through `emitHandleIPCMessage` go either to that record or to the process 'message' event. For
 * descriptors, `prepare_handle` asks the module's `prepare` and makes the channel's own copy,
 * while `on_channel_handle` gives a received one to `revive`. Sending internal messages and
 * emitting received ones both require the VM's channel to be open.
 */
#include "vm/ipc/ipc_script_functions.h"

#include <fcntl.h>
#include <unistd.h>

#include <JavaScriptCore/JSArray.h>

#include "engine/argument_errors.h"
#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "vm/event_loop.h"
#include "vm/ipc/ipc_channel.h"
#include "vm/ipc/ipc_internal_messages.h"
#include "vm/process/process_internal.h"
#include "io/socket/send_offload.h"
#include "vm/virtual_machine.h"

namespace kiv::ipc_script {

// While this is null, received descriptors are closed and handles to be sent are refused with
// ERR_INVALID_HANDLE_TYPE.
JSC::JSValue (*handles_module)(Host::GlobalObject* global) = nullptr;

namespace {

using process_detail::identifier;
using process_detail::runtime_global;

// Null when the thread has no VM, the VM has no channel, or the channel is closed, so callers need
// a single test.
IpcChannel* open_channel()
{
    VirtualMachine* machine = VirtualMachine::get();
    IpcChannel* channel = machine ? machine->get_ipc_instance() : nullptr;
    return channel && channel->is_open() ? channel : nullptr;
}

// The empty value stands for three cases: no module, an export that is not callable, or a pending
// exception. Callers must tell the last apart: `prepare_handle` passes the exception on,
// `on_channel_handle` clears it.
JSC::JSValue handles_function(Host::GlobalObject* global, std::string_view name)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (!handles_module)
        return JSC::JSValue();
    JSC::JSValue exports = handles_module(global);
    RETURN_IF_EXCEPTION(scope, JSC::JSValue());
    JSC::JSValue function = exports.get(global, identifier(vm, name));
    RETURN_IF_EXCEPTION(scope, JSC::JSValue());
    return function.isCallable() ? function : JSC::JSValue();
}

// Scheduled by `sendHelperChild` with the error as its argument, so 'error' listeners run after
// the failed send has returned to its caller.
JSC_DEFINE_HOST_FUNCTION(emitProcessError, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    if (Host::GlobalObject* global = runtime_global(lexical))
        Process::emit(global, "error", { bridge::encode(frame->argument(0)) });
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// Returns true only when nothing was queued ahead of the message. False can therefore mean
// "accepted, but behind others" as well as "no open channel" or "failed"; in the failed case an
// 'error' event follows on the process.
JSC_DEFINE_HOST_FUNCTION(sendHelperChild, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::VM& vm = lexical->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    IpcChannel* channel = open_channel();
    if (!channel)
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    JSC::JSValue message = frame->argument(0);
    JSC::JSValue handle = frame->argument(1);
    JSC::JSValue callback = frame->argument(2);
    if (message.isUndefined()) {
        (void)JSGlobalObject::throw_value(lexical, JSGlobalObject::create_error_with_code(lexical, ErrorCode::ERR_MISSING_ARGS, "The \"message\" argument must be specified"));
        return {};
    }
    // Only an explicit null passes. An omitted handle arrives as undefined and throws too.
    if (!handle.isNull()) {
        // A worker never hands its primary a handle with an internal message.
        JSC::throwException(lexical, scope, JSC::createError(lexical, "passing 'handle' not implemented yet"_s));
        return {};
    }
    if (!message.isObject()) {
        (void)JSGlobalObject::throw_invalid_arg_type_received(lexical, "message", "object", bridge::encode(message));
        return {};
    }
    // Taken after the argument checks, so a rejected call uses no number and registers no
    // callback.
    uint32_t sequence = IpcInternalMessages::get().next_sequence(bridge::encode(callback));
    // Written onto the caller's own object. Numbers from 2147483648 up go out negative, and the
    // `toUInt32` applied to the returning `ack` undoes that: 2147483648 is sent as -2147483648 and
    // looked up as 2147483648 again.
    message.getObject()->putDirect(vm, identifier(vm, "seq"), JSC::jsNumber(static_cast<int32_t>(sequence)));
    // Read before `enqueue`, which would count this message as well.
    bool result = channel->queued_entries() == 0;
    std::vector<uint8_t> bytes;
    // Encoded into a local buffer first, so a value that cannot be converted leaves the send queue
    // untouched.
    std::optional<size_t> encoded = IpcChannel::encode(channel->mode(), bytes, global, bridge::encode(message), IpcMessageKind::internal);
    if (scope.exception())
        return {};
    IpcSendEntry* entry = encoded ? channel->enqueue(global, js_value::empty, false, js_value::empty, -1) : nullptr;
    if (!entry) {
        EncodedJSValue error = JSGlobalObject::create_error_instance(lexical, "sendInternal() failed");
        RETURN_IF_EXCEPTION(scope, {});
        JSC::JSObject* object = bridge::decode(error).getObject();
        object->putDirect(vm, identifier(vm, "syscall"), process_detail::js_string(vm, "write"));
        auto* emitter = JSC::JSFunction::create(vm, global, 1, WTF::emptyString(), emitProcessError, JSC::ImplementationVisibility::Public);
        // The caller learns of the failure at once from the false result; the event waits for the
        // next tick so that listeners do not run inside the send.
        Process::next_tick(global, bridge::encode(emitter), bridge::encode(object));
        RETURN_IF_EXCEPTION(scope, {});
        return JSC::JSValue::encode(JSC::jsBoolean(false));
    }
    channel->send_entry(*entry, std::move(bytes));
    return JSC::JSValue::encode(JSC::jsBoolean(result));
}

// Messages that arrived earlier are dispatched inside `set_handler`, so the handler may already
// have run by the time this returns. Argument 0 becomes `this` of its calls.
JSC_DEFINE_HOST_FUNCTION(onInternalMessageChild, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    JSC::JSValue handler = frame->argument(1);
    if (!handler.isCallable()) {
        (void)JSGlobalObject::throw_invalid_arg_type_received(lexical, "handler", "function", bridge::encode(handler));
        return {};
    }
    IpcInternalMessages::get().set_handler(global, bridge::encode(frame->argument(0)), bridge::encode(handler));
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(channelIgnoreOneDisconnectEventListener, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    if (VirtualMachine* machine = VirtualMachine::get()) {
        // Set before the update below, so that the channel's reference is worked out with the flag
        // in place.
        machine->ipc_ignore_one_disconnect_listener = true;
        machine->update_ipc_channel_ref();
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// True only for an object whose `cmd` is exactly the string "NODE_CLUSTER"; a longer string with
// that prefix is an ordinary message. Reading `cmd` can run a getter, and if that throws, the
// exception is swallowed and the message counts as ordinary.
bool is_internal_message(Host::GlobalObject* global, JSC::JSValue message)
{
    if (!message.isObject())
        return false;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSValue cmd = message.getObject()->get(global, identifier(vm, "cmd"));
    if (scope.exception()) {
        scope.clearException();
        return false;
    }
    return cmd.isString() && cmd.toWTFString(global) == "NODE_CLUSTER"_s;
}

JSC_DEFINE_HOST_FUNCTION(emitHandleIPCMessage, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    Host::GlobalObject* global = runtime_global(lexical);
    // A first argument other than null, or a channel closed in the meantime, drops the message
    // silently.
    if (!frame->argument(0).isNull() || !open_channel())
        return JSC::JSValue::encode(JSC::jsUndefined());
    EncodedJSValue message = bridge::encode(frame->argument(1));
    EncodedJSValue handle = bridge::encode(frame->argument(2));
    EventLoop* loop = VirtualMachine::get()->event_loop;
    // Paired with `exit` below around both deliveries; a return added between them would leave the
    // loop entered.
    loop->enter();
    if (is_internal_message(global, frame->argument(1)))
        IpcInternalMessages::get().on_message(global, message, handle);
    else
        Process::emit(global, "message", { message, handle });
    loop->exit();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(setRef, (JSC::JSGlobalObject * lexical, JSC::CallFrame* frame))
{
    JSC::JSValue enabled = frame->argument(0);
    // No coercion: 0, 1 or a missing argument throws instead of changing the reference.
    if (!enabled.isBoolean()) {
        (void)JSGlobalObject::throw_invalid_arg_type_received(lexical, "enabled", "boolean", bridge::encode(enabled));
        return {};
    }
    process_detail::set_channel_ref(lexical, enabled.asBoolean());
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC::JSValue make_function(Host::GlobalObject* global, unsigned length, ASCIILiteral name, JSC::NativeFunction function)
{
    return JSC::JSFunction::create(global->vm(), global, length, name, function, JSC::ImplementationVisibility::Public);
}

}  // namespace

JSC::JSValue create_send_helper_child(Host::GlobalObject* global) { return make_function(global, 3, "sendHelper"_s, sendHelperChild); }
JSC::JSValue create_on_internal_message_child(Host::GlobalObject* global) { return make_function(global, 2, "onInternalMessage"_s, onInternalMessageChild); }
JSC::JSValue create_channel_ignore_one_disconnect_event_listener(Host::GlobalObject* global)
{
    return make_function(global, 0, "channelIgnoreOneDisconnectEventListener"_s, channelIgnoreOneDisconnectEventListener);
}
JSC::JSValue create_emit_handle_ipc_message(Host::GlobalObject* global) { return make_function(global, 3, "emitHandleIPCMessage"_s, emitHandleIPCMessage); }
JSC::JSValue create_set_ref(Host::GlobalObject* global) { return make_function(global, 1, "setRef"_s, setRef); }

// Has the shape of `IpcOwner::on_handle`, so the descriptor belongs to this function on entry and
// must be either closed or handed on.
void on_channel_handle(IpcChannel& channel, EncodedJSValue message, int32_t fd)
{
    Host::GlobalObject* global = channel.owner().global;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSValue revive = handles_function(global, "revive");
    // Without `revive` nobody can take the descriptor, so it is closed here and the message is not
    // delivered. The exception is cleared because the caller is native code, not script.
    if (!revive) {
        scope.clearException();
        ::close(fd);
        return;
    }
    // From here the script owns the descriptor.
    EncodedJSValue arguments[3] = { bridge::encode(JSC::jsNull()), message, bridge::encode(JSC::jsNumber(fd)) };
    channel.vm().event_loop->run_callback(bridge::encode(revive), global, bridge::encode(JSC::jsUndefined()), arguments, 3);
}

// On true, `fd` is either -1, meaning the message travels without a descriptor, or a fresh copy
// the caller must pass on or close. On false no copy stays open.
bool prepare_handle(Host::GlobalObject* global, JSC::JSValue handle, JSC::JSValue message, JSC::JSValue options,
    JSC::JSValue& wrapped, int32_t& fd, std::shared_ptr<sockets::offload::Fence>& fence)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue prepare = handles_function(global, "prepare");
    RETURN_IF_EXCEPTION(scope, false);
    if (!prepare) {
        (void)JSGlobalObject::throw_value(global, JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_INVALID_HANDLE_TYPE, "This handle type cannot be sent"));
        return false;
    }
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(handle);
    arguments.append(message);
    arguments.append(options);
    auto call_data = JSC::getCallData(prepare);
    JSC::JSValue result = JSC::call(global, prepare, call_data, JSC::jsUndefined(), arguments);
    RETURN_IF_EXCEPTION(scope, false);
    // [message, descriptor, after]: `after` runs once the channel has its own copy of the descriptor.
    auto* list = JSC::jsDynamicCast<JSC::JSArray*>(result);
    if (!list)
        return false;
    wrapped = list->getIndex(global, 0);
    RETURN_IF_EXCEPTION(scope, false);
    JSC::JSValue number = list->getIndex(global, 1);
    RETURN_IF_EXCEPTION(scope, false);
    JSC::JSValue after = list->getIndex(global, 2);
    RETURN_IF_EXCEPTION(scope, false);
    // -1: the handle is gone (a closed socket): the message goes alone.
    if (number.isInt32() && number.asInt32() == -1) {
        // `fence` stays as the caller passed it and `after` is not run, since no copy was made.
        fd = -1;
        return true;
    }
    // The 3 is the lowest number the copy may get, so it never lands on standard input, output or
    // error even if one of those is closed. Close-on-exec is set in the same call, leaving no gap
    // in which a started program could inherit it. A descriptor that is not an integer ends in the
    // same error as a failed copy.
    fd = number.isInt32() ? ::fcntl(number.asInt32(), F_DUPFD_CLOEXEC, 3) : -1;
    if (fd < 0) {
        (void)JSGlobalObject::throw_value(global, JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_INVALID_HANDLE_TYPE, "This handle type cannot be sent"));
        return false;
    }
    // Looked up by the original number, not the copy's, and before `after` runs: that call may
    // give up the original, and its number could then belong to something else.
    fence = sockets::offload::fence(number.asInt32());
    if (after.isCallable()) {
        JSC::MarkedArgumentBuffer none;
        JSC::call(global, after, JSC::getCallData(after), JSC::jsUndefined(), none);
        // The copy has not reached the caller yet, so it is closed here and both outputs are
        // reset. The exception stays pending for the caller.
        if (scope.exception()) {
            ::close(fd);
            fd = -1;
            fence.reset();
            return false;
        }
    }
    return true;
}

}  // namespace kiv::ipc_script
