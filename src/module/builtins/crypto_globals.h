#pragma once
// The global `crypto` object and the `Crypto`, `CryptoKey` and `SubtleCrypto` classes, taken from
// node:crypto's module when first read. Engine-facing.

namespace kiv::builtins {

// Start-up, once, before the first global object is made.
void register_crypto_globals();

}  // namespace kiv::builtins
