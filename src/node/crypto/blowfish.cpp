/*
 * Loads Blowfish's starting tables and mixes a key into them in place; a plain key schedule needs
 * reset() first, since the expansion builds on whatever state it is given.
 */
#include "node/crypto/blowfish.h"

#include <cstring>

#include "node/crypto/blowfish_constants.h"

namespace kiv::crypto {

void Blowfish::reset()
{
    std::memcpy(p, blowfish_initial_p, sizeof p);
    std::memcpy(s, blowfish_initial_s, sizeof s);
}

void blowfish_expand_key(Blowfish& state, std::span<const uint8_t> key)
{
    size_t position = 0;
    for (uint32_t& word : state.p)
        word ^= blowfish_stream_word(key, position);
    // The halves run on from P into S, so each pair encrypts the one before it under the tables as
    // changed so far.
    uint32_t left = 0, right = 0;
    for (int i = 0; i < 18; i += 2) {
        state.encrypt(left, right);
        state.p[i] = left, state.p[i + 1] = right;
    }
    for (auto& box : state.s) {
        for (int i = 0; i < 256; i += 2) {
            state.encrypt(left, right);
            box[i] = left, box[i + 1] = right;
        }
    }
}

}  // namespace kiv::crypto
