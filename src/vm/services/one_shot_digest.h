#pragma once
// One-shot digests behind the hashing classes' static `hash` (MD4 … SHA512_256) and `Kiv.sha`: the
// whole input hashed at once with BoringSSL into the caller's typed array or a new Uint8Array, and
// for SHA-512/256 also as text in a Buffer encoding. Argument reading is the callers'.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <variant>

#include "engine/argument_errors.h"
#include "engine/byte_views.h"
#include "engine/js_value.h"
#include "engine/kiv_string.h"
#include "engine/string_or_buffer.h"

struct engine_st;

namespace kiv::digest {

enum class Algorithm : uint8_t { MD4, MD5, SHA1, SHA224, SHA256, SHA384, SHA512, SHA512_256 };

constexpr size_t digest_length(Algorithm algorithm)
{
    switch (algorithm) {
    case Algorithm::MD4:
    case Algorithm::MD5: return 16;
    case Algorithm::SHA1: return 20;
    case Algorithm::SHA224: return 28;
    case Algorithm::SHA256: return 32;
    case Algorithm::SHA384: return 48;
    case Algorithm::SHA512: return 64;
    case Algorithm::SHA512_256: return 32;
    }
    return 0;
}
constexpr size_t max_digest_length = 64;

// A Blob as the Blob class hands it over: its window (offset, size) on its store.
struct BlobInput {
    enum class Store : uint8_t { memory, file, other };
    Store store = Store::memory;
    std::span<const uint8_t> store_bytes;  // memory stores only
    uint64_t offset = 0;
    uint64_t size = 0;

    // The window clamped to the store; empty for a store that is not memory or a size of 0.
    std::span<const uint8_t> bytes() const;
};

// Text (its UTF-8), bytes of a buffer or view, or a Blob.
using Input = std::variant<StringOrBuffer, BlobInput>;

// The script value of the output, or failure with an exception pending.
using Result = std::expected<EncodedJSValue, JsError>;

// Digests `input` into the first digest-length bytes of `into` (bytes after them are left as they
// are; the result is `into`'s own value), or into a new Uint8Array when `into` is null. An array
// shorter than the digest throws "TypedArray must be at least N bytes" before anything is hashed.
Result hash(Algorithm algorithm, JSC::JSGlobalObject* global, const Input& input, const ArrayBufferViewRecord* into);

// `Kiv.sha`'s output option.
struct ShaOption {
    enum class Kind : uint8_t { none, typed_array, encoding };
    Kind kind = Kind::none;
    ArrayBufferViewRecord array;            // typed_array
    const KivString* encoding = nullptr;    // encoding: the name as passed, borrowed
};

// SHA-512/256 with an output option; a Blob backed by a file is refused. An encoding name returns
// the digest as text in that Buffer encoding ("Unknown encoding: <name>" for any other name).
// `input` is released before returning.
Result sha(JSC::JSGlobalObject* global, Input input, const ShaOption& option);

// The digest library's engine handle kept in the thread VM's rare data (both made on first use);
// null without a VM on this thread or when it could not be made (the digests do not need it).
engine_st* engine_handle();

}  // namespace kiv::digest
