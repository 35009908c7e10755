#pragma once
// The certificate stage of a server's handshake, between the client's hello and the server's
// certificate: a context the owner chooses later for the name the client sent, the stapled OCSP
// response the owner gives (at once or later) when the client asks for one, and the signature
// algorithms both ends share. Also a client's request for a stapled response. A waiting stage
// pauses the handshake (the library answers SSL_ERROR_WANT_X509_LOOKUP) until the owner's answer
// and the handshake's next run. Engine-free.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/socket/usockets.h"

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace kiv::net::certificate_stage {

// The owner's answer to a client that asks for a stapled response, given the leaf the server
// sends and its issuer (DER; the issuer empty when unknown): 0 none, 1 later (answer_status),
// 2 `response` holds it now (empty: none).
using StatusHook = int (*)(SSL* ssl, std::string_view certificate, std::string_view issuer, std::string& response);
void set_status_hook(StatusHook hook);

// On every context the layer makes.
void install(SSL_CTX* context);

// A further certificate of a context beside the one it was given, with its key and chain (the
// context takes references): a server connection serves the one whose key type the client prefers
// (by its signature algorithms on TLS 1.3, its cipher suites before), as OpenSSL's servers do with
// one certificate per key type.
void add_alternate(SSL_CTX* context, X509* leaf, EVP_PKEY* key, const std::vector<X509*>& chain);

// Signature algorithms in OpenSSL's words ("RSA-PSS+SHA256:ECDSA+SHA384", or the standard names
// "rsa_pss_rsae_sha256"), for signing and for the peer's signatures; false when the library
// refuses the list.
bool set_signature_algorithms(SSL_CTX* context, const char* list);
// The algorithms the peer offered that this end accepts too, as node names them ("RSA-PSS+SHA256",
// "ECDSA+SHA384"): in the server's order when it prefers its own (SSL_OP_CIPHER_SERVER_PREFERENCE),
// else in the peer's; a client sees them only when the server asked for its certificate.
std::vector<std::string> shared_signature_algorithms(SSL* ssl);
// Node's name of one algorithm (its TLS code point); null when unknown.
const char* signature_algorithm_name(uint16_t id);

// A server connection without a listen socket (TLS over memory) chooses its context by the name a
// client sends through its owner: the chooser answers a context (borrowed) or null for the current
// one, and sets `*refuse` to 1 to fail the handshake or -1 to answer later (answer_context).
using NameChooser = SSL_CTX* (*)(void* user, const char* name, int* refuse);
void set_name_chooser(SSL* ssl, NameChooser chooser, void* user);

// Inside the server-name callback: the handshake waits at the certificate for answer_context.
void wait_for_context(SSL* ssl);
// The owner's choice: `context` (the connection takes a reference; null keeps the current one), or
// `refuse` (non-zero) fails the handshake. Nothing happens when the connection waits for none.
void answer_context(SSL* ssl, SSL_CTX* context, bool refuse);
// The stapled response (empty: none).
void answer_status(SSL* ssl, std::string_view response);
// Whether the handshake waits for the owner.
bool waiting(SSL* ssl);

// A TLS 1.3 hello that offers a session id (and no ticket) is asked of the owner as a TLS 1.2
// one is, node's servers asking their 'resumeSession' listeners either way: the hook answers 2
// to answer later (answer_session). The library resumes TLS 1.3 by ticket only, so the answer
// is awaited, not used.
using SessionAskHook = int (*)(SSL* ssl, std::string_view id);
void set_session_ask_hook(SessionAskHook hook);
// True when the connection waited for that answer (the handshake may go on).
bool answer_session(SSL* ssl);

// Clients: ask servers for a stapled response, and the one received (nullopt: none).
void request_status(SSL_CTX* context);
std::optional<std::string> stapled_status(SSL* ssl);

}  // namespace kiv::net::certificate_stage
