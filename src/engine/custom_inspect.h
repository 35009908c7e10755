#pragma once
// Calling an object's custom inspect function the way Node does: with the remaining depth, an
// options object whose own keys are `stylize`, `depth` and `colors` (in that order), and the
// `inspect` function. The value formatter finds the custom function; this makes the call.
// Engine-facing (needs engine_pch.h).

#include <cstdint>

#include "engine/js_value.h"

namespace kiv::Host {

class GlobalObject;

// The `inspect` function handed to custom inspect functions, per global object (the console layer
// installs it); undefined when it has none.
using InspectFunctionSource = JSC::JSValue (*)(GlobalObject* global);
void set_inspect_function_source(InspectFunctionSource source);

// Calls `function` with `this` = `value` and (depth_argument, options, inspect). The options object
// is made only when the stylize function of `colors` is available (the colouring one needs the
// inspect function); otherwise it is undefined. Returns the result, or the empty value with the
// exception pending.
JSC::JSValue callCustomInspect(JSC::JSGlobalObject* global, JSC::JSValue function, JSC::JSValue value, uint32_t depth_argument,
    uint32_t options_depth, bool colors);

}  // namespace kiv::Host
