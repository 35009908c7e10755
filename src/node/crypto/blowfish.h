#pragma once
// The Blowfish block cipher (Schneier, 1993) on 32-bit halves: the state, block encryption and
// decryption, and the key expansion that bcrypt's EksBlowfish and the Blowfish ciphers share.
// Engine-free.

#include <cstddef>
#include <cstdint>
#include <span>

namespace kiv::crypto {

struct Blowfish {
    uint32_t p[18];
    uint32_t s[4][256];

    // The initial state (the digits of pi).
    void reset();

    uint32_t f(uint32_t x) const { return ((s[0][x >> 24] + s[1][(x >> 16) & 0xff]) ^ s[2][(x >> 8) & 0xff]) + s[3][x & 0xff]; }

    void encrypt(uint32_t& left, uint32_t& right) const
    {
        uint32_t l = left, r = right;
        for (int i = 0; i < 16; i += 2) {
            l ^= p[i];
            r ^= f(l);
            r ^= p[i + 1];
            l ^= f(r);
        }
        left = r ^ p[17];
        right = l ^ p[16];
    }

    void decrypt(uint32_t& left, uint32_t& right) const
    {
        uint32_t l = left, r = right;
        for (int i = 17; i > 1; i -= 2) {
            l ^= p[i];
            r ^= f(l);
            r ^= p[i - 1];
            l ^= f(r);
        }
        left = r ^ p[0];
        right = l ^ p[1];
    }
};

// The next four bytes of `data` as a big-endian word, wrapping around its end.
inline uint32_t blowfish_stream_word(std::span<const uint8_t> data, size_t& position)
{
    uint32_t word = 0;
    for (int i = 0; i < 4; i++) {
        word = (word << 8) | data[position];
        position = (position + 1) % data.size();
    }
    return word;
}

// Mixes `key` (not empty) into the state: the P-array XORed with the key bytes, then every word
// of P and S replaced by successive encryptions. From the initial state this is Blowfish's own key
// schedule.
void blowfish_expand_key(Blowfish& state, std::span<const uint8_t> key);

}  // namespace kiv::crypto
