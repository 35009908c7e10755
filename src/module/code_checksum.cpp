/*
 * Computes a 64-bit checksum of a byte span by running eight lanes side by side and folding them
 * together at the end. checksum() fills a State on the stack from the constant tables, hands the
 * whole stripes to one StripesFunction, and finish() then mixes in the leftover bytes and the
 * length. The portable, SSE2 and AVX2 stripe functions must leave identical lanes and keys for the
 * same input, since finish() carries on from both. A change to the mixing in one of them has to be
 * made in the others too, and checksums stored before it no longer match.
 */
#include "module/code_checksum.h"
#include "base/cpu_features.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kiv::module_loader {

namespace {

// The input goes in stripes of 64 bytes, eight 8-byte lanes each. Lane j adds its word to lane j ^ 1
// and the product of its word's halves, the word mixed with a key first, to itself; the keys move on
// by a step every stripe, so equal stripes at different places add different products. Every 16
// stripes the lanes are scrambled, so the order of the blocks counts as well.
constexpr size_t stripe_size = 64;
constexpr size_t stripes_per_block = 16;
// Has to stay below 2^32: the vector forms multiply by its low 32 bits only, while the portable
// form multiplies by the whole value.
constexpr uint64_t scramble_prime = 0x9E3779B1u;

constexpr uint64_t initial_lanes[8] = {
    0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull,
    0x452821E638D01377ull, 0xBE5466CF34E90C6Cull, 0xC0AC29B7C97C50DDull, 0x3F84D5B5B5470917ull,
};
constexpr uint64_t initial_keys[8] = {
    0x9216D5D98979FB1Bull, 0xD1310BA698DFB5ACull, 0x2FFD72DBD01ADFB7ull, 0xB8E1AFED6A267E96ull,
    0xBA7C9045F12C7F99ull, 0x24A19947B3916CF7ull, 0x0801F2E2858EFC16ull, 0x636920D871574E69ull,
};
constexpr uint64_t key_steps[8] = {
    0xA458FEA3F4933D7Full, 0x0D95748F728EB658ull, 0x718BCD5882154AEEull, 0x7B54A41DC25A59B5ull,
    0x9C30D5392AF26013ull, 0xC5D1B023286085F0ull, 0xCA417918B8DB38EFull, 0x8E79DCB0603A180Eull,
};
constexpr uint64_t scramble_keys[8] = {
    0x6C9E0E8BB01E8A3Eull, 0xD71577C1BD314B27ull, 0x78AF2FDA55605C60ull, 0xE65525F3AA55AB94ull,
    0x5748986263E81440ull, 0x55CA396A2AAB10B6ull, 0xB4CC5C341141E8CEull, 0xA15486AF7C72E993ull,
};
constexpr uint64_t final_keys[8] = {
    0xB3EE1411636FBC2Aull, 0x2BA9C55D741831F6ull, 0xCE5C3E169B87931Eull, 0xAFD6BA336C24CF5Cull,
    0x7A32538128958677ull, 0x3B8F48986B4BB9AFull, 0xC4BFE81B66282193ull, 0x61D809CCFB21A991ull,
};

// Both arrays change with every stripe; the keys are carried along so that the tail stripe in
// finish() uses the next keys in the sequence.
struct State {
    uint64_t lanes[8];
    uint64_t keys[8];
};

uint64_t read_u64(const uint8_t* at)
{
    // Copied rather than read through a cast pointer, because the tail stripe can start at any
    // alignment.
    uint64_t value;
    std::memcpy(&value, at, 8);
    return value; // little-endian host
}

void portable_stripe(State& state, const uint8_t* at)
{
    for (int j = 0; j < 8; ++j) {
        uint64_t word = read_u64(at + 8 * j);
        uint64_t keyed = word ^ state.keys[j];
        // The unkeyed word goes to the neighbour because the product below is 0 whenever one keyed
        // half is 0, whatever the other half holds; the sum still records the word.
        state.lanes[j ^ 1] += word;
        // Both factors are below 2^32, so the product fits 64 bits; the sums wrap modulo 2^64, as
        // the vector additions do.
        state.lanes[j] += (keyed & 0xffffffffu) * (keyed >> 32);
        state.keys[j] += key_steps[j];
    }
}

void portable_scramble(State& state)
{
    // Each of the three steps can be undone (the multiplier is odd), so two different lane values
    // stay different after a scramble.
    for (int j = 0; j < 8; ++j) {
        uint64_t lane = state.lanes[j];
        lane ^= lane >> 47;
        lane ^= scramble_keys[j];
        state.lanes[j] = lane * scramble_prime;
    }
}

// The whole stripes of `bytes` (`count` of them, from the first).
void portable_stripes(State& state, const uint8_t* bytes, size_t count)
{
    for (size_t s = 0; s < count; ++s) {
        portable_stripe(state, bytes + s * stripe_size);
        // Counted from the start of this call: the first scramble follows stripe 15, at byte 1024.
        // Splitting the input over two calls at anything but a multiple of 16 stripes would move
        // the scrambles and change the result.
        if ((s + 1) % stripes_per_block == 0)
            portable_scramble(state);
    }
}

#if defined(__x86_64__)

// Register r holds lanes 2r and 2r + 1, so lane j and its partner j ^ 1 share a register.
void sse2_stripes(State& state, const uint8_t* bytes, size_t count)
{
    __m128i lanes[4], keys[4], steps[4];
    for (int r = 0; r < 4; ++r) {
        lanes[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state.lanes + 2 * r));
        keys[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state.keys + 2 * r));
        steps[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key_steps + 2 * r));
    }
    const __m128i prime = _mm_set1_epi64x(int64_t(scramble_prime));
    for (size_t s = 0; s < count; ++s) {
        const uint8_t* at = bytes + s * stripe_size;
        for (int r = 0; r < 4; ++r) {
            __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * r));
            __m128i keyed = _mm_xor_si128(words, keys[r]);
            __m128i product = _mm_mul_epu32(keyed, _mm_srli_epi64(keyed, 32));
            // Swaps the two 64-bit words, so each lane receives its partner's word: the portable
            // form's addition to lane j ^ 1 seen from the receiving side.
            __m128i swapped = _mm_shuffle_epi32(words, _MM_SHUFFLE(1, 0, 3, 2));
            lanes[r] = _mm_add_epi64(lanes[r], _mm_add_epi64(swapped, product));
            keys[r] = _mm_add_epi64(keys[r], steps[r]);
        }
        if ((s + 1) % stripes_per_block == 0) {
            for (int r = 0; r < 4; ++r) {
                __m128i lane = _mm_xor_si128(lanes[r], _mm_srli_epi64(lanes[r], 47));
                lane = _mm_xor_si128(lane, _mm_loadu_si128(reinterpret_cast<const __m128i*>(scramble_keys + 2 * r)));
                // A 64-bit multiply built from 32-bit ones: low half times prime, plus high half
                // times prime shifted up by 32, which equals lane * prime modulo 2^64.
                __m128i low = _mm_mul_epu32(lane, prime);
                __m128i high = _mm_mul_epu32(_mm_srli_epi64(lane, 32), prime);
                lanes[r] = _mm_add_epi64(low, _mm_slli_epi64(high, 32));
            }
        }
    }
    for (int r = 0; r < 4; ++r) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(state.lanes + 2 * r), lanes[r]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(state.keys + 2 * r), keys[r]);
    }
}

