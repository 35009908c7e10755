#pragma once
// Signing, verification, RSA encryption and key agreement over one BoringSSL key: the work steps
// that node:crypto and Web Crypto run on the script thread or on the worker pool. Engine-free;
// a failure leaves the library's error queued for the caller.

#include <openssl/base.h>

#include <cstdint>
#include <vector>

#include "node/crypto/own_digests.h"
#include "node/crypto/rsa_pss.h"

namespace kiv::node_crypto {

struct SignatureOptions {
    int padding = -1;             // an RSA padding constant, or -1 for the key's default
    int salt_length = INT32_MIN;  // RSA-PSS salt length, INT32_MIN for the default
    bool p1363 = false;           // (EC)DSA signatures as r || s instead of DER
    bool pss_key = false;         // an RSA-PSS key: PSS padding only, within `pss`'s restrictions
    RsaPssParams pss;
};

// The error reasons queued (under ERR_LIB_USER) when an RSA-PSS key's restrictions refuse a use.
enum : int { pss_digest_not_allowed = 1, pss_salt_too_small = 2, pss_padding_refused = 3 };

// The signature of `data` with `digest` (null: the key type's default, none for Ed25519).
bool sign_bytes(EVP_PKEY* key, const EVP_MD* digest, const std::vector<uint8_t>& data, const SignatureOptions& options, std::vector<uint8_t>& signature);
// Whether `signature` is valid; false from the return value means the check could not be made.
bool verify_bytes(EVP_PKEY* key, const EVP_MD* digest, const std::vector<uint8_t>& data, const SignatureOptions& options,
    const std::vector<uint8_t>& signature, bool& valid);

// The same over a digest already computed with `digest` (the Sign and Verify classes hash as data
// arrives). Ed25519 keys cannot sign a digest.
bool sign_digest(EVP_PKEY* key, const EVP_MD* digest, const std::vector<uint8_t>& hash, const SignatureOptions& options, std::vector<uint8_t>& signature);
bool verify_digest(EVP_PKEY* key, const EVP_MD* digest, const std::vector<uint8_t>& hash, const SignatureOptions& options,
    const std::vector<uint8_t>& signature, bool& valid);

// The same with one of the runtime's own digests (SHA-3, RIPEMD-160, SHA-512/224, SHAKE, BLAKE2),
// which the library cannot sign with: the hash is signed here as node's OpenSSL signs it. RSA keys
// refuse the digests without a DigestInfo (SHAKE, BLAKE2), as node does.
bool sign_bytes(EVP_PKEY* key, own_digest::Kind digest, const std::vector<uint8_t>& data, const SignatureOptions& options, std::vector<uint8_t>& signature);
bool verify_bytes(EVP_PKEY* key, own_digest::Kind digest, const std::vector<uint8_t>& data, const SignatureOptions& options,
    const std::vector<uint8_t>& signature, bool& valid);
bool sign_digest(EVP_PKEY* key, own_digest::Kind digest, const std::vector<uint8_t>& hash, const SignatureOptions& options, std::vector<uint8_t>& signature);
bool verify_digest(EVP_PKEY* key, own_digest::Kind digest, const std::vector<uint8_t>& hash, const SignatureOptions& options,
    const std::vector<uint8_t>& signature, bool& valid);

struct RsaCipherInput {
    int operation = 0;  // 0 public encrypt, 1 private decrypt, 2 private encrypt, 3 public decrypt
    int padding = 4;    // RSA_PKCS1_OAEP_PADDING
    const EVP_MD* oaep_digest = nullptr;  // null: SHA-1
    std::vector<uint8_t> label;
};

bool rsa_cipher(EVP_PKEY* key, const RsaCipherInput& input, const std::vector<uint8_t>& data, std::vector<uint8_t>& output);

bool derive_shared_secret(EVP_PKEY* own, EVP_PKEY* peer, std::vector<uint8_t>& secret);

}  // namespace kiv::node_crypto
