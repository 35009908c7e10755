#pragma once
// RSA signature encodings over any digest, for the digests the library's RSA signing does not know
// (SHA-3, RIPEMD-160, SHA-512/224 and /256): the PKCS#1 v1.5 DigestInfo prefix and EMSA-PSS with
// MGF1 (RFC 8017 9.1), written as node's OpenSSL writes them. Engine-free.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "node/crypto/digest_state.h"

namespace kiv::node_crypto {

// The digest of `length` bytes, its natural size long.
void digest_once(const DigestChoice& digest, const uint8_t* bytes, size_t length, uint8_t* out);

// The DER DigestInfo bytes that precede the hash in a PKCS#1 v1.5 signature; empty when the digest
// has no object identifier for it (BLAKE2, SHAKE, Whirlpool).
std::span<const uint8_t> digest_info_prefix(const DigestChoice& digest);

// The encoded message of `hash` for a modulus of `modulus_bits` bits, as many bytes as the modulus
// (a leading zero where the encoding is a byte shorter), with `salt_length` random salt bytes.
// False when the salt does not fit.
bool pss_encode(const DigestChoice& digest, const uint8_t* hash, size_t hash_size, size_t modulus_bits, size_t salt_length,
    std::vector<uint8_t>& encoded);
// Whether `encoded` (the public operation's output, modulus length) is the PSS encoding of `hash`;
// a negative `salt_length` accepts any salt length.
bool pss_verify(const DigestChoice& digest, const uint8_t* hash, size_t hash_size, size_t modulus_bits, int salt_length,
    std::span<const uint8_t> encoded);

}  // namespace kiv::node_crypto
