#pragma once
// Message ports between threads. A `MessageChannel` is two `Endpoint`s, each the peer of the other:
// what one port posts is queued on its peer, and the peer's thread is told through a task posted to
// its script execution context, where node:worker_threads' script side takes the messages one by
// one (`hub` below) and fires them. A port travels inside a message as its endpoint: it leaves its
// thread (detached) and gets a new script object on the receiving one. A broadcast channel is an
// endpoint without a peer, subscribed under its name: a post is queued on every other open
// endpoint of the name, in any thread of the process. Closing a port closes its peer too (after
// the messages already queued for it), as node does; an endpoint whose context goes away is closed.
// Engine-facing.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <JavaScriptCore/ArrayBuffer.h>
#include <JavaScriptCore/JSCJSValue.h>
#include <wtf/ThreadSafeRefCounted.h>

#include "vm/worker/message_clone.h"
#include "web/blob.h"

namespace JSC::Wasm {
class Module;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::message_port {

struct Endpoint : public WTF::ThreadSafeRefCounted<Endpoint> {
    uint64_t id = 0;
    std::mutex lock;
    // Messages for this endpoint's port, oldest first.
    std::deque<message_clone::Message> queue;
    // The context whose script object stands for this endpoint; 0 while in transit.
    uint32_t context_id = 0;
    // Started: a post schedules delivery to the context.
    bool attached = false;
    bool scheduled = false;
    bool closed = false;
    // The other end was closed: once the queue is taken, this end closes too.
    bool peer_closed = false;
    RefPtr<Endpoint> peer;
    // Broadcast channels: the name subscribed under (empty for ports).
    bool broadcast = false;
    std::string name;
};

// Closes `endpoint` (idempotent): drops its queue (closing the ports inside), tells its peer.
void close(Endpoint& endpoint);

// The global scope got its first "message" listener or lost its last: they keep the thread's loop
// alive unless the thread's parent port was unreferenced (node's parentPort.unref()).
void global_listeners_changed(Host::GlobalObject* global, bool listening);

}  // namespace kiv::message_port

namespace kiv::message_clone {

struct Extras {
    std::vector<JSC::ArrayBufferContents> shared;
    std::vector<JSC::ArrayBufferContents> transferred;
    // Null once the receiver made a port of it.
    std::vector<RefPtr<message_port::Endpoint>> ports;
    // The bytes of Blobs and Files (never changed, so shared rather than copied).
    std::vector<RefPtr<web::BlobStore>> blobs;
    // WebAssembly modules (by reference) and the memory of shared WebAssembly memories.
    std::vector<RefPtr<JSC::Wasm::Module>> wasm_modules;
    std::vector<RefPtr<JSC::SharedArrayBufferContents>> wasm_memories;
    // Descriptors of transferred script objects by their place in the transfer list; -1 once
    // taken (or when the object had none). The rest close with the message.
    std::vector<int> descriptors;
    // What each transferred script object gave (its deserializeInfo and data), as message bytes.
    std::vector<std::vector<uint8_t>> transferable_data;
    // How many of `ports` (the last ones) a transferred script object carries inside its data;
    // they are not the receiver's to list.
    size_t carried_ports = 0;
    ~Extras();
};

}  // namespace kiv::message_clone

namespace kiv::message_port {

// The endpoint a node:worker_threads MessagePort object stands for; null for other values and for
// ports closed or sent away (`is_port` still tells those).
RefPtr<Endpoint> endpoint_of(Host::GlobalObject* global, JSC::JSValue value);
bool is_port(Host::GlobalObject* global, JSC::JSValue value);
// A new MessagePort object in `global` for an endpoint that arrived in a message (attached to
// `global`'s context); empty with an exception pending.
JSC::JSValue make_port(Host::GlobalObject* global, RefPtr<Endpoint> endpoint);
// A MessageEvent of `type` in `global` with `data` and `ports` (an array, or undefined for none);
// undefined when node:worker_threads cannot be loaded, empty with an exception pending.
JSC::JSValue make_message_event(Host::GlobalObject* global, const char* type, JSC::JSValue data, JSC::JSValue ports);
// Takes a transferred endpoint out of its sender's thread (`global`'s), whose port object is told.
void detach(Host::GlobalObject* global, Endpoint& endpoint);

// The transfer list of a postMessage call's second argument as an array of objects: a sequence, or
// the `transfer` sequence of an options object; undefined and null give none. `strict`: any other
// value is a TypeError ("Type error", or "Value is not a sequence" for a `transfer` that is not
// one); otherwise it gives none. Empty with an exception pending.
JSC::JSValue transfer_list(JSC::JSGlobalObject* global, JSC::JSValue argument, bool strict);

// The per-global object node:worker_threads reaches the ports through (binding 90's element 4).
JSC::JSValue hub(Host::GlobalObject* global);

void register_hub();

}  // namespace kiv::message_port
