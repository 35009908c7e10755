#pragma once
// Where script called native code from (the cron interface, worker start-up, the test runner's
// declaration lines), and the REPL's evaluation of typed input and its completion names.
// Positions are remapped through the runtime's source maps once the VM layer installs its remapper.

#include <cstddef>
#include <cstdint>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace JSC {
class CallFrame;
}

namespace kiv {

// A source position handed to the remapper: zero-based line and column; the remapper may replace
// all three (it takes ownership of the URL it is given and leaves one in its place).
struct SourcePositionRecord {
    KivString url;
    int32_t line = 0;
    int32_t column = 0;
};
using SourcePositionRemapper = void (*)(JSC::JSGlobalObject* global, SourcePositionRecord* position);
// Installed once at start-up by the layer that keeps the source maps.
void set_source_position_remapper(SourcePositionRemapper remapper);

// The nearest user-script frame (native frames and script-written built-ins skipped): its URL (an
// engine string, or Empty when there is none), 1-based line and column; 0, 0 when there is none.
void CallFrame__getCallerSourcePosition(JSC::CallFrame* frame, JSC::JSGlobalObject* global, KivString* out_url, uint32_t* out_line, uint32_t* out_column);
// The 1-based line of the nearest frame that is user script and not a runtime module ("builtin://",
// "node:") in the low 32 bits; 0 when none qualifies.
uint64_t CallFrame__getCallerSourceLine(JSC::CallFrame* frame, JSC::JSGlobalObject* global);

// Evaluates REPL input as a classic script. When it throws, the thrown value goes to
// `out_exception` and the global's `_error`, no exception is left pending, and undefined is returned.
EncodedJSValue JSGlobalObject__evaluateReplSource(JSC::JSGlobalObject* global, const char* source, size_t source_length, const char* name, size_t name_length, EncodedJSValue* out_exception);
// Enumerable string names of the value and its prototype chain that start with the prefix, in chain
// order (duplicates kept); undefined/null mean the global's this value. Undefined on exception.
EncodedJSValue JSValue__getCompletionNames(JSC::JSGlobalObject* global, EncodedJSValue value, const char* prefix, size_t prefix_length);

}  // namespace kiv
