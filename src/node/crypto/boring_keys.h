/*
 * Lists the BoringSSL functions for keys, signatures, encodings and certificates in one macro and
 * turns the list into a struct with a typed pointer for each. Code that works with keys takes the
 * struct from boring_keys() and calls through its members as it would call the functions
 * themselves. The big-number, EC_KEY and digest-context entries partly repeat those of the cipher
 * and digest tables; the structs are independent, so a function needed here must be listed here
 * even if another table has it.
 */
#pragma once
// The BoringSSL functions of asymmetric keys, signatures, public-key encryption and certificates,
// as a table of the linked library's functions, as boring.h has the digest functions. Engine-free.

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/bytestring.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/ec_key.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj.h>
#include <openssl/pem.h>
#include <openssl/pkcs8.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

// The library's ownership rules hold for calls through the table. Functions with get0 in their
// name lend a pointer that the caller must not free, while set0 and EVP_PKEY_assign functions take
// over what they are given when they succeed, so the caller frees it only on failure.
// X509_get_pubkey, by contrast, returns a reference the caller must release with EVP_PKEY_free.
// The EVP_PKEY operations also have an order: the matching init call, such as EVP_PKEY_sign_init,
// comes first, then the EVP_PKEY_CTX_set calls, then the operation.
#define KIV_NODE_CRYPTO_KEY_FUNCTIONS(X) \
    X(BIO_new) X(BIO_s_mem) X(BIO_new_mem_buf) X(BIO_free) X(BIO_mem_contents) X(BIO_reset) X(BIO_read_asn1) \
    X(BN_new) X(BN_free) X(BN_clear_free) X(BN_bin2bn) X(BN_bn2bin) X(BN_num_bytes) X(BN_num_bits) X(BN_set_word) X(BN_bn2bin_padded) \
    X(EVP_PKEY_new) X(EVP_PKEY_free) X(EVP_PKEY_up_ref) X(EVP_PKEY_id) X(EVP_PKEY_cmp) X(EVP_PKEY_bits) X(EVP_PKEY_size) \
    X(EVP_PKEY_assign_RSA) X(EVP_PKEY_assign_EC_KEY) X(EVP_PKEY_assign_DSA) X(EVP_PKEY_get0_RSA) X(EVP_PKEY_get0_EC_KEY) X(EVP_PKEY_get0_DSA) \
    X(EVP_PKEY_new_raw_public_key) X(EVP_PKEY_new_raw_private_key) X(EVP_PKEY_get_raw_public_key) X(EVP_PKEY_get_raw_private_key) \
    X(EVP_PKEY_CTX_new) X(EVP_PKEY_CTX_new_id) X(EVP_PKEY_CTX_free) X(EVP_PKEY_keygen_init) X(EVP_PKEY_keygen) \
    X(EVP_PKEY_paramgen_init) X(EVP_PKEY_CTX_set_ec_paramgen_curve_nid) X(EVP_PKEY_CTX_set_ec_param_enc) \
    X(EVP_PKEY_encrypt_init) X(EVP_PKEY_encrypt) X(EVP_PKEY_decrypt_init) X(EVP_PKEY_decrypt) \
    X(EVP_PKEY_sign_init) X(EVP_PKEY_sign) X(EVP_PKEY_verify_init) X(EVP_PKEY_verify) X(EVP_PKEY_verify_recover_init) X(EVP_PKEY_verify_recover) \
    X(EVP_PKEY_derive_init) X(EVP_PKEY_derive_set_peer) X(EVP_PKEY_derive) \
    X(EVP_PKEY_CTX_set_rsa_padding) X(EVP_PKEY_CTX_set_rsa_pss_saltlen) X(EVP_PKEY_CTX_set_rsa_oaep_md) \
    X(EVP_PKEY_CTX_set_rsa_mgf1_md) X(EVP_PKEY_CTX_set0_rsa_oaep_label) X(EVP_PKEY_CTX_set_signature_md) \
    X(EVP_MD_CTX_new) X(EVP_MD_CTX_free) X(EVP_DigestSignInit) X(EVP_DigestSign) X(EVP_DigestVerifyInit) X(EVP_DigestVerify) \
    X(EVP_get_cipherbyname) X(EVP_parse_public_key) X(EVP_marshal_public_key) \
    X(CBS_init) X(CBS_len) X(CBB_init) X(CBB_finish) X(CBB_cleanup) X(OPENSSL_malloc) X(OPENSSL_free) \
    X(d2i_PUBKEY) X(i2d_PUBKEY_bio) X(d2i_RSAPublicKey) X(i2d_RSAPublicKey_bio) X(d2i_AutoPrivateKey) X(d2i_X509) X(X509_free) X(X509_get_pubkey) \
    X(d2i_PKCS8PrivateKey_bio) X(d2i_PKCS8_PRIV_KEY_INFO_bio) X(EVP_PKCS82PKEY) X(PKCS8_PRIV_KEY_INFO_free) \
    X(i2d_PKCS8PrivateKey_bio) X(i2d_RSAPrivateKey_bio) X(i2d_ECPrivateKey_bio) \
    X(PEM_bytes_read_bio) X(PEM_read_bio) X(PEM_get_EVP_CIPHER_INFO) X(EVP_BytesToKey) X(PEM_read_bio_PrivateKey) X(PEM_write_bio) X(PEM_write_bio_PUBKEY) X(PEM_write_bio_RSAPublicKey) \
    X(PEM_write_bio_PKCS8PrivateKey) X(PEM_write_bio_RSAPrivateKey) X(PEM_write_bio_ECPrivateKey) \
    X(RSA_new) X(RSA_free) X(RSA_generate_key_ex) X(RSA_bits) X(RSA_get0_key) X(RSA_get0_factors) X(RSA_get0_crt_params) \
    X(RSA_set0_key) X(RSA_set0_factors) X(RSA_set0_crt_params) X(RSA_check_key) X(RSA_private_encrypt) X(RSA_public_decrypt) X(RSA_size) \
    X(EC_KEY_new_by_curve_name) X(EC_KEY_free) X(EC_KEY_generate_key) X(EC_KEY_get0_group) X(EC_KEY_get0_public_key) \
    X(EC_KEY_get0_private_key) X(EC_KEY_set_private_key) X(EC_KEY_set_public_key) X(EC_KEY_set_public_key_affine_coordinates) \
    X(EC_KEY_check_key) X(EC_GROUP_get_curve_name) X(EC_GROUP_get_degree) X(EC_GROUP_get0_order) X(EC_POINT_new) X(EC_POINT_free) \
    X(EC_POINT_mul) X(EC_POINT_oct2point) X(EC_POINT_point2oct) X(EC_POINT_get_affine_coordinates_GFp) \
    X(ECDSA_SIG_new) X(ECDSA_SIG_free) X(ECDSA_SIG_from_bytes) X(ECDSA_SIG_to_bytes) X(ECDSA_SIG_get0) X(ECDSA_SIG_set0) \
    X(ECDSA_sign) X(ECDSA_verify) X(ECDSA_size) X(RSA_sign_raw) X(RSA_verify_raw) \
    X(DSA_new) X(DSA_free) X(DSA_generate_parameters_ex) X(DSA_generate_key) X(DSA_get0_pqg) X(DSA_get0_key) \
    X(DSA_do_sign) X(DSA_do_verify) X(DSA_SIG_free) X(DSA_SIG_parse) X(DSA_SIG_marshal) X(DSA_SIG_new) \
    X(OBJ_nid2sn) X(OBJ_sn2nid) X(OBJ_txt2nid) X(OBJ_obj2txt) X(sk_num) X(sk_value) \
    X(X509_NAME_print_ex) X(ASN1_TIME_print) X(X509_get0_notBefore) \
    X(X509_get0_notAfter) X(X509_get_serialNumber) X(ASN1_INTEGER_to_BN) X(BN_bn2hex) X(X509_digest) X(X509_get_ext_d2i) \
    X(EXTENDED_KEY_USAGE_free) X(X509_check_ca) X(X509_check_host) X(X509_check_email) X(X509_check_ip_asc) X(X509_verify) \
    X(X509_check_issued) X(X509_check_private_key) X(PEM_read_bio_X509) X(i2d_X509) X(PEM_write_bio_X509) \
    X(X509_get_subject_name) X(X509_get_issuer_name) X(X509_up_ref) \
    X(NETSCAPE_SPKI_b64_decode) X(NETSCAPE_SPKI_verify) X(NETSCAPE_SPKI_get_pubkey) X(NETSCAPE_SPKI_free) \
    X(PKCS8_parse_encrypted_private_key) X(GENERAL_NAMES_free) X(AUTHORITY_INFO_ACCESS_free) \
    X(X509_dup) X(X509_get_ext_by_NID) X(X509_delete_ext) X(X509_EXTENSION_free) \
    X(BN_CTX_new) X(BN_CTX_free) X(BN_generate_prime_ex) X(BN_is_prime_ex) X(BN_rand) X(BN_div) X(BN_sub) X(BN_add_word) \
    X(BN_sub_word) X(BN_lshift1) X(BN_mod_exp) X(BN_is_one) X(BN_value_one) X(DSA_set0_pqg)

namespace kiv::node_crypto {

// The layout follows the order of the list, so code compiled against different versions of the
// list must not share one of these. Adding a function takes one entry in the list and, if none of
// the headers above declares it, an include.
struct BoringKeys {
// For RSA_new this gives `decltype(&::RSA_new) RSA_new = nullptr;`. Inside the struct the member
// has the function's own name, so the leading `::` is what ties the type to the library's
// function. The null start means an unfilled table fails at the call instead of jumping to a
// random address.
#define KIV_NODE_CRYPTO_KEY_POINTER(name) decltype(&::name) name = nullptr;
    // The helper macro is needed for this one expansion and is undefined right after it, so it
    // does not leak into files that include this header; the list macro stays defined for whoever
    // fills the table.
    KIV_NODE_CRYPTO_KEY_FUNCTIONS(KIV_NODE_CRYPTO_KEY_POINTER)
#undef KIV_NODE_CRYPTO_KEY_POINTER
};

// The bound table (first call binds; any thread).
const BoringKeys& boring_keys();

}  // namespace kiv::node_crypto
