// V8 values: type tests, conversions, numbers, BigInts, strings in every encoding, symbols,
// objects, arrays, calls, errors, array buffers and typed arrays.

#include "napi/v8_templates.h"

#include <JavaScriptCore/ArrayBuffer.h>
#include <JavaScriptCore/DateInstance.h>
#include <JavaScriptCore/ErrorInstance.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/JSDataView.h>
#include <JavaScriptCore/JSMap.h>
#include <JavaScriptCore/JSPromise.h>
#include <JavaScriptCore/JSSet.h>
#include <JavaScriptCore/JSTypedArrays.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/ProxyObject.h>
#include <JavaScriptCore/RegExpObject.h>
#include <wtf/text/ASCIIFastPath.h>

namespace kiv::v8shim {
namespace {

Host::GlobalObject* global_of_context(v8::Local<v8::Context> context)
{
    if (context.IsEmpty())
        return current_internals()->global;
    return JSC::jsCast<Host::GlobalObject*>(cell_of(*context));
}

GlobalInternals* internals_of_context(v8::Local<v8::Context> context)
{
    return internals_of(global_of_context(context));
}

// Runs an engine operation for an addon; an exception goes to the open TryCatch or stays pending.
template<typename T, typename F>
v8::MaybeLocal<T> attempt(GlobalInternals* internals, F&& operation)
{
    JSC::VM& vm = internals->vm();
    if (vm.exceptionForInspection())
        return {};
    JSC::JSValue result = operation();
    if (route_exception(internals) || !result)
        return {};
    return local<T>(internals, result);
}

template<typename T, typename F>
v8::Maybe<T> attempt_value(GlobalInternals* internals, F&& operation)
{
    JSC::VM& vm = internals->vm();
    if (vm.exceptionForInspection())
        return v8::Nothing<T>();
    T result = operation();
    if (route_exception(internals))
        return v8::Nothing<T>();
    return v8::Just<T>(result);
}

WTF::String string_of(JSC::JSGlobalObject* global, JSC::JSValue value)
{
    return value.isString() ? JSC::asString(value)->value(global) : WTF::String();
}

JSC::JSObject* object_of(const void* self)
{
    JSC::JSCell* cell = cell_of(self);
    if (!cell->isObject())
        fatal("a V8 object handle refers to something that is not an object");
    return JSC::asObject(cell);
}

// A conversion of the value behind `self`, run as an addon's engine operation.
template<typename T, typename F>
v8::MaybeLocal<T> convert(const void* self, v8::Local<v8::Context> context, F&& operation)
{
    GlobalInternals* internals = internals_of_context(context);
    JSC::JSValue value = value_of(self);
    return attempt<T>(internals, [&] { return JSC::JSValue(operation(value, internals->global)); });
}

template<typename T, typename F>
v8::Maybe<T> convert_value(const void* self, v8::Local<v8::Context> context, F&& operation)
{
    GlobalInternals* internals = internals_of_context(context);
    JSC::JSValue value = value_of(self);
    return attempt_value<T>(internals, [&] { return operation(value, internals->global); });
}

JSC::JSObject* object_of(const void* self);

// An operation on the property `key` of the object behind `self`.
template<typename T, typename F>
auto with_key(const void* self, v8::Local<v8::Context> context, v8::Local<v8::Value> key, F&& operation)
{
    GlobalInternals* internals = internals_of_context(context);
    JSC::JSObject* object = object_of(self);
    JSC::JSValue name = value_of(key);
    auto run = [&] {
        auto* global = internals->global;
        auto scope = DECLARE_THROW_SCOPE(global->vm());
        JSC::Identifier property = name.toPropertyKey(global);
        RETURN_IF_EXCEPTION(scope, T());
        return operation(object, global, property);
    };
    if constexpr (std::is_same_v<T, JSC::JSValue>)
        return attempt<v8::Value>(internals, run);
    else
        return attempt_value<T>(internals, run);
}

template<typename View>
bool is_view(const void* self)
{
    JSC::JSValue value = value_of(self);
    return value.isCell() && JSC::jsDynamicCast<View*>(value.asCell());
}

}  // namespace
}  // namespace kiv::v8shim

using namespace kiv::v8shim;

