// DiffieHellman, DiffieHellmanGroup and ECDH handles over BoringSSL's DH and EC_KEY.

#include <climits>
#include <cstring>
#include <vector>

#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/error_builders.h"
#include "engine/error_code_cache.h"
#include "node/crypto/binding_support.h"
#include "node/crypto/boring.h"
#include "node/crypto/boring_ciphers.h"
#include "node/crypto/cipher_binding.h"
#include "node/crypto/crypto_error.h"
#include "node/crypto/dh_keys.h"
#include "node/crypto/ec_explicit.h"
#include "node/crypto/modp_groups.h"

namespace kiv::node_crypto {

using JSC::JSValue;

namespace {

// A number the library owns, freed (its limbs wiped by the library's allocator) on leaving.
struct Number {
    BIGNUM* value = nullptr;
    // Takes ownership of the pointer. Null is allowed and stands for a failed or not yet made
    // number, which callers test through `value`.
    explicit Number(BIGNUM* value = nullptr)
        : value(value)
    {
    }
    // Copying is disabled because two owners would free the same BIGNUM twice.
    Number(const Number&) = delete;
    Number& operator=(const Number&) = delete;
    ~Number()
    {
        if (value)
            cipher_boring().BN_free(value);
    }
    // Gives up ownership without freeing. It is called after a library set0 function has
    // succeeded, since that function has then taken the number over.
    BIGNUM* release()
    {
        BIGNUM* taken = value;
        value = nullptr;
        return taken;
    }
};

// Reads big-endian bytes into a new number the caller must own. An empty span may have a null data
// pointer, so a static byte stands in for the address while the length stays 0, and the result is
// the number zero.
BIGNUM* number_from(std::span<const uint8_t> bytes)
{
    static const uint8_t empty = 0;
    return cipher_boring().BN_bin2bn(bytes.empty() ? &empty : bytes.data(), bytes.size(), nullptr);
}

// The number's minimal big-endian bytes as a Buffer (wiped copy on our side).
JSValue number_buffer(JSC::JSGlobalObject* global, const BIGNUM* number)
{
    const CipherBoring& b = cipher_boring();
    // Rounds the bit length up to whole bytes: 9 bits need 2 bytes, 256 need 32. Zero has no bits
    // and so becomes an empty Buffer. Leading zero bytes are not kept.
    std::vector<uint8_t> bytes((b.BN_num_bits(number) + 7) / 8);
    b.BN_bn2bin(number, bytes.data());
    JSValue result = buffer_of(global, bytes);
    // Wiped after the Buffer is made, because the number may be a private key.
    b.OPENSSL_cleanse(bytes.data(), bytes.size());
    return result;
}

// Returns what the throw helper gives back, so a host function can throw and leave in one return
// statement.
JSC::EncodedJSValue throw_value_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral message)
{
    return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_INVALID_ARG_VALUE, message);
}

JSC::EncodedJSValue throw_operation_failed(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral message)
{
    return Host::throwErrorWithCode(global, scope, ErrorCode::ERR_CRYPTO_OPERATION_FAILED, message);
}

// An error as node's native layer throws it: the code a property only, not part of the name.
JSC::EncodedJSValue throw_plain_operation_failed(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, ASCIILiteral message)
{
    JSC::VM& vm = global->vm();
    // The error is created as an ordinary one and `code` is added afterwards as a direct property,
    // which keeps the code out of the name. Compare throw_operation_failed, which goes through the
    // runtime's coded errors.
    JSC::JSObject* error = JSC::createError(global, WTF::String(message));
    error->putDirect(vm, JSC::Identifier::fromString(vm, "code"_s), JSC::jsString(vm, WTF::String("ERR_CRYPTO_OPERATION_FAILED"_s)));
    JSC::throwException(global, scope, error);
    // A host function returns an empty value while an exception is pending.
    return {};
}

// A library error of Diffie-Hellman queued so the crypto error carries its code.
JSC::EncodedJSValue throw_dh_library_error(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, int reason, const char* message)
{
    // Putting the reason on the library's queue and taking it back with ERR_get_error yields a
    // packed library code, which throw_crypto_error then reports along with the message.
    cipher_boring().ERR_put_error(ERR_LIB_DH, 0, reason, __FILE__, __LINE__);
    return throw_crypto_error(global, scope, boring().ERR_get_error(), message);
}

