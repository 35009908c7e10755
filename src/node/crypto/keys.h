#pragma once
// The native half of node:crypto's asymmetric keys: a key handle owning one BoringSSL key, parsed
// from PEM, DER or JWK parts and written back; key-pair generation (also as worker-pool jobs);
// signing and verification; RSA encryption; key agreement. The script (internal:crypto/keys)
// checks arguments with node's messages; these functions take checked values. Engine-facing.

#include <openssl/base.h>

#include "node/crypto/curve448_keys.h"

namespace JSC {
class JSGlobalObject;
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_crypto {

// The keys binding object (the `keys` member of the random binding, `@lazy(crypto_random_binding)`).
JSC::JSValue create_keys_binding(Host::GlobalObject* global);

// The key a handle value holds (borrowed), or null when `value` is no key handle.
EVP_PKEY* key_of_handle(JSC::JSValue value);

// A new handle owning one reference of `key` (the caller's reference moves in).
JSC::JSValue new_key_handle(JSC::JSGlobalObject* global, EVP_PKEY* key, bool is_private);

// The Ed448 or X448 key a handle holds (borrowed), or null; and a new handle for one.
const Curve448Key* curve448_of_handle(JSC::JSValue value);
JSC::JSValue new_curve448_key_handle(JSC::JSGlobalObject* global, Curve448Pointer key, bool is_private);

}  // namespace kiv::node_crypto
