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

void IpcInternalMessages::on_message(Host::GlobalObject* global, EncodedJSValue message)
{
    if (handler_) {
        dispatch(global, message);
        return;
    }
    protect(message);
    queued_.push_back(message);
}

bool IpcInternalMessages::dispatch(Host::GlobalObject* global, EncodedJSValue message)
{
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
            uint32_t number = ack.toUInt32(global);
            if (scope.exception()) {
                scope.clearException();
                return false;
            }
            if (auto found = acknowledgements_.find(number); found != acknowledgements_.end()) {
                EncodedJSValue callback = found->second;
                acknowledgements_.erase(found);
                if (!callback)
                    return true;
                EncodedJSValue arguments[2] = { message, bridge::encode(JSC::jsNull()) };
                VirtualMachine::get()->event_loop->run_callback(callback, global, target_ ? target_ : bridge::encode(JSC::jsUndefined()), arguments, 2);
                unprotect(callback);
                return true;
            }
        }
    }
    EncodedJSValue arguments[2] = { message, bridge::encode(JSC::jsNull()) };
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
    std::vector<EncodedJSValue> waiting;
    waiting.swap(queued_);
    bool failed = false;
    for (EncodedJSValue message : waiting) {
        if (!failed && !dispatch(global, message))
            failed = true;
        unprotect(message);
    }
}

uint32_t IpcInternalMessages::next_sequence(EncodedJSValue callback)
{
    uint32_t number = sequence_++;
    JSC::JSValue function = bridge::decode(callback);
    if (function && function.isCallable()) {
        protect(callback);
        acknowledgements_[number] = callback;
    }
    return number;
}

void IpcInternalMessages::drop()
{
    for (EncodedJSValue message : queued_)
        unprotect(message);
    queued_.clear();
    for (auto& [number, callback] : acknowledgements_)
        unprotect(callback);
    acknowledgements_.clear();
    unprotect(target_);
    unprotect(handler_);
    target_ = handler_ = js_value::empty;
}

}  // namespace kiv
