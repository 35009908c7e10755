/*
 * Checks JavaScript arguments natively: a value that passes yields undefined, a boolean or a value
 * to use, and a value that fails leaves one exception pending on the throw scope. Most functions
 * take the value first and its name second, and test the type before the range, so a wrong type is
 * reported ahead of a bad bound. An empty return value means that an exception is pending, which
 * is different from returning undefined. Converting a bound or reading a length may run script, so
 * each such step is followed by an exception check. At the end, a compile-time table maps an index
 * to the creator of each function, and no mutable state is shared between calls.
 */
#include "node/validators.h"

#include <cmath>

#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSDataView.h>
#include <JavaScriptCore/JSTypedArrays.h>

#include "engine/buffer_encoding.h"
#include "engine/error_builders.h"
#include "engine/global_object.h"
#include "vm/process/process_object.h"

namespace kiv::node_validators {

namespace {

using JSC::JSValue;
using JSC::EncodedJSValue;

// This is 2^53 - 1, the largest integer n for which n and n + 1 are both exact doubles;
// validateInteger uses it and its negation as default bounds.
constexpr double max_safe_integer = 9007199254740991.0;

// The finite test is needed because truncating an infinity gives the same infinity back, which
// would otherwise count as an integer. Negative zero counts as one.
bool is_integer(double number) { return std::isfinite(number) && number == std::trunc(number); }

// A bound: its default when undefined, else ToNumber (which may run script and throw).
bool bound_of(JSC::JSGlobalObject* global, JSValue value, double fallback, double& out)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // Only undefined selects the default. A null bound goes through ToNumber and becomes 0, so a
    // null max means "at most 0", not "no maximum".
    if (value.isUndefined()) {
        out = fallback;
        return true;
    }
    out = value.toNumber(global);
    RETURN_IF_EXCEPTION(scope, false);
    return true;
}

EncodedJSValue undefined() { return JSValue::encode(JSC::jsUndefined()); }

JSC_DEFINE_HOST_FUNCTION(validateObject, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue value = frame->argument(0);
    // Null fails here because it is not an object, and functions are refused although they are
    // objects.
    bool acceptable = value.isObject() && !value.isCallable();
    if (acceptable) {
        // The array test looks through a Proxy to its target and throws for a revoked one, so the
        // exception has to be checked before the answer is used.
        acceptable = !JSC::isArray(global, value);
        RETURN_IF_EXCEPTION(scope, {});
    }
    if (!acceptable)
        return Host::throwInvalidArgTypeErrorForValueName(scope, global, frame->argument(1), "object"_s, value);
    return undefined();
}

// Node's validators join their bounds with "&&" (the older checks of Buffer and zlib say "and").
JSC::EncodedJSValue throw_outside_bounds(JSC::ThrowScope& scope, JSC::JSGlobalObject* global, JSValue name, JSValue value, double min, double max)
{
    // Each converted number is text held in its buffer, and both texts are needed at once when the
    // range is joined, hence two buffers that live until then. Bounds 0 and 255 give ">= 0 && <=
    // 255".
    WTF::NumberToStringBuffer low, high;
    WTF::String range = makeString(">= "_s, WTF::numberToStringAndSize(min, low), " && <= "_s, WTF::numberToStringAndSize(max, high));
    return Host::throwOutOfRangeErrorWithTextForValueName(scope, global, name, range, value);
}

JSC_DEFINE_HOST_FUNCTION(validateInteger, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue value = frame->argument(0);
    if (!value.isNumber())
        return Host::throwInvalidArgTypeErrorForValueName(scope, global, frame->argument(1), "number"_s, value);
    double min, max;
    // Both bounds are converted before the value is examined, so a bound whose conversion throws
    // wins over a value that is no integer. If min throws, max is not converted at all.
    if (!bound_of(global, frame->argument(2), -max_safe_integer, min) || !bound_of(global, frame->argument(3), max_safe_integer, max))
        return {};
    // A max below min (or NaN) is raised to min.
    double effective_max = min < max ? max : min;
    double number = value.asNumber();
    // For an infinity or NaN the subtraction gives NaN, which also differs from 0, so these are
    // reported as non-integers and not as out of range.
    if (number - std::trunc(number) != 0 || !std::isfinite(number))
        return Host::throwOutOfRangeErrorWithTextForValueName(scope, global, frame->argument(1), "an integer"_s, value);
    // With min 5 and max 3 the effective maximum is 5: the value 5 passes, while 4 is refused with
    // the range ">= 5 && <= 5", the bounds really applied.
    if (number < min || number > effective_max)
        return throw_outside_bounds(scope, global, frame->argument(1), value, min, effective_max);
    return undefined();
}

// The checks of validateNumber; false with the exception thrown.
bool check_number(JSC::JSGlobalObject* global, JSValue value, JSValue name, JSValue min_value, JSValue max_value)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!value.isNumber()) {
        Host::throwInvalidArgTypeErrorForValueName(scope, global, name, "number"_s, value);
        return false;
    }
    // Both conversions run even when a bound is absent: undefined gives NaN and null gives 0.
    // Those results are ignored, because the flags below look at the original values.
    double min = min_value.toNumber(global);
    RETURN_IF_EXCEPTION(scope, false);
    double max = max_value.toNumber(global);
    RETURN_IF_EXCEPTION(scope, false);
    bool has_min = !min_value.isUndefinedOrNull();
    bool has_max = !max_value.isUndefinedOrNull();
    double number = value.asNumber();
    // NaN compares false with everything, so it needs its own term: it fails as soon as one bound
    // is given and passes when there is none. Infinity likewise passes without bounds.
    bool fails = (has_min && number < min) || (has_max && number > max) || ((has_min || has_max) && std::isnan(number));
    if (!fails)
        return true;
    // The message names just the bounds that were given. The boolean passed to the single-bound
    // helper is false for a minimum and true for a maximum.
    if (has_min && has_max)
        throw_outside_bounds(scope, global, name, value, min, max);
    else if (has_min)
        Host::throwOutOfRangeErrorWithBound(scope, global, name, false, value, min);
    else
        Host::throwOutOfRangeErrorWithBound(scope, global, name, true, value, max);
    return false;
}

