#pragma once
// The completion value of code given with --eval/--print: the CommonJS evaluation of that entry
// records it, and the run loop prints it at the end of a --print run. Engine-free.

#include "engine/js_value.h"

namespace JSC {
class JSGlobalObject;
}

namespace kiv {

class VirtualMachine;

namespace vm {

// Whether this thread's run prints its entry's result (set by the run loop before the entry loads).
void set_print_entry_result(bool on);

// Records the entry's completion value; a second call keeps the first value. In print mode a
// promise value counts as handled: its rejection is printed as the result, not reported.
void set_entry_point_result(JSC::JSGlobalObject* global, EncodedJSValue value);

// The exit step of a --print run: the recorded value (undefined when none) is printed through the
// console at log level; a pending promise is waited for while the loop has work, and a settled one
// prints its value or reason. A promise that never settles prints nothing.
void print_entry_point_result(VirtualMachine* vm);

}  // namespace vm
}  // namespace kiv
