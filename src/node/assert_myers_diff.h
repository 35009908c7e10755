#pragma once
// node:assert's native diff: `myersDiff(actual, expected, checkCommaDisparity, lines)`, the shortest
// edit script of two texts by lines or by code units, last edit first. Engine-facing.

#include <JavaScriptCore/JSCJSValue.h>

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_assert {

// The binding object: its only property is the function "myersDiff" (length 2).
JSC::JSValue create_myers_diff_binding(Host::GlobalObject* global);

}  // namespace kiv::node_assert
