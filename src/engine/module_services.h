#pragma once
// Engine facilities not tied to one value: loading, importing and forgetting modules, the empty and
// used ReadableStreams of bodies and pipes, collection requests and heap figures for the runtime's
// collection timer, and the execution time limit.

#include <cstdint>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace JSC {
class JSInternalPromise;
}

namespace kiv {

// The engine's dynamic import with no referrer: a promise of the module namespace. The specifier
// must not be dead or empty.
JSC::JSInternalPromise* JSModuleLoader__importModule(JSC::JSGlobalObject* global, const KivString* specifier);
// Loads, links and evaluates the module whose key is `name`; settles when evaluation ends.
JSC::JSInternalPromise* JSModuleLoader__loadAndEvaluateModule(JSC::JSGlobalObject* global, const KivString* name);
// Forgets the module registered under `key`: the next import loads and evaluates it again.
void JSGlobalObject__deleteModuleRegistryEntry(JSC::JSGlobalObject* global, const HostString* key);

// A new empty (or already used) ReadableStream from the global object's private stream makers; a
// TypeError "ReadableStream.create" when they are missing; empty on exception.
EncodedJSValue ReadableStream__empty(JSC::JSGlobalObject* global);
EncodedJSValue ReadableStream__used(JSC::JSGlobalObject* global);

// An asynchronous collection whose scope the collector chooses; takes the engine lock itself.
void VM__collectAsync(JSC::VM* vm);
// Whether a watchdog with a finite time limit is set; takes the engine lock itself.
bool VM__hasExecutionTimeLimit(JSC::VM* vm);
// Marked cells plus extra memory, saturating below the largest value minus the heap's capacity.
uint64_t VM__heapSize(JSC::VM* vm);
// The heap snapshot (the inspector's format, version 3) as a script object; empty when there is none.
// Takes the engine lock itself.
EncodedJSValue JSGlobalObject__generateHeapSnapshot(JSC::JSGlobalObject* global);

}  // namespace kiv
