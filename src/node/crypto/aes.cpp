/*
 * Runs one AES operation per call. The entry point at the end checks the key length and each
 * mode's IV, tag and counter limits, then hands the request to one helper per mode. CBC and GCM go
 * through an EVP cipher context, while CTR, CFB-8 and key wrap work directly on an expanded
 * AES_KEY. The helpers rely on the checks made before them, so a new caller must not reach them
 * another way. A failing step gives nullopt, never partial output.
 */
#include "node/crypto/aes.h"

#include <openssl/aes.h>
#include <openssl/cipher.h>

#include <cstring>

#include "node/crypto/boring.h"

namespace kiv::node_crypto::aes {

namespace {

// Each pointer takes its type from the library's own declaration, so a changed signature fails to
// compile instead of being called wrongly.
struct Functions {
    decltype(&::EVP_CIPHER_CTX_new) ctx_new = nullptr;
    decltype(&::EVP_CIPHER_CTX_free) ctx_free = nullptr;
    decltype(&::EVP_CIPHER_CTX_ctrl) ctx_ctrl = nullptr;
    decltype(&::EVP_CipherInit_ex) init = nullptr;
    decltype(&::EVP_CipherUpdate) update = nullptr;
    decltype(&::EVP_CipherFinal_ex) final = nullptr;
    decltype(&::EVP_aes_128_cbc) cbc128 = nullptr;
    decltype(&::EVP_aes_192_cbc) cbc192 = nullptr;
    decltype(&::EVP_aes_256_cbc) cbc256 = nullptr;
    decltype(&::EVP_aes_128_gcm) gcm128 = nullptr;
    decltype(&::EVP_aes_192_gcm) gcm192 = nullptr;
    decltype(&::EVP_aes_256_gcm) gcm256 = nullptr;
    decltype(&::AES_set_encrypt_key) set_encrypt_key = nullptr;
    decltype(&::AES_set_decrypt_key) set_decrypt_key = nullptr;
    decltype(&::AES_encrypt) encrypt_block = nullptr;
    decltype(&::AES_wrap_key) wrap = nullptr;
    decltype(&::AES_unwrap_key) unwrap = nullptr;
};

const Functions& functions()
{
    // A function-local static is initialised once even when several threads arrive together, so no
    // caller sees a half-filled table.
    static const Functions table = [] {
        Functions f;
        f.ctx_new = &::EVP_CIPHER_CTX_new;
        f.ctx_free = &::EVP_CIPHER_CTX_free;
        f.ctx_ctrl = &::EVP_CIPHER_CTX_ctrl;
        f.init = &::EVP_CipherInit_ex;
        f.update = &::EVP_CipherUpdate;
        f.final = &::EVP_CipherFinal_ex;
        f.cbc128 = &::EVP_aes_128_cbc;
        f.cbc192 = &::EVP_aes_192_cbc;
        f.cbc256 = &::EVP_aes_256_cbc;
        f.gcm128 = &::EVP_aes_128_gcm;
        f.gcm192 = &::EVP_aes_192_gcm;
        f.gcm256 = &::EVP_aes_256_gcm;
        f.set_encrypt_key = &::AES_set_encrypt_key;
        f.set_decrypt_key = &::AES_set_decrypt_key;
        f.encrypt_block = &::AES_encrypt;
        f.wrap = &::AES_wrap_key;
        f.unwrap = &::AES_unwrap_key;
        return f;
    }();
    return table;
}

// The data pointer of an empty span may be null. This supplies a valid address instead, and the
// byte behind it is not read because the length passed along is 0.
const uint8_t* bytes_of(std::span<const uint8_t> span)
{
    static const uint8_t empty = 0;
    return span.empty() ? &empty : span.data();
}

// One EVP cipher context, freed on every path.
struct Context {
    // Allocation can fail and leave this null, so users test ctx before the first library call.
    EVP_CIPHER_CTX* ctx = functions().ctx_new();
    ~Context()
    {
        if (ctx)
            functions().ctx_free(std::exchange(ctx, nullptr));
    }
};

std::optional<std::vector<uint8_t>> cbc(const Request& r)
{
    const Functions& f = functions();
    // Every size other than 16 and 24 falls through to the 256-bit cipher, which is right only
    // because run() has already limited the key to 16, 24 or 32 bytes.
    const EVP_CIPHER* cipher = r.key.size() == 16 ? f.cbc128() : r.key.size() == 24 ? f.cbc192() : f.cbc256();
    Context context;
    if (!context.ctx || f.init(context.ctx, cipher, nullptr, r.key.data(), r.iv.data(), r.encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // PKCS #7 adds 1 to 16 bytes, so 16 spare bytes are enough: 5 bytes encrypt to 16, and 16
    // bytes encrypt to 32. The resize below trims what was not used.
    std::vector<uint8_t> out(r.data.size() + 16);
    int written = 0, last = 0;
    // The final call continues where update stopped. When encrypting it emits the padded last
    // block; when decrypting it checks and strips the padding, and bad padding ends in nullopt.
    if (f.update(context.ctx, out.data(), &written, bytes_of(r.data), static_cast<int>(r.data.size())) != 1
        || f.final(context.ctx, out.data() + written, &last) != 1)
        return std::nullopt;
    out.resize(static_cast<size_t>(written + last));
    return out;
}

// The counter occupies the last `counter_bits` bits of the block and wraps within them; the bits
// before it stay as given.
void increment(uint8_t block[16], unsigned counter_bits)
{
    // Adds one from the last byte backwards, going on only while a byte rolls over to 0. With 12
    // counter bits and a block ending in af ff, the last byte becomes 00, then the mask 0f keeps
    // the a and wraps the f, giving a0 00.
    for (int i = 15, bits = static_cast<int>(counter_bits); i >= 0 && bits > 0; i--, bits -= 8) {
        const uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>((1u << bits) - 1);
        const uint8_t kept = block[i] & static_cast<uint8_t>(~mask);
        const uint8_t next = static_cast<uint8_t>(((block[i] & mask) + 1) & mask);
        block[i] = kept | next;
        if (next != 0)
            return;
    }
}

// Encryption and decryption are the same XOR with the keystream, so the encrypt flag is not
// consulted and the output is as long as the input.
std::optional<std::vector<uint8_t>> ctr(const Request& r)
{
    const Functions& f = functions();
    AES_KEY key;
    if (f.set_encrypt_key(r.key.data(), static_cast<unsigned>(r.key.size() * 8), &key) != 0)
        return std::nullopt;
    uint8_t counter[16], stream[16];
    std::memcpy(counter, r.iv.data(), 16);
    std::vector<uint8_t> out(r.data.size());
    for (size_t at = 0; at < r.data.size(); at += 16) {
        f.encrypt_block(counter, stream, &key);
        // The last block may be short: for 20 bytes the second round takes 4 and drops the rest of
        // the keystream.
        const size_t take = r.data.size() - at < 16 ? r.data.size() - at : 16;
        for (size_t i = 0; i < take; i++)
            out[at + i] = r.data[at + i] ^ stream[i];
        increment(counter, r.counter_bits);
    }
    std::memset(&key, 0, sizeof key);
    return out;
}

// CFB with an 8-bit segment (SP 800-38A): each byte costs one block operation over the last 16
// bytes of the IV and the ciphertext so far, kept in a 32-byte window so nothing shifts per byte.
std::optional<std::vector<uint8_t>> cfb8(const Request& r)
{
    const Functions& f = functions();
    AES_KEY key;
    if (f.set_encrypt_key(r.key.data(), static_cast<unsigned>(r.key.size() * 8), &key) != 0)
        return std::nullopt;
    uint8_t window[32], stream[16];
    std::memcpy(window, r.iv.data(), 16);
    size_t at = 0;
    std::vector<uint8_t> out(r.data.size());
    for (size_t i = 0; i < r.data.size(); i++) {
        // The cipher input is the 16 bytes starting at `at`: first the IV, then IV bytes 1 to 15
        // plus the first ciphertext byte, and so on. After 16 bytes the upper half holds just
        // ciphertext and is copied down, so writes stay within index 31.
        f.encrypt_block(window + at, stream, &key);
        out[i] = r.data[i] ^ stream[0];
        // The feedback must be ciphertext in both directions: the output when encrypting, the
        // input when decrypting.
        window[16 + at] = r.encrypt ? out[i] : r.data[i];
        if (++at == 16) {
            std::memcpy(window, window + 16, 16);
            at = 0;
        }
    }
    std::memset(&key, 0, sizeof key);
    return out;
}

std::optional<std::vector<uint8_t>> gcm(const Request& r)
{
    const Functions& f = functions();
    const EVP_CIPHER* cipher = r.key.size() == 16 ? f.gcm128() : r.key.size() == 24 ? f.gcm192() : f.gcm256();
    Context context;
    std::span<const uint8_t> body = r.data;
    std::span<const uint8_t> tag;
    if (!r.encrypt) {
        // Keeps the subtraction below from wrapping. Input of exactly tag_length bytes is valid
        // and means an empty body.
        if (r.data.size() < r.tag_length)
            return std::nullopt;
        body = r.data.first(r.data.size() - r.tag_length);
        tag = r.data.last(r.tag_length);
    }
    // Initialisation takes two steps because the IV length must be set after the cipher is chosen
    // and before the IV is read.
    if (!context.ctx || f.init(context.ctx, cipher, nullptr, nullptr, nullptr, r.encrypt ? 1 : 0) != 1
        || f.ctx_ctrl(context.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(r.iv.size()), nullptr) != 1
        || f.init(context.ctx, nullptr, nullptr, r.key.data(), r.iv.data(), r.encrypt ? 1 : 0) != 1)
        return std::nullopt;
    int written = 0;
    // A null output pointer marks the input as additional data, which has to go in before the
    // body.
    if (!r.additional_data.empty() && f.update(context.ctx, nullptr, &written, r.additional_data.data(), static_cast<int>(r.additional_data.size())) != 1)
        return std::nullopt;
    std::vector<uint8_t> out(body.size() + (r.encrypt ? r.tag_length : 0));
    written = 0;
    if (!body.empty() && f.update(context.ctx, out.data(), &written, body.data(), static_cast<int>(body.size())) != 1)
        return std::nullopt;
    // The expected tag must be in place before the final call, which compares it. Until that
    // succeeds, the plaintext in `out` is unauthenticated and must not be returned.
    if (!r.encrypt && f.ctx_ctrl(context.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), const_cast<uint8_t*>(tag.data())) != 1)
        return std::nullopt;
    int last = 0;
    uint8_t scratch[16];
    if (f.final(context.ctx, body.empty() ? scratch : out.data() + written, &last) != 1)
        return std::nullopt;
    // The tag exists only after the final call. It fills the room reserved behind the body: 20
    // bytes with a 16-byte tag give 36, with the tag at offset 20.
    if (r.encrypt && f.ctx_ctrl(context.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(r.tag_length), out.data() + body.size()) != 1)
        return std::nullopt;
    return out;
}

std::optional<std::vector<uint8_t>> kw(const Request& r)
{
    const Functions& f = functions();
    // Key wrap works on 8-byte units and needs at least two of them; the wrapped form carries one
    // more, so 16 bytes become 24 and back.
    if (r.data.size() < (r.encrypt ? 16u : 24u) || r.data.size() % 8 != 0)
        return std::nullopt;
    AES_KEY key;
    // Unwrapping runs the inverse cipher and so needs the decryption key schedule.
    const int set = r.encrypt ? f.set_encrypt_key(r.key.data(), static_cast<unsigned>(r.key.size() * 8), &key)
                              : f.set_decrypt_key(r.key.data(), static_cast<unsigned>(r.key.size() * 8), &key);
    if (set != 0)
        return std::nullopt;
    std::vector<uint8_t> out(r.encrypt ? r.data.size() + 8 : r.data.size() - 8);
    // The null IV selects the standard's default check value, so the request's iv is ignored.
    // Unwrapping gives a negative length when that value does not match.
    const int length = r.encrypt ? f.wrap(&key, nullptr, out.data(), r.data.data(), r.data.size())
                                 : f.unwrap(&key, nullptr, out.data(), r.data.data(), r.data.size());
    std::memset(&key, 0, sizeof key);
    if (length < 0)
        return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> run(const Request& request)
{
    if (request.key.size() != 16 && request.key.size() != 24 && request.key.size() != 32)
        return std::nullopt;
    std::optional<std::vector<uint8_t>> result;
    switch (request.mode) {
    case Mode::cbc:
        if (request.iv.size() != 16)
            return std::nullopt;
        result = cbc(request);
        break;
    case Mode::ctr:
        // With 0 bits the counter would never advance and every block would get the same
        // keystream; 128 is the whole block.
        if (request.iv.size() != 16 || request.counter_bits < 1 || request.counter_bits > 128)
            return std::nullopt;
        result = ctr(request);
        break;
    case Mode::gcm:
        if (request.iv.empty() || request.tag_length < 4 || request.tag_length > 16)
            return std::nullopt;
        result = gcm(request);
        break;
    case Mode::kw:
        result = kw(request);
        break;
    case Mode::cfb8:
        if (request.iv.size() != 16)
            return std::nullopt;
        result = cfb8(request);
        break;
    }
    // A failed helper can leave entries in the library's error queue, where a later, unrelated
    // failure would pick them up. The early returns above happen before any cipher call.
    boring().ERR_clear_error();
    return result;
}

}  // namespace kiv::node_crypto::aes
