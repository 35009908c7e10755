#include "engine/promise_handles.h"

#include <cstring>

#include <mimalloc.h>

#include "base/panic.h"
#include "engine/bridge_internal.h"
#include "engine/calls.h"
#include "engine/kiv_string.h"
#include "engine/promises.h"
#include "engine/script_strings.h"
#include "engine/values.h"
#include "engine/vm_setup.h"

namespace kiv {

namespace {

EncodedJSValue run_producer(void* context, JSC::JSGlobalObject* global)
{
    auto* producer = static_cast<AnyPromise::Producer*>(context);
    void* input = std::exchange(producer->input, nullptr);
    if (!input)
        panic_with_message("AnyPromise::wrap called twice");
    auto result = producer->convert(input, global);
    if (result)
        return *result;
    if (result.error() == JsError::OutOfMemory)
        JSGlobalObject__throwOutOfMemoryError(global);
    return js_value::empty;
}

void free_bytes(void* bytes, void*) { mi_free(bytes); }

std::expected<EncodedJSValue, JsError> checked(JSC::JSGlobalObject* global, EncodedJSValue value)
{
    if (!value)
        return std::unexpected(JsError::Thrown);
    return value;
}

// Adopts a runtime-allocator buffer without copying; an empty buffer is freed and replaced.
std::expected<EncodedJSValue, JsError> adopt(JSC::JSGlobalObject* global, uint8_t* bytes, size_t length, bool as_uint8_array)
{
    if (!length) {
        mi_free(bytes);
        if (as_uint8_array)
            return checked(global, JSGlobalObject__createUint8ArrayOrBuffer(global, nullptr, 0, false));
        return checked(global, JSArrayBuffer__createFromBytes(global, nullptr, 0));
    }
    if (as_uint8_array)
        return checked(global, JSGlobalObject__createTypedArrayOverExternalMemory(global, 49, bytes, length, free_bytes, nullptr));
    return checked(global, JSArrayBuffer__createFromExternalBytes(global, bytes, length, free_bytes, nullptr));
}

std::expected<EncodedJSValue, JsError> convert(AnyBlob* blob, JSC::JSGlobalObject* global, bool as_uint8_array)
{
    AnyBlob taken = *blob;
    *blob = AnyBlob {};
    switch (taken.tag) {
    case AnyBlob::Tag::Empty:
        return adopt(global, nullptr, 0, as_uint8_array);
    case AnyBlob::Tag::OwnedBytes:
        return adopt(global, taken.bytes, taken.length, as_uint8_array);
    case AnyBlob::Tag::EngineString: {
        WTF::String string(adoptRef(taken.string));  // the record's reference, released at the end
        if (string.is8Bit() && string.containsOnlyASCII()) {
            auto span = string.span8();
            if (as_uint8_array)
                return checked(global, JSGlobalObject__createUint8ArrayOrBuffer(global, span.data(), span.size(), false));
            return checked(global, JSArrayBuffer__createFromBytes(global, span.data(), span.size()));
        }
        auto utf8 = string.tryGetUTF8();
        if (!utf8)
            return std::unexpected(JsError::OutOfMemory);
        size_t length = utf8->length();
        auto* bytes = static_cast<uint8_t*>(mi_malloc(length ? length : 1));
        if (!bytes)
            return std::unexpected(JsError::OutOfMemory);
        memcpy(bytes, utf8->data(), length);
        return adopt(global, bytes, length, as_uint8_array);
    }
    }
    return std::unexpected(JsError::Thrown);
}

enum class Mark : uint8_t { None, Utf8, Utf16le };

Mark mark_of(const uint8_t* b, size_t n)
{
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return Mark::Utf8;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xFE)
        return Mark::Utf16le;
    return Mark::None;
}

// UTF-16LE after the mark as a string record (8-bit when every unit is ASCII).
KivString utf16le_string(const uint8_t* rest, size_t bytes)
{
    size_t units = bytes / 2;
    if (!units)
        return KivString::empty();
    std::u16string aligned(units, u'\0');
    memcpy(aligned.data(), rest, units * 2);
    bool ascii = true;
    for (char16_t unit : aligned)
        ascii &= unit < 0x80;
    return ascii ? KivString__createLatin1FromUTF16(aligned.data(), units) : KivString__createUTF16(aligned.data(), units);
}

bool reads_as_latin1(const BlobBytes& bytes) { return bytes.hint == BlobBytes::AsciiHint::AllAscii; }

struct Consumed {
    BlobBytes taken;
    explicit Consumed(BlobBytes* bytes) : taken(std::exchange(*bytes, BlobBytes {})) {}
    ~Consumed() { mi_free(taken.bytes); }
};

EncodedJSValue to_js(JSC::JSGlobalObject* global, KivString string)
{
    if (string.tag == KivStringTag::Dead) {
        JSGlobalObject__throwStringTooLongError(global);
        return js_value::empty;
    }
    return KivString__transferToJS(&string, global);
}

}  // namespace