// Type tests.
bool v8::Value::FullIsUndefined() const { return value_of(this).isUndefined(); }
bool v8::Value::FullIsNull() const { return value_of(this).isNull(); }
bool v8::Value::FullIsString() const { return value_of(this).isString(); }
bool v8::Value::IsTrue() const { return value_of(this).isTrue(); }
bool v8::Value::IsFalse() const { return value_of(this).isFalse(); }
bool v8::Value::IsName() const { JSC::JSValue v = value_of(this); return v.isString() || v.isSymbol(); }
bool v8::Value::IsSymbol() const { return value_of(this).isSymbol(); }
bool v8::Value::IsFunction() const { return value_of(this).isCallable(); }
bool v8::Value::IsArray() const { JSC::JSValue v = value_of(this); return v.isCell() && JSC::isJSArray(v.asCell()); }
bool v8::Value::IsObject() const { return value_of(this).isObject(); }
bool v8::Value::IsBigInt() const { return value_of(this).isBigInt(); }
bool v8::Value::IsBoolean() const { return value_of(this).isBoolean(); }
bool v8::Value::IsNumber() const { return value_of(this).isNumber(); }
bool v8::Value::IsInt32() const
{
    JSC::JSValue v = value_of(this);
    if (v.isInt32())
        return true;
    if (!v.isDouble())
        return false;
    double d = v.asDouble();
    return d == static_cast<int32_t>(d) && !(d == 0 && std::signbit(d));
}
bool v8::Value::IsUint32() const
{
    JSC::JSValue v = value_of(this);
    if (v.isInt32())
        return v.asInt32() >= 0;
    if (!v.isDouble())
        return false;
    double d = v.asDouble();
    return d >= 0 && d <= 4294967295.0 && d == static_cast<uint32_t>(d) && !(d == 0 && std::signbit(d));
}
bool v8::Value::IsDate() const { JSC::JSValue v = value_of(this); return v.isCell() && JSC::jsDynamicCast<JSC::DateInstance*>(v.asCell()); }
bool v8::Value::IsNativeError() const { JSC::JSValue v = value_of(this); return v.isCell() && JSC::jsDynamicCast<JSC::ErrorInstance*>(v.asCell()); }
bool v8::Value::IsRegExp() const { JSC::JSValue v = value_of(this); return v.isCell() && JSC::jsDynamicCast<JSC::RegExpObject*>(v.asCell()); }
bool v8::Value::IsPromise() const { JSC::JSValue v = value_of(this); return v.isCell() && JSC::jsDynamicCast<JSC::JSPromise*>(v.asCell()); }
bool v8::Value::IsMap() const { JSC::JSValue v = value_of(this); return v.isCell() && JSC::jsDynamicCast<JSC::JSMap*>(v.asCell()); }
bool v8::Value::IsSet() const { JSC::JSValue v = value_of(this); return v.isCell() && JSC::jsDynamicCast<JSC::JSSet*>(v.asCell()); }
bool v8::Value::IsProxy() const { JSC::JSValue v = value_of(this); return v.isCell() && JSC::jsDynamicCast<JSC::ProxyObject*>(v.asCell()); }
bool v8::Value::IsArrayBuffer() const
{
    JSC::JSValue v = value_of(this);
    auto* buffer = v.isCell() ? JSC::jsDynamicCast<JSC::JSArrayBuffer*>(v.asCell()) : nullptr;
    return buffer && !buffer->isShared();
}
bool v8::Value::IsSharedArrayBuffer() const
{
    JSC::JSValue v = value_of(this);
    auto* buffer = v.isCell() ? JSC::jsDynamicCast<JSC::JSArrayBuffer*>(v.asCell()) : nullptr;
    return buffer && buffer->isShared();
}
bool v8::Value::IsArrayBufferView() const { return is_view<JSC::JSArrayBufferView>(this); }
bool v8::Value::IsTypedArray() const
{
    JSC::JSValue v = value_of(this);
    return v.isCell() && JSC::isTypedView(v.asCell()->type()) && v.asCell()->type() != JSC::DataViewType;
}
bool v8::Value::IsDataView() const { return is_view<JSC::JSDataView>(this); }
bool v8::Value::IsUint8Array() const { return is_view<JSC::JSUint8Array>(this); }
bool v8::Value::IsUint8ClampedArray() const { return is_view<JSC::JSUint8ClampedArray>(this); }
bool v8::Value::IsInt8Array() const { return is_view<JSC::JSInt8Array>(this); }
bool v8::Value::IsUint16Array() const { return is_view<JSC::JSUint16Array>(this); }
bool v8::Value::IsInt16Array() const { return is_view<JSC::JSInt16Array>(this); }
bool v8::Value::IsUint32Array() const { return is_view<JSC::JSUint32Array>(this); }
bool v8::Value::IsInt32Array() const { return is_view<JSC::JSInt32Array>(this); }
bool v8::Value::IsFloat32Array() const { return is_view<JSC::JSFloat32Array>(this); }
bool v8::Value::IsFloat64Array() const { return is_view<JSC::JSFloat64Array>(this); }
bool v8::Value::IsBigInt64Array() const { return is_view<JSC::JSBigInt64Array>(this); }
bool v8::Value::IsBigUint64Array() const { return is_view<JSC::JSBigUint64Array>(this); }

// Conversions.
v8::MaybeLocal<v8::String> v8::Value::ToString(v8::Local<v8::Context> context) const
{
    return convert<v8::String>(this, context, [](JSC::JSValue value, JSC::JSGlobalObject* global) { return value.toString(global); });
}

v8::MaybeLocal<v8::String> v8::Value::ToDetailString(v8::Local<v8::Context> context) const
{
    return ToString(context);
}

v8::MaybeLocal<v8::Number> v8::Value::ToNumber(v8::Local<v8::Context> context) const
{
    return convert<v8::Number>(this, context, [](JSC::JSValue value, JSC::JSGlobalObject* global) { return JSC::jsNumber(value.toNumber(global)); });
}

v8::MaybeLocal<v8::Object> v8::Value::ToObject(v8::Local<v8::Context> context) const
{
    return convert<v8::Object>(this, context, [](JSC::JSValue value, JSC::JSGlobalObject* global) { return value.toObject(global); });
}

v8::MaybeLocal<v8::BigInt> v8::Value::ToBigInt(v8::Local<v8::Context> context) const
{
    return convert<v8::BigInt>(this, context, [](JSC::JSValue value, JSC::JSGlobalObject* global) { return value.toBigInt(global); });
}

v8::MaybeLocal<v8::Integer> v8::Value::ToInteger(v8::Local<v8::Context> context) const
{
    return convert<v8::Integer>(this, context, [](JSC::JSValue value, JSC::JSGlobalObject* global) { return JSC::jsNumber(value.toIntegerOrInfinity(global)); });
}

v8::MaybeLocal<v8::Int32> v8::Value::ToInt32(v8::Local<v8::Context> context) const
{
    return convert<v8::Int32>(this, context, [](JSC::JSValue value, JSC::JSGlobalObject* global) { return JSC::jsNumber(value.toInt32(global)); });
}

v8::MaybeLocal<v8::Uint32> v8::Value::ToUint32(v8::Local<v8::Context> context) const
{
    return convert<v8::Uint32>(this, context, [](JSC::JSValue value, JSC::JSGlobalObject* global) { return JSC::jsNumber(value.toUInt32(global)); });
}

v8::Local<v8::Boolean> v8::Value::ToBoolean(v8::Isolate* isolate) const
{
    GlobalInternals* internals = internals_of(isolate);
    return local<v8::Boolean>(internals, JSC::jsBoolean(value_of(this).toBoolean(internals->global)));
}

bool v8::Value::BooleanValue(v8::Isolate* isolate) const
{
    return value_of(this).toBoolean(internals_of(isolate)->global);
}

// Numbers convert without the engine, as V8 answers them first.
v8::Maybe<double> v8::Value::NumberValue(v8::Local<v8::Context> context) const
{
    if (double number; number_of_word(*static_cast<const Address*>(static_cast<const void*>(this)), number))
        return v8::Just(number);
    return convert_value<double>(this, context, [](JSC::JSValue value, JSC::JSGlobalObject* global) { return value.toNumber(global); });
}

v8::Maybe<int64_t> v8::Value::IntegerValue(v8::Local<v8::Context> context) const
{
    GlobalInternals* internals = internals_of_context(context);
    JSC::JSValue value = value_of(this);
    return attempt_value<int64_t>(internals, [&] {
        double number = value.toNumber(internals->global);
        if (std::isnan(number))
            return int64_t(0);
        if (number >= 9223372036854775807.0)
            return std::numeric_limits<int64_t>::max();
        if (number <= -9223372036854775808.0)
            return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(number);
    });
}

v8::Maybe<int32_t> v8::Value::Int32Value(v8::Local<v8::Context> context) const
{
    if (Address word = *static_cast<const Address*>(static_cast<const void*>(this)); !(word & 1))
        return v8::Just<int32_t>(I::SmiValue(word));
    return convert_value<int32_t>(this, context, [](JSC::JSValue value, JSC::JSGlobalObject* global) { return value.toInt32(global); });
}

