/*
 * Decides whether a value fits an expected pattern, for script calls and for native callers
 * working with asymmetric matchers. `deep_match` walks the pattern's keys, recursing into nested
 * objects, and in its matcher-aware form asks `verdict` about each property pair first. `verdict`
 * calls `Host::matchAsymmetricMatcher`, which reads a matcher through an installed hook, and then
 * applies the inverted flag. That hook and the custom runner are process-wide atomics, and until a
 * reader is installed no value counts as a matcher. A false or Fail result may come with an
 * exception pending, so callers check for one before trusting the answer.
 */
#include "engine/partial_matching.h"

#include <atomic>
#include <cmath>

#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/VMInlines.h>
#include <JavaScriptCore/PropertyNameArray.h>
#include <JavaScriptCore/RegExpObject.h>
#include <wtf/HashSet.h>

#include "engine/bridge_internal.h"
#include "engine/deep_equality.h"
#include "engine/kiv_namespace.h"

namespace kiv {

using bridge::decode;
using bridge::encode;

namespace {

// Recognizes a matcher cell and fills in its fields. The acquire load in `matchAsymmetricMatcher`
// pairs with the release store in the setter, so whatever was written before installation is
// visible to the matching thread.
std::atomic<AsymmetricMatcherReader> matcher_reader { nullptr };
// Runs custom matchers. While it is null, a custom matcher fails.
std::atomic<CustomMatcherRunner> custom_runner { nullptr };

// One top-level match: the objects met on each side (each compared once, which also stops cycles)
// and the values read, kept alive for the collector.
struct MatchContext {
    WTF::HashSet<JSC::JSCell*> target_seen;
    WTF::HashSet<JSC::JSCell*> pattern_seen;
    // The sets above hold raw cell pointers that the collector does not see. Without this buffer,
    // an object produced by a getter could be collected and its address reused, and the new object
    // would be taken for one already met.
    JSC::MarkedArgumentBuffer values;
};

// Full deep equality in the non-strict mode. It can run script, so callers check for an exception
// before using the result.
bool loose_equal(JSC::JSGlobalObject* global, JSC::JSValue left, JSC::JSValue right)
{
    return JSValue__deepEquals(encode(left), encode(right), global);
}

// `JSC::isArray` looks through a Proxy and throws on a revoked one, so each call needs an
// exception check.
bool is_array(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    return value.isObject() && JSC::isArray(global, value);
}

// Zero for anything that is not a JSArray, including a Proxy around one, although `is_array`
// accepts such a Proxy.
uint32_t indexed_length(JSC::JSObject* object)
{
    if (auto* array = JSC::jsDynamicCast<JSC::JSArray*>(object))
        return array->length();
    return 0;
}

// A matcher's verdict on a value, with the inverted flag applied; NotAMatcher for other values.
AsymmetricMatchResult verdict(JSC::JSGlobalObject* global, JSC::JSValue candidate, JSC::JSValue value)
{
    // Matchers are heap cells, so numbers, booleans, null and undefined are ruled out without
    // calling the hook.
    if (!candidate || !candidate.isCell())
        return AsymmetricMatchResult::NotAMatcher;
    uint8_t flags = 0;
    AsymmetricMatchResult result = Host::matchAsymmetricMatcher(global, candidate.asCell(), encode(value), &flags);
    if (result == AsymmetricMatchResult::NotAMatcher)
        return result;
    // The inequality acts as an exclusive or: a Pass with the inverted flag is true != true, hence
    // Fail, and a Fail with it is false != true, hence Pass. A Fail caused by an exception is
    // flipped as well, which is why callers look at the exception before the result.
    bool pass = (result == AsymmetricMatchResult::Pass) != ((flags & matcher_flags::inverted) != 0);
    return pass ? AsymmetricMatchResult::Pass : AsymmetricMatchResult::Fail;
}

// Subset match: every enumerable key of the pattern must exist in the target with a fitting value,
// while extra target keys are ignored unless both sides are arrays. {a: 1, b: 2} fits the pattern
// {a: 1}, but not the reverse. Both values must be objects, since the results of `getObject()` are
// used unchecked. A null `context` means nested objects are compared by full equality instead of
// recursion.
template<bool with_matchers>
bool deep_match(JSC::JSGlobalObject* global, JSC::JSValue target_value, JSC::JSValue pattern_value, MatchContext* context, bool replace_matched, bool nested_full_equality)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The same object on both sides matches at once, without reading any property.
    if (encode(target_value) == encode(pattern_value))
        return true;
    // The seen sets end cycles but not long chains of distinct objects. Very deep nesting gets a
    // script-level stack overflow error here instead of exhausting the native stack.
    if (!vm.isSafeToRecurseSoft()) [[unlikely]] {
        JSC::throwStackOverflowError(global, scope);
        return false;
    }
    JSC::JSObject* target = target_value.getObject();
    JSC::JSObject* pattern = pattern_value.getObject();

    JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::StringsAndSymbols, JSC::PrivateSymbolMode::Exclude);
    // Collects inherited enumerable names as well as own ones, symbols included. The target is
    // likewise searched through its prototype chain below.
    pattern->getPropertyNames(global, names, JSC::DontEnumPropertiesMode::Exclude);
    RETURN_IF_EXCEPTION(scope, false);

    bool target_is_array = is_array(global, target);
    RETURN_IF_EXCEPTION(scope, false);
    bool pattern_is_array = is_array(global, pattern);
    RETURN_IF_EXCEPTION(scope, false);
    // Two arrays must agree in length and in number of enumerable keys, so [1, 2, 3] does not fit
    // the pattern [1, 2]. The key count also separates holes: [1, , 3] has length 3 but two keys,
    // and differs from [1, 2, 3].
    if (target_is_array && pattern_is_array) {
        if (indexed_length(target) != indexed_length(pattern))
            return false;
        JSC::PropertyNameArray target_names(vm, JSC::PropertyNameMode::StringsAndSymbols, JSC::PrivateSymbolMode::Exclude);
        target->getPropertyNames(global, target_names, JSC::DontEnumPropertiesMode::Exclude);
        RETURN_IF_EXCEPTION(scope, false);
        if (target_names.size() != names.size())
            return false;
    }

    for (const JSC::Identifier& name : names) {
        // Gives the empty value only when the property is missing. A pattern {a: undefined}
        // therefore needs the key: {a: undefined} fits it and {} does not.
        JSC::JSValue target_property = target->getIfPropertyExists(global, name);
        RETURN_IF_EXCEPTION(scope, false);
        if (!target_property)
            return false;
        JSC::JSValue pattern_property = pattern->get(global, name);
        RETURN_IF_EXCEPTION(scope, false);
        if (context) {
            context->values.append(target_property);
            context->values.append(pattern_property);
        }

        if constexpr (with_matchers) {
            // The pattern side is asked first, then the target side, so a matcher works in either
            // object. When one answers, the pair is settled and neither the primitive nor the
            // nested comparison runs.
            AsymmetricMatchResult result = verdict(global, pattern_property, target_property);
            RETURN_IF_EXCEPTION(scope, false);
            if (result != AsymmetricMatchResult::NotAMatcher) {
                if (result == AsymmetricMatchResult::Fail)
                    return false;
                // Replacement writes the matcher over the value it accepted, changing the caller's
                // object. This happens key by key, so replacements already made stay even if a
                // later key fails.
                if (replace_matched) {
                    target->putDirectMayBeIndex(global, name, pattern_property);
                    RETURN_IF_EXCEPTION(scope, false);
                }
                continue;
            }
            result = verdict(global, target_property, pattern_property);
            RETURN_IF_EXCEPTION(scope, false);
            if (result != AsymmetricMatchResult::NotAMatcher) {
                if (result == AsymmetricMatchResult::Fail)
                    return false;
                if (replace_matched) {
                    pattern->putDirectMayBeIndex(global, name, target_property);
                    RETURN_IF_EXCEPTION(scope, false);
                }
                continue;
            }
        }

        // Identical encoded bits settle the simple cases. Equal strings can live in separate cells
        // with different bits, so `samePrimitive` decides when the bits differ.
        if (!target_property.isObject() || !pattern_property.isObject()) {
            if (encode(target_property) != encode(pattern_property) && !Host::samePrimitive(global, encode(target_property), encode(pattern_property)))
                return false;
            RETURN_IF_EXCEPTION(scope, false);
            continue;
        }
        // In this mode only the top level is a subset match; nested objects have to be equal as a
        // whole under `loose_equal`.
        if (nested_full_equality || !context) {
            bool equal = loose_equal(global, target_property, pattern_property);
            RETURN_IF_EXCEPTION(scope, false);
            if (!equal)
                return false;
            continue;
        }
        // Both insertions happen before the test, so both sides are recorded even if one was
        // already known. With t.self = t, the first visit to `self` adds t and recurses, since the
        // top-level objects are not in the sets; the second visit finds it there and stops.
        bool target_new = context->target_seen.add(target_property.asCell()).isNewEntry;
        bool pattern_new = context->pattern_seen.add(pattern_property.asCell()).isNewEntry;
        if (target_new && pattern_new) {
            bool matched = deep_match<with_matchers>(global, target_property, pattern_property, context, replace_matched, false);
            RETURN_IF_EXCEPTION(scope, false);
            if (!matched)
                return false;
        }
    }
    return true;
}