// ---- Diffie-Hellman ----

struct DhPayload final : HandlePayload {
    // Takes ownership of `dh`, which must not be null, as its size is read during construction and
    // it is freed with the payload.
    explicit DhPayload(DH* dh)
        : HandlePayload(Kind::diffie_hellman)
        , dh(dh)
    {
    }
    ~DhPayload() override { cipher_boring().DH_free(dh); }
    // The prime, generator, both keys and the library's Montgomery tables, each about the
    // prime's size.
    size_t native_bytes() const override { return sizeof *this + 256 + 6 * size_t(prime_bytes); }
    DH* dh;
    // Must stay declared after `dh`: members are initialised in declaration order and this one
    // reads it. The prime is not replaced later, so the size stays right. For a 2048-bit prime it
    // is 256, and native_bytes adds 256 + 6 * 256 = 1792 to the object's own size.
    unsigned prime_bytes = cipher_boring().DH_size(dh);
};

// The kind asked for and the type cast to must agree, or the cast would reinterpret another
// payload. Callers check for an exception before they use the result.
DhPayload* dh_of(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value)
{
    return static_cast<DhPayload*>(handle_payload(global, scope, value, HandlePayload::Kind::diffie_hellman));
}

// Passes ownership of `dh` to the payload inside the new handle, so callers must not free it
// afterwards.
JSValue dh_handle(JSC::JSGlobalObject* global, DH* dh)
{
    return CryptoHandle::create(global, std::make_unique<DhPayload>(dh));
}

// Parameters of the prime and generator, which they then own; null when the library refused.
DH* dh_from(Number& prime, Number& generator)
{
    const CipherBoring& b = cipher_boring();
    DH* dh = b.DH_new();
    // DH_set0_pqg takes the numbers only when it succeeds. On failure the two Number objects still
    // own them and free them in the caller, and only the empty DH is released here. The null
    // argument is the subgroup order q, which is not given.
    if (!dh || !prime.value || !generator.value || !b.DH_set0_pqg(dh, prime.value, nullptr, generator.value)) {
        if (dh)
            b.DH_free(dh);
        return nullptr;
    }
    // Without these releases both the DH and the Number objects would free the same memory.
    prime.release();
    generator.release();
    return dh;
}