// The target attribute lets this one function use AVX2 in a build for plain x86-64, so it may be
// called only after cpu::has(cpu::avx2) said yes.
__attribute__((target("avx2"))) void avx2_stripes(State& state, const uint8_t* bytes, size_t count)
{
    __m256i lanes[2], keys[2], steps[2], scrambles[2];
    for (int r = 0; r < 2; ++r) {
        lanes[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state.lanes + 4 * r));
        keys[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state.keys + 4 * r));
        steps[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key_steps + 4 * r));
        scrambles[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(scramble_keys + 4 * r));
    }
    const __m256i prime = _mm256_set1_epi64x(int64_t(scramble_prime));
    for (size_t s = 0; s < count; ++s) {
        const uint8_t* at = bytes + s * stripe_size;
        for (int r = 0; r < 2; ++r) {
            __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * r));
            __m256i keyed = _mm256_xor_si256(words, keys[r]);
            __m256i product = _mm256_mul_epu32(keyed, _mm256_srli_epi64(keyed, 32));
            // This shuffle works within each 128-bit half, which is what is needed here: words 0
            // and 1 change places, and so do 2 and 3.
            __m256i swapped = _mm256_shuffle_epi32(words, _MM_SHUFFLE(1, 0, 3, 2));
            lanes[r] = _mm256_add_epi64(lanes[r], _mm256_add_epi64(swapped, product));
            keys[r] = _mm256_add_epi64(keys[r], steps[r]);
        }
        if ((s + 1) % stripes_per_block == 0) {
            for (int r = 0; r < 2; ++r) {
                __m256i lane = _mm256_xor_si256(lanes[r], _mm256_srli_epi64(lanes[r], 47));
                lane = _mm256_xor_si256(lane, scrambles[r]);
                __m256i low = _mm256_mul_epu32(lane, prime);
                __m256i high = _mm256_mul_epu32(_mm256_srli_epi64(lane, 32), prime);
                lanes[r] = _mm256_add_epi64(low, _mm256_slli_epi64(high, 32));
            }
        }
    }
    for (int r = 0; r < 2; ++r) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(state.lanes + 4 * r), lanes[r]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(state.keys + 4 * r), keys[r]);
    }
}

