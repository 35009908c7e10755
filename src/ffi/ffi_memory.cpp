// ptr, read.*, toArrayBuffer, toBuffer and CString: addresses as script numbers and memory read in
// place. Problems of ptr, toArrayBuffer, toBuffer and CString come back as Error values (the
// module passes them through); the readers throw.

#include "ffi/ffi_memory.h"

#include <JavaScriptCore/ArrayBuffer.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSBigInt.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "buffer/buffer_class.h"
#include "engine/argument_errors.h"
#include "engine/byte_views.h"
#include "engine/error_codes.h"

namespace kiv::ffi {

using JSC::JSValue;
using namespace kiv::JSGlobalObject;

// After a throw the host function returns the empty value.
[[maybe_unused]] inline EncodedJSValue thrown(JsError) { return 0; }

namespace {

constexpr uint64_t max_addressable = uint64_t(1) << 56;
constexpr double two_to_64 = 18446744073709551616.0;

bool is_poison(uint64_t address) { return address == 0xaaaaaaaa || address == 0xdeadbeef; }

EncodedJSValue coded(JSC::JSGlobalObject* global, std::string_view message) { return create_error_with_code(global, ErrorCode::ERR_INVALID_ARG_TYPE, message); }

uint64_t to_uint64(double number)
{
    if (!(number > 0))
        return 0;
    if (number >= two_to_64)
        return UINT64_MAX;
    return static_cast<uint64_t>(number);
}

int64_t to_int64(double number)
{
    if (std::isnan(number))
        return 0;
    if (number >= 9223372036854775807.0)
        return INT64_MAX;
    if (number <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(number);
}

JSValue number_value(double number) { return JSC::jsNumber(JSC::purifyNaN(number)); }

}  // namespace

JSC_DEFINE_HOST_FUNCTION(ffiPtr, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    if (frame->argumentCount() == 0)
        return JSValue::encode(JSC::jsNull());
    JSValue value = frame->uncheckedArgument(0);
    ArrayBufferViewRecord record;
    if (!JSValue__asArrayBuffer(JSValue::encode(value), global, &record)) {
        unsigned type = value.isCell() ? static_cast<unsigned>(value.asCell()->type()) : 0;
        return create_error_instance(global, "Expected ArrayBufferView but received JSType(" + std::to_string(type) + ")");
    }
    if (record.byte_len == 0)
        return create_error_instance(global, "ArrayBufferView must have a length > 0. A pointer to empty memory doesn't work");
    uint64_t address = reinterpret_cast<uintptr_t>(record.ptr);
    if (frame->argumentCount() >= 2) {
        JSValue offset_value = frame->uncheckedArgument(1);
        int64_t offset = 0;
        if (offset_value.isNumber())
            offset = to_int64(offset_value.asNumber());
        else if (!offset_value.isUndefinedOrNull())
            return create_error_instance(global, "Expected number for byteOffset");
        if (offset >= 0) {
            if (static_cast<uint64_t>(offset) > record.byte_len)
                return create_error_instance(global, "byteOffset out of bounds");
            address += static_cast<uint64_t>(offset);
        } else {
            uint64_t magnitude = offset == INT64_MIN ? uint64_t(1) << 63 : static_cast<uint64_t>(-offset);
            address = magnitude >= address ? 0 : address - magnitude;
        }
    }
    if (address >= max_addressable)
        return create_error_instance(global, "Pointer is outside max addressible memory, which usually means a bug in your program.");
    if (is_poison(address))
        return create_error_instance(global, "ptr to invalid memory, that would segfault Kiv :(");
    if (address == 0)
        return create_error_instance(global, "Pointer must not be 0");
    return JSValue::encode(JSC::jsNumber(static_cast<double>(address)));
}

namespace {

enum class Boxing : uint8_t { number, big_signed, big_unsigned };

template<typename Type, Boxing boxing = Boxing::number>
EncodedJSValue read_memory(JSC::JSGlobalObject* global, JSC::CallFrame* frame)
{
    if (frame->argumentCount() == 0 || !frame->uncheckedArgument(0).isNumber())
        return thrown(throw_value(global, coded(global, "Expected a pointer")));
    uint64_t address = to_uint64(frame->uncheckedArgument(0).asNumber());
    if (frame->argumentCount() >= 2) {
        JSValue offset_value = frame->uncheckedArgument(1);
        if (offset_value.isNumber()) {
            double number = offset_value.asNumber();
            int32_t offset = std::isnan(number) ? 0 : number >= 2147483647.0 ? INT32_MAX : number <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(number);
            address += static_cast<uint64_t>(static_cast<int64_t>(offset));
        }
    }
    Type value;
    std::memcpy(&value, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), sizeof value);
    if constexpr (boxing == Boxing::big_signed)
        return JSValue::encode(JSC::JSBigInt::createFrom(global, static_cast<int64_t>(value)));
    else if constexpr (boxing == Boxing::big_unsigned)
        return JSValue::encode(JSC::JSBigInt::createFrom(global, static_cast<uint64_t>(value)));
    else
        return JSValue::encode(number_value(static_cast<double>(value)));
}

JSC_DEFINE_HOST_FUNCTION(readU8, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return read_memory<uint8_t>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(readU16, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return read_memory<uint16_t>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(readU32, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return read_memory<uint32_t>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(readPtr, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return read_memory<uint64_t>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(readI8, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return read_memory<int8_t>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(readI16, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return read_memory<int16_t>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(readI32, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return read_memory<int32_t>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(readI64, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return read_memory<int64_t, Boxing::big_signed>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(readU64, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return read_memory<uint64_t, Boxing::big_unsigned>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(readIntptr, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return read_memory<int64_t>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(readF32, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return read_memory<float>(global, frame); }
JSC_DEFINE_HOST_FUNCTION(readF64, (JSC::JSGlobalObject * global, JSC::CallFrame* frame)) { return read_memory<double>(global, frame); }

struct Slice {
    uint64_t address = 0;
    uint64_t length = 0;
};

// Address, optional offset and optional length into a slice; an Error value on a problem.
std::optional<Slice> resolve_slice(JSC::JSGlobalObject* global, JSC::CallFrame* frame, bool offset_present, bool length_present, EncodedJSValue& error)
{
    JSValue pointer = frame->argument(0);
    if (!pointer.isNumber() || pointer.asNumber() < 0 || pointer.asNumber() > two_to_64) {
        error = coded(global, "ptr must be a number.");
        return std::nullopt;
    }
    uint64_t address = to_uint64(pointer.asNumber());
    if (address == 0) {
        error = coded(global, "ptr cannot be zero, that would segfault Kiv :(");
        return std::nullopt;
    }
    if (offset_present) {
        JSValue offset_value = frame->uncheckedArgument(1);
        if (offset_value.isNumber()) {
            double offset = offset_value.asNumber();
            if (!std::isfinite(offset)) {
                error = coded(global, "ptr must be a finite number.");
                return std::nullopt;
            }
            offset = std::trunc(offset);
            if (offset >= 0) {
                uint64_t amount = to_uint64(offset);
                address = amount > UINT64_MAX - address ? UINT64_MAX : address + amount;
            } else {
                uint64_t magnitude = to_uint64(-offset);
                if (magnitude >= address) {
                    error = coded(global, "ptr cannot be zero, that would segfault Kiv :(");
                    return std::nullopt;
                }
                address -= magnitude;
            }
        } else if (!offset_value.isUndefinedOrNull()) {
            error = coded(global, "Expected number for byteOffset");
            return std::nullopt;
        }
    }
    if (is_poison(address)) {
        error = coded(global, "ptr to invalid memory, that would segfault Kiv :(");
        return std::nullopt;
    }
    Slice slice { address, 0 };
    JSValue length_value = length_present ? frame->uncheckedArgument(2) : JSC::jsUndefined();
    if (length_value.isUndefinedOrNull()) {
        slice.length = std::strlen(reinterpret_cast<const char*>(static_cast<uintptr_t>(address)));
        return slice;
    }
    if (!length_value.isNumber()) {
        error = coded(global, "length must be a number.");
        return std::nullopt;
    }
    double length = length_value.asNumber();
    if (length == 0) {
        error = coded(global, "length must be > 0. This usually means a bug in your code.");
        return std::nullopt;
    }
    if (std::isnan(length))
        return slice;
    length = std::trunc(length);
    if (length < 0) {
        error = coded(global, "length must be > 0. This usually means a bug in your code.");
        return std::nullopt;
    }
    if (length >= static_cast<double>(max_addressable)) {
        error = coded(global, "length exceeds max addressable memory. This usually means a bug in your code.");
        return std::nullopt;
    }
    slice.length = static_cast<uint64_t>(length);
    return slice;
}

using UserDeallocator = void (*)(void* address, void* context);

struct Release {
    UserDeallocator deallocator = nullptr;
    void* context = nullptr;
};

std::optional<uint64_t> accepted_pointer(JSValue value)
{
    uint64_t address = 0;
    if (value.isNumber())
        address = to_uint64(value.asNumber());
    else if (value.isBigInt())
        address = JSC::JSBigInt::toBigUInt64(value);
    if (!address)
        return std::nullopt;
    return address;
}

// The optional deallocator and its context; an Error value on a problem.
std::optional<Release> read_release(JSC::JSGlobalObject* global, JSC::CallFrame* frame, EncodedJSValue& error)
{
    Release release;
    size_t count = frame->argumentCount();
    size_t deallocator_index = count >= 5 ? 4 : count == 4 ? 3 : SIZE_MAX;
    if (deallocator_index == SIZE_MAX)
        return release;
    JSValue deallocator = frame->uncheckedArgument(deallocator_index);
    if (deallocator.isUndefinedOrNull())
        return release;
    auto function = accepted_pointer(deallocator);
    if (!function) {
        error = coded(global, "Expected callback to be a C pointer (number or BigInt)");
        return std::nullopt;
    }
    release.deallocator = reinterpret_cast<UserDeallocator>(static_cast<uintptr_t>(*function));
    if (deallocator_index == 4) {
        JSValue context = frame->uncheckedArgument(3);
        if (!context.isUndefinedOrNull()) {
            auto address = accepted_pointer(context);
            if (!address) {
                error = coded(global, "Expected user data to be a C pointer (number or BigInt)");
                return std::nullopt;
            }
            release.context = reinterpret_cast<void*>(static_cast<uintptr_t>(*address));
        }
    }
    return release;
}

void run_release(void* bytes, void* record)
{
    auto* release = static_cast<Release*>(record);
    release->deallocator(bytes, release->context);
    delete release;
}

// The arguments of toArrayBuffer and toBuffer; the value to return when they are refused.
std::optional<EncodedJSValue> read_external_memory(JSC::JSGlobalObject* global, JSC::CallFrame* frame, Slice& slice, Release& release)
{
    if (frame->argumentCount() == 0)
        return thrown(throw_value(global, coded(global, "Missing argument")));
    EncodedJSValue error = 0;
    auto resolved = resolve_slice(global, frame, frame->argumentCount() >= 2, frame->argumentCount() >= 3, error);
    if (!resolved)
        return error;
    auto released = read_release(global, frame, error);
    if (!released)
        return error;
    slice = *resolved;
    release = *released;
    return std::nullopt;
}

}  // namespace

JSC_DEFINE_HOST_FUNCTION(ffiToArrayBuffer, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    Slice slice;
    Release release;
    if (auto failure = read_external_memory(global, frame, slice, release))
        return *failure;
    if (slice.length >= (uint64_t(1) << 32))
        return coded(global, "length exceeds the largest ArrayBuffer. This usually means a bug in your code.");
    auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(slice.address));
    JSC::ArrayBufferDestructorFunction destructor;
    if (release.deallocator) {
        Release owned = release;
        destructor = createSharedTask<void(void*)>([owned](void* data) { owned.deallocator(data, owned.context); });
    }
    auto buffer = JSC::ArrayBuffer::createFromBytes(std::span(bytes, static_cast<size_t>(slice.length)), WTFMove(destructor));
    auto scope = DECLARE_THROW_SCOPE(vm);
    auto* object = JSC::JSArrayBuffer::create(vm, global->arrayBufferStructure(JSC::ArrayBufferSharingMode::Default), WTFMove(buffer));
    RETURN_IF_EXCEPTION(scope, {});
    return JSValue::encode(object);
}

JSC_DEFINE_HOST_FUNCTION(ffiToBuffer, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    Slice slice;
    Release release;
    if (auto failure = read_external_memory(global, frame, slice, release))
        return *failure;
    void* bytes = reinterpret_cast<void*>(static_cast<uintptr_t>(slice.address));
    JSC::JSUint8Array* view = release.deallocator
        ? buffer::create_with_deallocator(global, bytes, static_cast<size_t>(slice.length), new Release(release), run_release)
        : buffer::create_with_deallocator(global, bytes, static_cast<size_t>(slice.length), nullptr, nullptr);
    if (!view)
        return {};
    return JSValue::encode(view);
}

JSC_DEFINE_HOST_FUNCTION(ffiCString, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    if (frame->argumentCount() == 0)
        return thrown(throw_value(global, coded(global, "Missing argument")));
    EncodedJSValue error = 0;
    auto slice = resolve_slice(global, frame, frame->argumentCount() >= 2, frame->argumentCount() >= 3, error);
    if (!slice)
        return error;
    if (slice->length == 0)
        return JSValue::encode(JSC::jsEmptyString(vm));
    auto* bytes = reinterpret_cast<const char8_t*>(static_cast<uintptr_t>(slice->address));
    WTF::String text = WTF::String::fromUTF8ReplacingInvalidSequences(std::span(bytes, static_cast<size_t>(slice->length)));
    return JSValue::encode(JSC::jsString(vm, text));
}

JSC::JSObject* create_read_object(JSC::JSGlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), 12);
    auto put = [&](ASCIILiteral name, JSC::NativeFunction::Ptr function) {
        object->putDirect(vm, JSC::Identifier::fromString(vm, name), JSC::JSFunction::create(vm, global, 2, name, function, JSC::ImplementationVisibility::Public));
    };
    put("u8"_s, readU8);
    put("u16"_s, readU16);
    put("u32"_s, readU32);
    put("ptr"_s, readPtr);
    put("i8"_s, readI8);
    put("i16"_s, readI16);
    put("i32"_s, readI32);
    put("i64"_s, readI64);
    put("u64"_s, readU64);
    put("intptr"_s, readIntptr);
    put("f32"_s, readF32);
    put("f64"_s, readF64);
    return object;
}

}  // namespace kiv::ffi
