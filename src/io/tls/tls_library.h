/*
 * Names each library function the TLS code calls once, in a single list, and turns that list into
 * a struct holding one typed function pointer per name. A caller gets the struct from
 * tls_library() and calls through its fields, so a call looks like the library's own with the
 * table in front. A function missing from the list has no field, and using it through the table
 * fails to compile.
 */
#pragma once
// The BoringSSL functions of the socket layer's TLS, as one table of the linked library's
// functions (see tls.h). Only files that see BoringSSL's headers include this (the area's CMakeLists
// gives them the include directory). Engine-free.

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs8.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

// The argument X is itself a macro, applied to one name after another with nothing but spaces
// between, so its expansion must bring its own semicolon or comma. To make another function
// callable, add one X(...) here; one of the headers above must declare it, since the pointer's
// type is taken from that declaration. A name listed twice would declare the same field twice and
// not compile. Keep // comments out of the list: the backslashes join its lines before comments
// are removed, so one would swallow everything after it.
#define KIV_TLS_FUNCTIONS(X) \
    X(TLS_method) X(SSL_CTX_new) X(SSL_CTX_free) X(SSL_CTX_up_ref) X(SSL_CTX_set_mode) X(SSL_CTX_set_min_proto_version) \
    X(SSL_CTX_set_default_passwd_cb) X(SSL_CTX_set_default_passwd_cb_userdata) X(SSL_CTX_use_certificate_chain_file) \
    X(SSL_CTX_use_certificate) X(SSL_CTX_clear_chain_certs) X(SSL_CTX_add0_chain_cert) X(SSL_CTX_use_PrivateKey_file) \
    X(SSL_CTX_use_PrivateKey) X(SSL_load_client_CA_file) X(SSL_CTX_set_client_CA_list) X(SSL_CTX_load_verify_locations) \
    X(SSL_CTX_set_verify) X(SSL_CTX_get_verify_mode) X(SSL_CTX_get_cert_store) X(SSL_CTX_set_cert_store) \
    X(SSL_CTX_add_client_CA) X(SSL_CTX_set_cipher_list) X(SSL_CTX_set_options) X(SSL_CTX_set_tlsext_servername_callback) \
    X(SSL_CTX_get_ex_new_index) X(SSL_CTX_set_ex_data) X(SSL_CTX_get_ex_data) X(SSL_get_ex_new_index) X(SSL_set_ex_data) \
    X(SSL_get_ex_data) X(SSL_new) X(SSL_free) X(SSL_set_bio) X(SSL_set_renegotiate_mode) X(SSL_set_connect_state) \
    X(SSL_set_accept_state) X(SSL_set_tlsext_host_name) X(SSL_set_verify) X(SSL_set1_verify_cert_store) \
    X(SSL_is_init_finished) X(SSL_in_init) X(SSL_do_handshake) X(SSL_read) X(SSL_write) X(SSL_get_error) X(SSL_shutdown) \
    X(SSL_get_shutdown) X(SSL_get_quiet_shutdown) X(SSL_renegotiate) X(SSL_get_servername) X(SSL_set_SSL_CTX) \
    X(SSL_get_SSL_CTX) X(SSL_get_verify_result) X(SSL_get_peer_certificate) X(SSL_get_session) X(SSL_session_reused) \
    X(SSL_get_current_cipher) X(SSL_CIPHER_get_auth_nid) X(SSL_version) \
    X(BIO_meth_new) X(BIO_meth_free) X(BIO_meth_set_write) X(BIO_meth_set_read) X(BIO_meth_set_ctrl) X(BIO_meth_set_create) X(BIO_new) \
    X(BIO_free) X(BIO_up_ref) X(BIO_set_data) X(BIO_get_data) X(BIO_set_init) X(BIO_clear_retry_flags) X(BIO_set_retry_read) \
    X(BIO_set_retry_write) X(BIO_new_mem_buf) X(PEM_read_bio_X509_AUX) X(PEM_read_bio_X509) X(PEM_read_bio_PrivateKey) \
    X(PEM_read_bio_DHparams) X(DH_free) X(EVP_PKEY_free) X(X509_free) X(X509_STORE_new) X(X509_STORE_add_cert) \
    X(X509_STORE_free) X(X509_verify_cert_error_string) X(d2i_X509) X(ERR_clear_error) X(ERR_peek_last_error) \
    X(ERR_get_error) X(ERR_peek_error) X(X509_check_host) X(X509_check_ip_asc) X(SSL_get_peer_cert_chain) X(SSL_get_certificate) X(i2d_X509) \
    X(sk_num) X(sk_value) \
    X(SSL_get0_alpn_selected) X(SSL_set_alpn_protos) X(SSL_CTX_set_alpn_select_cb) X(SSL_select_next_proto) \
    X(i2d_SSL_SESSION) X(d2i_SSL_SESSION) X(SSL_set_session) X(SSL_SESSION_free) X(SSL_SESSION_get0_ticket) \
    X(SSL_get_version) X(SSL_CIPHER_get_name) X(SSL_CIPHER_standard_name) X(SSL_CIPHER_get_version) \
    X(SSL_get_finished) X(SSL_get_peer_finished) X(SSL_export_keying_material) X(SSL_set_max_send_fragment) \
    X(ERR_reason_error_string) X(ERR_lib_error_string) X(ERR_func_error_string) X(SSL_get_curve_id) \
    X(SSL_get_curve_name) X(SSL_CTX_set_session_cache_mode) X(SSL_CTX_sess_set_new_cb) X(SSL_get1_session) \
    X(SSL_CTX_set_tlsext_ticket_keys) X(SSL_CTX_get_tlsext_ticket_keys) X(SSL_set_min_proto_version) \
    X(SSL_set_max_proto_version) X(SSL_CTX_set_max_proto_version) X(SSL_CTX_set_keylog_callback) \
    X(SSL_CTX_set_session_id_context) X(SSL_SESSION_is_resumable) X(SSL_get_cipher_list) \
    X(BIO_s_mem) X(BIO_write) X(BIO_read) X(BIO_pending) X(BIO_set_mem_eof_return) X(SSL_get_rbio) X(SSL_get_wbio) X(SSL_is_server) X(SSL_get_client_random) X(SSL_get_min_proto_version) X(SSL_get_max_proto_version) X(SSL_SESSION_up_ref) \
    X(SSL_CTX_set_psk_server_callback) X(SSL_CTX_set_psk_client_callback) X(SSL_CTX_use_psk_identity_hint) \
    X(SSL_CTX_sess_set_get_cb) X(SSL_magic_pending_session_ptr) X(SSL_SESSION_get_id) X(SSL_CTX_remove_session) X(RAND_bytes) \
    X(X509_check_issued) X(X509_up_ref) X(d2i_PKCS12) X(PKCS12_parse) X(PKCS12_free) X(sk_free) X(SSL_CTX_get0_certificate) \
    X(X509_STORE_CTX_new) X(X509_STORE_CTX_init) X(X509_STORE_CTX_get1_issuer) X(X509_STORE_CTX_free) \
    X(SSL_CTX_set_info_callback) X(SSL_set_options) \
    X(SSL_CTX_set_cert_cb) X(SSL_CTX_set_select_certificate_cb) X(SSL_early_callback_ctx_extension_get) \
    X(SSL_get0_peer_verify_algorithms) X(SSL_CTX_set1_sigalgs_list) X(SSL_CTX_set1_curves_list) X(SSL_set_ocsp_response) X(SSL_CTX_enable_ocsp_stapling) \
    X(SSL_get0_ocsp_response) X(SSL_CTX_get0_chain_certs) X(X509_get_pubkey) X(EVP_PKEY_id) X(EVP_PKEY_bits) X(SSL_get_options) \
    X(SSL_use_certificate) X(SSL_use_PrivateKey) X(SSL_clear_chain_certs) X(SSL_add1_chain_cert) X(X509_check_private_key) \
    X(EVP_PKEY_up_ref) X(SSL_CIPHER_get_min_version) X(SSL_CIPHER_get_kx_nid) \
    X(SSL_get_ciphers) X(SSL_CIPHER_get_protocol_id) X(SSL_CTX_set_msg_callback) \
    X(SSL_CTX_set_tlsext_ticket_key_cb) X(EVP_aes_128_cbc) X(EVP_sha256) X(EVP_EncryptInit_ex) X(EVP_DecryptInit_ex) X(HMAC_Init_ex) \
    X(PEM_read_bio_X509_CRL) X(X509_CRL_free) X(X509_STORE_add_crl) X(X509_STORE_set_flags)

namespace kiv::net {

// The fields start as null and get their values elsewhere, so a table must be filled before
// anything is called through it. Their order is the order of the list, so code built against
// different lists would disagree on the layout.
struct TLSLibrary {
// For SSL_new this gives `decltype(&::SSL_new) SSL_new = nullptr;`, a pointer with exactly the
// declared parameters and result. The leading :: makes the type come from the library's global
// function and not from the field of the same name.
#define KIV_TLS_POINTER(name) decltype(&::name) name = nullptr;
    // Takes no semicolon, as each expansion ends with its own. The helper macro is needed only for
    // this line and is undefined right after it, which leaves the list free for other expansions.
    KIV_TLS_FUNCTIONS(KIV_TLS_POINTER)
#undef KIV_TLS_POINTER
};

// The reference is const, so callers can call through the pointers but not replace them, and there
// is nothing for them to free.
const TLSLibrary& tls_library();
// The system's trusted authorities, built once; clients verify against it when their context
// names no authorities.
X509_STORE* tls_process_root_store();

}  // namespace kiv::net
