#pragma once
// How Node-style messages name a value: the type description after "Received " ("type string
// ('abc')", "an instance of Foo", "function f") and the plain description inside range and value
// messages ("[Function: f]", 'abc'). Engine-facing (needs engine_pch.h).
//
// A describer that meets an exception (a getter, a string conversion) stops writing and leaves it
// pending; the builder keeps what was written.

#include <wtf/text/StringBuilder.h>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace kiv::Host {

void describeTypeForError(JSC::VM& vm, JSC::JSGlobalObject* global, WTF::StringBuilder& builder, JSC::JSValue value);
void appendValueDescription(JSC::JSGlobalObject* global, WTF::StringBuilder& builder, JSC::JSValue value, bool quote_strings);
// The name without running script getters; null or empty when there is none.
WTF::String getFunctionNameForError(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* function);
// The engine's display name of a function (its `displayName`, else its name), with "default" for an
// anonymous default-exported function (the engine keeps its loader-private name there).
WTF::String functionDisplayName(JSC::VM& vm, JSC::JSObject* object);

// The runtime's value formatter (the text console.log writes), which the plain description uses
// for objects, arrays and BigInts. Installed by the console layer; the result is released here.
using ValueFormatter = KivString (*)(JSC::JSGlobalObject* global, EncodedJSValue value);
void set_value_formatter(ValueFormatter formatter);

}  // namespace kiv::Host
