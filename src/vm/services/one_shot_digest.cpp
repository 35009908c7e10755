/*
 * Hashes a complete input with a single EVP call. `hash` and `sha` both reduce the input to a byte
 * span and go through `digest_into`, which picks the method and passes the thread's engine handle.
 * They differ in where the digest lands: straight in the caller's array, or in a stack buffer that
 * is then copied to a new array or encoded as text. Library calls go through one table of function
 * pointers, filled on first use.
 */
#include "vm/services/one_shot_digest.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <openssl/digest.h>
#include <openssl/engine.h>
// The library's prefix macros (cmake/BoringSSL.cmake) also rename the Algorithm enumerators that
// share its one-shot functions' names; this file calls those functions through EVP only.
#undef MD4
#undef MD5
#undef SHA1
#undef SHA224
#undef SHA256
#undef SHA384
#undef SHA512
#undef SHA512_256

#include "base/panic.h"
#include "engine/buffer_encoding.h"
#include "engine/error_codes.h"
#include "engine/vm_setup.h"
#include "vm/virtual_machine.h"

namespace kiv {

namespace {

// The digest functions, linked in.
struct CryptoLibrary {
    decltype(&EVP_Digest) digest = nullptr;
    decltype(&EVP_md4) md4 = nullptr;
    decltype(&EVP_md5) md5 = nullptr;
    decltype(&EVP_sha1) sha1 = nullptr;
    decltype(&EVP_sha224) sha224 = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_sha384) sha384 = nullptr;
    decltype(&EVP_sha512) sha512 = nullptr;
    decltype(&EVP_sha512_256) sha512_256 = nullptr;
    decltype(&ENGINE_new) engine_new = nullptr;
    decltype(&ENGINE_free) engine_free = nullptr;
};

CryptoLibrary load_crypto()
{
    CryptoLibrary crypto;
    crypto.digest = &::EVP_Digest;
    crypto.md4 = &::EVP_md4;
    crypto.md5 = &::EVP_md5;
    crypto.sha1 = &::EVP_sha1;
    crypto.sha224 = &::EVP_sha224;
    crypto.sha256 = &::EVP_sha256;
    crypto.sha384 = &::EVP_sha384;
    crypto.sha512 = &::EVP_sha512;
    crypto.sha512_256 = &::EVP_sha512_256;
    crypto.engine_new = &::ENGINE_new;
    crypto.engine_free = &::ENGINE_free;
    return crypto;
}

const CryptoLibrary& crypto()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // the table is constant afterwards, so reading it needs no lock.
    static const CryptoLibrary library = load_crypto();
    return library;
}

}  // namespace

void BoringEngineFree::operator()(engine_st* engine) const
{
    if (engine)
        crypto().engine_free(engine);
}

