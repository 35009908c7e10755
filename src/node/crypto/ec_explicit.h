#pragma once
// The EC keys the library cannot write: keys written with explicit domain parameters (prime field,
// curve coefficients, base point, order and cofactor) instead of the curve's name, as
// paramEncoding 'explicit' asks, and keys of secp256k1, a curve node offers that the library
// lacks (a group of our own over its generic prime-field arithmetic). The library reads explicit
// parameters of its curves in private keys only. Engine-free.

#include <openssl/base.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiv::node_crypto {

// A key or group of a named curve, secp256k1 included (null for an unknown one).
EC_KEY* new_curve_key(int nid);
EC_GROUP* new_curve_group(int nid);
// The group's curve (NID_secp256k1 for ours), NID_undef for another unnamed one.
int curve_nid_of(const EC_GROUP* group);
// Whether the library's own writers can name the group.
bool library_writes_curve(const EC_GROUP* group);

// An EC SubjectPublicKeyInfo the library does not read (explicit parameters, or secp256k1), or null.
EVP_PKEY* parse_explicit_ec_public(const uint8_t* data, size_t size, bool& explicit_parameters);
// The public half of an EC key, made without writing it out (the library cannot write secp256k1).
EVP_PKEY* ec_public_copy(EVP_PKEY* key);
// The same for an unencrypted PKCS#8 PrivateKeyInfo or a SEC 1 ECPrivateKey.
EVP_PKEY* parse_own_ec_private(const uint8_t* data, size_t size, bool pkcs8);

// SubjectPublicKeyInfo DER; false when the key is no EC key.
bool write_own_ec_public(EVP_PKEY* key, bool explicit_parameters, std::vector<uint8_t>& der);
// ECPrivateKey (SEC 1) DER with the curve, or PKCS#8 PrivateKeyInfo DER with it in the algorithm
// identifier.
bool write_own_ec_private(EVP_PKEY* key, bool pkcs8, bool explicit_parameters, std::vector<uint8_t>& der);
// DER as PEM text under `label`, encrypted the traditional way (Proc-Type and DEK-Info) when a
// cipher is given; the library's PEM writer answers (1 when written).
int write_traditional_pem(BIO* bio, const char* label, const std::vector<uint8_t>& der, const EVP_CIPHER* cipher, uint8_t* passphrase,
    int passphrase_size);

}  // namespace kiv::node_crypto
