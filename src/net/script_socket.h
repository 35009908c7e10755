#pragma once
// Script sockets: `Kiv.connect` and `Kiv.listen` over the socket layer (usockets.h). A socket object
// carries its handler set (open, data, drain, end, close, error, timeout, connectError, handshake),
// writes what the transport takes and keeps the rest for `writeBuffered`/`endBuffered` (the private
// methods node:net writes through), and holds the event loop while it is open and referenced.
// Engine-facing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/tls/tls_option_texts.h"

namespace JSC {
class JSGlobalObject;
class JSObject;
class JSValue;
}
namespace kiv::Host {
class GlobalObject;
}

namespace kiv::script_sockets {

// Registers `Kiv.connect` and `Kiv.listen`; at start-up, before the first global object.
void register_script_sockets();

// The natives node:tls reaches through built-in bindings (TLS over a script duplex stream, server
// names, certificate lists, default ciphers), given to `registrar` (the built-in binding table's
// registration, passed in so this area need not depend on the module area).
using BindingCreator = JSC::JSValue (*)(Host::GlobalObject*);
void register_tls_bindings(void (*registrar)(unsigned id, BindingCreator creator));

// What a TLS context is made of, read from a TLS options object (keys, certificates and
// authorities, also from `Kiv.file` Blobs; key, certificate, authority and DH files; passphrase,
// ciphers, verification and protocol settings). `options` points into the texts. The secrets are
// wiped when it goes.
struct TLSContextMaterial {
    kiv::net::TLSOptionTexts texts;
    std::vector<std::string> ticket_keys;
    std::string ciphers, psk_hint, signature_algorithms, ecdh_curve, server_name;
    std::string key_file, cert_file, ca_file, dh_params_file;
    bool psk = false;  // a pskCallback was given
    us_ssl_context_options options;

    TLSContextMaterial() = default;
    TLSContextMaterial(const TLSContextMaterial&) = delete;
    TLSContextMaterial& operator=(const TLSContextMaterial&) = delete;
    ~TLSContextMaterial();
    // Points `options` at the texts.
    void fill();
};

// Reads `tls` (true or an options object, whose member types were checked) into `out`; false with
// an exception pending.
bool read_tls_material(JSC::JSGlobalObject* global, JSC::JSValue tls, bool is_server, TLSContextMaterial& out);
// The member types of a TLS options object checked in their order: 1 when it sets anything, 0 when
// it sets nothing, -1 with an exception pending.
int tls_options_configured(JSC::JSGlobalObject* global, JSC::JSValue tls);

// A native reader that takes a socket's bytes in place of its `data` callback while it is set, as
// node's HTTP parser consumes its stream: no chunk object and no script frame per read. It runs in
// the event loop's entry bracket; an exception it leaves goes the uncaught way.
using ReadConsumer = void (*)(JSC::JSObject* consumer, const uint8_t* bytes, size_t length);

// Gives the reads of the open script socket behind `handle` to `consumer`; false when there is none.
bool set_read_consumer(JSC::JSValue handle, JSC::JSObject* consumer, ReadConsumer read);
// Gives the reads back to the `data` callback if `consumer` still takes them.
void clear_read_consumer(JSC::JSValue handle, JSC::JSObject* consumer);

// The testing module's setSocketOptions(socket, which, size) (send or receive buffer size).
JSC::JSValue make_set_socket_options(Host::GlobalObject* global);

}  // namespace kiv::script_sockets
