#pragma once
// Tests of a value's kind, comparisons and the numeric, BigInt and symbol conversions. The tests
// are pure reads (no exception check needed) unless they take the global object.

#include <cstdint>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace kiv {

bool JSValue__isCallable(EncodedJSValue value);
bool JSValue__isConstructor(EncodedJSValue value, JSC::JSGlobalObject* global);
// The empty value must not be passed.
bool JSValue__isPrimitive(EncodedJSValue value);
bool JSValue__isSymbol(EncodedJSValue value);
bool JSValue__isBigInt(EncodedJSValue value);
// A 32-bit integer, or an integral double (not -0) in [-2^51, 2^51).
bool JSValue__isAnyInt(EncodedJSValue value);
bool JSValue__isUInt32AsAnyInt(EncodedJSValue value);
// An error instance or an engine exception object; the value must be a cell.
bool JSValue__isError(EncodedJSValue cell);
bool JSValue__isException(EncodedJSValue value);
bool JSValue__isAggregateError(EncodedJSValue value, JSC::JSGlobalObject* global);
// May throw (a non-callable Symbol.iterator); false then, with the exception pending.
bool JSValue__isIterable(EncodedJSValue value, JSC::JSGlobalObject* global);

bool JSValue__isStrictEqual(EncodedJSValue a, EncodedJSValue b, JSC::JSGlobalObject* global);
bool JSValue__isSameValue(EncodedJSValue a, EncodedJSValue b, JSC::JSGlobalObject* global);
inline bool JSValue__isIdentical(EncodedJSValue a, EncodedJSValue b) { return a == b; }
bool JSString__eql(EncodedJSValue a, JSC::JSGlobalObject* global, EncodedJSValue b);
enum class BigIntComparison : uint8_t { Equal = 0, Undefined = 1, GreaterThan = 2, LessThan = 3 };
BigIntComparison JSValue__compareBigInt(EncodedJSValue a, JSC::JSGlobalObject* global, EncodedJSValue b);
// The VM's shared string cell for the typeof result.
EncodedJSValue JSValue__typeOfString(JSC::JSGlobalObject* global, EncodedJSValue value);

// NaN when an exception is pending afterwards.
double JSValue__toNumber(EncodedJSValue value, JSC::JSGlobalObject* global);
int32_t JSValue__toInt32(EncodedJSValue value, JSC::JSGlobalObject* global);
// Never throw: BigInts modulo 2^64, doubles saturated (NaN and non-numbers give 0).
int64_t JSValue__toInt64(EncodedJSValue value);
// Doubles only when integral in [1, 2^51); everything else 0.
uint64_t JSValue__toUInt64NoTruncate(EncodedJSValue value);
EncodedJSValue JSValue__fromInt64(JSC::JSGlobalObject* global, int64_t value);
EncodedJSValue JSValue__fromUInt64(JSC::JSGlobalObject* global, uint64_t value);
// b * 1,000,000 + a as a BigInt; empty on exception.
EncodedJSValue JSValue__bigIntFromMicros(JSC::JSGlobalObject* global, int64_t a, int64_t b);
EncodedJSValue JSValue__bigIntAdd(JSC::JSGlobalObject* global, EncodedJSValue x, EncodedJSValue y);
EncodedJSValue JSValue__symbolFor(JSC::JSGlobalObject* global, const HostString* key);
// For a symbol the output views its description (empty for none); other values leave it alone.
EncodedJSValue JSValue__getSymbolDescription(EncodedJSValue value, JSC::JSGlobalObject* global, HostString* out);
EncodedJSValue JSGlobalObject__emptyString(JSC::JSGlobalObject* global);

// Canonical number encodings (an integral double in int32 range becomes the integer form).
EncodedJSValue JSValue__jsNumber(double value);

}  // namespace kiv