v8::Maybe<uint32_t> v8::Value::Uint32Value(v8::Local<v8::Context> context) const
{
    return convert_value<uint32_t>(this, context, [](JSC::JSValue value, JSC::JSGlobalObject* global) { return value.toUInt32(global); });
}

v8::Maybe<bool> v8::Value::Equals(v8::Local<v8::Context> context, v8::Local<v8::Value> that) const
{
    GlobalInternals* internals = internals_of_context(context);
    JSC::JSValue value = value_of(this);
    JSC::JSValue other = value_of(that);
    return attempt_value<bool>(internals, [&] { return JSC::JSValue::equal(internals->global, value, other); });
}

bool v8::Value::StrictEquals(v8::Local<v8::Value> that) const
{
    return JSC::JSValue::strictEqual(current_internals()->global, value_of(this), value_of(that));
}

bool v8::Value::SameValue(v8::Local<v8::Value> that) const
{
    return JSC::sameValue(current_internals()->global, value_of(this), value_of(that));
}

v8::Local<v8::String> v8::Value::TypeOf(v8::Isolate* isolate)
{
    GlobalInternals* internals = internals_of(isolate);
    return local<v8::String>(internals, JSC::jsTypeStringForValue(internals->global, value_of(this)));
}

v8::Maybe<bool> v8::Value::InstanceOf(v8::Local<v8::Context> context, v8::Local<v8::Object> object)
{
    GlobalInternals* internals = internals_of_context(context);
    JSC::JSValue value = value_of(this);
    JSC::JSValue target = value_of(object);
    return attempt_value<bool>(internals, [&] {
        return target.isObject() && JSC::asObject(target)->hasInstance(internals->global, value);
    });
}

// Primitives.
v8::Local<v8::Number> v8::Number::New(v8::Isolate* isolate, double value)
{
    return local<v8::Number>(internals_of(isolate), JSC::jsNumber(value));
}

double v8::Number::Value() const
{
    return value_of(this).asNumber();
}

v8::Local<v8::Integer> v8::Integer::New(v8::Isolate* isolate, int32_t value)
{
    return local<v8::Integer>(internals_of(isolate), JSC::jsNumber(value));
}

v8::Local<v8::Integer> v8::Integer::NewFromUnsigned(v8::Isolate* isolate, uint32_t value)
{
    return local<v8::Integer>(internals_of(isolate), JSC::jsNumber(value));
}

int64_t v8::Integer::Value() const
{
    JSC::JSValue value = value_of(this);
    return value.isInt32() ? value.asInt32() : static_cast<int64_t>(value.asNumber());
}

int32_t v8::Int32::Value() const
{
    JSC::JSValue value = value_of(this);
    return value.isInt32() ? value.asInt32() : JSC::toInt32(value.asNumber());
}

uint32_t v8::Uint32::Value() const
{
    JSC::JSValue value = value_of(this);
    return value.isInt32() ? static_cast<uint32_t>(value.asInt32()) : JSC::toUInt32(value.asNumber());
}

bool v8::Boolean::Value() const
{
    return value_of(this).isTrue();
}

v8::Local<v8::BigInt> v8::BigInt::New(v8::Isolate* isolate, int64_t value)
{
    GlobalInternals* internals = internals_of(isolate);
    return local<v8::BigInt>(internals, JSC::JSBigInt::makeHeapBigIntOrBigInt32(internals->global, value));
}

v8::Local<v8::BigInt> v8::BigInt::NewFromUnsigned(v8::Isolate* isolate, uint64_t value)
{
    GlobalInternals* internals = internals_of(isolate);
    return local<v8::BigInt>(internals, JSC::JSBigInt::makeHeapBigIntOrBigInt32(internals->global, value));
}

uint64_t v8::BigInt::Uint64Value(bool* lossless) const
{
    JSC::JSValue value = value_of(this);
    uint64_t result = JSC::JSBigInt::toBigUInt64(value);
    if (lossless) {
        auto* global = current_internals()->global;
        *lossless = JSC::JSBigInt::compare(value, JSC::JSBigInt::makeHeapBigIntOrBigInt32(global, result)) == JSC::JSBigInt::ComparisonResult::Equal;
    }
    return result;
}

int64_t v8::BigInt::Int64Value(bool* lossless) const
{
    JSC::JSValue value = value_of(this);
    int64_t result = JSC::JSBigInt::toBigInt64(value);
    if (lossless) {
        auto* global = current_internals()->global;
        *lossless = JSC::JSBigInt::compare(value, JSC::JSBigInt::makeHeapBigIntOrBigInt32(global, result)) == JSC::JSBigInt::ComparisonResult::Equal;
    }
    return result;
}

