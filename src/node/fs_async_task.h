#pragma once
// node:fs's asynchronous calls: the request runs on the process-wide worker pool and its outcome
// comes back to the script thread's event loop as a task, which calls the script's completion
// function with (error) or (null, value). While a request is out the event loop stays alive; the
// byte view it reads into or writes from is kept from collection and from being detached.
// Engine-facing.

#include "node/fs_operations.h"

namespace JSC {
class ArgList;
class JSGlobalObject;
class JSValue;
}

namespace kiv::node_fs {

// Turns a successful outcome into the script's value; empty with an exception pending on failure.
using OutcomeConverter = JSC::JSValue (*)(JSC::JSGlobalObject* global, const FsRequest& request, FsOutcome& outcome);

// Queues `request`; `completion` is called on this thread's event loop. `view` (a byte view or
// undefined) is the object whose bytes `request.bytes` points into.
void queue_fs_request(JSC::JSGlobalObject* global, FsRequest&& request, JSC::JSValue completion, JSC::JSValue view, OutcomeConverter convert);

// Queues a readv or writev over `views` (byte views, in order): each is held for the worker, a
// WebAssembly memory's bytes as a copy that a read delivers on completion.
void queue_fs_vector_request(JSC::JSGlobalObject* global, FsRequest&& request, JSC::JSValue completion, const JSC::ArgList& views, OutcomeConverter convert);

// The script's error for a failed outcome.
JSC::JSValue fs_error_value(JSC::JSGlobalObject* global, const SysError& error);

}  // namespace kiv::node_fs
