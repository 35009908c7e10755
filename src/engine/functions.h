#pragma once
// Native callbacks as script functions, bound functions, direct prototype setting, and the call
// frame a native callback receives.

#include <cstddef>
#include <cstdint>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace JSC {
class CallFrame;
}

namespace kiv {

// The engine's host-function shape: the realm and the call frame in, a value out (the empty value
// with an exception pending on failure).
using JSHostFunction = EncodedJSValue (*)(JSC::JSGlobalObject* global, JSC::CallFrame* frame);

// A null constructor gives a function that throws the engine's not-a-constructor TypeError under `new`.
EncodedJSValue JSFunction__create(JSC::JSGlobalObject* global, const KivString* name, JSHostFunction callback,
    uint32_t argument_count, uint8_t implementation_visibility, uint8_t intrinsic, JSHostFunction constructor);
// Null (0) with a TypeError pending when the target is not callable.
EncodedJSValue JSFunction__bind(EncodedJSValue target, JSC::JSGlobalObject* global, EncodedJSValue bound_this,
    const KivString* name, const EncodedJSValue* arguments, size_t count, double length);
void JSObject__setPrototypeDirect(EncodedJSValue object, EncodedJSValue prototype, JSC::JSGlobalObject* global);

// The call frame of a native callback.
size_t CallFrame__argumentsCount(const JSC::CallFrame* frame);
// undefined past the end.
EncodedJSValue CallFrame__argument(const JSC::CallFrame* frame, size_t index);
EncodedJSValue CallFrame__thisValue(const JSC::CallFrame* frame);
EncodedJSValue CallFrame__newTarget(const JSC::CallFrame* frame);
EncodedJSValue CallFrame__callee(const JSC::CallFrame* frame);

}  // namespace kiv