// Strings.
namespace {

enum class TextKind { utf8, latin1, utf16 };

// A hash of a few bytes, eight at a time (the cache below checks the bytes themselves).
inline uint32_t short_hash(std::span<const LChar> bytes)
{
    const LChar* data = bytes.data();
    size_t size = bytes.size();
    uint64_t hash = size * 0x9E3779B97F4A7C15ull;
    uint64_t word = 0;
    size_t offset = 0;
    for (; offset + 8 <= size; offset += 8) {
        std::memcpy(&word, data + offset, 8);
        hash = (hash ^ word) * 0xC2B2AE3D27D4EB4Full;
    }
    if (offset < size) {
        // The last eight bytes, overlapping the ones before when there are eight at all.
        word = 0;
        if (size >= 8)
            std::memcpy(&word, data + size - 8, 8);
        else
            std::memcpy(&word, data, size);
        hash = (hash ^ word) * 0xC2B2AE3D27D4EB4Full;
    }
    return static_cast<uint32_t>(hash ^ (hash >> 29));
}

// A short 8-bit string: the one made last time from the same bytes, else a new one kept for next
// time. UTF-8 may take only entries that are ASCII (a Latin-1 entry's bytes would decode to other
// text); null when UTF-8 bytes are not ASCII.
JSC::JSString* cached_string(GlobalInternals* internals, std::span<const LChar> bytes, bool utf8)
{
    JSC::VM& vm = internals->vm();
    if (bytes.size() <= 1 && (!utf8 || bytes.empty() || bytes[0] < 0x80))
        return bytes.empty() ? JSC::jsEmptyString(vm) : vm.smallStrings.singleCharacterString(bytes[0]);
    uint32_t hash = short_hash(bytes);
    uint32_t index = hash & (GlobalInternals::string_cache_size - 1);
    auto& entry = internals->string_cache[index];
    if (entry.string && entry.hash == hash && (entry.ascii || !utf8)) {
        const WTF::StringImpl* impl = entry.string->tryGetValueImpl();
        if (impl && impl->is8Bit() && impl->length() == bytes.size() && !std::memcmp(impl->span8().data(), bytes.data(), bytes.size()))
            return entry.string;
    }
    bool ascii = WTF::charactersAreAllASCII(bytes);
    if (utf8 && !ascii)
        return nullptr;
    JSC::JSString* made = JSC::jsString(vm, WTF::String(bytes));
    entry.string = made;
    entry.hash = hash;
    entry.ascii = ascii;
    vm.writeBarrier(internals, made);
    return made;
}

v8::MaybeLocal<v8::String> new_string(v8::Isolate* isolate, const void* data, int length, TextKind encoding)
{
    GlobalInternals* internals = internals_of(isolate);
    JSC::VM& vm = internals->vm();
    if (length > v8::String::kMaxLength)
        return {};
    WTF::String text;
    if (!data) {
        text = WTF::emptyString();
    } else if (encoding == TextKind::utf8) {
        size_t size = length < 0 ? std::strlen(static_cast<const char*>(data)) : static_cast<size_t>(length);
        // ASCII, the common case, is already Latin-1: copied without decoding.
        auto bytes = std::span(static_cast<const LChar*>(data), size);
        if (size <= GlobalInternals::string_cache_max_length) {
            if (JSC::JSString* cached = cached_string(internals, bytes, true))
                return local<v8::String>(internals, cached);
        }
        if (WTF::charactersAreAllASCII(bytes)) {
            text = WTF::String(bytes);
        } else {
            text = WTF::String::fromUTF8ReplacingInvalidSequences(std::span(static_cast<const char8_t*>(data), size));
        }
    } else if (encoding == TextKind::latin1) {
        size_t size = length < 0 ? std::strlen(static_cast<const char*>(data)) : static_cast<size_t>(length);
        auto bytes = std::span(static_cast<const LChar*>(data), size);
        if (size <= GlobalInternals::string_cache_max_length)
            return local<v8::String>(internals, cached_string(internals, bytes, false));
        text = WTF::String(bytes);
    } else {
        const auto* units = static_cast<const char16_t*>(data);
        size_t size = 0;
        if (length < 0) {
            while (units[size])
                ++size;
        } else {
            size = static_cast<size_t>(length);
        }
        text = WTF::String(std::span(units, size));
    }
    return local<v8::String>(internals, JSC::jsString(vm, text));
}

WTF::String text_of(const void* self)
{
    JSC::JSValue value = value_of(self);
    if (!value.isString())
        fatal("a V8 string handle refers to something that is not a string");
    return JSC::asString(value)->value(current_internals()->global);
}

}  // namespace

v8::MaybeLocal<v8::String> v8::String::NewFromUtf8(v8::Isolate* isolate, const char* data, v8::NewStringType, int length)
{
    return new_string(isolate, data, length, TextKind::utf8);
}

v8::MaybeLocal<v8::String> v8::String::NewFromOneByte(v8::Isolate* isolate, const uint8_t* data, v8::NewStringType, int length)
{
    return new_string(isolate, data, length, TextKind::latin1);
}

v8::MaybeLocal<v8::String> v8::String::NewFromTwoByte(v8::Isolate* isolate, const uint16_t* data, v8::NewStringType, int length)
{
    return new_string(isolate, data, length, TextKind::utf16);
}

v8::Local<v8::String> v8::String::NewFromUtf8Literal(v8::Isolate* isolate, const char* literal, v8::NewStringType type, int length)
{
    return new_string(isolate, literal, length, TextKind::utf8).ToLocalChecked();
}

// External strings are copied; the resource is disposed of at once.
v8::MaybeLocal<v8::String> v8::String::NewExternalOneByte(v8::Isolate* isolate, v8::String::ExternalOneByteStringResource* resource)
{
    auto result = new_string(isolate, resource->data(), static_cast<int>(resource->length()), TextKind::latin1);
    resource->Dispose();
    return result;
}

v8::MaybeLocal<v8::String> v8::String::NewExternalTwoByte(v8::Isolate* isolate, v8::String::ExternalStringResource* resource)
{
    auto result = new_string(isolate, resource->data(), static_cast<int>(resource->length()), TextKind::utf16);
    resource->Dispose();
    return result;
}

v8::String::ExternalStringResource* v8::String::GetExternalStringResourceSlow() const
{
    return nullptr;
}

v8::String::ExternalStringResourceBase* v8::String::GetExternalStringResourceBaseSlow(v8::String::Encoding* encoding) const
{
    return nullptr;
}

const v8::String::ExternalOneByteStringResource* v8::String::GetExternalOneByteStringResource() const
{
    return nullptr;
}

bool v8::String::IsExternal() const { return false; }
bool v8::String::IsExternalOneByte() const { return false; }
bool v8::String::IsExternalTwoByte() const { return false; }

v8::Local<v8::String> v8::String::Concat(v8::Isolate* isolate, v8::Local<v8::String> left, v8::Local<v8::String> right)
{
    GlobalInternals* internals = internals_of(isolate);
    JSC::JSValue a = value_of(left);
    JSC::JSValue b = value_of(right);
    return local<v8::String>(internals, JSC::jsString(internals->global, JSC::asString(a), JSC::asString(b)));
}

int v8::String::Length() const
{
    JSC::JSValue value = value_of(this);
    return value.isString() ? static_cast<int>(JSC::asString(value)->length()) : 0;
}

bool v8::String::IsOneByte() const
{
    return text_of(this).is8Bit();
}

bool v8::String::ContainsOnlyOneByte() const
{
    WTF::String text = text_of(this);
    if (text.is8Bit())
        return true;
    for (char16_t unit : text.span16()) {
        if (unit > 0xFF)
            return false;
    }
    return true;
}

namespace {

// The UTF-8 form of one code point (an unpaired surrogate as three bytes, or U+FFFD when asked).
int encode_utf8(char32_t code, char* out, bool replace_lone)
{
    if (code >= 0xD800 && code <= 0xDFFF && replace_lone)
        code = 0xFFFD;
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (code >> 18));
    out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

// Calls `emit(code point, units)` for each code point of the text.
template<typename F>
void each_code_point(const WTF::String& text, F&& emit)
{
    if (text.is8Bit()) {
        for (LChar c : text.span8()) {
            if (!emit(static_cast<char32_t>(c), 1))
                return;
        }
        return;
    }
    auto units = text.span16();
    for (size_t index = 0; index < units.size();) {
        char32_t code = units[index];
        int count = 1;
        if (U16_IS_LEAD(code) && index + 1 < units.size() && U16_IS_TRAIL(units[index + 1])) {
            code = U16_GET_SUPPLEMENTARY(code, units[index + 1]);
            count = 2;
        }
        if (!emit(code, count))
            return;
        index += count;
    }
}

}  // namespace