JSC_DEFINE_HOST_FUNCTION(validateNumber, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (!check_number(global, frame->argument(0), frame->argument(1), frame->argument(2), frame->argument(3)))
        return {};
    return undefined();
}

// validateFiniteNumber's answer: true, false, or none with the exception thrown.
std::optional<bool> finite_number(JSC::JSGlobalObject* global, JSValue number, JSValue name)
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    // Undefined and NaN both answer false, meaning "no number given", which lets a caller fall
    // back to a default instead of failing.
    if (number.isUndefined())
        return false;
    if (number.isNumber() && std::isfinite(number.asNumber()))
        return true;
    if (number.isNumber() && std::isnan(number.asNumber()))
        return false;
    // Without bounds check_number can fail only on the type, so this throws for non-numbers. What
    // gets past it is positive or negative infinity, refused just below.
    if (!check_number(global, number, name, JSC::jsUndefined(), JSC::jsUndefined()))
        return std::nullopt;
    Host::throwOutOfRangeErrorWithTextForValueName(scope, global, name, "a finite number"_s, number);
    return std::nullopt;
}

JSC_DEFINE_HOST_FUNCTION(validateFiniteNumber, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    std::optional<bool> finite = finite_number(global, frame->argument(0), frame->argument(1));
    if (!finite)
        return {};
    return JSValue::encode(JSC::jsBoolean(*finite));
}

JSC_DEFINE_HOST_FUNCTION(checkRangesOrGetDefault, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue number = frame->argument(0);
    std::optional<bool> finite = finite_number(global, number, frame->argument(1));
    if (!finite)
        return {};
    // The default is returned as it was passed, unchecked, and before the bounds are converted, so
    // bounds that would throw have no effect here.
    if (!*finite)
        return JSValue::encode(frame->argument(4));
    double lower = frame->argument(2).toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    double upper = frame->argument(3).toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    double value = number.asNumber();
    // An undefined bound is NaN here and limits nothing: with lower undefined and upper 3, the
    // value 5 fails and -5 passes. A null bound counts as 0, unlike in check_number.
    if (value < lower || value > upper)
        return Host::throwOutOfRangeErrorWithBoundsForValueName(scope, global, frame->argument(1), number, lower, upper);
    return JSValue::encode(number);
}

bool port_white_space(UChar c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a)
        || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0xfeff;
}