// `value` must already be a string, while `part` is converted and may throw. A null string from a
// failed conversion counts as not found; an empty needle is found in any text.
bool string_contains(JSC::JSGlobalObject* global, JSC::JSValue value, JSC::JSValue part)
{
    WTF::String text = JSC::asString(value)->value(global);
    WTF::String needle = part.toWTFString(global);
    return !text.isNull() && !needle.isNull() && text.find(needle) != WTF::notFound;
}

// Judges by cell type, without running script. Strings, numbers and booleans count both as
// primitives and as wrapper objects, symbols and BigInts only as primitives. `Object` accepts any
// object, including arrays and functions.
bool matches_any_kind(JSC::JSValue value, ExpectAnyKind kind)
{
    switch (kind) {
    case ExpectAnyKind::Symbol:
        return value.isSymbol();
    case ExpectAnyKind::String:
        return value.isString() || (value.isObject() && (value.asCell()->type() == JSC::StringObjectType || value.asCell()->type() == JSC::DerivedStringObjectType));
    case ExpectAnyKind::Object:
        return value.isObject();
    case ExpectAnyKind::Array:
        return value.isObject() && (value.asCell()->type() == JSC::ArrayType || value.asCell()->type() == JSC::DerivedArrayType);
    case ExpectAnyKind::BigInt:
        return value.isBigInt();
    case ExpectAnyKind::Boolean:
        return value.isBoolean() || (value.isObject() && value.asCell()->type() == JSC::BooleanObjectType);
    case ExpectAnyKind::Number:
        return value.isNumber() || (value.isObject() && value.asCell()->type() == JSC::NumberObjectType);
    case ExpectAnyKind::Promise:
        return value.isObject() && value.asCell()->type() == JSC::JSPromiseType;
    default:
        return false;
    }
}

// Stricter than `is_array`: a Proxy around an array is refused, because callers go on to cast the
// value to JSArray.
bool is_js_array(JSC::JSValue value)
{
    return value.isObject() && (value.asCell()->type() == JSC::ArrayType || value.asCell()->type() == JSC::DerivedArrayType);
}

}  // namespace

// These are two separate stores, so a match running between them sees the new reader with the old
// runner. Install both before matching starts.
void set_asymmetric_matcher_reader(AsymmetricMatcherReader reader, CustomMatcherRunner custom)
{
    matcher_reader.store(reader, std::memory_order_release);
    custom_runner.store(custom, std::memory_order_release);
}

