#pragma once
// napi_values as V8 handles, for an addon that uses Node-API and the V8 interface together (node
// gives both one representation). Declared apart from both interfaces' headers, which clash.

#include <JavaScriptCore/JSCJSValue.h>

#include <cstdint>

#include "engine/global_object.h"

struct napi_value__;

namespace kiv::v8shim {
class GlobalInternals;
// A V8 handle in the current scope of the V8 interface, as a napi_value (null for the empty value).
napi_value__* napi_handle(GlobalInternals* internals, JSC::JSValue value);
// The value behind a napi_value that is a V8 handle.
JSC::JSValue napi_handle_value(napi_value__* value);
// A handle slot of the current scope, for a value escaped from an inner scope.
napi_value__* reserve_napi_handle(GlobalInternals* internals);
// Puts `value` into a slot reserve_napi_handle gave.
void set_napi_handle(GlobalInternals* internals, napi_value__* handle, JSC::JSValue value);
// The handle stack of a global object, its height, and cutting it back to a height.
GlobalInternals* napi_handle_stack(Host::GlobalObject* global);
uint32_t napi_handle_count(GlobalInternals* internals);
void cut_napi_handles(GlobalInternals* internals, uint32_t count);
}  // namespace kiv::v8shim

