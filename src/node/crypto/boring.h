#pragma once
// The BoringSSL functions node:crypto calls, as one table of the linked library's functions.
// Engine-free.

#include <openssl/digest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hkdf.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>
#include <openssl/mem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdint>
#include <string>
#include <string_view>

#define KIV_NODE_CRYPTO_FUNCTIONS(X) \
    X(EVP_get_digestbyname) X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_MD_CTX_init) X(EVP_MD_CTX_cleanup) X(EVP_DigestInit_ex) X(EVP_DigestUpdate) \
    X(EVP_DigestFinal_ex) X(EVP_MD_CTX_copy_ex) X(EVP_MD_size) X(EVP_MD_block_size) X(EVP_MD_CTX_md) X(EVP_Digest) \
    X(EVP_md4) X(EVP_md5) X(EVP_blake2b256) X(EVP_sha1) X(EVP_sha224) X(EVP_sha256) X(EVP_sha384) X(EVP_sha512) X(EVP_sha512_256) X(EVP_md5_sha1) \
    X(SHA1) X(SHA256) X(SHA512) X(SHA512_Transform) X(MD5) \
    X(HMAC_CTX_new) X(HMAC_CTX_free) X(HMAC_Init_ex) X(HMAC_Update) X(HMAC_Final) X(HMAC) \
    X(PKCS5_PBKDF2_HMAC) X(EVP_PBE_scrypt) X(HKDF) X(CRYPTO_memcmp) X(RAND_bytes) \
    X(OPENSSL_cleanse) X(ERR_get_error) X(ERR_peek_error) X(ERR_clear_error) X(ERR_error_string_n) X(ERR_lib_error_string) X(ERR_reason_error_string)

namespace kiv::node_crypto {

struct Boring {
#define KIV_NODE_CRYPTO_POINTER(name) decltype(&::name) name = nullptr;
    KIV_NODE_CRYPTO_FUNCTIONS(KIV_NODE_CRYPTO_POINTER)
#undef KIV_NODE_CRYPTO_POINTER
};

// The bound table (first call binds; any thread).
const Boring& boring();

// The BoringSSL digest node names `name` by (any case; "RSA-SHA256", "sha-256", "sha256WithRSAEncryption"
// and the others node lists), or null.
const EVP_MD* digest_by_name(std::string_view name);

// The names node:crypto's getHashes lists, in its order, for the digests this build has.
const std::string_view* hash_names(size_t& count);

}  // namespace kiv::node_crypto
