#pragma once
// EC keys written with explicit domain parameters (prime field, curve coefficients, base point,
// order and cofactor) instead of the curve's name, as paramEncoding 'explicit' asks: the library
// writes named curves only, though it reads both. Engine-free.

#include <openssl/base.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiv::node_crypto {

// An EC SubjectPublicKeyInfo with explicit parameters of a curve the library has (its reader
// takes only a curve's name there), or null.
EVP_PKEY* parse_explicit_ec_public(const uint8_t* data, size_t size);

// SubjectPublicKeyInfo DER; false when the key is no EC key.
bool write_explicit_ec_public(EVP_PKEY* key, std::vector<uint8_t>& der);
// ECPrivateKey (SEC1) DER with the parameters, or PKCS#8 PrivateKeyInfo DER with them in its
// algorithm identifier.
bool write_explicit_ec_private(EVP_PKEY* key, bool pkcs8, std::vector<uint8_t>& der);
// DER as PEM text under `label`, encrypted the traditional way (Proc-Type and DEK-Info) when a
// cipher is given; the library's PEM writer answers (1 when written).
int write_traditional_pem(BIO* bio, const char* label, const std::vector<uint8_t>& der, const EVP_CIPHER* cipher, uint8_t* passphrase,
    int passphrase_size);

}  // namespace kiv::node_crypto
