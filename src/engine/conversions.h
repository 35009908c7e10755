#pragma once
// Small conversions and tests on script values for native code: ToInt32, ToObject and ToString,
// regular-expression and substring tests, instanceof, big-integer ranges, the names the formatter
// prints for objects and functions, accessor-pair tests and internal fields, the exponent rule of
// constant folding, and a visitor over a string's characters. Functions that may run script stop
// at the first exception and return their failure value with the exception pending.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/js_value.h"
#include "engine/kiv_string.h"

namespace JSC {
class GetterSetter;
class CustomGetterSetter;
class JSString;
}  // namespace JSC

namespace WTF {
class StringImpl;
class ThreadSafeRefCountedBase;
}

namespace kiv {

// ECMAScript ToInt32 for numbers; booleans, null and undefined as numbers; a big integer by its
// lowest 64 bits; other cells through ToNumber. 0 when an exception is thrown.
int32_t JSValue__coerceToInt32(EncodedJSValue value, JSC::JSGlobalObject* global);
// Objects unchanged, primitives wrapped; undefined and null throw a TypeError and give empty.
EncodedJSValue JSValue__toObject(EncodedJSValue value, JSC::JSGlobalObject* global);
// String cells unchanged, anything else through ToString; null on exception.
JSC::JSString* JSValue__toJSString(EncodedJSValue value, JSC::JSGlobalObject* global);

// True when `regexp` is a regular-expression object, `value` a string cell and a match is found;
// `lastIndex` moves as a script match would move it.
bool JSRegExp__matchesString(EncodedJSValue regexp, JSC::JSGlobalObject* global, EncodedJSValue value);
// ToString of both, then whether `needle` occurs in `value`.
bool JSValue__stringIncludes(EncodedJSValue value, JSC::JSGlobalObject* global, EncodedJSValue needle);
// `value instanceof constructor`; false when the constructor does not implement instanceof.
bool JSValue__isInstanceOf(EncodedJSValue value, JSC::JSGlobalObject* global, EncodedJSValue constructor);
bool JSValue__isBigIntInUInt64Range(EncodedJSValue value, uint64_t minimum, uint64_t maximum);
bool JSValue__isBigIntInInt64Range(EncodedJSValue value, int64_t minimum, int64_t maximum);

// The engine's exponent rules, for folding `**` at parse time.
double JSC__operationMathPow(double base, double exponent);

// Receives a string's characters: Latin-1 or UTF-16, never both for one string.
struct StringVisitor {
    void* context = nullptr;
    void (*visit_latin1)(void* context, const uint8_t* characters, size_t length) = nullptr;
    void (*visit_utf16)(void* context, const char16_t* characters, size_t length) = nullptr;
};
// Ropes are resolved first; a substring is passed as its slice of the base string.
void JSString__iterate(JSC::JSString* string, JSC::JSGlobalObject* global, const StringVisitor* visitor);

// Names printed for objects. The views borrow engine memory that lives as long as the object's
// class, identifier or property value; length 0 when there is no name (and for non-objects).
void JSValue__getClassName(EncodedJSValue value, JSC::JSGlobalObject* global, HostString* out);
void JSValue__getTagOrFunctionName(EncodedJSValue object, JSC::JSGlobalObject* global, HostString* out);
// A function's displayName or name, else Symbol.toStringTag; holds one reference, or Empty.
void JSValue__getNameOrTag(EncodedJSValue value, JSC::JSGlobalObject* global, KivString* out);
// The class-info name of a cell, without its terminating NUL; false for a non-cell.
bool JSValue__getClassInfoName(EncodedJSValue value, const char** out_name, size_t* out_length);

bool GetterSetter__isGetterNull(JSC::GetterSetter* pair);
bool GetterSetter__isSetterNull(JSC::GetterSetter* pair);
bool CustomGetterSetter__isGetterNull(JSC::CustomGetterSetter* pair);
bool CustomGetterSetter__isSetterNull(JSC::CustomGetterSetter* pair);
// Internal field `index` of an object with internal fields; the caller passes a valid index.
EncodedJSValue JSValue__getInternalField(EncodedJSValue object, uint32_t index);

// Drops one reference of a string confined to the calling thread.
void StringImpl__derefNonAtomic(WTF::StringImpl* string);

// A thread-safe counted object whose class destroys it through a virtual destructor: the count's
// own deref deletes it as its static type, so only then does the last release free all of it.
template<typename T>
concept VirtuallyDestroyedThreadSafeRefCounted = std::is_base_of_v<WTF::ThreadSafeRefCountedBase, T> && std::has_virtual_destructor_v<T>;

// Drops one reference atomically; the last one runs the object's virtual destructor. Typed, since an
// untyped pointer would give the count no destructor to call.
template<VirtuallyDestroyedThreadSafeRefCounted T>
void ThreadSafeRefCounted__deref(T* object)
{
    object->deref();
}

}  // namespace kiv
