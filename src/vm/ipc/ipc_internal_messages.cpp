/*
 * Routes an internal message to the queue while no handler is set, else to the callback registered
 * under the number in its `ack`, else to the handler. The numbers come from `next_sequence` on the
 * sending side, and setting a handler replays the queue through the same routing. The values sit
 * in memory the garbage collector does not scan, so each is protected when stored and unprotected
 * when it leaves.
 */
#include "vm/ipc/ipc_internal_messages.h"

#include "engine/bridge_internal.h"
#include "engine/global_object.h"
#include "engine/strong.h"
#include "vm/event_loop.h"
#include "vm/virtual_machine.h"

namespace kiv {

namespace {

void protect(EncodedJSValue value)
{
    if (value)
        JSValue__protect(value);
}

void unprotect(EncodedJSValue value)
{
    if (value)
        JSValue__unprotect(value);
}

}  // namespace

IpcInternalMessages& IpcInternalMessages::get()
{
    static IpcInternalMessages* record = new IpcInternalMessages;
    return *record;
}

void IpcInternalMessages::on_message(Host::GlobalObject* global, EncodedJSValue message, EncodedJSValue handle)
{
    if (handler_) {
        dispatch(global, message, handle);
        return;
    }
    protect(message);
    protect(handle);
    queued_.push_back({ message, handle });
}

bool IpcInternalMessages::dispatch(Host::GlobalObject* global, EncodedJSValue message, EncodedJSValue handle)
{
    if (!handle)
        handle = bridge::encode(JSC::jsNull());
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSC::JSValue value = bridge::decode(message);
    if (value.isObject()) {
        JSC::JSValue ack = value.getObject()->get(global, JSC::Identifier::fromString(vm, "ack"_s));
        if (scope.exception()) {
            scope.clearException();
            return false;
        }
        if (!ack.isUndefined()) {
            // An `ack` that matches no registered number is not consumed here: the message falls
            // through to the handler. The conversion is modulo 2^32, so an `ack` of -1 looks up
            // 4294967295.
            uint32_t number = ack.toUInt32(global);
            if (scope.exception()) {
                scope.clearException();
                return false;
            }
            if (auto found = acknowledgements_.find(number); found != acknowledgements_.end()) {
                EncodedJSValue callback = found->second;
                // Removed before the call, so a callback that sends again may change the map
                // freely and a repeated `ack` cannot call it twice. Its protection lasts until the
                // call has returned.
                acknowledgements_.erase(found);
                if (!callback)
                    return true;
                EncodedJSValue arguments[2] = { message, handle };
                VirtualMachine::get()->event_loop->run_callback(callback, global, target_ ? target_ : bridge::encode(JSC::jsUndefined()), arguments, 2);
                unprotect(callback);
                return true;
            }
        }
    }
    EncodedJSValue arguments[2] = { message, handle };
    EncodedJSValue result = VirtualMachine::get()->event_loop->run_callback_with_result(handler_, global, target_ ? target_ : bridge::encode(JSC::jsUndefined()), arguments, 2);
    return result != js_value::empty;
}

void IpcInternalMessages::set_handler(Host::GlobalObject* global, EncodedJSValue target, EncodedJSValue handler)
{
    unprotect(target_);
    unprotect(handler_);
    target_ = target;
    handler_ = handler;
    protect(target_);
    protect(handler_);
    std::vector<Queued> waiting;
    // The queue is moved out first, so script run by a dispatch can call `set_handler` or `drop`
    // again without touching the entries being walked or releasing them twice.
    waiting.swap(queued_);
    bool failed = false;
    for (Queued& entry : waiting) {
        // After a failure the loop goes on only to release: with three queued and the second
        // failing, the third is unprotected without being delivered.
        if (!failed && !dispatch(global, entry.message, entry.handle))
            failed = true;
        unprotect(entry.message);
        unprotect(entry.handle);
    }
}

uint32_t IpcInternalMessages::next_sequence(EncodedJSValue callback)
{
    uint32_t number = sequence_++;
    JSC::JSValue function = bridge::decode(callback);
    // The empty value has to be ruled out before `isCallable` looks at it. A send without a
    // callback still uses up its number.
    if (function && function.isCallable()) {
        protect(callback);
        acknowledgements_[number] = callback;
    }
    return number;
}

void IpcInternalMessages::drop()
{
    for (Queued& entry : queued_) {
        unprotect(entry.message);
        unprotect(entry.handle);
    }
    queued_.clear();
    for (auto& [number, callback] : acknowledgements_)
        unprotect(callback);
    acknowledgements_.clear();
    unprotect(target_);
    unprotect(handler_);
    // With the handler empty, later messages queue again. `sequence_` keeps counting, so a late
    // `ack` for a dropped send does not hit a newer callback.
    target_ = handler_ = js_value::empty;
}

}  // namespace kiv