using StripesFunction = void (*)(State&, const uint8_t*, size_t);

StripesFunction vector_stripes()
{
    // The processor is asked once, on the first call; SSE2 needs no check because it belongs to
    // x86-64.
    static const StripesFunction chosen = cpu::has(cpu::avx2) ? &avx2_stripes : &sse2_stripes;
    return chosen;
}

#else

using StripesFunction = void (*)(State&, const uint8_t*, size_t);

StripesFunction vector_stripes()
{
    return &portable_stripes;
}

#endif

// Multiplies to 128 bits and xors the two halves, so the high bits count too: for 2^32 and 2^33
// the product is 2^65, the low half is 0 and the result is 2.
uint64_t fold(uint64_t a, uint64_t b)
{
    unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return uint64_t(product) ^ uint64_t(product >> 64);
}

// The last partial stripe (the input's last 64 bytes, or the whole short input padded with zeros),
// the length and the lanes folded into one value.
uint64_t finish(State& state, std::span<const uint8_t> bytes)
{
    size_t length = bytes.size();
    if (length % stripe_size != 0) {
        if (length >= stripe_size) {
            // Overlaps bytes already read instead of padding: with 100 bytes, stripe 0 covers 0 to
            // 63 and this one 36 to 99. No scramble follows, even when it is the sixteenth stripe.
            portable_stripe(state, bytes.data() + length - stripe_size);
        } else {
            uint8_t padded[stripe_size] = {};
            std::memcpy(padded, bytes.data(), length);
            portable_stripe(state, padded);
        }
    }
    // The length tells apart short inputs that pad to the same stripe, such as one zero byte and
    // two.
    uint64_t hash = uint64_t(length) * 0x9E3779B185EBCA87ull;
    for (int k = 0; k < 4; ++k)
        hash += fold(state.lanes[2 * k] ^ final_keys[2 * k], state.lanes[2 * k + 1] ^ final_keys[2 * k + 1]);
    hash ^= hash >> 37;
    hash *= 0x165667919E3779F9ull;
    hash ^= hash >> 32;
    return hash;
}

uint64_t checksum(std::span<const uint8_t> bytes, StripesFunction stripes)
{
    State state;
    std::memcpy(state.lanes, initial_lanes, sizeof state.lanes);
    std::memcpy(state.keys, initial_keys, sizeof state.keys);
    // Inputs under 64 bytes go straight to finish(); an empty one reads no bytes and yields a
    // fixed value.
    if (size_t count = bytes.size() / stripe_size)
        stripes(state, bytes.data(), count);
    return finish(state, bytes);
}

} // namespace

uint64_t code_checksum(std::span<const uint8_t> bytes)
{
    return checksum(bytes, vector_stripes());
}

uint64_t code_checksum_portable(std::span<const uint8_t> bytes)
{
    return checksum(bytes, &portable_stripes);
}

std::span<const CodeChecksumForm> code_checksum_vector_forms()
{
#if defined(__x86_64__)
    static const CodeChecksumForm forms[] = {
        [](std::span<const uint8_t> bytes) { return checksum(bytes, &sse2_stripes); },
        [](std::span<const uint8_t> bytes) { return checksum(bytes, &avx2_stripes); },
    };
    // The AVX2 form has to stay last, since a count of 1 is what hides it on a processor without
    // AVX2. The array is static because the returned span points into it.
    return std::span(forms, cpu::has(cpu::avx2) ? 2 : 1);
#else
    return {};
#endif
}

} // namespace kiv::module_loader
