/*
 * Bridges native code to the engine's value operations: an encoded value is decoded, cheap type
 * tests answer the cases that need no script, and the rest goes to the engine under a throw scope.
 * After each step that can throw, the function leaves with its failure value and the exception
 * still pending, so a caller has to look for an exception before trusting a zero, false or null.
 * The name lookups share a few local helpers that differ in the order they try the tag, the
 * function name and the class name. Views and raw character pointers handed out own nothing, while
 * the owned string result carries a reference.
 */
#include "engine/conversions.h"

#include <cmath>

#include <JavaScriptCore/CustomGetterSetter.h>
#include <JavaScriptCore/GetterSetter.h>
#include <JavaScriptCore/InternalFunction.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/JSInternalFieldObjectImpl.h>
#include <JavaScriptCore/RegExpObject.h>

#include "engine/bridge_internal.h"

namespace kiv {

using bridge::decode;
using bridge::encode;

// Tests run from cheapest to dearest, and the throw scope is opened only for values whose
// conversion can throw. The BigInt case has to come before toNumber, because ToNumber throws a
// TypeError for a BigInt.
int32_t JSValue__coerceToInt32(EncodedJSValue encoded, JSC::JSGlobalObject* global)
{
    JSC::JSValue value = decode(encoded);
    if (value.isInt32())
        return value.asInt32();
    if (value.isBoolean())
        return value.asBoolean() ? 1 : 0;
    if (value.isUndefinedOrNull())
        return 0;
    // Wraps modulo 2^32 instead of saturating: 4294967297.0 gives 1, and NaN or an infinity gives
    // 0.
    if (value.isDouble())
        return JSC::toInt32(value.asDouble());
    // Two truncations, first to 64 bits and then to 32: 4294967301n (2^32 + 5) gives 5.
    if (value.isBigInt())
        return static_cast<int32_t>(JSC::JSBigInt::toBigInt64(value));
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Strings, symbols and objects arrive here. An object may run its own valueOf or toString, so
    // script can execute during this call.
    double number = value.toNumber(global);
    RETURN_IF_EXCEPTION(scope, 0);
    return JSC::toInt32(number);
}

// An object comes back with the very same encoding, so its identity is kept.
EncodedJSValue JSValue__toObject(EncodedJSValue encoded, JSC::JSGlobalObject* global)
{
    JSC::JSValue value = decode(encoded);
    if (value.isObject())
        return encoded;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSObject* object = value.toObject(global);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return encode(object);
}

// The result is a collector-managed cell with no reference taken, so the caller must keep it
// reachable while using it.
JSC::JSString* JSValue__toJSString(EncodedJSValue encoded, JSC::JSGlobalObject* global)
{
    JSC::JSValue value = decode(encoded);
    if (value.isString())
        return JSC::asString(value);
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSString* string = value.toString(global);
    RETURN_IF_EXCEPTION(scope, nullptr);
    return string;
}

// Neither argument is converted: a wrong type on either side gives false without an exception and
// without running script.
bool JSRegExp__matchesString(EncodedJSValue regexp, JSC::JSGlobalObject* global, EncodedJSValue encoded)
{
    auto* object = JSC::jsDynamicCast<JSC::RegExpObject*>(decode(regexp));
    JSC::JSValue value = decode(encoded);
    if (!object || !value.isString())
        return false;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    bool matched = object->test(global, JSC::asString(value));
    RETURN_IF_EXCEPTION(scope, false);
    return matched;
}

// The haystack is converted before the needle, and a throw in the first conversion means the
// second never runs. An empty needle is found at position 0, so the answer is then true.
bool JSValue__stringIncludes(EncodedJSValue encoded, JSC::JSGlobalObject* global, EncodedJSValue needle)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String haystack = decode(encoded).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    WTF::String wanted = decode(needle).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, false);
    return haystack.find(wanted) != WTF::notFound;
}

// The type flag is tested before hasInstance is called, so an object without it gives false
// quietly. The call itself can run script and throw.
bool JSValue__isInstanceOf(EncodedJSValue encoded, JSC::JSGlobalObject* global, EncodedJSValue constructor)
{
    JSC::JSValue target = decode(constructor);
    if (!target.isObject())
        return false;
    JSC::JSObject* object = JSC::asObject(target);
    if (!object->structure()->typeInfo().implementsHasInstance())
        return false;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    bool result = object->hasInstance(global, decode(encoded));
    RETURN_IF_EXCEPTION(scope, false);
    return result;
}

// Both bounds are inclusive. With minimum 0 and maximum 255, 255n passes while 256n and -1n fail;
// a number such as 5 fails too, since only BigInts count.
bool JSValue__isBigIntInUInt64Range(EncodedJSValue encoded, uint64_t minimum, uint64_t maximum)
{
    JSC::JSValue value = decode(encoded);
    if (!value.isBigInt())
        return false;
    using JSC::JSBigInt;
    // Negative values are turned away first, so the unsigned bounds below are only compared with
    // values of zero or more.
    if (JSBigInt::compare(value, static_cast<int64_t>(0)) == JSBigInt::ComparisonResult::LessThan)
        return false;
    return JSBigInt::compare(value, minimum) != JSBigInt::ComparisonResult::LessThan
        && JSBigInt::compare(value, maximum) != JSBigInt::ComparisonResult::GreaterThan;
}

