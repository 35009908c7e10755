/*
 * Names each cipher, Diffie-Hellman, elliptic-curve and big-number function once in a macro list
 * and expands that list into a struct of typed pointers. cipher_boring() hands the struct out by
 * const reference, so callers can call through it but not rebind it. OPENSSL_cleanse is in
 * boring.h's list too, which does no harm because each list makes its own struct.
 */
#pragma once
// The BoringSSL functions of node:crypto's ciphers, Diffie-Hellman, ECDH and primes, as a table of
// the linked library's functions beside the digest table of boring.h. Engine-free.

#include <openssl/aes.h>
#include <openssl/bn.h>
#include <openssl/chacha.h>
#include <openssl/cipher.h>
#include <openssl/crypto.h>
#include <openssl/dh.h>
#include <openssl/ec.h>
#include <openssl/ec_key.h>
#include <openssl/ecdh.h>
#include <openssl/err.h>
#include <openssl/mem.h>
#include <openssl/nid.h>
#include <openssl/obj.h>
#include <openssl/poly1305.h>

// X is applied to each name in turn. An entry must be a function that one of the headers above
// declares, since its address is taken; a name entered twice would declare the same member twice
// and fail to compile.
#define KIV_NODE_CIPHER_FUNCTIONS(X) \
    X(EVP_CIPHER_CTX_new) X(EVP_CIPHER_CTX_free) X(EVP_CipherInit_ex) X(EVP_CipherUpdate) X(EVP_CipherFinal_ex) \
    X(EVP_CIPHER_CTX_ctrl) X(EVP_CIPHER_CTX_set_padding) X(EVP_CIPHER_CTX_set_key_length) \
    X(EVP_CIPHER_key_length) X(EVP_CIPHER_iv_length) X(EVP_CIPHER_block_size) X(EVP_CIPHER_mode) X(EVP_CIPHER_flags) \
    X(EVP_CIPHER_nid) \
    X(EVP_aes_128_cbc) X(EVP_aes_192_cbc) X(EVP_aes_256_cbc) X(EVP_aes_128_ecb) X(EVP_aes_192_ecb) X(EVP_aes_256_ecb) \
    X(EVP_aes_128_ctr) X(EVP_aes_192_ctr) X(EVP_aes_256_ctr) X(EVP_aes_128_ofb) X(EVP_aes_192_ofb) X(EVP_aes_256_ofb) \
    X(EVP_aes_128_gcm) X(EVP_aes_192_gcm) X(EVP_aes_256_gcm) X(EVP_des_cbc) X(EVP_des_ecb) X(EVP_des_ede) \
    X(EVP_des_ede_cbc) X(EVP_des_ede3) X(EVP_des_ede3_cbc) X(EVP_rc2_cbc) X(EVP_rc4) \
    X(AES_set_encrypt_key) X(AES_set_decrypt_key) X(AES_encrypt) X(AES_decrypt) X(AES_cfb128_encrypt) \
    X(CRYPTO_chacha_20) X(CRYPTO_poly1305_init) X(CRYPTO_poly1305_update) X(CRYPTO_poly1305_finish) X(OPENSSL_cleanse) \
    X(OBJ_nid2sn) X(OBJ_sn2nid) X(ERR_put_error) X(ERR_set_mark) X(ERR_pop_to_mark) \
    X(BN_new) X(BN_free) X(BN_bin2bn) X(BN_bn2bin) X(BN_num_bits) X(BN_set_word) X(BN_get_word) X(BN_hex2bn) \
    X(BN_dup) X(BN_cmp) X(BN_is_zero) X(BN_bn2bin_padded) X(BN_get_u64) \
    X(DH_new) X(DH_free) X(DH_generate_parameters_ex) X(DH_set0_pqg) X(DH_get0_pqg) X(DH_get0_key) X(DH_set0_key) \
    X(DH_generate_key) X(DH_compute_key_padded) X(DH_check) X(DH_check_pub_key) X(DH_size) \
    X(EC_KEY_new_by_curve_name) X(EC_KEY_free) X(EC_KEY_generate_key) X(EC_KEY_get0_group) X(EC_KEY_get0_public_key) \
    X(EC_KEY_get0_private_key) X(EC_KEY_set_public_key) X(EC_KEY_set_private_key) X(EC_KEY_dup) X(EC_KEY_check_key) \
    X(EC_POINT_new) X(EC_POINT_free) X(EC_POINT_oct2point) X(EC_POINT_point2oct) X(EC_POINT_mul) \
    X(EC_GROUP_new_by_curve_name) X(EC_GROUP_free) X(EC_GROUP_get0_order) X(EC_GROUP_get_degree) X(ECDH_compute_key) \
    X(EC_get_builtin_curves) \
    X(BN_primality_test) X(BN_generate_prime_ex) X(BN_CTX_new) X(BN_CTX_free) \
    X(BN_rand) X(BN_div) X(BN_sub) X(BN_add) X(BN_add_word) X(BN_rshift1) X(BN_copy)

namespace kiv::node_crypto {

// The members start out null, so a default-made CipherBoring has nothing to call; use the one from
// cipher_boring().
struct CipherBoring {
// An entry such as BN_new becomes `decltype(&::BN_new) BN_new = nullptr;`. The type follows the
// library's own declaration, so a call with the wrong arguments does not compile, and the `::`
// makes the lookup find the library's function rather than the member.
#define KIV_NODE_CIPHER_POINTER(name) decltype(&::name) name = nullptr;
    KIV_NODE_CIPHER_FUNCTIONS(KIV_NODE_CIPHER_POINTER)
#undef KIV_NODE_CIPHER_POINTER
};

// The bound table (first call binds; any thread).
const CipherBoring& cipher_boring();

}  // namespace kiv::node_crypto
