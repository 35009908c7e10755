/*
 * Answers questions about encoded engine values and converts them to and from native numbers,
 * BigInts and symbols. An argument is decoded, handed to the engine's own operation, and a result
 * that is itself a value is encoded again; the numeric tests read the encoded word directly and
 * try the int32 form first. Conversions that may run script or allocate reach the VM through the
 * global object and leave a failure pending there, so a caller checks for an exception before
 * using the result. Nothing is remembered between calls.
 */
#include "engine/values.h"

#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/Operations.h>
#include <JavaScriptCore/Symbol.h>

#include <cmath>

#include "engine/bridge_internal.h"

namespace kiv {

using bridge::decode;
using bridge::encode;

bool JSValue__isCallable(EncodedJSValue value) { return decode(value).isCallable(); }

bool JSValue__isConstructor(EncodedJSValue value, JSC::JSGlobalObject*) { return decode(value).isConstructor(); }

bool JSValue__isPrimitive(EncodedJSValue value) { return decode(value).isPrimitive(); }

bool JSValue__isSymbol(EncodedJSValue value) { return decode(value).isSymbol(); }

bool JSValue__isBigInt(EncodedJSValue value) { return decode(value).isBigInt(); }

// 2^51, the exclusive upper bound for integral doubles in both JSValue__isAnyInt and
// JSValue__toUInt64NoTruncate.
static constexpr double two_pow_51 = 2251799813685248.0;

bool JSValue__isAnyInt(EncodedJSValue value)
{
    if (js_value::is_int32(value))
        return true;
    if (!js_value::is_double(value))
        return false;
    double d = js_value::as_double(value);
    // NaN fails the first test because it equals nothing, and the infinities, which do equal their
    // own truncation, fail the range. Thus 5.0 passes while 5.5, -0 and 2^51 itself do not.
    return d == std::trunc(d) && !(d == 0 && std::signbit(d)) && d >= -two_pow_51 && d < two_pow_51;
}

bool JSValue__isUInt32AsAnyInt(EncodedJSValue value)
{
    if (js_value::is_int32(value))
        return js_value::as_int32(value) >= 0;
    if (!JSValue__isAnyInt(value))
        return false;
    // Past the test above the word must be a double, since int32 words have already returned.
    // 3000000000 is too large for int32, so it arrives here and passes; 4294967296 does not.
    double d = js_value::as_double(value);
    return d >= 0 && d <= 4294967295.0;
}

bool JSValue__isError(EncodedJSValue cell)
{
    // No cell check is made here: a number or boolean has no cell to read a type from.
    JSC::JSCell* c = decode(cell).asCell();
    return c->type() == JSC::ErrorInstanceType || JSC::jsDynamicCast<JSC::Exception*>(c);
}

bool JSValue__isException(EncodedJSValue value)
{
    JSC::JSValue v = decode(value);
    // The empty value counts as a cell in the engine's encoding but has a null pointer, so it must
    // be ruled out before the class is read.
    return v && v.isCell() && v.asCell()->classInfo() == JSC::Exception::info();
}

bool JSValue__isAggregateError(EncodedJSValue value, JSC::JSGlobalObject*)
{
    auto* error = JSC::jsDynamicCast<JSC::ErrorInstance*>(decode(value));
    // Decided by the type recorded in the error instance, so changing the script-visible name
    // property has no effect.
    return error && error->errorType() == JSC::ErrorType::AggregateError;
}

bool JSValue__isIterable(EncodedJSValue value, JSC::JSGlobalObject* global)
{
    // Primitives stop here, so a string gives false although script can iterate it.
    JSC::JSObject* object = decode(value).getObject();
    if (!object)
        return false;
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // The lookup walks the prototype chain and may run a getter, hence the exception check before
    // the result is used.
    JSC::JSValue method = object->get(global, vm.propertyNames->iteratorSymbol);
    RETURN_IF_EXCEPTION(scope, false);
    if (method.isUndefined())
        return false;
    // Only undefined means "not iterable" quietly; a null method reaches this branch and throws.
    if (!method.isCallable()) {
        JSC::throwTypeError(global, scope, "Symbol.iterator property should be callable"_s);
        return false;
    }
    return true;
}

bool JSValue__isStrictEqual(EncodedJSValue a, EncodedJSValue b, JSC::JSGlobalObject* global) { return JSC::JSValue::strictEqual(global, decode(a), decode(b)); }

// Differs from strict equality in two cases: NaN is the same value as NaN, and +0 is not the same
// value as -0.
bool JSValue__isSameValue(EncodedJSValue a, EncodedJSValue b, JSC::JSGlobalObject* global) { return JSC::sameValue(global, decode(a), decode(b)); }

// Both arguments must already be strings, as the casts do not convert. Comparing may have to
// flatten a concatenated string, which is why the global object is needed.
bool JSString__eql(EncodedJSValue a, JSC::JSGlobalObject* global, EncodedJSValue b) { return JSC::asString(decode(a))->equal(global, JSC::asString(decode(b))); }

BigIntComparison JSValue__compareBigInt(EncodedJSValue a, JSC::JSGlobalObject* global, EncodedJSValue b)
{
    JSC::JSValue left = decode(a);
    JSC::JSValue right = decode(b);
    if (!left.isHeapBigInt())
        return BigIntComparison::Undefined;
    // The casts carry the engine's result over by number, so BigIntComparison must keep the
    // engine's order of enumerators.
    if (right.isHeapBigInt())
        return static_cast<BigIntComparison>(JSC::JSBigInt::compare(left.asHeapBigInt(), right.asHeapBigInt()));
    // A right side that is neither BigInt nor number becomes NaN, which compares as Undefined;
    // nothing is coerced.
    double number = right.isNumber() ? right.asNumber() : std::nan("");
    return static_cast<BigIntComparison>(JSC::JSBigInt::compareToDouble(left.asHeapBigInt(), number));
}

EncodedJSValue JSValue__typeOfString(JSC::JSGlobalObject* global, EncodedJSValue value) { return encode(JSC::jsTypeStringForValue(global, decode(value))); }

double JSValue__toNumber(EncodedJSValue value, JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    double number = decode(value).toNumber(global);
    RETURN_IF_EXCEPTION(scope, std::nan(""));
    return number;
}

int32_t JSValue__toInt32(EncodedJSValue value, JSC::JSGlobalObject* global)
{
    JSC::JSValue v = decode(value);
    // The engine's own toInt32 throws for a BigInt, so the low 32 bits are taken instead: 2^32 + 5
    // gives 5.
    if (v.isBigInt())
        return static_cast<int32_t>(JSC::JSBigInt::toBigInt64(v));
    return v.toInt32(global);
}

// A word that is not a double reads as NaN (the double bits of non-numbers are NaNs).
static double read_as_double(EncodedJSValue value) { return js_value::is_double(value) ? js_value::as_double(value) : std::nan(""); }

int64_t JSValue__toInt64(EncodedJSValue value)
{
    if (js_value::is_int32(value))
        return js_value::as_int32(value);
    JSC::JSValue v = decode(value);
    if (v.isBigInt())
        return JSC::JSBigInt::toBigInt64(v);
    double d = read_as_double(value);
    // NaN would slip past both range tests below, and casting it to an integer is undefined.
    if (std::isnan(d))
        return 0;
    // The bound is 2^63, because INT64_MAX has no exact double; anything at or above it would
    // overflow the cast.
    if (d >= 9223372036854775808.0)
        return INT64_MAX;
    if (d <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(d);
}

uint64_t JSValue__toUInt64NoTruncate(EncodedJSValue value)
{
    // Sign-extended before the cast, so -1 becomes 2^64 - 1 and not 2^32 - 1.
    if (js_value::is_int32(value))
        return static_cast<uint64_t>(static_cast<int64_t>(js_value::as_int32(value)));
    JSC::JSValue v = decode(value);
    if (v.isBigInt())
        return static_cast<uint64_t>(JSC::JSBigInt::toBigInt64(v));
    double d = read_as_double(value);
    if (d >= 1 && d < two_pow_51 && d == std::trunc(d))
        return static_cast<uint64_t>(d);
    return 0;
}

EncodedJSValue JSValue__fromInt64(JSC::JSGlobalObject* global, int64_t value) { return encode(JSC::JSBigInt::createFrom(global, value)); }

// Needs its own unsigned path: all bits set is 2^64 - 1 here but -1 in JSValue__fromInt64.
EncodedJSValue JSValue__fromUInt64(JSC::JSGlobalObject* global, uint64_t value) { return encode(JSC::JSBigInt::createFrom(global, value)); }

EncodedJSValue JSValue__bigIntFromMicros(JSC::JSGlobalObject* global, int64_t a, int64_t b)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::JSBigInt* micros = JSC::JSBigInt::createFrom(global, a);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    JSC::JSBigInt* seconds = JSC::JSBigInt::createFrom(global, b);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    JSC::JSBigInt* million = JSC::JSBigInt::createFrom(global, static_cast<int64_t>(1000000));
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    // Multiplied as BigInts, so a large b cannot overflow 64 bits. With a = 5 and b = 2 the result
    // is 2000005.
    JSC::JSValue product = JSC::JSBigInt::multiply(global, million, seconds);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    JSC::JSValue sum = JSC::JSBigInt::add(global, product.asHeapBigInt(), micros);
    RETURN_IF_EXCEPTION(scope, js_value::empty);
    return encode(sum);
}

EncodedJSValue JSValue__bigIntAdd(JSC::JSGlobalObject* global, EncodedJSValue x, EncodedJSValue y)
{
    // Both operands must be heap BigInts; no conversion is attempted.
    return encode(JSC::JSBigInt::add(global, decode(x).asHeapBigInt(), decode(y).asHeapBigInt()));
}

EncodedJSValue JSValue__symbolFor(JSC::JSGlobalObject* global, const HostString* key)
{
    JSC::VM& vm = global->vm();
    WTF::String text = key->toExternalWTFString();
    // The registry returns one uid per key, so equal keys yield the same symbol. A null string is
    // replaced because it has no characters object to look up.
    Ref<SymbolImpl> uid = vm.symbolRegistry().symbolForKey(text.isNull() ? emptyString() : text);
    return encode(JSC::Symbol::create(vm, uid.get()));
}

EncodedJSValue JSValue__getSymbolDescription(EncodedJSValue value, JSC::JSGlobalObject*, HostString* out)
{
    JSC::JSValue v = decode(value);
    if (!v.isSymbol())
        return value;
    // The output points into the symbol's own characters, in whichever width they are stored, so
    // the symbol must stay alive while the view is used.
    const WTF::String& description = JSC::asSymbol(v)->description();
    if (description.isEmpty())
        *out = {};
    else if (description.is8Bit())
        *out = HostString::latin1(reinterpret_cast<const char*>(description.span8().data()), description.length());
    else
        *out = HostString::utf16(description.span16().data(), description.length());
    return value;
}

EncodedJSValue JSGlobalObject__emptyString(JSC::JSGlobalObject* global) { return encode(JSC::jsEmptyString(global->vm())); }

EncodedJSValue JSValue__jsNumber(double value) { return encode(JSC::jsNumber(value)); }

}  // namespace kiv