// Inclusive at both ends; signed bounds need no separate test for negative values.
bool JSValue__isBigIntInInt64Range(EncodedJSValue encoded, int64_t minimum, int64_t maximum)
{
    JSC::JSValue value = decode(encoded);
    if (!value.isBigInt())
        return false;
    using JSC::JSBigInt;
    return JSBigInt::compare(value, minimum) != JSBigInt::ComparisonResult::LessThan
        && JSBigInt::compare(value, maximum) != JSBigInt::ComparisonResult::GreaterThan;
}

// The special cases come first because C's pow and square root differ from the script rules there;
// what is left goes to the squaring loop or to std::pow.
double JSC__operationMathPow(double base, double exponent)
{
    // C's pow gives 1 for pow(1, NaN) and pow(1, Infinity), where script requires NaN.
    if (std::isnan(exponent) || (std::fabs(base) == 1 && std::isinf(exponent)))
        return std::nan("");
    // sqrt alone would give -0 for a base of -0 and NaN for -Infinity; the power has to be +0 and
    // Infinity.
    if (exponent == 0.5) {
        if (base == 0)
            return 0;
        if (base == -INFINITY)
            return INFINITY;
        return std::sqrt(base);
    }
    // The same two bases again: 1 / sqrt(-0) would be -Infinity, and sqrt(-Infinity) would turn
    // the result into NaN.
    if (exponent == -0.5) {
        if (base == 0)
            return INFINITY;
        if (base == -INFINITY)
            return 0;
        return 1 / std::sqrt(base);
    }
    // The range test also makes the cast to unsigned below well defined. An exponent of 0 skips
    // the loop and gives 1, even for a NaN base.
    if (exponent >= 0 && exponent <= 1000 && exponent == std::floor(exponent)) {
        // Repeated squaring, as the engine folds small integral powers.
        unsigned bits = static_cast<unsigned>(exponent);
        double result = 1;
        double square = base;
        // For 3 to the 5th, bits are 101: result becomes 3 and square 9, the zero bit only moves
        // square to 81, and the last bit gives 3 * 81 = 243.
        while (bits) {
            if (bits & 1)
                result *= square;
            square *= square;
            bits >>= 1;
        }
        return result;
    }
    return std::pow(base, exponent);
}

// Unless resolving the string throws, exactly one of the two callbacks runs, once, also for length
// 0.
void JSString__iterate(JSC::JSString* string, JSC::JSGlobalObject* global, const StringVisitor* visitor)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // This view has to stay in scope until the visitor returns, since the StringView made from it
    // owns nothing. A visitor that wants the characters later must copy them.
    auto view = string->view(global);
    RETURN_IF_EXCEPTION(scope, void());
    WTF::StringView characters = view;
    if (characters.is8Bit())
        visitor->visit_latin1(visitor->context, characters.span8().data(), characters.length());
    else
        visitor->visit_utf16(visitor->context, reinterpret_cast<const char16_t*>(characters.span16().data()), characters.length());
}

namespace {

// Points the output at the string's own buffer without taking a reference, so something else has
// to keep that buffer alive. An empty or null string clears the output.
void view_of(const WTF::String& string, HostString* out)
{
    if (string.isEmpty()) {
        *out = {};
        return;
    }
    if (string.is8Bit())
        *out = HostString::latin1(reinterpret_cast<const char*>(string.span8().data()), string.length());
    else
        *out = HostString::utf16(reinterpret_cast<const char16_t*>(string.span16().data()), string.length());
}

// The name a function was given, or the one the parser inferred for it.
WTF::String function_name(JSC::VM& vm, JSC::JSObject* object)
{
    if (auto* function = JSC::jsDynamicCast<JSC::JSFunction*>(object)) {
        WTF::String name = function->name(vm);
        // Host and builtin functions are left out because the code below needs a script executable
        // to ask for the inferred name.
        if (name.isEmpty() && !function->isHostOrBuiltinFunction())
            name = function->jsExecutable()->ecmaName().string();
        return name;
    }
    if (auto* internal = JSC::jsDynamicCast<JSC::InternalFunction*>(object))
        return internal->name();
    return {};
}

// Symbol.toStringTag when it is a non-empty string; null string otherwise (also on exception).
WTF::String to_string_tag(JSC::JSGlobalObject* global, JSC::JSObject* object)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // An ordinary property read: it follows the prototype chain and may run a getter, which can
    // throw.
    JSC::JSValue tag = object->get(global, vm.propertyNames->toStringTagSymbol);
    RETURN_IF_EXCEPTION(scope, {});
    if (!tag.isString())
        return {};
    WTF::String text = JSC::asString(tag)->value(global);
    RETURN_IF_EXCEPTION(scope, {});
    return text;
}

