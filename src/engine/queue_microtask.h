#pragma once

#include "engine/lazy_values.h"
// The global queueMicrotask(callback): the callback runs as a microtask of the engine's queue; an
// exception it throws is reported as an uncaught exception at the event loop.

namespace JSC {
class JSGlobalObject;
class JSObject;
class SourceProvider;
class VM;
}  // namespace JSC

namespace kiv::Host {

// Registers the global (lazy values queue_microtask and its trampoline); call before the first global object is made.
void register_queue_microtask_global();

// The engine's loop that runs a run of microtask jobs from one VM entry, as `realm` keeps it under a
// private name; null before the realm's first run.
JSC::JSObject* microtask_run_loop(JSC::VM&, JSC::JSGlobalObject* realm);

// Whether `provider` holds the engine's own built-in script functions (its promise jobs, async
// function steps, module loader...), which node's tools never show.
bool is_engine_builtin_source(const JSC::SourceProvider*);

inline constexpr unsigned queue_microtask_value_id = lazy_value::queue_microtask;

}  // namespace kiv::Host
