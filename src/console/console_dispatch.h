#pragma once
// The `console` object of runtime global objects: the engine's console calls (log, error, warn,
// info, debug, trace, dir, dirxml, table, assert, count, countReset, time, timeLog, timeEnd, group,
// groupCollapsed, groupEnd, clear) arrive here as a message type, a level and a list of values and are
// printed by the value formatter to standard output or standard error. Engine-free.

#include <cstddef>
#include <cstdint>

#include "console/formatter.h"
#include "engine/js_value.h"
#include "engine/lazy_values.h"

namespace JSC {
class JSGlobalObject;
class JSObject;
}

namespace kiv {
namespace Host {
class GlobalObject;
}

namespace console {

// The engine's message types and levels, by the engine's numbering.
enum class MessageType : uint8_t {
    Log = 0,
    Dir = 1,
    DirXML = 2,
    Table = 3,
    Trace = 4,
    StartGroup = 5,
    StartGroupCollapsed = 6,
    EndGroup = 7,
    Clear = 8,
    Assert = 9,
    Timing = 10,
};
enum class MessageLevel : uint8_t { Log = 0, Warning = 1, Error = 2, Debug = 3, Info = 4 };

// The console state of one global object: the group depth, the count and time labels, and (for
// tests and embedders) writers that replace standard output and standard error.
struct ConsoleState;

// Gives a runtime global object its console: our console client for the engine's `console`
// object, and our own `log`-family methods so that calls without arguments still print. Called once
// per new global object (through the global object's console installer, see `register_globals`).
void install(JSC::JSGlobalObject* global);

// The global object's lazy value behind `console.Console`: node:console's class, made by the
// module area (which registers the value's initializer at start-up).
inline constexpr unsigned console_class_value_id = lazy_value::console_class;

// Registers `install` as the installer every new runtime global object runs, and `Kiv.inspect`.
// Called once at start-up, before the first VM is created.
void register_globals();

// Replaces the writers of the global's console (null restores standard output / standard error),
// with the colour flags to use for each. For tests and for callers that capture console output.
void set_writers(JSC::JSGlobalObject* global, FormatWriter* out, bool out_colors, FormatWriter* err, bool err_colors);

// Records process.stdout (is_stdout) or process.stderr when it is made, with its write method:
// while script code has put an own write of its own on the stream, console messages go through it.
void note_process_stream(JSC::JSGlobalObject* global, bool is_stdout, JSC::JSObject* stream);

// Prints one console message. When value formatting runs out of memory the engine's out-of-memory
// error is thrown; other failures leave the pending exception.
void message_with_type_and_level(JSC::JSGlobalObject* global, MessageType type, MessageLevel level, const EncodedJSValue* values, size_t count);

// Writes the current stack, as `console.trace` prints it after its values: through the registered
// trace writer (the error printer's remapped frames), else from the engine's stack text.
void write_trace(FormatWriter& writer, JSC::JSGlobalObject* global, bool colors);
using TraceWriter = void (*)(FormatWriter& writer, JSC::JSGlobalObject* global, bool colors);
void set_trace_writer(TraceWriter writer);

// The depth override of the runtime's console settings (`console.depth` of the configuration);
// 0 means none (the default depth 2 applies).
void set_default_depth(uint16_t depth);

}  // namespace console
}  // namespace kiv
