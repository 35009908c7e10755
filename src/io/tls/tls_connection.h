#pragma once
// What scripts may ask of one TLS connection (an `SSL*` of a kernel socket or of a TLS layer over
// memory): ALPN, sessions and tickets, version and cipher, the ephemeral key, Finished messages,
// exported keying material, fragment size, server name, verification mode and renegotiation, and
// the text of the TLS library's error queue. Plain values in and out, so callers need not see
// BoringSSL's headers. Engine-free.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "io/socket/usockets.h"

typedef struct ssl_session_st SSL_SESSION;

namespace kiv::net::tls_connection {

// ALPN. A client offers `wire` (length-prefixed names); a server picks from it, in its own order,
// the first name the client offers; a server without a list answers without ALPN.
void set_alpn_protocols(SSL* ssl, bool is_client, std::string_view wire);
// The selected protocol, or empty.
std::string alpn_selected(SSL* ssl);
// Lets a context's server connections take part in ALPN (every context the layer makes).
void install_alpn_selection(SSL_CTX* context);
// A server connection whose owner chooses from the offered list itself: the chooser (one per
// process) answers the chosen name or empty to refuse them all (the handshake fails); a list set
// with set_alpn_protocols comes first.
using AlpnChooser = std::string (*)(SSL* ssl, std::string_view offered);
void set_alpn_chooser(AlpnChooser chooser);
void use_alpn_chooser(SSL* ssl);
// The first name of `server` (wire form) that `offered` (wire form) has too; empty when none or a
// list is malformed.
std::string select_alpn(std::string_view server, std::string_view offered);

// The current session serialized (empty when none), and back. set_session: 1 set, 0 the bytes are not
// a session (nothing changes), -1 the library refused it (its error queue says why).
std::string session(SSL* ssl);
int set_session(SSL* ssl, std::string_view serialized);
// The connection takes the certificate, key and chain of `context` for its handshakes from now on
// (as a server name's context does); the caller's reference to `context` is given up.
void use_certificate_context(SSL* ssl, SSL_CTX* context);
bool session_reused(SSL* ssl);
// Sessions as a client receives them (TLS 1.3 sends its tickets after the handshake): session()
// answers the latest, and take_new_session hands each one over once. Set on every context.
void install_session_tracking(SSL_CTX* context);
bool take_new_session(SSL* ssl, std::string& out);
// A TLS 1.3 server connection's sessions, one per ticket sent, each handed over once (its id and
// serialized form).
bool take_issued_session(SSL* ssl, std::string& id, std::string& out);
// Where a server connection's new sessions go (the socket layer's owner hook); the result is the
// library's (1: the callee kept a reference).
void set_server_session_sink(int (*sink)(SSL* ssl, SSL_SESSION* session));
std::string session_ticket(SSL* ssl);

// Key log lines (NSS key log format, without the newline) of connections that asked for them:
// install_keylog on every context, enable_keylog per connection before its handshake, and
// take_keylog_line hands each line over once, between reads.
void install_keylog(SSL_CTX* context);
void enable_keylog(SSL* ssl);
bool take_keylog_line(SSL* ssl, std::string& out);

// "TLSv1.3"...; empty before the handshake.
std::string version(SSL* ssl);
struct Cipher {
    const char* name = nullptr;
    const char* standard_name = nullptr;
    const char* version = nullptr;
};
Cipher cipher(SSL* ssl);
struct EphemeralKey {
    const char* type = nullptr;  // "ECDH" or "DH"; null when unknown
    std::string name;
    int size = 0;
};
EphemeralKey ephemeral_key(SSL* ssl);

// The local (peer=false) or peer's latest Finished message; empty before it was sent or received.
// The library keeps none under TLS 1.3, so every context records them as they pass.
void install_finished_tracking(SSL_CTX* context);
std::string finished(SSL* ssl, bool peer);
// Keying material of `length` bytes; nullopt when the library refuses.
std::optional<std::string> export_keying_material(SSL* ssl, size_t length, std::string_view label, const std::string_view* context);
bool set_max_send_fragment(SSL* ssl, int size);

// The server name of the connection (the one sent, or on a server the one received); empty when none.
std::string server_name(SSL* ssl);
bool handshake_finished(SSL* ssl);
void set_server_name(SSL* ssl, const char* name);
// 0 none, 1 peer, 3 peer and fail without a certificate; every certificate is accepted during the
// handshake and the result read afterwards.
void set_verify_mode(SSL* ssl, int mode);
void disable_renegotiation(SSL* ssl);
// 1 started, 0 refused.
int renegotiate(SSL* ssl);

// "reason via function library" lines of the thread's error queue, which is then cleared; empty
// when the queue is empty.
std::string error_queue_text();

// A connection that failed (a bad record, a fatal alert...) keeps the library's first error for
// its report: remember_failure before the queue is cleared, failure afterwards (nullopt when none).
struct Failure {
    uint32_t packed = 0;
    std::string library;  // "SSL routines"...
    std::string reason;   // as the library names it: "WRONG_VERSION_NUMBER"
};
void remember_failure(SSL* ssl);
std::optional<Failure> failure(SSL* ssl);

}  // namespace kiv::net::tls_connection