namespace Host {

// Returns the verdict before inversion and passes the flags out for the caller to apply.
// `flags_out` is left untouched for NotAMatcher, so callers initialize it. Every kind works on
// `value`, which the promise step may first replace with the settled result.
AsymmetricMatchResult matchAsymmetricMatcher(JSC::JSGlobalObject* global, JSC::JSCell* candidate, EncodedJSValue encoded_value, uint8_t* flags_out)
{
    AsymmetricMatcherReader reader = matcher_reader.load(std::memory_order_acquire);
    AsymmetricMatcherFields fields {};
    if (!candidate || !reader || !reader(candidate, &fields))
        return AsymmetricMatchResult::NotAMatcher;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    *flags_out = fields.flags;
    JSC::JSValue value = decode(encoded_value);
    JSC::JSValue stored = decode(fields.stored);
    // Turns a pending exception into Fail without clearing it, so the caller still finds it.
    auto fail_if_thrown = [&](bool pass) { return scope.exception() || !pass ? AsymmetricMatchResult::Fail : AsymmetricMatchResult::Pass; };

    // Mode 1 wants a fulfilled promise and any other nonzero mode a rejected one. Nothing is
    // awaited: a pending promise or a value that is not a promise fails here, and otherwise
    // matching goes on with the settled result.
    if (uint8_t mode = fields.flags & matcher_flags::promise_mode_mask) {
        auto* promise = value ? JSC::jsDynamicCast<JSC::JSPromise*>(value) : nullptr;
        JSC::JSPromise::Status wanted = mode == 1 ? JSC::JSPromise::Status::Fulfilled : JSC::JSPromise::Status::Rejected;
        if (!promise || promise->status(vm) != wanted)
            return AsymmetricMatchResult::Fail;
        value = promise->result(vm);
    }

    switch (fields.kind) {
    case AsymmetricMatcherClass::Anything:
        return fail_if_thrown(!value.isUndefinedOrNull());
    case AsymmetricMatcherClass::Any: {
        // The kind sits in the upper bits of the flags and may be outside the range tested below,
        // hence the bounds check. A miss is not final: the stored constructor is then asked
        // through `hasInstance`, which covers user classes and may run script.
        auto kind = static_cast<ExpectAnyKind>(fields.flags >> matcher_flags::any_kind_shift);
        if (kind >= ExpectAnyKind::Symbol && kind <= ExpectAnyKind::Promise && matches_any_kind(value, kind))
            return AsymmetricMatchResult::Pass;
        if (!stored.isObject())
            return AsymmetricMatchResult::Fail;
        bool instance = stored.getObject()->hasInstance(global, value);
        return fail_if_thrown(instance);
    }
    case AsymmetricMatcherClass::StringContaining:
        if (!value.isString())
            return AsymmetricMatchResult::Fail;
        return fail_if_thrown(string_contains(global, value, stored));
    case AsymmetricMatcherClass::StringMatching:
        if (!value.isString())
            return AsymmetricMatchResult::Fail;
        if (auto* regexp = stored.isObject() ? JSC::jsDynamicCast<JSC::RegExpObject*>(stored) : nullptr)
            return fail_if_thrown(regexp->test(global, JSC::asString(value)));
        // A string pattern is a plain substring search; its characters have no regular expression
        // meaning.
        if (stored.isString())
            return fail_if_thrown(string_contains(global, value, stored));
        return AsymmetricMatchResult::Fail;
    // Each expected element must equal some received element. Order does not matter and one
    // element may serve several times: expected [3, 1] passes against [1, 2, 3], and expected [1,
    // 1] passes against [1].
    case AsymmetricMatcherClass::ArrayContaining: {
        if (!is_js_array(stored) || !is_js_array(value))
            return AsymmetricMatchResult::Fail;
        auto* expected = JSC::jsCast<JSC::JSArray*>(stored);
        auto* received = JSC::jsCast<JSC::JSArray*>(value);
        uint32_t expected_length = expected->length();
        uint32_t received_length = received->length();
        // An empty expectation passes for every array, the empty one included, so this test must
        // come before the one on the received length.
        if (!expected_length)
            return AsymmetricMatchResult::Pass;
        if (!received_length)
            return AsymmetricMatchResult::Fail;
        for (uint32_t i = 0; i < expected_length; ++i) {
            JSC::JSValue element = expected->getIndex(global, i);
            RETURN_IF_EXCEPTION(scope, AsymmetricMatchResult::Fail);
            bool found = false;
            for (uint32_t j = 0; j < received_length && !found; ++j) {
                JSC::JSValue candidate_element = received->getIndex(global, j);
                RETURN_IF_EXCEPTION(scope, AsymmetricMatchResult::Fail);
                found = loose_equal(global, element, candidate_element);
                RETURN_IF_EXCEPTION(scope, AsymmetricMatchResult::Fail);
            }
            if (!found)
                return AsymmetricMatchResult::Fail;
        }
        return AsymmetricMatchResult::Pass;
    }
    case AsymmetricMatcherClass::ObjectContaining:
        if (!stored.isObject() || !value.isObject())
            return AsymmetricMatchResult::Fail;
        // The null context and the final `true` make this a subset match at the top level with
        // full equality below it. Matchers directly under the stored object's keys are still
        // honoured, and nothing is replaced.
        return fail_if_thrown(deep_match<true>(global, value, stored, nullptr, false, true));
    case AsymmetricMatcherClass::CloseTo: {
        // Clearing the inverted bit keeps this a failure for the negated matcher too: a value that
        // is not a number is neither close nor "not close".
        if (!value.isNumber()) {
            *flags_out &= ~matcher_flags::inverted;
            return AsymmetricMatchResult::Fail;
        }
        double expected = stored.toNumber(global);
        RETURN_IF_EXCEPTION(scope, AsymmetricMatchResult::Fail);
        double received = value.asNumber();
        // Subtracting equal infinities gives NaN, which would fail the comparison below, so they
        // are accepted here.
        if (std::isinf(expected) && std::isinf(received) && std::signbit(expected) == std::signbit(received))
            return AsymmetricMatchResult::Pass;
        int32_t precision = decode(fields.second).toInt32(global);
        RETURN_IF_EXCEPTION(scope, AsymmetricMatchResult::Fail);
        double difference = std::fabs(expected - received);
        // The tolerance is half a unit of the last digit asked for: precision 2 gives 0.01 / 2 =
        // 0.005, so 1.004 is close to 1 and 1.01 is not. A NaN difference compares false and
        // fails.
        return difference < std::pow(10.0, -precision) / 2 ? AsymmetricMatchResult::Pass : AsymmetricMatchResult::Fail;
    }
    // The runner receives the original flags, inversion included, while the caller's copy has that
    // bit cleared. `verdict` therefore takes the runner's answer as final and does not invert it
    // again.
    case AsymmetricMatcherClass::Custom: {
        *flags_out &= ~matcher_flags::inverted;
        CustomMatcherRunner run = custom_runner.load(std::memory_order_acquire);
        if (!run)
            return AsymmetricMatchResult::Fail;
        bool pass = run(global, candidate, fields.flags, encode(value));
        return fail_if_thrown(pass);
    }
    }
    return AsymmetricMatchResult::Fail;
}

namespace {

// Only a third argument that is exactly `true` selects strict comparison. A missing one reads as
// undefined, and truthy values such as 1 also leave it loose.
JSC_DEFINE_HOST_FUNCTION(kivDeepEquals, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 2) {
        JSC::throwTypeError(global, scope, "Expected 2 values to compare"_s);
        return {};
    }
    EncodedJSValue left = encode(frame->uncheckedArgument(0));
    EncodedJSValue right = encode(frame->uncheckedArgument(1));
    bool strict = frame->argument(2).isTrue();
    bool equal = strict ? JSValue__strictDeepEquals(left, right, global) : JSValue__deepEquals(left, right, global);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsBoolean(equal));
}

