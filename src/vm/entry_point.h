#pragma once
// Loading the entry point: the VM's main module is loaded and evaluated by path through the
// engine's module loader, and its evaluation promise is waited for (see
// VirtualMachine::load_entry_point). Engine-free.

#include <string_view>

#include "engine/js_value.h"

namespace kiv {
class VirtualMachine;
}

namespace kiv::entry_point {

// Promise states as the engine numbers them.
enum class PromiseState : uint8_t { pending = 0, fulfilled = 1, rejected = 2 };

// The state of an engine promise value (internal promises too); a value that is no promise counts as
// fulfilled. An invalid state is a fatal error.
PromiseState promise_state(EncodedJSValue promise);
// The fulfilment value or rejection reason.
EncodedJSValue promise_result(EncodedJSValue promise);
void mark_promise_handled(EncodedJSValue promise);

// Set by the module loader. When a preload replaced `Module.runMain`, the main thread's entry
// starts by a call of the replacement with "kiv:main": the result is the entry's promise (empty
// with an exception pending when the call threw) and `handled` is true. Otherwise `handled` stays
// false and the entry loads as usual.
extern EncodedJSValue (*run_main_override)(VirtualMachine& vm, bool& handled);

// Set by the module loader: runs the main thread's entry file without the engine's module loader
// when nothing needs it (a CommonJS file, or an ES module that imports nothing), since that loader is
// written in script and compiles its steps on first use, which costs more than the rest of an empty
// file's start. The result is as for `run_main_override`; `handled` stays false for a file that
// goes the usual road.
extern EncodedJSValue (*run_entry_directly)(VirtualMachine& vm, bool& handled);

}  // namespace kiv::entry_point
