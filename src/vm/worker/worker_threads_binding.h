#pragma once
// The native half of node:worker_threads: what the module needs to know about the thread it runs
// on. Engine-facing.

#include <JavaScriptCore/JSCJSValue.h>

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::worker_threads_binding {

// [workerData, threadId, environment data (a Map), isMainThread]: on the main thread [null, 0, a new
// Map, true]; on a
// worker made by node:worker_threads, the clone its parent made at creation, unpacked once.
JSC::JSValue create(Host::GlobalObject* global);

}  // namespace kiv::worker_threads_binding