int v8::String::Utf8Length(v8::Isolate*) const
{
    int length = 0;
    char buffer[4];
    each_code_point(text_of(this), [&](char32_t code, int) {
        length += encode_utf8(code, buffer, false);
        return true;
    });
    return length;
}

int v8::String::WriteUtf8(v8::Isolate*, char* out, int capacity, int* nchars, int options) const
{
    WTF::String text = text_of(this);
    size_t limit = capacity < 0 ? SIZE_MAX : static_cast<size_t>(capacity);
    size_t written = 0;
    int characters = 0;
    bool replace = options & REPLACE_INVALID_UTF8;
    bool complete = true;
    each_code_point(text, [&](char32_t code, int units) {
        char bytes[4];
        int size = encode_utf8(code, bytes, replace);
        if (written + size > limit) {
            complete = false;
            return false;
        }
        std::memcpy(out + written, bytes, size);
        written += size;
        characters += units;
        return true;
    });
    if (complete && !(options & NO_NULL_TERMINATION) && written < limit)
        out[written++] = 0;
    if (nchars)
        *nchars = characters;
    return static_cast<int>(written);
}

int v8::String::Write(v8::Isolate*, uint16_t* out, int start, int length, int options) const
{
    WTF::String text = text_of(this);
    int total = static_cast<int>(text.length());
    if (start < 0 || start > total)
        return 0;
    int count = length < 0 ? total - start : std::min(length, total - start);
    for (int index = 0; index < count; ++index)
        out[index] = text[start + index];
    if (!(options & NO_NULL_TERMINATION) && (length < 0 || count < length))
        out[count] = 0;
    return count;
}

int v8::String::WriteOneByte(v8::Isolate*, uint8_t* out, int start, int length, int options) const
{
    WTF::String text = text_of(this);
    int total = static_cast<int>(text.length());
    if (start < 0 || start > total)
        return 0;
    int count = length < 0 ? total - start : std::min(length, total - start);
    for (int index = 0; index < count; ++index)
        out[index] = static_cast<uint8_t>(text[start + index]);
    if (!(options & NO_NULL_TERMINATION) && (length < 0 || count < length))
        out[count] = 0;
    return count;
}

v8::String::Utf8Value::Utf8Value(v8::Isolate* isolate, v8::Local<v8::Value> value) : str_(nullptr), length_(0)
{
    if (value.IsEmpty())
        return;
    GlobalInternals* internals = internals_of(isolate);
    JSC::JSValue subject = value_of(value);
    JSC::VM& vm = internals->vm();
    if (vm.exceptionForInspection())
        return;
    JSC::JSString* string = subject.toString(internals->global);
    if (route_exception(internals))
        return;
    WTF::String text = string->value(internals->global);
    std::string bytes;
    char buffer[4];
    each_code_point(text, [&](char32_t code, int) {
        bytes.append(buffer, encode_utf8(code, buffer, false));
        return true;
    });
    length_ = static_cast<int>(bytes.size());
    str_ = static_cast<char*>(std::malloc(length_ + 1));
    std::memcpy(str_, bytes.data(), length_);
    str_[length_] = 0;
}

v8::String::Utf8Value::~Utf8Value()
{
    std::free(str_);
}

v8::String::Value::Value(v8::Isolate* isolate, v8::Local<v8::Value> value) : str_(nullptr), length_(0)
{
    if (value.IsEmpty())
        return;
    GlobalInternals* internals = internals_of(isolate);
    JSC::JSValue subject = value_of(value);
    if (internals->vm().exceptionForInspection())
        return;
    JSC::JSString* string = subject.toString(internals->global);
    if (route_exception(internals))
        return;
    WTF::String text = string->value(internals->global);
    length_ = static_cast<int>(text.length());
    str_ = static_cast<uint16_t*>(std::malloc((length_ + 1) * sizeof(uint16_t)));
    for (int index = 0; index < length_; ++index)
        str_[index] = text[index];
    str_[length_] = 0;
}

v8::String::Value::~Value()
{
    std::free(str_);
}

v8::Local<v8::Symbol> v8::Symbol::New(v8::Isolate* isolate, v8::Local<v8::String> description)
{
    GlobalInternals* internals = internals_of(isolate);
    JSC::VM& vm = internals->vm();
    if (description.IsEmpty())
        return local<v8::Symbol>(internals, JSC::Symbol::create(vm));
    return local<v8::Symbol>(internals, JSC::Symbol::createWithDescription(vm, string_of(internals->global, value_of(description))));
}

v8::Local<v8::Value> v8::Symbol::Description(v8::Isolate* isolate) const
{
    GlobalInternals* internals = internals_of(isolate);
    auto* symbol = JSC::asSymbol(value_of(this));
    return local<v8::Value>(internals, JSC::jsString(internals->vm(), symbol->description()));
}

// Objects.
v8::Local<v8::Object> v8::Object::New(v8::Isolate* isolate)
{
    GlobalInternals* internals = internals_of(isolate);
    return local<v8::Object>(internals, JSC::constructEmptyObject(internals->global));
}

v8::Maybe<bool> v8::Object::Set(v8::Local<v8::Context> context, v8::Local<v8::Value> key, v8::Local<v8::Value> value)
{
    JSC::JSValue stored = value_of(value);
    return with_key<bool>(this, context, key, [&](JSC::JSObject* object, JSC::JSGlobalObject* global, const JSC::Identifier& property) {
        JSC::PutPropertySlot slot(object, true);
        object->methodTable()->put(object, global, property, stored, slot);
        return true;
    });
}

v8::Maybe<bool> v8::Object::Set(v8::Local<v8::Context> context, uint32_t index, v8::Local<v8::Value> value)
{
    GlobalInternals* internals = internals_of_context(context);
    JSC::JSObject* object = object_of(this);
    JSC::JSValue stored = value_of(value);
    return attempt_value<bool>(internals, [&] {
        object->methodTable()->putByIndex(object, internals->global, index, stored, true);
        return true;
    });
}

v8::Maybe<bool> v8::Object::CreateDataProperty(v8::Local<v8::Context> context, v8::Local<v8::Name> key, v8::Local<v8::Value> value)
{
    JSC::JSValue stored = value_of(value);
    return with_key<bool>(this, context, key, [&](JSC::JSObject* object, JSC::JSGlobalObject* global, const JSC::Identifier& property) {
        return object->putDirectMayBeIndex(global, property, stored);
    });
}