// The tag wins over the function name, the reverse of JSValue__getNameOrTag. A tag that is
// missing, not a string or empty falls through to the function name; an exception clears the
// output and stays pending.
void tag_or_function_name(JSC::JSGlobalObject* global, JSC::JSObject* object, HostString* out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSValue tag = object->get(global, vm.propertyNames->toStringTagSymbol);
    RETURN_IF_EXCEPTION(scope, void(*out = {}));
    if (tag.isString()) {
        // The view borrows the property value's characters: resolve a rope in place so it stays.
        const WTF::String& text = JSC::asString(tag)->value(global);
        RETURN_IF_EXCEPTION(scope, void(*out = {}));
        if (!text.isEmpty())
            return view_of(text, out);
    }
    view_of(function_name(vm, object), out);
}

}

void JSValue__getClassName(EncodedJSValue encoded, JSC::JSGlobalObject* global, HostString* out)
{
    *out = {};
    JSC::JSValue value = decode(encoded);
    if (!value.isObject())
        return;
    JSC::JSObject* object = JSC::asObject(value);
    const JSC::ClassInfo* info = object->classInfo();
    WTF::ASCIILiteral class_name = info ? info->className : WTF::ASCIILiteral();
    std::string_view static_name(class_name.characters(), class_name.length());
    // The class name "Function" would be the same for every plain function, so those go on to the
    // tag or the function's own name. Other named classes are settled here, with the calculated
    // name preferred over the static one.
    if (!static_name.empty() && static_name != "Function") {
        WTF::String calculated = JSC::JSObject::calculatedClassName(object);
        if (!calculated.isEmpty()) {
            // Calculated names come from identifiers or property values the object keeps alive.
            view_of(calculated, out);
            return;
        }
        *out = HostString::latin1(static_name);
        return;
    }
    tag_or_function_name(global, object, out);
}

void JSValue__getTagOrFunctionName(EncodedJSValue encoded, JSC::JSGlobalObject* global, HostString* out)
{
    *out = {};
    JSC::JSValue value = decode(encoded);
    if (!value.isObject())
        return;
    tag_or_function_name(global, JSC::asObject(value), out);
}

// Tries displayName, then the function name, then the tag, each only while the name is still
// empty.
void JSValue__getNameOrTag(EncodedJSValue encoded, JSC::JSGlobalObject* global, KivString* out)
{
    *out = KivString::empty();
    JSC::JSValue value = decode(encoded);
    if (!value.isObject())
        return;
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::asObject(value);
    WTF::String name;
    if (auto* function = JSC::jsDynamicCast<JSC::JSFunction*>(object)) {
        // getDirect looks at the object's own stored slot and runs no getter. An accessor there is
        // not a string and is ignored.
        JSC::JSValue display = function->getDirect(vm, vm.propertyNames->displayName);
        if (display && display.isString())
            name = JSC::asString(display)->tryGetValue();
    }
    if (name.isEmpty())
        name = function_name(vm, object);
    // Last because it is the one step that can run script.
    if (name.isEmpty())
        name = to_string_tag(global, object);
    // A throwing tag read also ends here with an empty output and its exception pending. Otherwise
    // the string's reference is handed over to the output, whose holder must release it.
    if (name.isEmpty())
        return;
    *out = KivString::adopt_engine(name.releaseImpl().leakRef());
}

// On false the two outputs are left untouched, so callers must not read them.
bool JSValue__getClassInfoName(EncodedJSValue encoded, const char** out_name, size_t* out_length)
{
    JSC::JSValue value = decode(encoded);
    if (!value.isCell())
        return false;
    const JSC::ClassInfo* info = value.asCell()->classInfo();
    if (!info)
        return false;
    *out_name = info->className.characters();
    *out_length = info->className.length();
    return true;
}

bool GetterSetter__isGetterNull(JSC::GetterSetter* pair) { return pair->isGetterNull(); }
bool GetterSetter__isSetterNull(JSC::GetterSetter* pair) { return pair->isSetterNull(); }
// Custom accessors hold native function pointers, so a plain null test is enough.
bool CustomGetterSetter__isGetterNull(JSC::CustomGetterSetter* pair) { return !pair->getter(); }
bool CustomGetterSetter__isSetterNull(JSC::CustomGetterSetter* pair) { return !pair->setter(); }

EncodedJSValue JSValue__getInternalField(EncodedJSValue object, uint32_t index)
{
    // jsCast checks the type only in assertion builds, so the caller must already know that the
    // object has internal fields.
    auto* fields = JSC::jsCast<JSC::JSInternalFieldObjectImpl<>*>(decode(object));
    return encode(fields->internalField(index).get());
}

void StringImpl__derefNonAtomic(WTF::StringImpl* string) { string->deref(); }

}  // namespace kiv
