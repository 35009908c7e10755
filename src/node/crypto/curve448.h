#pragma once
// X448 key agreement (RFC 7748) and Ed448 signatures (RFC 8032), which the bundled BoringSSL
// lacks: arithmetic modulo 2^448 - 2^224 - 1 in constant time for every secret input. Keys and
// signatures are the RFCs' byte strings. Engine-free.

#include <cstddef>
#include <cstdint>

namespace kiv::curve448 {

constexpr size_t x448_key_size = 56;
constexpr size_t ed448_key_size = 57;
constexpr size_t ed448_signature_size = 114;
constexpr size_t ed448_max_context = 255;

// out = X448(scalar, u). False when the result is all zeros (a small-order `u`), as the
// agreement must then be refused.
bool x448(uint8_t out[x448_key_size], const uint8_t scalar[x448_key_size], const uint8_t u[x448_key_size]);
void x448_public_key(uint8_t out[x448_key_size], const uint8_t private_key[x448_key_size]);

void ed448_public_key(uint8_t out[ed448_key_size], const uint8_t private_key[ed448_key_size]);
// `context` (at most 255 bytes) is the RFC's context string; `prehashed` selects Ed448ph, where
// the message is first hashed with SHAKE256 to 64 bytes.
void ed448_sign(uint8_t signature[ed448_signature_size], const uint8_t private_key[ed448_key_size],
    const uint8_t public_key[ed448_key_size], const uint8_t* message, size_t message_length,
    const uint8_t* context = nullptr, size_t context_length = 0, bool prehashed = false);
bool ed448_verify(const uint8_t* signature, size_t signature_length, const uint8_t public_key[ed448_key_size],
    const uint8_t* message, size_t message_length, const uint8_t* context = nullptr, size_t context_length = 0,
    bool prehashed = false);
// Whether `public_key` is the encoding of a point on the curve.
bool ed448_valid_public_key(const uint8_t public_key[ed448_key_size]);

}  // namespace kiv::curve448
