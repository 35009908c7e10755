#pragma once
// TLS of the socket layer: BoringSSL (scripts/build-boringssl) driven through memory. All
// connections of a loop share two BIOs that read the ciphertext the loop just received and write
// ciphertext straight to the current socket. The library is linked in with prefixed names, so it
// cannot clash with another OpenSSL in the process.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/socket/usockets.h"

struct us_ssl_context_options {
    const char* key_file_name = nullptr;
    const char* cert_file_name = nullptr;
    const char* passphrase = nullptr;
    const char* dh_params_file_name = nullptr;
    const char* ca_file_name = nullptr;
    const char* ssl_ciphers = nullptr;
    // Low-memory mode: BoringSSL already frees idle connection buffers (its SSL_MODE_RELEASE_BUFFERS
    // is 0), so the switch is carried for the record and changes nothing.
    uint32_t low_memory_mode = 0;
    const char** key = nullptr;
    uint32_t key_count = 0;
    const char** cert = nullptr;
    uint32_t cert_count = 0;
    const char** ca = nullptr;
    uint32_t ca_count = 0;
    // Revocation lists (PEM), checked for every certificate of the peer's chain when given.
    const char** crl = nullptr;
    uint32_t crl_count = 0;
    // PKCS#12 bundles (DER, so with lengths), each with its passphrase or null for `passphrase`.
    const char** pfx = nullptr;
    const size_t* pfx_length = nullptr;
    const char** pfx_passphrase = nullptr;
    uint32_t pfx_count = 0;
    uint32_t secure_options = 0;
    uint32_t reject_unauthorized = 0;
    uint32_t request_cert = 0;
    uint32_t client_renegotiation_limit = 0;
    uint32_t client_renegotiation_window = 0;
    // Protocol versions (0x0301 TLS 1.0 ... 0x0304 TLS 1.3); 0: TLS 1.2 up to the library's newest.
    uint16_t min_version = 0;
    uint16_t max_version = 0;
    // Signature algorithms in OpenSSL's words ("RSA-PSS+SHA256:ECDSA+SHA256"); null: the library's.
    const char* signature_algorithms = nullptr;
    // The key exchange groups, "P-256:X25519" (node's ecdhCurve); null or "auto": the library's.
    const char* ecdh_curve = nullptr;
    // A client asks servers for a stapled OCSP response.
    uint32_t request_status = 0;
};

// Bits of us_socket_t::tls_flags.
enum : uint8_t {
    US_TLS_HANDSHAKE_MASK = 3,
    US_TLS_HANDSHAKE_RUNNING = 0,
    US_TLS_HANDSHAKE_COMPLETED = 1,
    US_TLS_HANDSHAKE_RENEGOTIATING = 2,
    US_TLS_WRITE_WANTS_READ = 1 << 2,
    US_TLS_READ_WANTS_WRITE = 1 << 3,
    US_TLS_FATAL_ERROR = 1 << 4,
    US_TLS_SERVER = 1 << 5,
    US_TLS_RAW_FORWARDING = 1 << 6,
};

// A new context, or null; `error` gets 1 to 4 for the CA and cipher failures, 5 for a PKCS#12
// bundle that cannot be read, 6 for its wrong passphrase, 7 for signature algorithms
// the library refuses, 8 for a certificate's key too small for the security level (1 unless the
// cipher list says "@SECLEVEL=n"), 9 for a key that does not match its certificate, 12 for a revocation list that cannot be read
// (0 otherwise).
// A leaf given without its chain gets the chain from the authorities of `ca` and of the bundles.
SSL_CTX* us_create_ssl_context(const us_ssl_context_options* options, uint32_t* error);
// A client context from PEM texts (a list may be empty: no CA means the bundled and system roots)
// with an optional passphrase and cipher list. It rejects no peer itself: clients check the chain
// and the name after the handshake, so that the failure can be named.
SSL_CTX* us_create_client_ssl_context(const std::vector<std::string>& ca, const std::vector<std::string>& cert, const std::vector<std::string>& key,
                                      const std::string& passphrase, const std::string& ciphers, uint32_t* error);