v8::Maybe<bool> v8::Object::CreateDataProperty(v8::Local<v8::Context> context, uint32_t index, v8::Local<v8::Value> value)
{
    GlobalInternals* internals = internals_of_context(context);
    JSC::JSObject* object = object_of(this);
    JSC::JSValue stored = value_of(value);
    return attempt_value<bool>(internals, [&] { return object->putDirectIndex(internals->global, index, stored); });
}

v8::Maybe<bool> v8::Object::DefineOwnProperty(v8::Local<v8::Context> context, v8::Local<v8::Name> key, v8::Local<v8::Value> value, v8::PropertyAttribute attributes)
{
    JSC::PropertyDescriptor descriptor;
    descriptor.setValue(value_of(value));
    descriptor.setWritable(!(attributes & v8::ReadOnly));
    descriptor.setEnumerable(!(attributes & v8::DontEnum));
    descriptor.setConfigurable(!(attributes & v8::DontDelete));
    return with_key<bool>(this, context, key, [&](JSC::JSObject* object, JSC::JSGlobalObject* global, const JSC::Identifier& property) {
        return object->methodTable()->defineOwnProperty(object, global, property, descriptor, false);
    });
}

v8::MaybeLocal<v8::Value> v8::Object::Get(v8::Local<v8::Context> context, v8::Local<v8::Value> key)
{
    return with_key<JSC::JSValue>(this, context, key, [](JSC::JSObject* object, JSC::JSGlobalObject* global, const JSC::Identifier& property) {
        return object->get(global, property);
    });
}

v8::MaybeLocal<v8::Value> v8::Object::Get(v8::Local<v8::Context> context, uint32_t index)
{
    GlobalInternals* internals = internals_of_context(context);
    JSC::JSObject* object = object_of(this);
    return attempt<v8::Value>(internals, [&] { return object->get(internals->global, index); });
}

v8::Maybe<bool> v8::Object::Has(v8::Local<v8::Context> context, v8::Local<v8::Value> key)
{
    return with_key<bool>(this, context, key, [](JSC::JSObject* object, JSC::JSGlobalObject* global, const JSC::Identifier& property) {
        return object->hasProperty(global, property);
    });
}

v8::Maybe<bool> v8::Object::Has(v8::Local<v8::Context> context, uint32_t index)
{
    GlobalInternals* internals = internals_of_context(context);
    JSC::JSObject* object = object_of(this);
    return attempt_value<bool>(internals, [&] { return object->hasProperty(internals->global, index); });
}

v8::Maybe<bool> v8::Object::HasOwnProperty(v8::Local<v8::Context> context, v8::Local<v8::Name> key)
{
    return with_key<bool>(this, context, key, [](JSC::JSObject* object, JSC::JSGlobalObject* global, const JSC::Identifier& property) {
        return object->hasOwnProperty(global, property);
    });
}

v8::Maybe<bool> v8::Object::Delete(v8::Local<v8::Context> context, v8::Local<v8::Value> key)
{
    return with_key<bool>(this, context, key, [](JSC::JSObject* object, JSC::JSGlobalObject* global, const JSC::Identifier& property) {
        return JSC::JSCell::deleteProperty(object, global, property);
    });
}

v8::MaybeLocal<v8::Array> v8::Object::GetOwnPropertyNames(v8::Local<v8::Context> context)
{
    GlobalInternals* internals = internals_of_context(context);
    JSC::JSObject* object = object_of(this);
    return attempt<v8::Array>(internals, [&] {
        return JSC::JSValue(JSC::ownPropertyKeys(internals->global, object, JSC::PropertyNameMode::Strings, JSC::DontEnumPropertiesMode::Exclude));
    });
}

v8::MaybeLocal<v8::Array> v8::Object::GetPropertyNames(v8::Local<v8::Context> context)
{
    GlobalInternals* internals = internals_of_context(context);
    JSC::JSObject* object = object_of(this);
    return attempt<v8::Array>(internals, [&] {
        auto* global = internals->global;
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::PropertyNameArray names(vm, JSC::PropertyNameMode::Strings, JSC::PrivateSymbolMode::Exclude);
        object->getPropertyNames(global, names, JSC::DontEnumPropertiesMode::Exclude);
        RETURN_IF_EXCEPTION(scope, JSC::JSValue());
        JSC::JSArray* array = JSC::constructEmptyArray(global, nullptr, names.size());
        RETURN_IF_EXCEPTION(scope, JSC::JSValue());
        for (unsigned index = 0; index < names.size(); ++index) {
            array->putDirectIndex(global, index, JSC::jsString(vm, names[index].string()));
            RETURN_IF_EXCEPTION(scope, JSC::JSValue());
        }
        return JSC::JSValue(array);
    });
}

v8::Local<v8::Value> v8::Object::GetPrototype()
{
    GlobalInternals* internals = current_internals();
    JSC::JSObject* object = object_of(this);
    JSC::JSValue prototype = object->getPrototype(internals->global);
    route_exception(internals);
    return local<v8::Value>(internals, prototype ? prototype : JSC::jsNull());
}

v8::Maybe<bool> v8::Object::SetPrototype(v8::Local<v8::Context> context, v8::Local<v8::Value> prototype)
{
    GlobalInternals* internals = internals_of_context(context);
    JSC::JSObject* object = object_of(this);
    JSC::JSValue value = value_of(prototype);
    return attempt_value<bool>(internals, [&] { return object->setPrototype(internals->vm(), internals->global, value, true); });
}

v8::Local<v8::String> v8::Object::GetConstructorName()
{
    GlobalInternals* internals = current_internals();
    JSC::JSObject* object = object_of(this);
    return local<v8::String>(internals, JSC::jsString(internals->vm(), JSC::JSObject::calculatedClassName(object)));
}

v8::MaybeLocal<v8::Context> v8::Object::GetCreationContext()
{
    JSC::JSObject* object = object_of(this);
    auto* global = JSC::jsDynamicCast<kiv::Host::GlobalObject*>(object->globalObject());
    if (!global)
        return {};
    return local<v8::Context>(internals_of(global), global);
}

v8::Local<v8::Context> v8::Object::GetCreationContextChecked()
{
    return GetCreationContext().ToLocalChecked();
}

v8::Isolate* v8::Object::GetIsolate()
{
    JSC::JSObject* object = object_of(this);
    auto* global = JSC::jsDynamicCast<kiv::Host::GlobalObject*>(object->globalObject());
    return isolate_of(global ? internals_of(global) : current_internals());
}

int v8::Object::GetIdentityHash()
{
    return static_cast<int>(reinterpret_cast<uintptr_t>(object_of(this)) >> 4) & 0x3FFFFFFF;
}

bool v8::Object::IsCallable() const
{
    return object_of(this)->isCallable();
}

bool v8::Object::IsConstructor() const
{
    return object_of(this)->isConstructor();
}

