/*
 * Carries data between script values and native crypto code: strings, views and array buffers come
 * in as byte ranges, byte vectors go out as array buffers, and library failures become script
 * exceptions. Input is borrowed where its memory already has the right form and converted into
 * storage owned by the caller otherwise, so a range is valid only while both the source value and
 * that storage live. The error helpers read the library's error queue and should run before
 * another library call changes it.
 */
#include "node/crypto/binding_support.h"

#include <cstring>
#include <string>

#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSFunction.h>
#include <JavaScriptCore/JSString.h>

#include "buffer/buffer_class.h"
#include "node/crypto/boring.h"
#include "node/crypto/crypto_error.h"

namespace kiv::node_crypto {

using JSC::JSValue;

JSC::JSObject* library_error_of(JSC::JSGlobalObject* global, uint32_t code, const char* fallback)
{
    return create_crypto_error(global, code, fallback);
}

JSC::JSObject* library_error(JSC::JSGlobalObject* global, const char* fallback)
{
    const Boring& b = boring();
    // Takes the oldest queued error, or 0 if there is none; the rest are then dropped so that they
    // cannot be blamed on a later failure.
    uint32_t code = b.ERR_get_error();
    b.ERR_clear_error();
    return library_error_of(global, code, fallback);
}

JSC::EncodedJSValue throw_library_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, const char* fallback)
{
    if (JSC::JSObject* error = library_error(global, fallback))
        JSC::throwException(global, scope, error);
    // The empty value is what the engine expects from a host function with an exception pending,
    // so callers can return this result directly.
    return {};
}

// Neither a non-string nor an unknown name is an error here; both give the fallback.
Encoding::Code encoding_of(JSC::JSGlobalObject* global, JSValue value, Encoding::Code fallback)
{
    if (!value.isString())
        return fallback;
    const WTF::String& name = JSC::asString(value)->value(global);
    auto code = buffer::parse_encoding_name(name);
    return code ? *code : fallback;
}

// False means an exception is pending. A detached source is not a failure: it returns true with
// out.detached set and leaves data and size untouched.
bool read_bytes(JSC::JSGlobalObject* global, JSValue value, JSValue encoding, std::vector<uint8_t>& storage, Bytes& out)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    if (value.isString()) {
        const WTF::String& text = JSC::asString(value)->value(global);
        RETURN_IF_EXCEPTION(scope, false);
        Encoding::Code code = encoding_of(global, encoding, Encoding::utf8);
        // An 8-bit string already stores Latin-1, one byte per character, so it can be borrowed.
        // For UTF-8 that holds only for ASCII: é is the single byte e9 in the string but c3 a9 in
        // UTF-8.
        if (text.is8Bit() && (code == Encoding::latin1 || (code == Encoding::utf8 && text.containsOnlyASCII()))) {
            out.data = text.span8().data();
            out.size = text.length();
            // The string stays alive on the stack of the caller (the argument).
            return true;
        }
        storage.resize(buffer::byte_length(text, code));
        // The size is the count actually written, not the room reserved for it.
        out.size = buffer::write_string(std::span<uint8_t>(storage.data(), storage.size()), text, code);
        out.data = storage.data();
        return true;
    }
    if (auto* view = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(value)) {
        if (view->isDetached()) {
            out.detached = true;
            return true;
        }
        out.data = static_cast<const uint8_t*>(view->vector());
        // The length is in bytes whatever the element type, so a Uint32Array of 3 elements gives
        // 12.
        out.size = view->byteLength();
        return true;
    }
    if (auto* array_buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(value)) {
        JSC::ArrayBuffer* impl = array_buffer->impl();
        if (!impl || impl->isDetached()) {
            out.detached = true;
            return true;
        }
        out.data = static_cast<const uint8_t*>(impl->data());
        out.size = impl->byteLength();
        return true;
    }
    JSC::throwTypeError(global, scope, "expected a string or bytes"_s);
    return false;
}

bool copy_argument(JSC::JSGlobalObject* global, JSValue value, std::vector<uint8_t>& into)
{
    std::vector<uint8_t> storage;
    Bytes bytes;
    // The undefined encoding makes strings read as UTF-8.
    if (!read_bytes(global, value, JSC::jsUndefined(), storage, bytes))
        return false;
    // The copy no longer depends on script memory, which may change or be detached later.
    into.assign(bytes.data, bytes.data + bytes.size);
    if (!storage.empty())
        std::memset(storage.data(), 0, storage.size());
    return true;
}

JSC::JSArrayBuffer* array_buffer_of(JSC::JSGlobalObject* global, std::vector<uint8_t>&& bytes)
{
    // No bytes means no data pointer, which the engine takes for a detached buffer.
    if (bytes.empty()) {
        RefPtr<JSC::ArrayBuffer> empty = JSC::ArrayBuffer::tryCreate(0, 1);
        if (!empty)
            return nullptr;
        return JSC::JSArrayBuffer::create(global->vm(), global->arrayBufferStructure(JSC::ArrayBufferSharingMode::Default), empty.releaseNonNull());
    }
    // Moving the vector to the heap lets the buffer adopt its bytes without copying. The task
    // deletes the vector when the buffer's contents are released, and ignores its pointer argument
    // because the vector owns the memory.
    auto* owned = new std::vector<uint8_t>(std::move(bytes));
    auto buffer = JSC::ArrayBuffer::createFromBytes(std::span<const uint8_t>(owned->data(), owned->size()),
        createSharedTask<void(void*)>([owned](void*) { delete owned; }));
    return JSC::JSArrayBuffer::create(global->vm(), global->arrayBufferStructure(JSC::ArrayBufferSharingMode::Default), WTFMove(buffer));
}

void put_function(JSC::JSGlobalObject* global, JSC::JSObject* object, ASCIILiteral name, unsigned length, JSC::NativeFunction function)
{
    JSC::VM& vm = global->vm();
    // Defines the property directly on the object, without running setters; `length` is the
    // argument count that scripts see on the function.
    object->putDirect(vm, JSC::Identifier::fromString(vm, name),
        JSC::JSFunction::create(vm, global, length, name, function, JSC::ImplementationVisibility::Public));
}

}  // namespace kiv::node_crypto