namespace digest {

namespace {

const EVP_MD* method_of(Algorithm algorithm)
{
    const CryptoLibrary& library = crypto();
    switch (algorithm) {
    case Algorithm::MD4: return library.md4();
    case Algorithm::MD5: return library.md5();
    case Algorithm::SHA1: return library.sha1();
    case Algorithm::SHA224: return library.sha224();
    case Algorithm::SHA256: return library.sha256();
    case Algorithm::SHA384: return library.sha384();
    case Algorithm::SHA512: return library.sha512();
    case Algorithm::SHA512_256: return library.sha512_256();
    }
    // Reached only by a value outside the enumerators, since the switch covers them all.
    return nullptr;
}

// The span borrows from `input` or from the blob's store and owns nothing, so the input has to
// stay alive until the digest is done.
std::span<const uint8_t> input_bytes(const Input& input)
{
    if (const auto* blob = std::get_if<BlobInput>(&input))
        return blob->bytes();
    const std::string_view bytes = std::get<StringOrBuffer>(input).bytes();
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

void digest_into(Algorithm algorithm, std::span<const uint8_t> bytes, uint8_t* out)
{
    // `EVP_Digest` reports the digest's size here. Nobody reads it, because callers size `out`
    // from `digest_length`, and `out` must have at least that much room.
    unsigned int written = 0;
    // Cannot fail for these methods: one-shot digests allocate nothing.
    const EVP_MD* method = method_of(algorithm);
    crypto().digest(bytes.data(), bytes.size(), out, &written, method, engine_handle());
}

}  // namespace

std::span<const uint8_t> BlobInput::bytes() const
{
    if (store != Store::memory || size == 0)
        return {};
    // Clamping the start first keeps the subtraction below from wrapping. With a store of 10
    // bytes, offset 8 and size 5 give start 8 and length 2; offset 12 gives start 10 and length 0.
    const uint64_t start = std::min<uint64_t>(offset, store_bytes.size());
    const uint64_t length = std::min<uint64_t>(size, store_bytes.size() - start);
    return store_bytes.subspan(start, length);
}

engine_st* engine_handle()
{
    VirtualMachine* vm = VirtualMachine::get();
    if (!vm)
        return nullptr;
    RareData& rare = vm->rare();
    // The handle is made once and then reused by later digests on this thread. If `engine_new`
    // returns null the slot stays empty, and the next call tries again.
    if (!rare.boring_engine)
        rare.boring_engine.reset(crypto().engine_new());
    return rare.boring_engine.get();
}

Result hash(Algorithm algorithm, JSC::JSGlobalObject* global, const Input& input, const ArrayBufferViewRecord* into)
{
    const size_t length = digest_length(algorithm);
    // A null data pointer is refused with the same message as a short array, so `digest_into` is
    // not given a destination it can't write to.
    if (into && (into->byte_len < length || !into->ptr)) {
        JSGlobalObject::throw_message(global, format_message("TypedArray must be at least {} bytes", {std::to_string(length)}));
        return std::unexpected(JsError::Thrown);
    }
    const std::span<const uint8_t> bytes = input_bytes(input);
    if (into) {
        digest_into(algorithm, bytes, into->ptr);
        return into->value;
    }
    // Sized for the longest digest, SHA512 with 64 bytes. Only the first `length` bytes are filled
    // and handed on, for example 20 for SHA1.
    uint8_t out[max_digest_length];
    digest_into(algorithm, bytes, out);
    const EncodedJSValue array = JSGlobalObject__createUint8ArrayOrBuffer(global, out, length, false);
    // An empty encoded value means that making the array threw, so the exception is already
    // pending.
    if (!array)
        return std::unexpected(JsError::Thrown);
    return array;
}

Result sha(JSC::JSGlobalObject* global, Input input, const ShaOption& option)
{
    // Comes before the output option is looked at. Without it, a file blob would yield an empty
    // span and be hashed as if it had no content.
    if (const auto* blob = std::get_if<BlobInput>(&input); blob && blob->store == BlobInput::Store::file) {
        JSGlobalObject::throw_message(global, "Kiv.file() is not supported here yet (it needs an async version)");
        return std::unexpected(JsError::Thrown);
    }
    switch (option.kind) {
    case ShaOption::Kind::none: return hash(Algorithm::SHA512_256, global, input, nullptr);
    case ShaOption::Kind::typed_array: return hash(Algorithm::SHA512_256, global, input, &option.array);
    case ShaOption::Kind::encoding: break;
    }
    const Encoding::Code code = Encoding::from_kiv_string(*option.encoding);
    // "buffer" is not one of the text encodings a digest is returned in.
    if (code == Encoding::invalid || code == Encoding::buffer) {
        Utf8Slice name = KivString__toUTF8(*option.encoding);
        // The text is copied into `message` before `release`, because the view points into the
        // slice.
        const std::string message = "Unknown encoding: " + std::string(name.view());
        name.release();
        JSGlobalObject::throw_value(global, JSGlobalObject::create_error_with_code(global, ErrorCode::ERR_INVALID_ARG_VALUE, message));
        return std::unexpected(JsError::Thrown);
    }
    // 32 bytes is the digest length of SHA512_256, the one algorithm used here.
    uint8_t out[32];
    digest_into(Algorithm::SHA512_256, input_bytes(input), out);
    const EncodedJSValue text = encode_bytes_to_js(code, global, out, sizeof out);
    if (!text)
        return std::unexpected(JsError::Thrown);
    return text;
}

}  // namespace digest
}  // namespace kiv