// Arrays.
v8::Local<v8::Array> v8::Array::New(v8::Isolate* isolate, int length)
{
    GlobalInternals* internals = internals_of(isolate);
    JSC::JSArray* array = JSC::constructEmptyArray(internals->global, nullptr, length > 0 ? length : 0);
    route_exception(internals);
    return local<v8::Array>(internals, array);
}

v8::Local<v8::Array> v8::Array::New(v8::Isolate* isolate, v8::Local<v8::Value>* elements, size_t length)
{
    GlobalInternals* internals = internals_of(isolate);
    JSC::MarkedArgumentBuffer values;
    for (size_t index = 0; index < length; ++index)
        values.append(value_of(elements[index]));
    JSC::JSArray* array = JSC::constructArray(internals->global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values);
    route_exception(internals);
    return local<v8::Array>(internals, array);
}

uint32_t v8::Array::Length() const
{
    auto* array = JSC::jsDynamicCast<JSC::JSArray*>(cell_of(this));
    return array ? array->length() : 0;
}

// Calls.
v8::MaybeLocal<v8::Value> v8::Function::Call(v8::Local<v8::Context> context, v8::Local<v8::Value> receiver, int argc, v8::Local<v8::Value> argv[])
{
    GlobalInternals* internals = internals_of_context(context);
    JSC::JSObject* function = object_of(this);
    JSC::JSValue self = receiver.IsEmpty() ? JSC::jsUndefined() : value_of(receiver);
    return attempt<v8::Value>(internals, [&] {
        auto* global = internals->global;
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::CallData call_data = JSC::getCallData(function);
        if (call_data.type == JSC::CallData::Type::None) {
            JSC::throwTypeError(global, scope, "the value is not a function"_s);
            return JSC::JSValue();
        }
        JSC::MarkedArgumentBuffer arguments;
        for (int index = 0; index < argc; ++index)
            arguments.append(value_of(argv[index]));
        return JSC::call(global, function, call_data, self, arguments);
    });
}

v8::MaybeLocal<v8::Object> v8::Function::NewInstance(v8::Local<v8::Context> context, int argc, v8::Local<v8::Value> argv[]) const
{
    GlobalInternals* internals = internals_of_context(context);
    JSC::JSObject* function = object_of(this);
    return attempt<v8::Object>(internals, [&] {
        auto* global = internals->global;
        JSC::VM& vm = global->vm();
        auto scope = DECLARE_THROW_SCOPE(vm);
        JSC::CallData construct_data = JSC::getConstructData(function);
        if (construct_data.type == JSC::CallData::Type::None) {
            JSC::throwTypeError(global, scope, "the value is not a constructor"_s);
            return JSC::JSValue();
        }
        JSC::MarkedArgumentBuffer arguments;
        for (int index = 0; index < argc; ++index)
            arguments.append(value_of(argv[index]));
        return JSC::JSValue(JSC::construct(global, function, construct_data, arguments));
    });
}

// Objects called as functions: the same calls, on any callable object.
v8::MaybeLocal<v8::Value> v8::Object::CallAsFunction(v8::Local<v8::Context> context, v8::Local<v8::Value> receiver, int argc, v8::Local<v8::Value> argv[])
{
    return reinterpret_cast<v8::Function*>(this)->Call(context, receiver, argc, argv);
}

v8::MaybeLocal<v8::Value> v8::Object::CallAsConstructor(v8::Local<v8::Context> context, int argc, v8::Local<v8::Value> argv[])
{
    v8::Local<v8::Object> made;
    if (!reinterpret_cast<v8::Function*>(this)->NewInstance(context, argc, argv).ToLocal(&made))
        return {};
    return made;
}

// Errors.
namespace {

v8::Local<v8::Value> make_error(v8::Local<v8::String> message, JSC::ErrorType type)
{
    GlobalInternals* internals = current_internals();
    WTF::String text = string_of(internals->global, value_of(message));
    return local<v8::Value>(internals, JSC::createError(internals->global, type, text));
}

}  // namespace

v8::Local<v8::Value> v8::Exception::Error(v8::Local<v8::String> message) { return make_error(message, JSC::ErrorType::Error); }
v8::Local<v8::Value> v8::Exception::TypeError(v8::Local<v8::String> message) { return make_error(message, JSC::ErrorType::TypeError); }
v8::Local<v8::Value> v8::Exception::RangeError(v8::Local<v8::String> message) { return make_error(message, JSC::ErrorType::RangeError); }
v8::Local<v8::Value> v8::Exception::SyntaxError(v8::Local<v8::String> message) { return make_error(message, JSC::ErrorType::SyntaxError); }
v8::Local<v8::Value> v8::Exception::ReferenceError(v8::Local<v8::String> message) { return make_error(message, JSC::ErrorType::ReferenceError); }

// Array buffers: the backing store handed to addons is our own record behind the header's type.
namespace {

struct Store {
    RefPtr<JSC::ArrayBuffer> buffer;
};

std::shared_ptr<v8::BackingStore> share(RefPtr<JSC::ArrayBuffer> buffer)
{
    auto* store = new Store { WTFMove(buffer) };
    return std::shared_ptr<v8::BackingStore>(reinterpret_cast<v8::BackingStore*>(store), [](v8::BackingStore* pointer) { delete reinterpret_cast<Store*>(pointer); });
}

Store* store_of(const v8::BackingStore* pointer) { return reinterpret_cast<Store*>(const_cast<v8::BackingStore*>(pointer)); }

JSC::JSArrayBuffer* array_buffer_of(const void* self)
{
    auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(cell_of(self));
    if (!buffer)
        fatal("a V8 ArrayBuffer handle refers to something that is not an ArrayBuffer");
    return buffer;
}

JSC::JSArrayBufferView* view_of(const void* self)
{
    auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(cell_of(self));
    if (!view)
        fatal("a V8 ArrayBufferView handle refers to something that is not a view");
    return view;
}

}  // namespace

v8::BackingStore::~BackingStore() {}
void* v8::BackingStore::Data() const { return store_of(this)->buffer ? store_of(this)->buffer->data() : nullptr; }
size_t v8::BackingStore::ByteLength() const { return store_of(this)->buffer ? store_of(this)->buffer->byteLength() : 0; }
bool v8::BackingStore::IsShared() const { return store_of(this)->buffer && store_of(this)->buffer->isShared(); }

std::unique_ptr<v8::BackingStore> v8::ArrayBuffer::NewBackingStore(v8::Isolate*, size_t byte_length)
{
    RefPtr<JSC::ArrayBuffer> buffer = JSC::ArrayBuffer::tryCreate(byte_length, 1);
    if (!buffer)
        fatal("v8::ArrayBuffer::NewBackingStore could not allocate memory");
    return std::unique_ptr<v8::BackingStore>(reinterpret_cast<v8::BackingStore*>(new Store { WTFMove(buffer) }));
}

