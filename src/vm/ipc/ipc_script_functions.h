#pragma once
// The channel's functions for built-in script (the cluster worker's internal messages, the
// channel's reference, delivery of a message with a passed handle) and the hook through which the
// channel reaches the script that turns descriptors into handles and back
// (node:child_process's). Engine-facing.

#include <cstdint>
#include <memory>

#include <JavaScriptCore/JSCJSValue.h>

#include "engine/js_value.h"

namespace kiv::sockets::offload {
struct Fence;
}

namespace kiv {
class IpcChannel;
namespace Host {
class GlobalObject;
}

namespace ipc_script {

// The handle helpers of node:child_process (`revive`, `prepare`), set at start-up by the module
// registry, which owns the built-in modules; the empty value with an exception pending when they
// cannot load.
extern JSC::JSValue (*handles_module)(Host::GlobalObject* global);

// `sendHelper(message, handle, callback)`: an internal message to the parent, numbered for its reply.
JSC::JSValue create_send_helper_child(Host::GlobalObject* global);
// `onInternalMessage(worker, handler)`: the handler of internal messages from the parent.
JSC::JSValue create_on_internal_message_child(Host::GlobalObject* global);
// The cluster worker's own 'disconnect' listener does not keep the channel referenced.
JSC::JSValue create_channel_ignore_one_disconnect_event_listener(Host::GlobalObject* global);
// `emitHandleIPCMessage(target, message, handle)`: delivers a message whose handle was revived.
JSC::JSValue create_emit_handle_ipc_message(Host::GlobalObject* global);
// `setRef(enabled)` of `process.channel`.
JSC::JSValue create_set_ref(Host::GlobalObject* global);

// The child's channel received a descriptor with a NODE_HANDLE message: the script revives it.
void on_channel_handle(IpcChannel& channel, EncodedJSValue message, int32_t fd);

// `process.send(message, handle, options)`: asks the script for the message that carries the
// handle and its descriptor, and takes a copy of the descriptor (with the fence of bytes a writer
// thread still holds of it, taken before the handle lets go). False with an exception pending.
bool prepare_handle(Host::GlobalObject* global, JSC::JSValue handle, JSC::JSValue message, JSC::JSValue options,
    JSC::JSValue& wrapped, int32_t& fd, std::shared_ptr<sockets::offload::Fence>& fence);

}  // namespace ipc_script
}  // namespace kiv