// dhNewSize(bits, generator): generated parameters; both are checked int32 values.
JSC_DEFINE_HOST_FUNCTION(dhNewSize, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const int32_t bits = frame->argument(0).toInt32(global);
    const int32_t generator = frame->argument(1).toInt32(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Lengths of 1, 0 and below are refused before any generation starts.
    if (bits < 2)
        return throw_dh_library_error(global, scope, DH_R_MODULUS_TOO_LARGE, "Invalid prime length");
    // 0, 1 and negative values cannot serve as a generator, since their powers do not spread over
    // the group.
    if (generator < 2)
        return throw_dh_library_error(global, scope, DH_R_BAD_GENERATOR, "Invalid generator");
    DhPointer dh = generate_dh_parameters(bits, generator);
    if (!dh) {
        // Drops what the failed generation left on the library's queue, so a later operation does
        // not report it as its own error.
        boring().ERR_clear_error();
        return throw_value_error(global, scope, "Invalid DH parameters"_s);
    }
    return JSC::JSValue::encode(dh_handle(global, dh.release()));
}

// dhNewPrime(prime, generator): the prime's bytes and the generator as a number or bytes.
JSC_DEFINE_HOST_FUNCTION(dhNewPrime, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const CipherBoring& b = cipher_boring();
    std::span<const uint8_t> prime_bytes = bytes_of(frame->argument(0));
    // The size is held to the int range before the bytes are converted to a number.
    if (prime_bytes.size() > INT_MAX)
        return Host::throwOutOfRangeErrorWithMessage(scope, global, "prime is too big"_s);
    Number prime(number_from(prime_bytes));
    if (!prime.value)
        return throw_value_error(global, scope, "Invalid prime"_s);
    Number generator;
    JSValue generator_value = frame->argument(1);
    if (generator_value.isNumber()) {
        const int32_t word = generator_value.toInt32(global);
        // Also catches negative values, which matters because the cast to the unsigned BN_ULONG
        // below would turn them into huge generators.
        if (word < 2)
            return throw_dh_library_error(global, scope, DH_R_BAD_GENERATOR, "Invalid generator");
        generator.value = b.BN_new();
        if (!generator.value || !b.BN_set_word(generator.value, static_cast<BN_ULONG>(word)))
            return throw_dh_library_error(global, scope, DH_R_BAD_GENERATOR, "Invalid generator");
    } else {
        std::span<const uint8_t> generator_bytes = bytes_of(generator_value);
        if (generator_bytes.size() > INT_MAX)
            return Host::throwOutOfRangeErrorWithMessage(scope, global, "generator is too big"_s);
        generator.value = number_from(generator_bytes);
        if (!generator.value)
            return throw_value_error(global, scope, "Invalid generator"_s);
        // BN_get_u64 can only return a number that fits 64 bits, and a longer one cannot be less
        // than 2, so the test is skipped for it. Leading zeros do not hide a small value: the
        // bytes 00 01 have a bit length of 1 and are refused as the word 1.
        if (b.BN_num_bits(generator.value) <= 64) {
            uint64_t word = 0;
            b.BN_get_u64(generator.value, &word);
            if (word < 2)
                return throw_dh_library_error(global, scope, DH_R_BAD_GENERATOR, "Invalid generator");
        }
    }
    // On success the DH owns both numbers and the local Number objects are left empty; on failure
    // they still free them.
    DH* dh = dh_from(prime, generator);
    if (!dh)
        return throw_value_error(global, scope, "Invalid DH parameters"_s);
    return JSC::JSValue::encode(dh_handle(global, dh));
}

// dhNewGroup(name): one of the MODP groups, named in any letter case.
JSC_DEFINE_HOST_FUNCTION(dhNewGroup, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Converting the argument can run script and throw, hence the exception check before the name
    // is used.
    const WTF::String& name = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    const ModpGroup* group = nullptr;
    for (const ModpGroup& candidate : modp_groups) {
        if (WTF::equalIgnoringASCIICase(name, WTF::StringView(std::span<const LChar>(reinterpret_cast<const LChar*>(candidate.name.data()), candidate.name.size()))))
            group = &candidate;
    }
    if (!group)
        return Host::throwCryptoUnknownDhGroup(scope, global);
    const CipherBoring& b = cipher_boring();
    // BN_hex2bn needs a terminated C string, which the std::string copy provides.
    const std::string hex(group->prime_hex);
    Number prime;
    Number generator(b.BN_new());
    DH* dh = nullptr;
    // BN_hex2bn allocates the number itself because prime.value is null, and stores it where the
    // Number frees it if a later step fails. Every named group uses the generator 2.
    if (generator.value && b.BN_hex2bn(&prime.value, hex.c_str()) && b.BN_set_word(generator.value, 2))
        dh = dh_from(prime, generator);
    if (!dh)
        return throw_operation_failed(global, scope, "Failed to create DH group"_s);
    return JSC::JSValue::encode(dh_handle(global, dh));
}

JSC_DEFINE_HOST_FUNCTION(dhGenerateKeys, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    DhPayload* payload = dh_of(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    ErrorQueueClear clear;
    const CipherBoring& b = cipher_boring();
    if (!dh_generate_key(payload->dh))
        return throw_operation_failed(global, scope, "Key generation failed"_s);
    // The pointer is borrowed from the DH and stays owned by it. The Buffer holds the minimal
    // bytes, so a public key with leading zeros comes out shorter than the prime.
    const BIGNUM* public_key = nullptr;
    b.DH_get0_key(payload->dh, &public_key, nullptr);
    return JSC::JSValue::encode(number_buffer(global, public_key));
}

JSC_DEFINE_HOST_FUNCTION(dhComputeSecret, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    DhPayload* payload = dh_of(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    std::span<const uint8_t> key = bytes_of(frame->argument(1));
    if (key.size() > INT_MAX)
        return Host::throwOutOfRangeErrorWithMessage(scope, global, "Public key is too big"_s);
    // An empty key has to be caught here, because number_from would turn it into zero rather than
    // fail.
    if (key.empty())
        return throw_value_error(global, scope, "Public key cannot be empty"_s);
    Number peer(number_from(key));
    if (!peer.value)
        return throw_value_error(global, scope, "Invalid public key"_s);
    ErrorQueueClear clear;
    const CipherBoring& b = cipher_boring();
    int flags = 0;
    // Two different outcomes: a zero return means the check itself could not be carried out, while
    // a nonzero `flags` means it ran and found the peer's key unsuitable for these parameters.
    // Each has its own error.
    if (!b.DH_check_pub_key(payload->dh, peer.value, &flags))
        return throw_operation_failed(global, scope, "DH check public key failed"_s);
    if (flags)
        return Host::throwCryptoInvalidKeyType(scope, global, "Invalid public key for this key exchange"_s);
    // The buffer is as long as the prime and the padded variant fills it from the left with zeros.
    // With a 2048-bit prime the secret is 256 bytes even when its top byte is zero, so both sides
    // get equal lengths.
    std::vector<uint8_t> secret(b.DH_size(payload->dh));
    if (b.DH_compute_key_padded(secret.data(), peer.value, payload->dh) < 0)
        return throw_operation_failed(global, scope, "Failed to compute shared secret"_s);
    JSValue result = buffer_of(global, secret);
    // The local copy of the shared secret is wiped once the Buffer has been made.
    b.OPENSSL_cleanse(secret.data(), secret.size());
    return JSC::JSValue::encode(result);
}

// dhGet(handle, which): 0 prime, 1 generator, 2 public key, 3 private key.
JSC_DEFINE_HOST_FUNCTION(dhGet, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    DhPayload* payload = dh_of(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    const CipherBoring& b = cipher_boring();
    // All four are borrowed from the DH. The keys are null until they are generated or set, which
    // the cases below turn into an error instead of passing null to number_buffer.
    const BIGNUM *p = nullptr, *g = nullptr, *public_key = nullptr, *private_key = nullptr;
    b.DH_get0_pqg(payload->dh, &p, nullptr, &g);
    b.DH_get0_key(payload->dh, &public_key, &private_key);
    switch (frame->argument(1).toInt32(global)) {
    case 0:
        if (!p)
            return Host::throwCryptoInvalidState(scope, global, "p is null"_s);
        return JSC::JSValue::encode(number_buffer(global, p));
    case 1:
        if (!g)
            return Host::throwCryptoInvalidState(scope, global, "g is null"_s);
        return JSC::JSValue::encode(number_buffer(global, g));
    case 2:
        if (!public_key)
            return Host::throwCryptoInvalidState(scope, global, "No public key - did you forget to generate one?"_s);
        return JSC::JSValue::encode(number_buffer(global, public_key));
    // Any selector other than 0, 1 or 2 lands here and asks for the private key, not just 3.
    default:
        if (!private_key)
            return Host::throwCryptoInvalidState(scope, global, "No private key - did you forget to generate one?"_s);
        return JSC::JSValue::encode(number_buffer(global, private_key));
    }
}

// dhSet(handle, which, bytes): 2 public key, 3 private key.
JSC_DEFINE_HOST_FUNCTION(dhSet, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    DhPayload* payload = dh_of(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    // Only 2 selects the public key; every other value sets the private key.
    const bool is_public = frame->argument(1).toInt32(global) == 2;
    Number number(number_from(bytes_of(frame->argument(2))));
    if (!number.value)
        return throw_value_error(global, scope, is_public ? "Invalid public key"_s : "Invalid private key"_s);
    const CipherBoring& b = cipher_boring();
    // A null argument leaves that half of the pair as it was, so setting one key neither clears
    // nor recomputes the other. After a new private key is set, dhGet still returns the earlier
    // public key, if there was one.
    if (!b.DH_set0_key(payload->dh, is_public ? number.value : nullptr, is_public ? nullptr : number.value))
        return throw_operation_failed(global, scope, is_public ? "Failed to set public key"_s : "Failed to set private key"_s);
    // The DH owns the number from here. On the failed path above, the Number still owns and frees
    // it.
    number.release();
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(dhVerifyError, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    DhPayload* payload = dh_of(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    ErrorQueueClear clear;
    const int flags = dh_check_flags(payload->dh);
    // A negative answer or exactly 512 becomes an exception. Any other value goes to script
    // unchanged, and 0 means that no flag was raised.
    if (flags < 0 || flags == 512)
        return throw_operation_failed(global, scope, "Checking DH parameters failed"_s);
    return JSC::JSValue::encode(JSC::jsNumber(flags));
}

// ---- ECDH ----

struct EcdhPayload final : HandlePayload {
    // Takes ownership of the key and frees it with the payload. The key may have only its curve at
    // first, with both halves added later.
    explicit EcdhPayload(EC_KEY* key)
        : HandlePayload(Kind::ecdh)
        , key(key)
    {
    }
    ~EcdhPayload() override { cipher_boring().EC_KEY_free(key); }
    // The key, its point and scalar (the curve's group is the library's shared one).
    size_t native_bytes() const override { return sizeof *this + 512; }
    // Borrowed from the key, so it must not be freed or kept beyond the key's replacement.
    const EC_GROUP* group() const { return cipher_boring().EC_KEY_get0_group(key); }
    // ecdhSetPrivateKey frees this key and puts another in its place, so do not hold the pointer
    // across calls.
    EC_KEY* key;
};

// The counterpart of dh_of for ECDH handles: the kind passed must match the cast, and callers
// check for an exception first.
EcdhPayload* ecdh_of(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue value)
{
    return static_cast<EcdhPayload*>(handle_payload(global, scope, value, HandlePayload::Kind::ecdh));
}

// The library's short object name of a curve ("prime256v1"), or NID_undef.
int curve_nid(JSC::JSGlobalObject* global, JSValue value)
{
    // The conversion can throw, so callers test for an exception before they trust the returned
    // identifier.
    const WTF::String& name = value.toWTFString(global);
    return cipher_boring().OBJ_sn2nid(name.utf8().data());
}

// Owns an EC_POINT for the length of a scope. Unlike Number it has no release, because
// EC_KEY_set_public_key copies the point and the local one is always freed here.
struct Point {
    EC_POINT* value = nullptr;
    explicit Point(EC_POINT* value)
        : value(value)
    {
    }
    Point(const Point&) = delete;
    Point& operator=(const Point&) = delete;
    ~Point()
    {
        if (value)
            cipher_boring().EC_POINT_free(value);
    }
};

// The point in `form` (2 compressed, 4 uncompressed); an empty result when the library cannot write it.
// X9.62's hybrid form, which the library lacks, is the uncompressed one with y's parity in the
// first byte (6 or 7).
std::vector<uint8_t> encode_point(const EC_GROUP* group, const EC_POINT* point, int form)
{
    const CipherBoring& b = cipher_boring();
    const bool hybrid = form == POINT_CONVERSION_HYBRID;
    const auto conversion = hybrid ? POINT_CONVERSION_UNCOMPRESSED : static_cast<point_conversion_form_t>(form);
    // The first call, with no buffer, returns the length needed. It returns 0 on failure, which
    // makes the vector empty and skips the second call. On P-256 the length is 33 compressed and
    // 65 uncompressed.
    std::vector<uint8_t> bytes(b.EC_POINT_point2oct(group, point, conversion, nullptr, 0, nullptr));
    if (!bytes.empty() && b.EC_POINT_point2oct(group, point, conversion, bytes.data(), bytes.size(), nullptr) != bytes.size())
        bytes.clear();
    // y is written last and big-endian, so the low bit of the final byte is its parity. A y ending
    // in 35 hex gives 6 | 1 = 7, one ending in 34 gives 6.
    if (hybrid && bytes.size() > 1)
        bytes[0] = static_cast<uint8_t>(6 | (bytes.back() & 1));
    return bytes;
}

bool decode_point(const EC_GROUP* group, EC_POINT* point, std::span<const uint8_t> bytes)
{
    const CipherBoring& b = cipher_boring();
    // The size test comes first so that an empty span is never indexed. Only the first bytes 6 and
    // 7 mark the hybrid form; all other input goes to the library as it is.
    if (bytes.size() > 1 && (bytes[0] == 6 || bytes[0] == 7)) {
        // The parity in the first byte must agree with y: 07 before a y ending in 10 hex is
        // refused.
        if ((bytes[0] & 1) != (bytes.back() & 1))
            return false;
        // The input is read-only, so the first byte is changed to 4, the uncompressed marker, in a
        // copy that the library can then read and check.
        std::vector<uint8_t> uncompressed(bytes.begin(), bytes.end());
        uncompressed[0] = 4;
        return b.EC_POINT_oct2point(group, point, uncompressed.data(), uncompressed.size(), nullptr);
    }
    return b.EC_POINT_oct2point(group, point, bytes.data(), bytes.size(), nullptr);
}

JSC_DEFINE_HOST_FUNCTION(ecdhNew, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    const int nid = curve_nid(global, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    // Catches names the library does not know at all. Known names of things that are not curves,
    // such as SHA256, pass this test and fail in new_curve_key below.
    if (nid == NID_undef)
        return Host::throwCryptoInvalidCurve(scope, global);
    EC_KEY* key = new_curve_key(nid);
    if (!key) {
        boring().ERR_clear_error();
        return throw_operation_failed(global, scope, "Failed to create key using named curve"_s);
    }
    // The handle starts with a curve and no keys; ecdhGenerateKeys or the setters fill it in.
    return JSC::JSValue::encode(CryptoHandle::create(global, std::make_unique<EcdhPayload>(key)));
}

JSC_DEFINE_HOST_FUNCTION(ecdhGenerateKeys, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    EcdhPayload* payload = ecdh_of(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    // Replaces both halves of the pair inside the existing key. Script reads them back through the
    // two getters.
    if (!cipher_boring().EC_KEY_generate_key(payload->key))
        return throw_operation_failed(global, scope, "Failed to generate ECDH key pair"_s);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// ecdhGetPublicKey(handle, form)
JSC_DEFINE_HOST_FUNCTION(ecdhGetPublicKey, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    EcdhPayload* payload = ecdh_of(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    const int form = frame->argument(1).toInt32(global);
    // Null until a pair is generated or a key is set, and borrowed from the payload's key
    // otherwise.
    const EC_POINT* point = cipher_boring().EC_KEY_get0_public_key(payload->key);
    if (!point)
        return throw_plain_operation_failed(global, scope, "Failed to get ECDH public key"_s);
    ErrorQueueMark mark;
    std::vector<uint8_t> bytes = encode_point(payload->group(), point, form);
    // An empty vector is encode_point's sign of failure, which includes a form the library does
    // not accept.
    if (bytes.empty())
        return throw_operation_failed(global, scope, "Failed to determine size for public key encoding"_s);
    return JSC::JSValue::encode(buffer_of(global, bytes));
}

JSC_DEFINE_HOST_FUNCTION(ecdhGetPrivateKey, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    EcdhPayload* payload = ecdh_of(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    const BIGNUM* scalar = cipher_boring().EC_KEY_get0_private_key(payload->key);
    if (!scalar)
        return throw_plain_operation_failed(global, scope, "Failed to get ECDH private key"_s);
    // The scalar is written without leading zeros, so on P-256 one whose top byte is zero gives 31
    // bytes, not 32.
    return JSC::JSValue::encode(number_buffer(global, scalar));
}

JSC_DEFINE_HOST_FUNCTION(ecdhSetPublicKey, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    EcdhPayload* payload = ecdh_of(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    std::span<const uint8_t> bytes = bytes_of(frame->argument(1));
    ErrorQueueMark mark;
    const CipherBoring& b = cipher_boring();
    // The point is made on the payload's own group, since decode_point and the key both require
    // the point to belong to the same curve.
    Point point(payload->group() ? b.EC_POINT_new(payload->group()) : nullptr);
    if (!point.value)
        return throw_operation_failed(global, scope, "Failed to allocate EC_POINT for public key"_s);
    if (!decode_point(payload->group(), point.value, bytes))
        return throw_operation_failed(global, scope, "Failed to convert Buffer to EC_POINT"_s);
    // Only the public half changes. An existing private key stays and may no longer match;
    // ecdhComputeSecret finds that out through EC_KEY_check_key.
    if (!b.EC_KEY_set_public_key(payload->key, point.value))
        return throw_operation_failed(global, scope, "Failed to set EC_POINT as the public key"_s);
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(ecdhSetPrivateKey, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    EcdhPayload* payload = ecdh_of(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    const CipherBoring& b = cipher_boring();
    ErrorQueueMark mark;
    Number scalar(number_from(bytes_of(frame->argument(1))));
    if (!scalar.value)
        return throw_operation_failed(global, scope, "Failed to convert buffer to BIGNUM for private key"_s);
    const EC_GROUP* group = payload->group();
    const BIGNUM* order = group ? b.EC_GROUP_get0_order(group) : nullptr;
    // A valid scalar lies from 1 to order - 1. Zero and the order itself are both excluded, as
    // either would give the point at infinity as the public key.
    if (!order || b.BN_is_zero(scalar.value) || b.BN_cmp(scalar.value, order) >= 0)
        return Host::throwCryptoInvalidKeyType(scope, global, "Private key is not valid for specified curve"_s);
    // The steps below work on a duplicate, so a failure at any of them leaves the handle with its
    // earlier pair intact.
    EC_KEY* copy = b.EC_KEY_dup(payload->key);
    if (!copy)
        return throw_operation_failed(global, scope, "Failed to clone EC key"_s);
    // Frees the duplicate before throwing. Every failure between here and the swap has to leave
    // through it, or the duplicate would leak.
    auto fail = [&](ASCIILiteral message) {
        b.EC_KEY_free(copy);
        return throw_operation_failed(global, scope, message);
    };
    if (!b.EC_KEY_set_private_key(copy, scalar.value))
        return fail("Failed to set private key"_s);
    Point point(b.EC_POINT_new(group));
    if (!point.value)
        return fail("Failed to allocate EC_POINT for public key"_s);
    // Computes the public point as scalar times the curve's generator, so the handle ends up with
    // a matching pair and replaces any public key set before.
    if (!b.EC_POINT_mul(group, point.value, scalar.value, nullptr, nullptr, nullptr))
        return fail("Failed to compute public key from private key"_s);
    if (!b.EC_KEY_set_public_key(copy, point.value))
        return fail("Failed to set public key"_s);
    // The old key is freed only now that the new one is complete; from here the payload owns the
    // duplicate.
    b.EC_KEY_free(payload->key);
    payload->key = copy;
    return JSC::JSValue::encode(JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(ecdhComputeSecret, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    EcdhPayload* payload = ecdh_of(global, scope, frame->argument(0));
    RETURN_IF_EXCEPTION(scope, {});
    std::span<const uint8_t> bytes = bytes_of(frame->argument(1));
    ErrorQueueMark mark;
    const CipherBoring& b = cipher_boring();
    // Requires a public key that is on the curve and, where a private key is present, that the two
    // match. This is where a pair made inconsistent by ecdhSetPublicKey is refused.
    if (b.EC_KEY_check_key(payload->key) != 1)
        return Host::throwCryptoInvalidKeyPair(scope, global);
    const EC_GROUP* group = payload->group();
    Point peer(group ? b.EC_POINT_new(group) : nullptr);
    // The peer's point is decoded on this key's group, so bytes that do not describe a point of
    // that curve are refused here. Hybrid encodings are accepted as well, through decode_point.
    if (!peer.value || !decode_point(group, peer.value, bytes))
        return Host::throwCryptoEcdhInvalidPublicKey(scope, global);
    // The secret is the x coordinate of the shared point, as long as a field element: 32 bytes for
    // a degree of 256, and (521 + 7) / 8 = 66 for P-521.
    std::vector<uint8_t> secret((b.EC_GROUP_get_degree(group) + 7) / 8);
    // With no derivation function given, the raw coordinate is returned. A result of any other
    // length than the buffer's, including the library's error value, counts as failure.
    if (b.ECDH_compute_key(secret.data(), secret.size(), peer.value, payload->key, nullptr) != static_cast<int>(secret.size()))
        return throw_operation_failed(global, scope, "Failed to compute ECDH key"_s);
    JSValue result = buffer_of(global, secret);
    // Clears the local copy after the Buffer has been created from it.
    b.OPENSSL_cleanse(secret.data(), secret.size());
    return JSC::JSValue::encode(result);
}

// ecdhConvertKey(bytes, curve, form)
JSC_DEFINE_HOST_FUNCTION(ecdhConvertKey, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    ErrorQueueClear clear;
    std::span<const uint8_t> bytes = bytes_of(frame->argument(0));
    const int nid = curve_nid(global, frame->argument(1));
    const int form = frame->argument(2).toInt32(global);
    // One check covers both conversions above, which must come before `nid` is used.
    RETURN_IF_EXCEPTION(scope, {});
    if (nid == NID_undef)
        return Host::throwCryptoInvalidCurve(scope, global);
    const CipherBoring& b = cipher_boring();
    EC_GROUP* group = new_curve_group(nid);
    if (!group)
        return JSC::throwVMError(global, scope, JSC::createError(global, "Failed to get EC_GROUP"_s));
    // Frees the group on every way out. It is declared before `point`, and locals are destroyed in
    // reverse order, so the point goes before its group.
    struct GroupOwner {
        EC_GROUP* group;
        ~GroupOwner() { cipher_boring().EC_GROUP_free(group); }
    } owner { group };
    // SEC 1 writes the point at infinity as the single byte 0 in every form; BoringSSL neither
    // reads nor writes it, so it passes through as it came.
    if (bytes.size() == 1 && bytes[0] == 0)
        return JSC::JSValue::encode(buffer_of(global, std::vector<uint8_t> { 0 }));
    Point point(b.EC_POINT_new(group));
    if (!point.value)
        return JSC::throwVMError(global, scope, JSC::createError(global, "Failed to create EC_POINT"_s));
    // Decoding accepts any form whatever `form` asks for, so the same call can compress, expand or
    // turn a key into the hybrid form.
    if (!decode_point(group, point.value, bytes))
        return throw_operation_failed(global, scope, "Failed to convert Buffer to EC_POINT"_s);
    std::vector<uint8_t> encoded = encode_point(group, point.value, form);
    if (encoded.empty())
        return throw_operation_failed(global, scope, "Failed to get public key length"_s);
    return JSC::JSValue::encode(buffer_of(global, encoded));
}

}  // namespace

// Puts each host function on the binding object under its own name. The number is the count of
// arguments the function reads, the handle included where it takes one, and has to be kept in step
// with its body.
void add_key_agreement_functions(JSC::JSGlobalObject* global, JSC::JSObject* binding)
{
    put_function(global, binding, "dhNewSize"_s, 2, dhNewSize);
    put_function(global, binding, "dhNewPrime"_s, 2, dhNewPrime);
    put_function(global, binding, "dhNewGroup"_s, 1, dhNewGroup);
    put_function(global, binding, "dhGenerateKeys"_s, 1, dhGenerateKeys);
    put_function(global, binding, "dhComputeSecret"_s, 2, dhComputeSecret);
    put_function(global, binding, "dhGet"_s, 2, dhGet);
    put_function(global, binding, "dhSet"_s, 3, dhSet);
    put_function(global, binding, "dhVerifyError"_s, 1, dhVerifyError);
    put_function(global, binding, "ecdhNew"_s, 1, ecdhNew);
    put_function(global, binding, "ecdhGenerateKeys"_s, 1, ecdhGenerateKeys);
    put_function(global, binding, "ecdhGetPublicKey"_s, 2, ecdhGetPublicKey);
    put_function(global, binding, "ecdhGetPrivateKey"_s, 1, ecdhGetPrivateKey);
    put_function(global, binding, "ecdhSetPublicKey"_s, 2, ecdhSetPublicKey);
    put_function(global, binding, "ecdhSetPrivateKey"_s, 2, ecdhSetPrivateKey);
    put_function(global, binding, "ecdhComputeSecret"_s, 2, ecdhComputeSecret);
    put_function(global, binding, "ecdhConvertKey"_s, 3, ecdhConvertKey);
}

}  // namespace kiv::node_crypto
