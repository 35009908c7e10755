#pragma once
// Ed448 and X448 key objects ('ed448', 'x448'). This BoringSSL has no such key types behind
// EVP_PKEY, so a key is its raw bytes: read from and written as SubjectPublicKeyInfo and PKCS#8
// (RFC 8410, as OpenSSL writes them), with signing and agreement over node/crypto/curve448.h.
// Engine-free; any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kiv::node_crypto {

enum class Curve448Type : uint8_t { ed448, x448 };

struct Curve448Key {
    Curve448Type type = Curve448Type::ed448;
    bool has_private = false;
    uint8_t private_key[57] = {};
    uint8_t public_key[57] = {};

    // 57 bytes for Ed448, 56 for X448 (private and public alike).
    size_t size() const { return type == Curve448Type::ed448 ? 57 : 56; }
    const char* type_name() const { return type == Curve448Type::ed448 ? "ed448" : "x448"; }
    ~Curve448Key();
};

// Shared by the handles and the pool jobs that use a key; never changed once made.
using Curve448Pointer = std::shared_ptr<const Curve448Key>;

Curve448Pointer generate_curve448_key(Curve448Type type);
// A key from its raw bytes (a private key's public half is computed): null for a wrong length.
Curve448Pointer curve448_key_from_raw(Curve448Type type, const uint8_t* bytes, size_t size, bool is_private);
// A key from DER: null when the bytes are no Ed448 or X448 key of that form.
Curve448Pointer parse_curve448_public_key(const uint8_t* data, size_t size);
// An unencrypted PKCS#8 PrivateKeyInfo.
Curve448Pointer parse_curve448_private_key(const uint8_t* data, size_t size);

void write_curve448_public_key(const Curve448Key& key, std::vector<uint8_t>& der);
// False when the key has no private part; the caller wipes `der`.
bool write_curve448_private_key(const Curve448Key& key, std::vector<uint8_t>& der);

Curve448Pointer curve448_public_copy(const Curve448Key& key);
bool curve448_keys_equal(const Curve448Key& a, const Curve448Key& b);

// Ed448 (pure, with an optional context of up to 255 bytes); false for an X448 key, a public
// key or a context too long.
bool curve448_sign(const Curve448Key& key, const uint8_t* data, size_t size, const uint8_t* context, size_t context_size,
    std::vector<uint8_t>& signature);
bool curve448_verify(const Curve448Key& key, const uint8_t* data, size_t size, const uint8_t* context, size_t context_size,
    const uint8_t* signature, size_t signature_size);
// Whether the certificate (DER) carries `key`'s public key, and (`signed_by`) whether its Ed448
// signature verifies with `key`.
bool curve448_certificate_key_matches(const uint8_t* certificate, size_t size, const Curve448Key& key);
bool curve448_certificate_signed_by(const uint8_t* certificate, size_t size, const Curve448Key& key);
// The Ed448 or X448 public key of a certificate (DER), or null.
Curve448Pointer curve448_certificate_key(const uint8_t* certificate, size_t size);

// X448; false for other key types, a missing private part or an all-zero result.
bool curve448_shared_secret(const Curve448Key& mine, const Curve448Key& theirs, std::vector<uint8_t>& secret);

}  // namespace kiv::node_crypto