// Script passes the pattern first and the target second, the reverse of `JSValue__deepMatch`. The
// object check is required because `deep_match` uses both sides as objects without testing them.
JSC_DEFINE_HOST_FUNCTION(kivDeepMatch, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (frame->argumentCount() < 2) {
        JSC::throwTypeError(global, scope, "Expected 2 values to compare"_s);
        return {};
    }
    JSC::JSValue pattern = frame->uncheckedArgument(0);
    JSC::JSValue target = frame->uncheckedArgument(1);
    if (!pattern.isObject() || !target.isObject()) {
        JSC::throwTypeError(global, scope, "Expected 2 objects to match"_s);
        return {};
    }
    bool matched = JSValue__deepMatch(encode(target), encode(pattern), global);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(JSC::jsBoolean(matched));
}

}  // namespace

void register_kiv_comparison_members()
{
    register_kiv_function("deepEquals", kivDeepEquals);
    register_kiv_function("deepMatch", kivDeepMatch);
}

}  // namespace Host

// Both values must be objects. With `replace_matched`, `received` is modified where `expected`
// holds a matcher, and `expected` where `received` holds one. The context lives for this call
// only, so separate matches share no seen objects.
bool JSValue__deepMatchWithMatchers(EncodedJSValue received, EncodedJSValue expected, JSC::JSGlobalObject* global, bool replace_matched)
{
    MatchContext context;
    return deep_match<true>(global, decode(received), decode(expected), &context, replace_matched, false);
}