JSC_DEFINE_HOST_FUNCTION(validatePort, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue port = frame->argument(0);
    JSValue name = frame->argument(1).isUndefined() ? JSValue(JSC::jsNontrivialString(vm, "Port"_s)) : frame->argument(1);
    bool allow_zero = frame->argument(2).isUndefined() ? true : frame->argument(2).toBoolean(global);
    bool acceptable = port.isNumber();
    // A string needs at least one character that is not white space, because ToNumber turns "" and
    // " " into 0, which would then pass as port 0. The loop stops at the first such character.
    if (port.isString()) {
        WTF::String text = JSC::asString(port)->value(global);
        RETURN_IF_EXCEPTION(scope, {});
        for (unsigned i = 0; i < text.length() && !acceptable; i++)
            acceptable = !port_white_space(text[i]);
    }
    // Values other than numbers and strings never reach the conversion, so true is refused
    // although ToNumber would make it 1. Strings follow ToNumber's rules: "8080" and "0x1F90" both
    // give 8080, and "80a" gives NaN, which fails.
    if (acceptable) {
        double number = port.toNumber(global);
        RETURN_IF_EXCEPTION(scope, {});
        acceptable = is_integer(number) && number >= 0 && number <= 65535 && (allow_zero || number != 0);
    }
    if (!acceptable)
        return Host::throwSocketBadPortError(scope, global, name, port, allow_zero);
    // The caller gets its own value back, not the converted number: the string "8080" stays a
    // string.
    return JSValue::encode(port);
}

JSC_DEFINE_HOST_FUNCTION(validateAbortSignal, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue signal = frame->argument(0);
    // A missing signal is accepted, but null is not: it is no object and falls through to the type
    // error.
    if (signal.isUndefined())
        return undefined();
    if (signal.isObject()) {
        // A signal of any realm or class passes by the `aborted` test, as node's `in` check.
        bool has = JSC::asObject(signal)->hasProperty(global, JSC::Identifier::fromString(vm, "aborted"_s));
        // The lookup covers the prototype chain and may run a Proxy's trap, which can throw.
        RETURN_IF_EXCEPTION(scope, {});
        if (has)
            return undefined();
    }
    return Host::throwInvalidArgTypeErrorForValueName(scope, global, frame->argument(1), "AbortSignal"_s, signal);
}

JSC_DEFINE_HOST_FUNCTION(validateArray, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = frame->argument(0);
    bool array = JSC::isArray(global, value);
    RETURN_IF_EXCEPTION(scope, {});
    if (!array)
        return Host::throwInvalidArgTypeErrorForValueName(scope, global, frame->argument(1), "Array"_s, value);
    // A Proxy around an array also passes the test above, so the length is read as an ordinary
    // property and converted, either of which may run script.
    JSValue length_value = JSC::asObject(value)->get(global, vm.propertyNames->length);
    RETURN_IF_EXCEPTION(scope, {});
    double length = length_value.toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    double min_length;
    if (!bound_of(global, frame->argument(2), 0, min_length))
        return {};
    // A length equal to the minimum passes: with a minimum of 2, two elements are accepted and one
    // is refused.
    if (length < min_length) {
        WTF::NumberToStringBuffer buffer;
        WTF::String reason = makeString("must be longer than "_s, WTF::numberToStringAndSize(min_length, buffer));
        return Host::throwInvalidArgValueErrorForValueName(scope, global, frame->argument(1), value, reason);
    }
    return undefined();
}

JSC_DEFINE_HOST_FUNCTION(validateInt32, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue value = frame->argument(0);
    // An int32 without bounds lies in the default range by its representation, so nothing needs
    // converting. An integer stored as a double, or a call with bounds, takes the longer path
    // below.
    if (value.isInt32() && frame->argument(2).isUndefined() && frame->argument(3).isUndefined())
        return undefined();
    if (!value.isNumber())
        return Host::throwInvalidArgTypeErrorForValueName(scope, global, frame->argument(1), "number"_s, value);
    double min, max;
    if (!bound_of(global, frame->argument(2), -2147483648.0, min) || !bound_of(global, frame->argument(3), 2147483647.0, max))
        return {};
    double number = value.asNumber();
    if (!is_integer(number))
        return Host::throwOutOfRangeErrorWithTextForValueName(scope, global, frame->argument(1), "an integer"_s, value);
    // The bounds apply exactly as given; a max below min is not raised here as it is in
    // validateInteger.
    if (number > max || number < min)
        return throw_outside_bounds(scope, global, frame->argument(1), value, min, max);
    return undefined();
}

