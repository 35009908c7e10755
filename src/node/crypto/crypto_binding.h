#pragma once
// The native halves of node:crypto: `@lazy(crypto_digest_binding)`, the digest binding (streaming hashes and HMACs
// with their copy, update and digest, the one-shot hash, getHashes), and `@lazy(crypto_random_binding)`, the random
// and key-derivation binding (random fills and UUIDs, PBKDF2, scrypt and HKDF, synchronously and
// as worker-pool jobs that call back on the script thread, timingSafeEqual, and `keys`, the binding
// of asymmetric keys of node/crypto/keys.h). Argument checks with
// node's messages are the script's; these functions take checked values. Engine-facing.

namespace JSC {
class JSValue;
}

namespace kiv::Host {
class GlobalObject;
}

namespace kiv::node_crypto {

JSC::JSValue create_digest_binding(Host::GlobalObject* global);
JSC::JSValue create_random_binding(Host::GlobalObject* global);

}  // namespace kiv::node_crypto
