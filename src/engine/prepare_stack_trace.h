#pragma once
// The two ways an error's `stack` is made once the way is chosen: the runtime's default text, and
// the V8-style `Error.prepareStackTrace` hook called with call sites whose positions went through
// the runtime's source maps. Frames come innermost first; positions here are zero-based.
// Engine-facing.

#include <cstdint>
#include <span>

#include <wtf/Forward.h>

#include "engine/js_value.h"

namespace JSC {
class JSGlobalObject;
class JSObject;
class JSValue;
class StackFrame;
class VM;
}  // namespace JSC

namespace kiv {

namespace Host {
class GlobalObject;
}

// The default stack text: the header from the error's `name` and `message` (read without running
// getters from engine error instances; other objects are read as Node reads them), then the frames.
// Null with the exception pending when reading the name or message threw. Without a lexical global
// object the thread's default one is used.
WTF::String formatStackTextForError(JSC::VM& vm, JSC::JSGlobalObject* lexical_global, JSC::JSGlobalObject* global,
    std::span<const JSC::StackFrame> frames, uint32_t& line, uint32_t& column, WTF::String& source_url, JSC::JSObject* error);

// Calls `prepare` with the error and the call sites of its publicly visible frames (`global` is the
// runtime global object whose call-site class and source maps are used, `lexical_global` the error's
// own). The hook's result (undefined for null); empty with the exception pending.
EncodedJSValue runPrepareStackTrace(JSC::VM& vm, Host::GlobalObject* global, JSC::JSGlobalObject* lexical_global,
    std::span<const JSC::StackFrame> frames, JSC::JSObject* error, JSC::JSValue prepare);

}  // namespace kiv