// Matchers get no special treatment here: one inside the pattern is compared like any other
// object, and neither side is written to.
bool JSValue__deepMatch(EncodedJSValue target, EncodedJSValue pattern, JSC::JSGlobalObject* global)
{
    MatchContext context;
    return deep_match<false>(global, decode(target), decode(pattern), &context, false, false);
}

// Compares by identity with this global's own constructors, so the `Number` of another realm is
// classified as Other.
ExpectAnyKind ExpectAny__classifyConstructor(JSC::JSGlobalObject* global, EncodedJSValue encoded)
{
    JSC::JSValue value = decode(encoded);
    // The empty value encodes as 0 and has to be excluded before `isObject()`, which would treat
    // it as a cell and follow a null pointer.
    if (!encoded || !value.isObject())
        return ExpectAnyKind::NotAnObject;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Reads `constructor` as an ordinary property. Script can replace it with a getter that
    // throws, so each lookup is followed by a check that returns Thrown.
    auto constructor_of = [&](JSC::JSObject* prototype) { return prototype->get(global, vm.propertyNames->constructor); };
    JSC::JSValue number = constructor_of(global->numberPrototype());
    RETURN_IF_EXCEPTION(scope, ExpectAnyKind::Thrown);
    if (value == number)
        return ExpectAnyKind::Number;
    JSC::JSValue boolean = constructor_of(global->booleanPrototype());
    RETURN_IF_EXCEPTION(scope, ExpectAnyKind::Thrown);
    if (value == boolean)
        return ExpectAnyKind::Boolean;
    JSC::JSValue string = constructor_of(global->stringPrototype());
    RETURN_IF_EXCEPTION(scope, ExpectAnyKind::Thrown);
    if (value == string)
        return ExpectAnyKind::String;
    JSC::JSValue symbol = constructor_of(global->symbolPrototype());
    RETURN_IF_EXCEPTION(scope, ExpectAnyKind::Thrown);
    if (value == symbol)
        return ExpectAnyKind::Symbol;
    JSC::JSValue bigint = constructor_of(global->bigIntPrototype());
    RETURN_IF_EXCEPTION(scope, ExpectAnyKind::Thrown);
    if (value == bigint)
        return ExpectAnyKind::BigInt;
    // The last three constructors come from the global itself rather than from a property read, so
    // these comparisons need no exception check.
    if (value == JSC::JSValue(reinterpret_cast<JSC::JSCell*>(global->promiseConstructor())))
        return ExpectAnyKind::Promise;
    if (value == JSC::JSValue(reinterpret_cast<JSC::JSCell*>(global->arrayConstructor())))
        return ExpectAnyKind::Array;
    if (value == JSC::JSValue(reinterpret_cast<JSC::JSCell*>(global->objectConstructor())))
        return ExpectAnyKind::Object;
    // An object that is none of the constructors above, such as `Date`, a user's class or a plain
    // object.
    return ExpectAnyKind::Other;
}

}  // namespace kiv
