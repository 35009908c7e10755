#pragma once
// The TLS methods of script sockets (`alpnProtocol`, `getSession`/`setSession`, `getCipher`,
// `exportKeyingMaterial`, ...), put on the socket prototype of each global object. They reach the
// socket's connection through `ScriptTLSAccess`, which the script sockets give them. Engine-facing.

#include <string>

#include "engine/js_value.h"
#include "io/socket/usockets.h"

namespace JSC {
class JSObject;
class VM;
}

namespace kiv::script_sockets {

// One socket's TLS state as its methods see it; ssl is null for a detached, closed or
// still-connecting socket.
struct ScriptTLSView {
    SSL* ssl = nullptr;
    bool is_server = false;
    std::string* server_name = nullptr;
};

// False when `value` is not a script socket.
bool script_tls_view(EncodedJSValue value, ScriptTLSView& out);

void put_tls_methods(JSC::VM& vm, JSC::JSGlobalObject* global, JSC::JSObject* prototype);

// The error of a handshake report, or null: a name that does not match (`mismatch` not empty), the
// peer certificate's verification failure, or for a failed handshake the library's reason with
// node's codes ("ERR_SSL_WRONG_VERSION_NUMBER"), else an ECONNRESET.
EncodedJSValue handshake_error(JSC::JSGlobalObject* global, SSL* ssl, bool success, const us_tls_verify_error& error, const std::string& mismatch);

// A byte view's (ArrayBuffer, typed array, DataView, Buffer) bytes copied into `out`; false for
// any other value.
bool copy_view_bytes(EncodedJSValue value, std::string& out);

// Of the script sockets: a new context from TLS options (`true` or an options object; null with an
// exception pending), and the options' ALPN list in wire form.
SSL_CTX* script_tls_context(JSC::JSGlobalObject* global, EncodedJSValue tls, bool is_server, std::string& server_name, bool* reject);
bool script_tls_alpn(JSC::JSGlobalObject* global, EncodedJSValue tls, std::string& out);

// TLS over a script duplex stream: the view of one of its handles (false for anything else), and
// the binding node:tls creates them through (`upgradeDuplexToTLS`).
bool duplex_tls_view(EncodedJSValue value, ScriptTLSView& out);
EncodedJSValue create_upgrade_duplex_binding(JSC::JSGlobalObject* global);
// The certificate-list and default-cipher functions of node:tls by their binding number (75-77, 79, 80).
EncodedJSValue create_tls_list_function(JSC::JSGlobalObject* global, unsigned which);

}  // namespace kiv::script_sockets