JSC_DEFINE_HOST_FUNCTION(validateUint32, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue value = frame->argument(0);
    if (!value.isNumber())
        return Host::throwInvalidArgTypeErrorForValueName(scope, global, frame->argument(1), "number"_s, value);
    double number = value.asNumber();
    if (!is_integer(number))
        return Host::throwOutOfRangeErrorWithTextForValueName(scope, global, frame->argument(1), "an integer"_s, value);
    // The third argument asks for a positive value: when truthy, 0 is refused and the range shown
    // starts at 1.
    double min = frame->argument(2).toBoolean(global) ? 1 : 0;
    if (number > 4294967295.0 || number < min)
        return throw_outside_bounds(scope, global, frame->argument(1), value, min, 4294967295.0);
    return undefined();
}

JSC_DEFINE_HOST_FUNCTION(validateSignalName, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue signal = frame->argument(0);
    JSValue name = frame->argument(1).isUndefined() ? JSValue(JSC::jsNontrivialString(vm, "signal"_s)) : frame->argument(1);
    if (!signal.isString())
        return Host::throwInvalidArgTypeErrorForValueName(scope, global, name, "string"_s, signal);
    WTF::String text = JSC::asString(signal)->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Text outside ASCII is turned away first, since the conversion to bytes cannot represent it
    // and would look up some other name. A signal number of 0 means the name is unknown.
    auto known = [](const WTF::String& candidate) {
        if (!candidate.containsOnlyASCII())
            return false;
        return process::signal_number(std::string_view(candidate.ascii().data())) != 0;
    };
    if (known(text))
        return undefined();
    // The uppercase lookup does not rescue the value, it only shapes the error: "sigterm" is still
    // refused, but the flag tells the error builder that "SIGTERM" exists.
    return Host::throwUnknownSignalError(scope, global, signal, known(text.convertToUppercaseWithoutLocale()));
}

JSC_DEFINE_HOST_FUNCTION(validateEncoding, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue data = frame->argument(0);
    JSValue encoding = frame->argument(1);
    if (!frame->argumentCount() || !encoding.isString())
        return undefined();
    WTF::String name = JSC::asString(encoding)->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Such a name is treated as one that is not hex, so it passes; this function does not report
    // unknown encodings.
    if (!name.containsOnlyASCII() || name.length() > 256)
        return undefined();
    if (Encoding::from_bytes(std::string_view(name.ascii().data(), name.length())) != Encoding::hex)
        return undefined();
    double length;
    if (data.isString()) {
        length = JSC::asString(data)->length();
    } else if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(data)) {
        // A typed array counts elements and a DataView, which has no element count, counts bytes:
        // a Uint16Array over 6 bytes has length 3.
        length = view->type() == JSC::DataViewType ? static_cast<double>(view->byteLength()) : static_cast<double>(view->length());
    } else if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(data)) {
        length = static_cast<double>(buffer->impl()->byteLength());
    } else if (data.isObject()) {
        JSValue length_value = JSC::asObject(data)->get(global, vm.propertyNames->length);
        RETURN_IF_EXCEPTION(scope, {});
        // ToLength turns a missing, NaN or negative length into 0, so an object without a length
        // counts as even and passes.
        length = length_value.toLength(global);
        RETURN_IF_EXCEPTION(scope, {});
    } else {
        return undefined();
    }
    // Two hex digits make one byte, so an odd length cannot be whole: "abc" fails with length 3.
    // Only the length is tested, not the characters.
    if (std::fmod(length, 2) != 0) {
        WTF::NumberToStringBuffer buffer;
        WTF::String reason = makeString("is invalid for data of length "_s, WTF::numberToStringAndSize(length, buffer));
        return Host::throwInvalidArgValueErrorWithString(scope, global, "encoding"_s, encoding, reason);
    }
    return undefined();
}

JSC_DEFINE_HOST_FUNCTION(validatePlainFunction, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue value = frame->argument(0);
    // Anything callable passes, classes and callable proxies included.
    if (!value.isCallable())
        return Host::throwInvalidArgTypeErrorForValueName(scope, global, frame->argument(1), "function"_s, value);
    return undefined();
}