std::unique_ptr<v8::BackingStore> v8::ArrayBuffer::NewBackingStore(void* data, size_t byte_length, v8::BackingStore::DeleterCallback deleter, void* deleter_data)
{
    auto buffer = JSC::ArrayBuffer::createFromBytes(std::span(static_cast<const uint8_t*>(data), data ? byte_length : 0),
        createSharedTask<void(void*)>([deleter, deleter_data, byte_length](void* bytes) {
            if (deleter)
                deleter(bytes, byte_length, deleter_data);
        }));
    return std::unique_ptr<v8::BackingStore>(reinterpret_cast<v8::BackingStore*>(new Store { WTFMove(buffer) }));
}

void v8::BackingStore::EmptyDeleter(void*, size_t, void*) {}

v8::Local<v8::ArrayBuffer> v8::ArrayBuffer::New(v8::Isolate* isolate, size_t byte_length)
{
    GlobalInternals* internals = internals_of(isolate);
    RefPtr<JSC::ArrayBuffer> buffer = JSC::ArrayBuffer::tryCreate(byte_length, 1);
    if (!buffer)
        fatal("v8::ArrayBuffer::New could not allocate memory");
    auto* object = JSC::JSArrayBuffer::create(internals->vm(), internals->global->arrayBufferStructure(JSC::ArrayBufferSharingMode::Default), buffer.releaseNonNull());
    return local<v8::ArrayBuffer>(internals, object);
}

v8::Local<v8::ArrayBuffer> v8::ArrayBuffer::New(v8::Isolate* isolate, std::shared_ptr<v8::BackingStore> backing_store)
{
    GlobalInternals* internals = internals_of(isolate);
    RefPtr<JSC::ArrayBuffer> buffer = store_of(backing_store.get())->buffer;
    if (!buffer)
        buffer = JSC::ArrayBuffer::create(0, 1);
    auto* object = JSC::JSArrayBuffer::create(internals->vm(), internals->global->arrayBufferStructure(JSC::ArrayBufferSharingMode::Default), buffer.releaseNonNull());
    return local<v8::ArrayBuffer>(internals, object);
}

std::shared_ptr<v8::BackingStore> v8::ArrayBuffer::GetBackingStore()
{
    return share(array_buffer_of(this)->impl());
}

void* v8::ArrayBuffer::Data() const
{
    return array_buffer_of(this)->impl()->data();
}

size_t v8::ArrayBuffer::ByteLength() const
{
    return array_buffer_of(this)->impl()->byteLength();
}

bool v8::ArrayBuffer::IsDetachable() const
{
    return true;
}

v8::Maybe<bool> v8::ArrayBuffer::Detach(v8::Local<v8::Value>)
{
    JSC::JSArrayBuffer* buffer = array_buffer_of(this);
    buffer->impl()->detach(buffer->vm());
    return v8::Just(true);
}

void v8::ArrayBuffer::Detach()
{
    JSC::JSArrayBuffer* buffer = array_buffer_of(this);
    buffer->impl()->detach(buffer->vm());
}

v8::Local<v8::ArrayBuffer> v8::ArrayBufferView::Buffer()
{
    JSC::JSArrayBufferView* view = view_of(this);
    GlobalInternals* internals = internals_of(JSC::jsCast<kiv::Host::GlobalObject*>(view->globalObject()));
    return local<v8::ArrayBuffer>(internals, view->possiblySharedJSBuffer(internals->global));
}

size_t v8::ArrayBufferView::ByteOffset()
{
    return view_of(this)->byteOffset();
}

size_t v8::ArrayBufferView::ByteLength()
{
    return view_of(this)->byteLength();
}

size_t v8::ArrayBufferView::CopyContents(void* dest, size_t byte_length)
{
    JSC::JSArrayBufferView* view = view_of(this);
    size_t count = std::min(byte_length, view->byteLength());
    if (count)
        std::memcpy(dest, view->vector(), count);
    return count;
}

bool v8::ArrayBufferView::HasBuffer() const
{
    return true;
}

size_t v8::TypedArray::Length()
{
    return view_of(this)->length();
}

namespace {

template<typename View>
v8::Local<v8::Value> new_view(v8::Local<v8::ArrayBuffer> buffer, size_t byte_offset, size_t length)
{
    JSC::JSArrayBuffer* array_buffer = array_buffer_of(*buffer);
    auto* global = JSC::jsCast<kiv::Host::GlobalObject*>(array_buffer->globalObject());
    GlobalInternals* internals = internals_of(global);
    auto* view = View::create(global, global->typedArrayStructure(View::TypedArrayStorageType, array_buffer->isResizableOrGrowableShared()), array_buffer->impl(), byte_offset, length);
    route_exception(internals);
    return local<v8::Value>(internals, view);
}

}  // namespace

#define KIV_V8_TYPED_ARRAY(Name, View) \
    v8::Local<v8::Name> v8::Name::New(v8::Local<v8::ArrayBuffer> buffer, size_t byte_offset, size_t length) \
    { \
        return new_view<JSC::View>(buffer, byte_offset, length).As<v8::Name>(); \
    }
KIV_V8_TYPED_ARRAY(Uint8Array, JSUint8Array)
KIV_V8_TYPED_ARRAY(Uint8ClampedArray, JSUint8ClampedArray)
KIV_V8_TYPED_ARRAY(Int8Array, JSInt8Array)
KIV_V8_TYPED_ARRAY(Uint16Array, JSUint16Array)
KIV_V8_TYPED_ARRAY(Int16Array, JSInt16Array)
KIV_V8_TYPED_ARRAY(Uint32Array, JSUint32Array)
KIV_V8_TYPED_ARRAY(Int32Array, JSInt32Array)
KIV_V8_TYPED_ARRAY(Float32Array, JSFloat32Array)
KIV_V8_TYPED_ARRAY(Float64Array, JSFloat64Array)
KIV_V8_TYPED_ARRAY(BigInt64Array, JSBigInt64Array)
KIV_V8_TYPED_ARRAY(BigUint64Array, JSBigUint64Array)
#undef KIV_V8_TYPED_ARRAY

v8::Local<v8::Symbol> v8::Symbol::GetIterator(v8::Isolate* isolate)
{
    GlobalInternals* internals = internals_of(isolate);
    return local<v8::Symbol>(internals, JSC::Symbol::create(internals->vm(), static_cast<WTF::SymbolImpl&>(*internals->vm().propertyNames->iteratorSymbol.impl())));
}
