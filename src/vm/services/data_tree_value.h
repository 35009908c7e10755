#pragma once
// The script value of a parsed data tree, for the data-format parse functions (Kiv.TOML.parse...)
// and data-file imports alike: arrays, objects, strings, numbers, booleans and null; every other
// node is undefined. Keys that are no strings are named by their value's string. A payload
// reachable twice becomes one script value reachable twice, so a tree that contains itself becomes
// a cyclic value. Nesting stops with a stack-overflow failure while 128 KiB of stack are still left.
// Engine-facing.

#include <cstdint>

#include "engine/js_value.h"
#include "toolchain/ast.h"

namespace JSC {
class JSGlobalObject;
}

namespace kiv::data_tree {

enum class FailureClass : uint8_t { out_of_memory = 0, exception = 1, terminated = 2, stack_exhausted = 3 };

struct Conversion {
    bool failed = false;
    FailureClass failure = FailureClass::out_of_memory;
    EncodedJSValue value = js_value::empty;
};

// Converts `root`; on failure nothing is thrown and the class says why.
Conversion to_js_value(JSC::JSGlobalObject* global, const ast::Expr& root);

// The parse functions' entry: the value, or empty with the class's error thrown (out of memory,
// stack overflow) or the pending exception or termination left as it is.
EncodedJSValue to_js_value_or_throw(JSC::JSGlobalObject* global, const ast::Expr& root);

inline constexpr size_t stack_reserve = 128 * 1024;

}  // namespace kiv::data_tree