JSC_DEFINE_HOST_FUNCTION(validateBuffer, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    JSValue buffer = frame->argument(0);
    // Undefined passes, and so does any view, DataView included. A bare ArrayBuffer is not a view
    // and is refused.
    if (buffer.isUndefined() || JSC::jsDynamicCast<JSC::JSArrayBufferView*>(buffer))
        return undefined();
    return Host::throwInvalidArgTypeErrorForValueName(scope, global, frame->argument(1), "Buffer, TypedArray, or DataView"_s, buffer);
}

JSC_DEFINE_HOST_FUNCTION(validateOneOf, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSValue value = frame->argument(0);
    // The list must be a real array; a Proxy around one, which validateArray accepts, is refused
    // here, and the error then concerns "values" and not the value under test.
    auto* allowed = JSC::jsDynamicCast<JSC::JSArray*>(frame->argument(2));
    if (!allowed)
        return Host::throwInvalidArgTypeError(scope, global, "values"_s, "Array"_s, frame->argument(2));
    unsigned length = allowed->length();
    for (unsigned i = 0; i < length; i++) {
        JSValue element = allowed->get(global, i);
        RETURN_IF_EXCEPTION(scope, {});
        // SameValue differs from === in two cases: NaN matches NaN, and 0 does not match -0.
        bool same = JSC::sameValue(global, element, value);
        RETURN_IF_EXCEPTION(scope, {});
        if (same)
            return undefined();
    }
    return Host::throwInvalidArgValueOneOfError(scope, global, frame->argument(1), value, "must be one of: "_s, allowed);
}

// Left undefined on purpose of the table below: an id without a row of its own then stops the
// build instead of leaving a gap.
template<unsigned id>
struct Row;

// The function's identifier doubles as its JavaScript name, so renaming the C++ function changes
// what scripts see. The last parameter becomes the script-visible `length`.
#define KIV_VALIDATOR_ROW(row_id, function, row_length) \
    template<> \
    struct Row<row_id> { \
        static JSC::JSValue create(Host::GlobalObject* global) \
        { \
            return JSC::JSFunction::create(global->vm(), global, row_length, #function ""_s, function, JSC::ImplementationVisibility::Public); \
        } \
    };

// The first number is the index passed to validator_creator, so index 5 makes validatePort.
// Renumbering rows changes which function a caller receives; a new row also needs validator_count
// raised, or its index is refused.
KIV_VALIDATOR_ROW(0, validateObject, 2)
KIV_VALIDATOR_ROW(1, validateInteger, 0)
KIV_VALIDATOR_ROW(2, validateNumber, 0)
KIV_VALIDATOR_ROW(3, validateFiniteNumber, 0)
KIV_VALIDATOR_ROW(4, checkRangesOrGetDefault, 0)
KIV_VALIDATOR_ROW(5, validatePort, 0)
KIV_VALIDATOR_ROW(6, validateAbortSignal, 0)
KIV_VALIDATOR_ROW(7, validateArray, 0)
KIV_VALIDATOR_ROW(8, validateInt32, 0)
KIV_VALIDATOR_ROW(9, validateUint32, 0)
KIV_VALIDATOR_ROW(10, validateSignalName, 0)
KIV_VALIDATOR_ROW(11, validateEncoding, 0)
KIV_VALIDATOR_ROW(12, validatePlainFunction, 0)
KIV_VALIDATOR_ROW(13, validateBuffer, 0)
KIV_VALIDATOR_ROW(14, validateOneOf, 0)

#undef KIV_VALIDATOR_ROW

template<unsigned... ids>
constexpr std::array<ValidatorCreator, sizeof...(ids)> creators(std::integer_sequence<unsigned, ids...>)
{
    // Expands to the address of each row's creator in id order, so a creator's position in the
    // array equals its id.
    return { &Row<ids>::create... };
}

constexpr auto all_creators = creators(std::make_integer_sequence<unsigned, validator_count>());

}  // namespace

ValidatorCreator validator_creator(unsigned index)
{
    // An index past the table gives a null pointer, which the caller has to test before calling.
    return index < validator_count ? all_creators[index] : nullptr;
}

}  // namespace kiv::node_validators
