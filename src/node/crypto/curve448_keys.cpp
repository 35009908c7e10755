/*
 * Turns raw bytes, DER structures and certificates into shared, immutable Ed448 and X448 key
 * objects, and back to DER. Both parsers and the public copy end in `curve448_key_from_raw`, which
 * checks the length and computes the public half of a private key, so a key with a private part
 * also has its public part. The certificate functions cut the DER into parts and hand these to the
 * same parser or verifier. Signing and agreement check the key type and private part first, then
 * call the curve arithmetic.
 */
#include "node/crypto/curve448_keys.h"

#include <cstring>

#include "node/crypto/curve448.h"
#include "node/crypto/der_reader.h"
#include "node/crypto/random_source.h"

namespace kiv::node_crypto {
namespace {

// The algorithm identifiers' object identifiers: 1.3.101.113 (Ed448) and 1.3.101.111 (X448).
constexpr uint8_t ed448_oid[] = { 0x2b, 0x65, 0x71 };
constexpr uint8_t x448_oid[] = { 0x2b, 0x65, 0x6f };

// AlgorithmIdentifier with no parameters, as RFC 8410 requires.
bool read_algorithm(DerReader& reader, Curve448Type& type)
{
    // On success `reader` stands just past the identifier, so callers go on with the next field.
    // On failure it may have moved too, and callers give up.
    DerReader algorithm, oid;
    if (!reader.read(0x30, algorithm) || !algorithm.read(0x06, oid) || !algorithm.empty() || oid.size != 3)
        return false;
    if (std::memcmp(oid.data, ed448_oid, 3) == 0)
        type = Curve448Type::ed448;
    else if (std::memcmp(oid.data, x448_oid, 3) == 0)
        type = Curve448Type::x448;
    else
        return false;
    return true;
}

void append_prefix(std::vector<uint8_t>& der, std::initializer_list<uint8_t> bytes) { der.insert(der.end(), bytes); }

void complete_public_key(Curve448Key& key)
{
    if (key.type == Curve448Type::ed448)
        curve448::ed448_public_key(key.public_key, key.private_key);
    else
        curve448::x448_public_key(key.public_key, key.private_key);
}

}  // namespace

Curve448Key::~Curve448Key()
{
    // Writing through a volatile pointer keeps the compiler from dropping these stores to memory
    // that is about to be freed. The whole array is wiped, whatever the key type.
    volatile uint8_t* bytes = private_key;
    for (size_t i = 0; i < sizeof private_key; i++)
        bytes[i] = 0;
}

Curve448Pointer generate_curve448_key(Curve448Type type)
{
    auto key = std::make_shared<Curve448Key>();
    // The type must be set before `size()` is used, since the size follows from it; a new key
    // defaults to Ed448 and 57 bytes.
    key->type = type;
    key->has_private = true;
    random_source::fill(key->private_key, key->size());
    complete_public_key(*key);
    return key;
}

Curve448Pointer curve448_key_from_raw(Curve448Type type, const uint8_t* bytes, size_t size, bool is_private)
{
    auto key = std::make_shared<Curve448Key>();
    key->type = type;
    if (size != key->size())
        return nullptr;
    key->has_private = is_private;
    // Exactly `size()` bytes are copied, so for X448 the 57th byte stays zero. A public-only key
    // keeps an all-zero `private_key`, which is why users must test `has_private`.
    std::memcpy(is_private ? key->private_key : key->public_key, bytes, size);
    if (is_private)
        complete_public_key(*key);
    return key;
}

Curve448Pointer parse_curve448_public_key(const uint8_t* data, size_t size)
{
    DerReader reader { data, size }, info, bits;
    Curve448Type type;
    if (!reader.read(0x30, info) || !reader.empty() || !read_algorithm(info, type) || !info.read(0x03, bits) || !info.empty())
        return nullptr;
    // A BIT STRING with no unused bits.
    if (bits.size < 1 || bits.data[0] != 0)
        return nullptr;
    // The leading unused-bits byte is dropped: an Ed448 BIT STRING of 58 bytes gives a 57-byte
    // key. Other lengths yield null in the callee.
    return curve448_key_from_raw(type, bits.data + 1, bits.size - 1, false);
}

Curve448Pointer parse_curve448_private_key(const uint8_t* data, size_t size)
{
    DerReader reader { data, size }, info, version, wrapped, inner;
    Curve448Type type;
    // Bytes after the structure are ignored, as the library's PKCS#8 reader (and node) ignore them.
    if (!reader.read(0x30, info) || !info.read(0x02, version) || version.size != 1 || version.data[0] > 1)
        return nullptr;
    // The key bytes sit in an OCTET STRING nested inside another, so two reads are needed to reach
    // them.
    if (!read_algorithm(info, type) || !info.read(0x04, wrapped) || !wrapped.read(0x04, inner) || !wrapped.empty())
        return nullptr;
    // Attributes [0] and (version 2) the public key [1] may follow; the public key is recomputed.
    DerReader skipped;
    if (info.peek(0xa0) && !info.read(0xa0, skipped))
        return nullptr;
    if (info.peek(0x81) && !info.read(0x81, skipped))
        return nullptr;
    if (!info.empty())
        return nullptr;
    return curve448_key_from_raw(type, inner.data, inner.size, true);
}

void write_curve448_public_key(const Curve448Key& key, std::vector<uint8_t>& der)
{
    der.clear();
    // The fixed headers hold lengths for one key size each. For Ed448, 0x3a is 58 (the unused-bits
    // byte and 57 key bytes), and 0x43 is 67: 7 for the algorithm, 2 for the BIT STRING header and
    // 58 for its contents.
    if (key.type == Curve448Type::ed448)
        append_prefix(der, { 0x30, 0x43, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x71, 0x03, 0x3a, 0x00 });
    else
        append_prefix(der, { 0x30, 0x42, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x6f, 0x03, 0x39, 0x00 });
    der.insert(der.end(), key.public_key, key.public_key + key.size());
}

bool write_curve448_private_key(const Curve448Key& key, std::vector<uint8_t>& der)
{
    // Cleared before the check, so a refused call leaves `der` empty.
    der.clear();
    if (!key.has_private)
        return false;
    // For Ed448, 0x39 is the 57 key bytes, 0x3b adds the inner header, and 0x47 is 71: 3 for the
    // version, 7 for the algorithm, 2 for the outer header and 59 for its contents.
    if (key.type == Curve448Type::ed448)
        append_prefix(der, { 0x30, 0x47, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x71, 0x04, 0x3b, 0x04, 0x39 });
    else
        append_prefix(der, { 0x30, 0x46, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x6f, 0x04, 0x3a, 0x04, 0x38 });
    der.insert(der.end(), key.private_key, key.private_key + key.size());
    return true;
}

Curve448Pointer curve448_public_copy(const Curve448Key& key)
{
    return curve448_key_from_raw(key.type, key.public_key, key.size(), false);
}

bool curve448_keys_equal(const Curve448Key& a, const Curve448Key& b)
{
    // Types are compared first, so `a.size()` holds for both keys. Private parts play no role: a
    // private key equals its public copy.
    return a.type == b.type && std::memcmp(a.public_key, b.public_key, a.size()) == 0;
}

bool curve448_sign(const Curve448Key& key, const uint8_t* data, size_t size, const uint8_t* context, size_t context_size,
    std::vector<uint8_t>& signature)
{
    if (key.type != Curve448Type::ed448 || !key.has_private || context_size > curve448::ed448_max_context)
        return false;
    signature.resize(curve448::ed448_signature_size);
    curve448::ed448_sign(signature.data(), key.private_key, key.public_key, data, size, context, context_size);
    return true;
}

bool curve448_verify(const Curve448Key& key, const uint8_t* data, size_t size, const uint8_t* context, size_t context_size,
    const uint8_t* signature, size_t signature_size)
{
    if (key.type != Curve448Type::ed448)
        return false;
    return curve448::ed448_verify(signature, signature_size, key.public_key, data, size, context, context_size);
}

Curve448Pointer curve448_certificate_key(const uint8_t* certificate, size_t size)
{
    CertificateParts parts;
    if (!split_certificate(certificate, size, parts))
        return nullptr;
    // The part includes its own SEQUENCE header, so it parses as a standalone public key; a
    // certificate with another key type gives null.
    return parse_curve448_public_key(parts.public_key_info.data, parts.public_key_info.size);
}

bool curve448_certificate_key_matches(const uint8_t* certificate, size_t size, const Curve448Key& key)
{
    Curve448Pointer carried = curve448_certificate_key(certificate, size);
    return carried && curve448_keys_equal(*carried, key);
}

bool curve448_certificate_signed_by(const uint8_t* certificate, size_t size, const Curve448Key& key)
{
    CertificateParts parts;
    Curve448Type type;
    if (key.type != Curve448Type::ed448 || !split_certificate(certificate, size, parts))
        return false;
    // `read_algorithm` advances its reader, so it works on a copy.
    DerReader algorithm = parts.signature_algorithm;
    if (!read_algorithm(algorithm, type) || type != Curve448Type::ed448)
        return false;
    if (parts.signature.size < 1 || parts.signature.data[0] != 0)
        return false;
    // The signature covers the whole TBSCertificate element, header included, with an empty
    // context. The unused-bits byte is skipped.
    return curve448_verify(key, parts.to_be_signed.data, parts.to_be_signed.size, nullptr, 0, parts.signature.data + 1, parts.signature.size - 1);
}

bool curve448_shared_secret(const Curve448Key& mine, const Curve448Key& theirs, std::vector<uint8_t>& secret)
{
    if (mine.type != Curve448Type::x448 || theirs.type != Curve448Type::x448 || !mine.has_private)
        return false;
    secret.resize(curve448::x448_key_size);
    if (curve448::x448(secret.data(), mine.private_key, theirs.public_key))
        return true;
    std::memset(secret.data(), 0, secret.size());
    secret.clear();
    return false;
}

}  // namespace kiv::node_crypto
