#pragma once
// Settling a script promise with the result of a conversion that may fail, and the body
// conversions that run that way: bytes into an ArrayBuffer or Uint8Array, and into text or parsed
// JSON with byte-order-mark handling.

#include <cstddef>
#include <cstdint>
#include <expected>

#include "engine/argument_errors.h"
#include "engine/js_value.h"

namespace JSC {
class JSPromise;
}
namespace WTF {
class StringImpl;
}

namespace kiv {

// A plain or an internal promise; both are promise cells and are settled alike.
struct AnyPromise {
    enum class Kind : uint8_t { Normal, Internal };
    Kind kind = Kind::Normal;
    JSC::JSPromise* promise = nullptr;

    // Runs the producer inside the engine's settling call: its value fulfils the promise, an error
    // instance or an exception rejects it. Terminated when script execution was terminated meanwhile.
    struct Producer;
    std::expected<void, JsError> wrap(JSC::JSGlobalObject* global, Producer& producer);
};

// Holds its input exactly once; running it twice stops the process.
struct AnyPromise::Producer {
    using Convert = std::expected<EncodedJSValue, JsError> (*)(void* input, JSC::JSGlobalObject* global);
    void* input = nullptr;
    Convert convert = nullptr;
};

// A body's bytes. Converting consumes the record (it is left empty). The Blob kind belongs to the
// Web data objects and is not handled here yet.
struct AnyBlob {
    enum class Tag : uint8_t { Empty, OwnedBytes, EngineString };
    Tag tag = Tag::Empty;
    uint8_t* bytes = nullptr;  // owned bytes: a runtime-allocator (mimalloc) buffer
    size_t length = 0;
    WTF::StringImpl* string = nullptr;  // engine string: one reference

    static AnyBlob owned(uint8_t* bytes, size_t length) { return {Tag::OwnedBytes, bytes, length, nullptr}; }
    // Takes one reference of its own.
    static AnyBlob engine_string(WTF::StringImpl* string);
    void reset();

    std::expected<EncodedJSValue, JsError> to_array_buffer(JSC::JSGlobalObject* global);
    std::expected<EncodedJSValue, JsError> to_uint8_array(JSC::JSGlobalObject* global);
};

// The bytes read for a Blob, owned by the caller's record and consumed by the conversions.
struct BlobBytes {
    enum class AsciiHint : uint8_t { Unknown = 0, AllAscii = 1, NotAscii = 2 };
    uint8_t* bytes = nullptr;  // runtime-allocator buffer, freed by the conversion
    size_t length = 0;
    AsciiHint hint = AsciiHint::Unknown;
};

namespace Blob {
// A string value, or empty with an exception pending.
EncodedJSValue text_from_bytes(BlobBytes* bytes, JSC::JSGlobalObject* global);
// The parsed value, a SyntaxError value for bad or empty text, or empty with an exception pending.
EncodedJSValue json_from_bytes(BlobBytes* bytes, JSC::JSGlobalObject* global);
}  // namespace Blob

}  // namespace kiv
