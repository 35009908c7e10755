#pragma once
// ChaCha20 (RFC 8439, 32-bit block counter) and Poly1305 in AVX-512 forms for the streaming
// ChaCha20-Poly1305 cipher: sixteen ChaCha20 blocks a step, and Poly1305 over eight lanes of
// 44-bit limbs (AVX-512 IFMA) or of 26-bit limbs. The linked BoringSSL stops at AVX2 for ChaCha20
// and SSE2 for Poly1305, half the speed of these on a CPU that has AVX-512. Engine-free.

#include <cstddef>
#include <cstdint>

namespace kiv::node_crypto::chacha_poly {

// Whether this CPU (and the kernel's saved state) runs AVX-512F; the forms below need it.
bool wide_available();

// The forms Poly1305 takes for runs of eight blocks and more: none (one block at a time), eight
// lanes of 26-bit limbs (AVX-512F), or eight lanes of 44-bit limbs multiplied by the 52-bit
// multiply-adds (AVX-512 IFMA), half the instructions a block.
enum class WideForm { none, lanes26, lanes44 };

// The fastest form this CPU runs.
WideForm best_wide_form();

// Bytes ChaCha20 XORs a step: sixteen 64-byte blocks.
constexpr size_t wide_step = 1024;

// out = in XOR the keystream from block `counter`, for `length` bytes, a multiple of wide_step;
// `out` may equal `in`. Needs wide_available().
void chacha20_wide(uint8_t* out, const uint8_t* in, size_t length, const uint8_t key[32], const uint8_t nonce[12], uint32_t counter);

// A streaming Poly1305 whose long runs go through the AVX-512 lanes where the CPU has them.
class Poly1305 {
public:
    void init(const uint8_t key[32]);
    // Another form than the best, which the CPU must run (tests compare the forms).
    void use_form(WideForm form) { form_ = form; }
    void update(const uint8_t* in, size_t length);
    void finish(uint8_t mac[16]);
    // Zeroes the key, the powers and the accumulator.
    void wipe();

private:
    void blocks(const uint8_t* in, size_t count, uint32_t high_bit);
    void wide_blocks(const uint8_t* in, size_t count);
    void wide_blocks44(const uint8_t* in, size_t count);

    uint32_t r_[5] = {};
    uint32_t h_[5] = {};
    uint32_t pad_[4] = {};
    // r^8 down to r^1 by lane (lane 0 holds r^8), limb-major, and the same times five.
    alignas(64) uint64_t powers_[5][8] = {};
    alignas(64) uint64_t powers_five_[5][8] = {};
    // The same powers as 44-, 44- and 42-bit limbs, and limbs 1 and 2 times 20 (2^132 = 20 mod p).
    alignas(64) uint64_t powers44_[3][8] = {};
    alignas(64) uint64_t powers44_twenty_[2][8] = {};
    WideForm form_ = WideForm::none;
    uint8_t buffer_[16] = {};
    size_t buffered_ = 0;
};

}  // namespace kiv::node_crypto::chacha_poly
