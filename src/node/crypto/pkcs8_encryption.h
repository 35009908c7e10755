#pragma once
// Encrypted PKCS#8 (EncryptedPrivateKeyInfo with PBES2: PBKDF2 and a CBC cipher, RFC 8018) for the
// key types the library's own PKCS#8 functions refuse because it has no EVP_PKEY for them (Ed448,
// X448) or for their parameters (RSA-PSS). Written as OpenSSL writes it: a 16-byte salt, 2048 rounds of HMAC-SHA-256. Engine-free.

#include <openssl/base.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiv::node_crypto {

// The PrivateKeyInfo `der` encrypted under `cipher` (AES-128/192/256-CBC or DES-EDE3-CBC). False
// with the library's error queued for another cipher.
bool encrypt_private_key_info(const std::vector<uint8_t>& der, const EVP_CIPHER* cipher, const uint8_t* passphrase,
    size_t passphrase_length, std::vector<uint8_t>& encrypted);

// The PrivateKeyInfo inside an EncryptedPrivateKeyInfo. False when the data is none, uses a scheme
// not listed above, or the passphrase is wrong (the library's decryption error is queued then).
bool decrypt_private_key_info(const uint8_t* data, size_t size, const uint8_t* passphrase, size_t passphrase_length,
    std::vector<uint8_t>& der);

}  // namespace kiv::node_crypto