SSL_CTX* us_create_ssl_context_with_renegotiation(const us_ssl_context_options* options, uint32_t* error);
void us_free_ssl_context(SSL_CTX* context);
int us_ssl_ctx_live_count();
// Whether clients of the context verify against its own store (given revocation lists) rather than
// the process's roots.
bool us_ssl_ctx_has_own_verify_store(SSL_CTX* context);
// The process-wide cipher list of contexts whose options name none (node:tls's DEFAULT_CIPHERS);
// us_default_ciphers is false while none was set.
void us_set_default_ciphers(std::string_view ciphers);
bool us_default_ciphers(std::string& out);
const char* us_ssl_context_error_text(uint32_t code);
// The message of a client context that could not be made, as the database clients report it
// (under ERR_BORINGSSL): the CA and cipher failures by name, anything else as the library's error.
std::string us_ssl_context_failure_text(uint32_t code);
// node's code of an error of us_create_ssl_context, or null.
const char* us_ssl_context_error_code(uint32_t code);
// Session ticket keys of a server context: 48 bytes (name, HMAC secret, AES key); false when the
// library refuses.
bool us_ssl_ctx_set_ticket_keys(SSL_CTX* context, std::string_view keys);
bool us_ssl_ctx_get_ticket_keys(SSL_CTX* context, std::string& out);
// Keys chosen per ticket (node's ticket key callback) by the listen socket's choose_ticket_keys:
// it reads `name` and `iv` when decrypting, fills them when encrypting, and fills the HMAC-SHA256
// secret and the AES-128-CBC key; it answers 1 (use them), 2 (use them and renew the ticket), 0
// (unknown key, decrypting only) or -1 (fail).
struct us_ticket_keys {
    uint8_t name[16];
    uint8_t iv[16];
    uint8_t aes[16];
    uint8_t hmac[64];
    size_t hmac_length;
};
void us_ssl_ctx_enable_ticket_key_choice(SSL_CTX* context);

void us_socket_attach_tls(us_socket_t* socket, SSL_CTX* context, int is_client, const char* server_name, us_listen_socket_t* listen_socket);
void us_socket_tls_handshake(us_socket_t* socket);
void us_socket_tls_trigger_handshake(us_socket_t* socket);
us_socket_t* us_socket_tls_on_data(us_socket_t* socket, char* data, int length);
us_socket_t* us_socket_tls_on_writable(us_socket_t* socket);
int us_socket_tls_write(us_socket_t* socket, const char* data, int length);
void us_socket_tls_shutdown(us_socket_t* socket);
us_socket_t* us_socket_close_tls(us_socket_t* socket, int code, void* reason);
int us_socket_tls_is_shut_down(us_socket_t* socket);
us_tls_verify_error us_socket_verify_error(us_socket_t* socket);
// The verification result of a connection's peer certificate (error_no 0: verified or none needed).
us_tls_verify_error us_tls_verify_result(SSL* ssl);
const char* us_tls_verify_error_code(int error);
us_socket_t* us_socket_upgrade_to_tls(us_socket_t* socket, us_socket_group_t* group, uint8_t kind, SSL_CTX* context,
                                      const char* server_name, int old_extension, int new_extension);
void us_socket_set_raw_forwarding(us_socket_t* socket, int on);
// Called with the still encrypted bytes a socket marked for raw forwarding received, before they
// are decrypted (the twin of a socket upgraded to TLS sees them).
void us_tls_set_raw_data_hook(void (*hook)(us_socket_t* socket, const char* data, int length));
// The name a client sends (SNI); before the handshake starts.
void us_socket_tls_set_server_name(us_socket_t* socket, const char* name);
// Whether the peer's certificate is issued for `name` (a host name, or an IP address).
int us_socket_tls_check_host(us_socket_t* socket, const char* name);
int us_tls_check_host(SSL* ssl, const char* name);
// DER certificates: the peer's chain as it sent it, leaf first (peer), or our own leaf (!peer).
std::vector<std::string> us_socket_tls_certificates(us_socket_t* socket, int peer);
std::vector<std::string> us_tls_certificates(SSL* ssl, int peer);
// Whether the peer sent its close_notify (it ended its side).
int us_socket_tls_received_close_notify(us_socket_t* socket);
// Makes the listen socket look at the names clients send (its select_server_name and the names
// added below); 0, or -1 without a TLS context.
int us_listen_socket_enable_server_names(us_listen_socket_t* listen_socket);
// 0 added, 1 the name exists already, -1 the listen socket has no TLS context.
int us_listen_socket_add_server_name(us_listen_socket_t* listen_socket, const char* name, SSL_CTX* context, void* user);
void us_listen_socket_remove_server_name(us_listen_socket_t* listen_socket, const char* name);
// The user pointer stored with the server name whose context the connection uses now, or null.
void* us_socket_server_name_user(us_socket_t* socket);
// The context's server-name user pointer (slot B).
void* us_ssl_ctx_server_name_user(SSL_CTX* context);

