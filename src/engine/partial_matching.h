#pragma once
// Partial matching of script values (every enumerable property of a pattern must be present in the
// target with a matching value; other target properties are ignored) and the evaluation of the test
// runner's asymmetric matchers ("any number", "a string containing ...") met among expected values.
// The matcher objects belong to the test runner, which describes them through a reader it
// registers. Engine-facing for the Host part (needs engine_pch.h); the flat entries are engine-free.

#include <cstdint>

#include "engine/js_value.h"

namespace JSC {
class JSCell;
class JSValue;
class ThrowScope;
}  // namespace JSC

namespace kiv {

enum class AsymmetricMatchResult : uint8_t { Pass = 0, Fail = 1, NotAMatcher = 2 };

// The kind of constructor an any-matcher was given.
enum class ExpectAnyKind : uint8_t {
    NotAnObject = 0,
    Symbol = 1,
    String = 2,
    Object = 3,
    Array = 4,
    BigInt = 5,
    Boolean = 6,
    Number = 7,
    Promise = 8,
    Other = 9,
    Thrown = 255,
};

// The eight matcher classes.
enum class AsymmetricMatcherClass : uint8_t {
    Anything,
    Any,
    StringContaining,
    StringMatching,
    ArrayContaining,
    ObjectContaining,
    CloseTo,
    Custom,
};

// Matcher flags: bits 0-1 the promise mode (1 fulfilled, 2 rejected), bit 2 inverted, bits 3-7 the
// any-matcher's kind.
namespace matcher_flags {
inline constexpr uint8_t promise_mode_mask = 3;
inline constexpr uint8_t inverted = 4;
inline constexpr unsigned any_kind_shift = 3;
}  // namespace matcher_flags

// What a matcher object holds, as its reader reports it: `stored` is the constructor, substring or
// pattern, array, object, or expected number; `second` is the close-to matcher's precision.
struct AsymmetricMatcherFields {
    AsymmetricMatcherClass kind;
    uint8_t flags;
    EncodedJSValue stored;
    EncodedJSValue second;
};

// The test runner's description of its matcher objects: false when the cell is no matcher (the
// class must match exactly). Set once at start-up; while unset no value is a matcher.
using AsymmetricMatcherReader = bool (*)(JSC::JSCell* cell, AsymmetricMatcherFields* out);
// Runs a custom matcher with its flags and the value; true when it passed without error. False with
// the exception pending when it threw.
using CustomMatcherRunner = bool (*)(JSC::JSGlobalObject* global, JSC::JSCell* matcher, uint8_t flags, EncodedJSValue value);
void set_asymmetric_matcher_reader(AsymmetricMatcherReader reader, CustomMatcherRunner custom);

// The partial match with matchers: `received` is the target, `expected` the pattern; both must be
// objects (the callers check). With `replace_matched` a matched matcher is stored over the value it
// matched. The caller checks for a pending exception afterwards.
bool JSValue__deepMatchWithMatchers(EncodedJSValue received, EncodedJSValue expected, JSC::JSGlobalObject* global, bool replace_matched);
// The partial match without matchers (`Kiv.deepMatch`): `pattern` against `target`.
bool JSValue__deepMatch(EncodedJSValue target, EncodedJSValue pattern, JSC::JSGlobalObject* global);

// The kind of a constructor for an any-matcher; Thrown when reading a `constructor` threw.
ExpectAnyKind ExpectAny__classifyConstructor(JSC::JSGlobalObject* global, EncodedJSValue value);

namespace Host {

// The verdict of a matcher cell on `value`; NotAMatcher for any other cell. Writes the matcher's
// flags to `flags` (the close-to and custom matchers clear the inverted bit there). A pending
// exception after an engine call gives Fail.
AsymmetricMatchResult matchAsymmetricMatcher(JSC::JSGlobalObject* global, JSC::JSCell* candidate, EncodedJSValue value, uint8_t* flags);

// Registers the namespace members `Kiv.deepEquals(a, b, strict)` (strict only for exactly true) and
// `Kiv.deepMatch(pattern, target)`; once, at start-up.
void register_kiv_comparison_members();

}  // namespace Host
}  // namespace kiv
