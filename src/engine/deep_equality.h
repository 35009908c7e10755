#pragma once
// Structural comparison of two script values, loose or strict, for the runtime namespace's
// deepEquals and the test runner's equality matchers. Engine-free: the engine types are only declared.

#include <cstdint>

#include "engine/js_value.h"

namespace JSC {
class JSObject;
class Structure;
}  // namespace JSC

namespace kiv {

// The answer of the per-kind step: bit 8 set means decided, bit 0 is the result.
enum class KindComparison : uint16_t {
    Undecided = 0,
    Unequal = 256,
    Equal = 257,
};

// The per-kind step for the runtime's own classes that keep their state in the native cell, not in
// script properties (URL, URLSearchParams): Undecided when neither object is one of them or when
// the generic walk of their properties decides. Registered once at start by the area that defines
// the classes, before any VM runs.
using WrapperComparison = KindComparison (*)(JSC::JSGlobalObject* global, JSC::JSObject* a, JSC::JSObject* b);
void add_wrapper_comparison(WrapperComparison comparison);

// Loose and strict comparison of left and right. False with the exception pending when an engine
// operation (a getter, a proxy trap, a conversion) threw, or on stack overflow.
bool JSValue__deepEquals(EncodedJSValue left, EncodedJSValue right, JSC::JSGlobalObject* global);
bool JSValue__strictDeepEquals(EncodedJSValue left, EncodedJSValue right, JSC::JSGlobalObject* global);

namespace Host {

// The comparison context of one top-level call: keeps every compared object alive and holds the
// pairs of the object comparisons in progress (cycle detection).
struct DeepEqualsContext;

template<bool strict>
bool deepEquals(JSC::JSGlobalObject* global, EncodedJSValue left, EncodedJSValue right, DeepEqualsContext& context, bool push);

template<bool strict>
KindComparison deepEqualsByKind(JSC::JSGlobalObject* global, DeepEqualsContext& context, JSC::JSObject* a, JSC::JSObject* b);

// An own element of the object without the prototype chain: getters run; empty when absent or on a throw.
EncodedJSValue getOwnIndexedValue(JSC::JSGlobalObject* global, JSC::JSObject* object, uint64_t index);
// Sameness of two values of which one at least is not an object: numbers by bits with NaN equal to
// NaN, strings by characters, BigInts by value, anything else by identity.
bool samePrimitive(JSC::JSGlobalObject* global, EncodedJSValue a, EncodedJSValue b);
// Whether the object's own properties can be read straight from the structure's property table.
bool canEnumerateFromStructure(JSC::Structure* structure);

}  // namespace Host
}  // namespace kiv