// Pre-shared keys (TLS 1.2 and older: the library has no external keys for TLS 1.3). A context
// enabled for them asks the hooks during the handshake of its connections; the server hook gives
// the key for an identity, the client hook an identity (NUL-terminated) and key for the server's
// hint (null when none); 0 refuses. Enabling caps the context at TLS 1.2; false when the server's
// hint is refused (too long).
using us_tls_psk_server_hook = unsigned (*)(us_socket_t* socket, const char* identity, uint8_t* psk, unsigned max_psk);
using us_tls_psk_client_hook = unsigned (*)(us_socket_t* socket, const char* hint, char* identity, unsigned max_identity, uint8_t* psk,
                                            unsigned max_psk);
void us_tls_set_psk_hooks(us_tls_psk_server_hook server, us_tls_psk_client_hook client);
bool us_ssl_ctx_enable_psk(SSL_CTX* context, int is_server, const char* hint);

// A server's sessions kept by its owner (TLS 1.2 session ids). Each new session of a server
// connection goes to the store hook (id, serialized); true takes it out of the library's own cache,
// so the owner is asked when a client offers it again. A client's offered id the library does not
// know goes to the lookup hook: 0 none, 1 `session` holds it, 2 wait (the handshake pauses until
// us_socket_tls_resume_session). Both run inside the handshake.
using us_tls_session_store_hook = bool (*)(us_socket_t* socket, std::string_view id, std::string_view session);
using us_tls_session_lookup_hook = int (*)(us_socket_t* socket, std::string_view id, std::string& session);
void us_tls_set_session_hooks(us_tls_session_store_hook store, us_tls_session_lookup_hook lookup);
// The answer to a lookup that waits (empty: none, a full handshake); the handshake goes on. Nothing
// happens when the connection waits for none.
void us_socket_tls_resume_session(us_socket_t* socket, std::string_view session);

// The certificate stage of a server connection (tls_certificate_stage.h): the answer to a server
// name its listen socket's select_server_name chose to answer later (a context, or a refusal that
// closes the connection without an alert, as node's servers do), and
// the stapled OCSP response the status hook chose to give later (empty: none); the handshake goes
// on. The status hook answers 0 none, 1 later, 2 `response` now.
void us_socket_tls_answer_server_name(us_socket_t* socket, SSL_CTX* context, bool refuse);
void us_socket_tls_answer_status(us_socket_t* socket, std::string_view response);
// A server connection whose owner chooses its ALPN protocol (tls_connection::use_alpn_chooser):
// the hook answers the chosen name from `offered` (wire form), or empty to refuse them all.
using us_tls_alpn_hook = std::string (*)(us_socket_t* socket, std::string_view offered);
void us_tls_set_alpn_hook(us_tls_alpn_hook hook);
using us_tls_status_hook = int (*)(us_socket_t* socket, std::string_view certificate, std::string_view issuer, std::string& response);
void us_tls_set_status_hook(us_tls_status_hook hook);

// Called after every read of a TLS connection, between reads (a client's new sessions and the key
// log lines are then handed over, see tls_connection.h); one hook per process.
void us_tls_set_new_session_hook(void (*hook)(us_socket_t* socket));

// Internal to the socket layer.
void us_internal_tls_make_current(us_socket_t* socket, const char* input, int length);
void us_internal_tls_free(us_socket_t* socket);
void us_internal_tls_moved(us_socket_t* socket);
void us_internal_free_loop_tls_data(us_loop_t* loop);
void us_internal_listen_socket_tls_teardown(us_listen_socket_t* listen_socket);
void us_internal_ssl_ctx_up_ref(SSL_CTX* context);
void us_internal_ssl_ctx_free(SSL_CTX* context);