std::expected<void, JsError> AnyPromise::wrap(JSC::JSGlobalObject* global, Producer& producer)
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_CATCH_SCOPE(vm);
    JSPromise__resolveFromCallback(global, promise, &producer, run_producer);
    if (JSC::Exception* pending = scope.exception(); pending && vm.isTerminationException(pending))
        return std::unexpected(JsError::Terminated);
    return {};
}

AnyBlob AnyBlob::engine_string(WTF::StringImpl* string)
{
    string->ref();
    return {Tag::EngineString, nullptr, 0, string};
}

void AnyBlob::reset()
{
    if (tag == Tag::OwnedBytes)
        mi_free(bytes);
    else if (tag == Tag::EngineString)
        string->deref();
    *this = AnyBlob {};
}

std::expected<EncodedJSValue, JsError> AnyBlob::to_array_buffer(JSC::JSGlobalObject* global) { return convert(this, global, false); }
std::expected<EncodedJSValue, JsError> AnyBlob::to_uint8_array(JSC::JSGlobalObject* global) { return convert(this, global, true); }

namespace Blob {

EncodedJSValue text_from_bytes(BlobBytes* input, JSC::JSGlobalObject* global)
{
    Consumed consumed(input);
    const BlobBytes& b = consumed.taken;
    const char* chars = reinterpret_cast<const char*>(b.bytes);
    if (!b.length)
        return JSGlobalObject__emptyString(global);
    switch (mark_of(b.bytes, b.length)) {
    case Mark::Utf16le:
        return to_js(global, utf16le_string(b.bytes + 2, b.length - 2));
    case Mark::Utf8:
        if (b.length == 3)
            return JSGlobalObject__emptyString(global);
        if (reads_as_latin1(b))
            return to_js(global, KivString__createLatin1(chars + 3, b.length - 3));
        return to_js(global, KivString__fromUTF8(chars + 3, b.length - 3));
    case Mark::None:
        break;
    }
    if (!reads_as_latin1(b))
        return to_js(global, KivString__fromUTF8(chars, b.length));
    // All ASCII by the hint: the buffer becomes the string's own characters.
    HostString text = HostString::latin1(chars, b.length).adopted();
    consumed.taken.bytes = nullptr;
    return HostString__toExternalJSValue(&text, global);
}

EncodedJSValue json_from_bytes(BlobBytes* input, JSC::JSGlobalObject* global)
{
    Consumed consumed(input);
    const BlobBytes& b = consumed.taken;
    const char* chars = reinterpret_cast<const char*>(b.bytes);
    Mark mark = mark_of(b.bytes, b.length);
    if (!b.length || (mark == Mark::Utf8 && b.length == 3))
        return JSGlobalObject::create_syntax_error(global, "Unexpected end of JSON input");
    KivString text = KivString::empty();
    switch (mark) {
    case Mark::Utf16le:
        text = utf16le_string(b.bytes + 2, b.length - 2);
        break;
    case Mark::Utf8:
        text = reads_as_latin1(b) ? KivString__createLatin1(chars + 3, b.length - 3) : KivString__fromUTF8(chars + 3, b.length - 3);
        break;
    case Mark::None: {
        if (reads_as_latin1(b)) {
            HostString latin1 = HostString::latin1(chars, b.length);
            return HostString__parseJSON(&latin1, global);
        }
        text = KivString__fromUTF8(chars, b.length);
        break;
    }
    }
    if (text.tag == KivStringTag::Dead) {
        JSGlobalObject__throwStringTooLongError(global);
        return js_value::empty;
    }
    EncodedJSValue result = KivString__parseJSON(global, &text);
    text.deref();
    if (mark == Mark::Utf16le || result)
        return result;
    // UTF-8 text reports a parse failure as the error value, as the Latin-1 parse does.
    JSC::Exception* exception = JSGlobalObject__tryTakeException(global);
    if (!exception || JSValue__isTerminationException(bridge::encode(exception)))
        return js_value::empty;
    return Exception__value(exception);
}

}  // namespace Blob

}  // namespace kiv
