#pragma once
// The native half of node:worker_threads: what the module needs to know about the thread it runs
// on. Engine-facing.

#include <JavaScriptCore/JSCJSValue.h>

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::worker_threads_binding {

// [null, threadId, a new Map, isMainThread, the message-port hub]: the script side takes a worker's
// data and environment from the hub (`takeStartData`) once it can make port objects.
JSC::JSValue create(Host::GlobalObject* global);

}  // namespace kiv::worker_threads_binding
