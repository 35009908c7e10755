/*
 * Runs ChaCha20 sixteen blocks at a time with AVX-512 and computes Poly1305 tags by a scalar path
 * or one of two eight-lane paths. init() splits the key into r and the final pad, tabulates r to
 * r^8 and picks the path; update() buffers partial blocks and gives groups of eight to the wide
 * code; finish() pads, reduces and adds the pad. Between calls the running sum h_ is held in
 * 26-bit limbs whichever path ran, so wide and scalar blocks can follow one another. The order is
 * init(), any number of update() calls, then finish().
 */
#include "node/crypto/chacha_poly.h"
#include "base/cpu_features.h"

#include <algorithm>
#include <cstring>
#include <immintrin.h>

namespace kiv::node_crypto::chacha_poly {

namespace {

constexpr uint32_t limb_mask = 0x3ffffff;  // 26 bits

// Copying allows any alignment, which reads such as key + 3 need. The bytes are taken in machine
// order, little-endian on x86, as both algorithms want.
uint32_t load32(const uint8_t* bytes)
{
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// a * b mod 2^130 - 5 over 26-bit limbs; the result's limbs are below 2^26 but for limb 1, which
// may carry a few bits more.
void multiply(uint32_t out[5], const uint32_t a[5], const uint32_t b[5])
{
    // Both inputs are read into locals before `out` is written, so `out` may be one of them, as in
    // init()'s multiply(power, power, r_).
    const uint64_t b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3], b4 = b[4];
    // Limb 5 would weigh 2^130, which is 5 mod p, so products past the top limb come back five
    // times: a1 * b4 weighs 2^(26+104) = 2^130 and lands in d0 as a1 * s4.
    const uint64_t s1 = b1 * 5, s2 = b2 * 5, s3 = b3 * 5, s4 = b4 * 5;
    const uint64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4];
    uint64_t d0 = a0 * b0 + a1 * s4 + a2 * s3 + a3 * s2 + a4 * s1;
    uint64_t d1 = a0 * b1 + a1 * b0 + a2 * s4 + a3 * s3 + a4 * s2;
    uint64_t d2 = a0 * b2 + a1 * b1 + a2 * b0 + a3 * s4 + a4 * s3;
    uint64_t d3 = a0 * b3 + a1 * b2 + a2 * b1 + a3 * b0 + a4 * s4;
    uint64_t d4 = a0 * b4 + a1 * b3 + a2 * b2 + a3 * b1 + a4 * b0;
    uint64_t carry = d0 >> 26;
    d0 &= limb_mask;
    d1 += carry;
    carry = d1 >> 26;
    d1 &= limb_mask;
    d2 += carry;
    carry = d2 >> 26;
    d2 &= limb_mask;
    d3 += carry;
    carry = d3 >> 26;
    d3 &= limb_mask;
    d4 += carry;
    carry = d4 >> 26;
    d4 &= limb_mask;
    // The carry out of limb 4 weighs 2^130 and so returns to limb 0 times 5. One more step into
    // limb 1 is enough; a second full pass would cost time and the next multiply does not need it.
    d0 += carry * 5;
    carry = d0 >> 26;
    d0 &= limb_mask;
    d1 += carry;
    out[0] = static_cast<uint32_t>(d0);
    out[1] = static_cast<uint32_t>(d1);
    out[2] = static_cast<uint32_t>(d2);
    out[3] = static_cast<uint32_t>(d3);
    out[4] = static_cast<uint32_t>(d4);
}

// 44 + 44 + 42 bits make 130, so here too a carry out of the top limb returns to the bottom times
// 5.
constexpr uint64_t limb44_mask = (uint64_t(1) << 44) - 1;
constexpr uint64_t limb42_mask = (uint64_t(1) << 42) - 1;

// 26-bit limbs (limb 1 may hold a few bits more) as 44-, 44- and 42-bit ones; the top limb may
// hold a bit or two more, as the sum may lie a little above p.
void to_limbs44(const uint32_t h[5], uint64_t out[3])
{
    // Added, not ORed: the extra bits of limb 1 can overlap limb 2 in the next word.
    uint64_t low = uint64_t(h[0]) + (uint64_t(h[1]) << 26);
    out[0] = low & limb44_mask;
    // Limb 2 starts at bit 52, which is bit 8 of the middle word (52 - 44), and limb 3 at bit 78,
    // which is bit 34.
    uint64_t middle = (low >> 44) + (uint64_t(h[2]) << 8) + (uint64_t(h[3]) << 34);
    out[1] = middle & limb44_mask;
    out[2] = (middle >> 44) + (uint64_t(h[4]) << 16);
}

// Back from 44-bit limbs of any size below 2^60 to 26-bit ones, carried through.
void from_limbs44(uint64_t t[3], uint32_t h[5])
{
    // Works in place, so the caller's `t` is used up.
    uint64_t carry = t[0] >> 44;
    t[0] &= limb44_mask;
    t[1] += carry;
    carry = t[1] >> 44;
    t[1] &= limb44_mask;
    t[2] += carry;
    carry = t[2] >> 42;
    t[2] &= limb42_mask;
    // The wrapped carry can push limbs 0 and 1 over again, hence the second pass upwards.
    t[0] += carry * 5;
    carry = t[0] >> 44;
    t[0] &= limb44_mask;
    t[1] += carry;
    carry = t[1] >> 44;
    t[1] &= limb44_mask;
    t[2] += carry;
    h[0] = static_cast<uint32_t>(t[0] & limb_mask);
    h[1] = static_cast<uint32_t>((t[0] >> 26) | ((t[1] & 0xff) << 18));
    h[2] = static_cast<uint32_t>((t[1] >> 8) & limb_mask);
    // Limb 3 starts at bit 78, bit 34 of t[1]; that leaves 10 bits there, and the other 16 come
    // from the bottom of t[2].
    h[3] = static_cast<uint32_t>((t[1] >> 34) | ((t[2] & 0xffff) << 10));
    h[4] = static_cast<uint32_t>(t[2] >> 16);
}

}  // namespace

WideForm best_wide_form()
{
    // The 44-bit form is asked for first and needs IFMA's 52-bit multiply-add besides AVX-512F;
    // `none` keeps update() on the scalar path. The answer is worked out once per process.
    static const WideForm form = cpu::has(cpu::avx512f | cpu::avx512ifma) ? WideForm::lanes44
        : cpu::has(cpu::avx512f) ? WideForm::lanes26 : WideForm::none;
    return form;
}

// chacha20_wide makes no check of its own, and its instructions fault on a CPU without AVX-512F,
// so a caller must ask here first.
bool wide_available()
{
    static const bool available = cpu::has(cpu::avx512f);
    return available;
}

#pragma GCC push_options
#pragma GCC target("avx512f")
// GCC 12 takes the self-initialised "undefined" registers of its own AVX-512 headers for unset ones.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

// The count is a template argument because the instruction takes it as an immediate.
template<int bits>
inline __m512i rotate_left(__m512i value)
{
    return _mm512_rol_epi32(value, bits);
}

// Each register holds one state word for sixteen blocks, so a single call does the same quarter
// round in all of them.
inline void quarter_round(__m512i& a, __m512i& b, __m512i& c, __m512i& d)
{
    a = _mm512_add_epi32(a, b);
    d = rotate_left<16>(_mm512_xor_si512(d, a));
    c = _mm512_add_epi32(c, d);
    b = rotate_left<12>(_mm512_xor_si512(b, c));
    a = _mm512_add_epi32(a, b);
    d = rotate_left<8>(_mm512_xor_si512(d, a));
    c = _mm512_add_epi32(c, d);
    b = rotate_left<7>(_mm512_xor_si512(b, c));
}

// The block is loaded whole before it is stored, so `out` and `in` may be the same buffer; buffers
// that overlap at another offset would lose input not yet read.
inline void xor_block(uint8_t* out, const uint8_t* in, size_t block, __m512i keystream)
{
    __m512i data = _mm512_loadu_si512(in + 64 * block);
    _mm512_storeu_si512(out + 64 * block, _mm512_xor_si512(data, keystream));
}

// h = h * r mod 2^130 - 5 in each of the eight lanes; `five` holds 5 * r. The products stay below
// 2^59 while h's limbs stay below 2^28 (r's are below 2^27).
inline __m512i product(__m512i a, __m512i b)
{
    // Only the low 32 bits of each 64-bit lane are multiplied, so both factors must fit in them: 5
    // times a limb below 2^27 is below 2^30 and does.
    return _mm512_mul_epu32(a, b);
}

// The same sums and carry chain as multiply(), done for eight independent values.
inline void multiply_lanes(__m512i h[5], const __m512i r[5], const __m512i five[5])
{
    const __m512i mask = _mm512_set1_epi64(limb_mask);
    __m512i d0 = _mm512_add_epi64(_mm512_add_epi64(product(h[0], r[0]), product(h[1], five[4])),
        _mm512_add_epi64(_mm512_add_epi64(product(h[2], five[3]), product(h[3], five[2])), product(h[4], five[1])));
    __m512i d1 = _mm512_add_epi64(_mm512_add_epi64(product(h[0], r[1]), product(h[1], r[0])),
        _mm512_add_epi64(_mm512_add_epi64(product(h[2], five[4]), product(h[3], five[3])), product(h[4], five[2])));
    __m512i d2 = _mm512_add_epi64(_mm512_add_epi64(product(h[0], r[2]), product(h[1], r[1])),
        _mm512_add_epi64(_mm512_add_epi64(product(h[2], r[0]), product(h[3], five[4])), product(h[4], five[3])));
    __m512i d3 = _mm512_add_epi64(_mm512_add_epi64(product(h[0], r[3]), product(h[1], r[2])),
        _mm512_add_epi64(_mm512_add_epi64(product(h[2], r[1]), product(h[3], r[0])), product(h[4], five[4])));
    __m512i d4 = _mm512_add_epi64(_mm512_add_epi64(product(h[0], r[4]), product(h[1], r[3])),
        _mm512_add_epi64(_mm512_add_epi64(product(h[2], r[2]), product(h[3], r[1])), product(h[4], r[0])));
    __m512i carry = _mm512_srli_epi64(d0, 26);
    d0 = _mm512_and_si512(d0, mask);
    d1 = _mm512_add_epi64(d1, carry);
    carry = _mm512_srli_epi64(d1, 26);
    d1 = _mm512_and_si512(d1, mask);
    d2 = _mm512_add_epi64(d2, carry);
    carry = _mm512_srli_epi64(d2, 26);
    d2 = _mm512_and_si512(d2, mask);
    d3 = _mm512_add_epi64(d3, carry);
    carry = _mm512_srli_epi64(d3, 26);
    d3 = _mm512_and_si512(d3, mask);
    d4 = _mm512_add_epi64(d4, carry);
    carry = _mm512_srli_epi64(d4, 26);
    d4 = _mm512_and_si512(d4, mask);
    // carry + 4 * carry is the times 5 for a carry that left at 2^130.
    d0 = _mm512_add_epi64(d0, _mm512_add_epi64(carry, _mm512_slli_epi64(carry, 2)));
    carry = _mm512_srli_epi64(d0, 26);
    d0 = _mm512_and_si512(d0, mask);
    d1 = _mm512_add_epi64(d1, carry);
    h[0] = d0;
    h[1] = d1;
    h[2] = d2;
    h[3] = d3;
    h[4] = d4;
}

// Eight 16-byte blocks, one a lane: each block's low and high 64-bit words.
inline void split_lanes(const uint8_t* in, __m512i& low, __m512i& high)
{
    // Indices 0 to 7 pick from `first` and 8 to 15 from `second`. Lane 5 takes index 10, word 2 of
    // `second`, which is the low word of block 5. Blocks must keep this order because each lane
    // has its own power of r at the end.
    const __m512i low_words = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
    const __m512i high_words = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
    __m512i first = _mm512_loadu_si512(in);
    __m512i second = _mm512_loadu_si512(in + 64);
    low = _mm512_permutex2var_epi64(first, low_words, second);
    high = _mm512_permutex2var_epi64(first, high_words, second);
}

// Eight 16-byte blocks, one a lane, as 26-bit limbs with the 2^128 bit set.
inline void load_lanes(const uint8_t* in, __m512i m[5])
{
    const __m512i mask = _mm512_set1_epi64(limb_mask);
    __m512i low, high;
    split_lanes(in, low, high);
    m[0] = _mm512_and_si512(low, mask);
    m[1] = _mm512_and_si512(_mm512_srli_epi64(low, 26), mask);
    // Limb 2 covers bits 52 to 77 and straddles the words: 12 bits from the top of `low`, 14 from
    // the bottom of `high`.
    m[2] = _mm512_and_si512(_mm512_or_si512(_mm512_srli_epi64(low, 52), _mm512_slli_epi64(high, 12)), mask);
    m[3] = _mm512_and_si512(_mm512_srli_epi64(high, 14), mask);
    // Limb 4 starts at bit 104, so the 2^128 bit is its bit 24, just above the 24 message bits.
    m[4] = _mm512_or_si512(_mm512_srli_epi64(high, 40), _mm512_set1_epi64(1 << 24));
}

}  // namespace

// Each pass reads and writes sixteen whole blocks, 1024 bytes, so `length` must be a whole number
// of steps or the last pass runs past both buffers. `counter` comes by value: a caller that
// continues the stream must itself add length / 64.
void chacha20_wide(uint8_t* out, const uint8_t* in, size_t length, const uint8_t key[32], const uint8_t nonce[12], uint32_t counter)
{
    uint32_t words[16] = { 0x61707865, 0x3320646e, 0x79622d32, 0x6b206574 };
    for (int i = 0; i < 8; i++)
        words[4 + i] = load32(key + 4 * i);
    // The lanes differ only in this word, which goes up by one per block and wraps at 2^32 without
    // carrying into the nonce.
    words[12] = counter;
    for (int i = 0; i < 3; i++)
        words[13 + i] = load32(nonce + 4 * i);
    // Only the counters live in a register between steps: the other fifteen words are broadcast
    // from memory where they are added, which leaves the sixteen state registers room to work.
    __m512i counters = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(counter)),
        _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    for (size_t offset = 0; offset < length; offset += wide_step) {
        __m512i x[16];
        for (int i = 0; i < 16; i++)
            x[i] = i == 12 ? counters : _mm512_set1_epi32(static_cast<int>(words[i]));
        // One pass is a column round and then a diagonal round, so ten passes make ChaCha20's
        // twenty rounds.
        for (int round = 0; round < 10; round++) {
            quarter_round(x[0], x[4], x[8], x[12]);
            quarter_round(x[1], x[5], x[9], x[13]);
            quarter_round(x[2], x[6], x[10], x[14]);
            quarter_round(x[3], x[7], x[11], x[15]);
            quarter_round(x[0], x[5], x[10], x[15]);
            quarter_round(x[1], x[6], x[11], x[12]);
            quarter_round(x[2], x[7], x[8], x[13]);
            quarter_round(x[3], x[4], x[9], x[14]);
        }
        // The starting state is added back with the counters this step began with, so they must
        // not move on before this.
        for (int i = 0; i < 16; i++)
            x[i] = _mm512_add_epi32(x[i], i == 12 ? counters : _mm512_set1_epi32(static_cast<int>(words[i])));
        // x[i] holds word i of the sixteen blocks. Within each 128-bit lane k, a 4x4 transpose
        // gives words 4g..4g+3 of blocks 4k..4k+3; then the lanes of the four groups are
        // transposed so that one register holds one whole block.
        __m512i rows[4][4];
        for (int group = 0; group < 4; group++) {
            const __m512i* w = x + 4 * group;
            __m512i a0 = _mm512_unpacklo_epi32(w[0], w[1]);
            __m512i a1 = _mm512_unpackhi_epi32(w[0], w[1]);
            __m512i a2 = _mm512_unpacklo_epi32(w[2], w[3]);
            __m512i a3 = _mm512_unpackhi_epi32(w[2], w[3]);
            // rows[g][r] now holds words 4g to 4g+3 of blocks r, 4+r, 8+r and 12+r, one block per
            // 128-bit lane.
            rows[group][0] = _mm512_unpacklo_epi64(a0, a2);
            rows[group][1] = _mm512_unpackhi_epi64(a0, a2);
            rows[group][2] = _mm512_unpacklo_epi64(a1, a3);
            rows[group][3] = _mm512_unpackhi_epi64(a1, a3);
        }
        const uint8_t* from = in + offset;
        uint8_t* to = out + offset;
        for (int r = 0; r < 4; r++) {
            // 0x44 keeps lanes 0 and 1 of each source and 0xee lanes 2 and 3; below, 0x88 takes
            // lanes 0 and 2 and 0xdd lanes 1 and 3. So p0 and p2 with 0x88 give lane 0 of all four
            // groups, which is block r, and with 0xdd lane 1, which is block 4 + r.
            __m512i p0 = _mm512_shuffle_i32x4(rows[0][r], rows[1][r], 0x44);
            __m512i p1 = _mm512_shuffle_i32x4(rows[0][r], rows[1][r], 0xee);
            __m512i p2 = _mm512_shuffle_i32x4(rows[2][r], rows[3][r], 0x44);
            __m512i p3 = _mm512_shuffle_i32x4(rows[2][r], rows[3][r], 0xee);
            xor_block(to, from, r, _mm512_shuffle_i32x4(p0, p2, 0x88));
            xor_block(to, from, 4 + r, _mm512_shuffle_i32x4(p0, p2, 0xdd));
            xor_block(to, from, 8 + r, _mm512_shuffle_i32x4(p1, p3, 0x88));
            xor_block(to, from, 12 + r, _mm512_shuffle_i32x4(p1, p3, 0xdd));
        }
        counters = _mm512_add_epi32(counters, _mm512_set1_epi32(16));
    }
}

// `count` blocks, a multiple of 8: lane j accumulates blocks j, j + 8, ... times r^8 a step, and
// at the end lane j is multiplied by r^(8-j), so the lanes' sum is the serial evaluation.
void Poly1305::wide_blocks(const uint8_t* in, size_t count)
{
    __m512i h[5], m[5], r8[5], five8[5], powers[5], powers_five[5];
    // The first eight blocks are loaded without a test, so `count` must be at least 8.
    load_lanes(in, m);
    for (int i = 0; i < 5; i++) {
        // The running sum goes into lane 0 alone, because in the serial evaluation it is added to
        // the first block.
        h[i] = _mm512_add_epi64(m[i], _mm512_setr_epi64(h_[i], 0, 0, 0, 0, 0, 0, 0));
        // Slot 0 of the table is r^8: between two blocks of the same lane lie eight serial steps.
        r8[i] = _mm512_set1_epi64(static_cast<long long>(powers_[i][0]));
        five8[i] = _mm512_set1_epi64(static_cast<long long>(powers_five_[i][0]));
    }
    for (size_t done = 8; done < count; done += 8) {
        in += 128;
        multiply_lanes(h, r8, five8);
        load_lanes(in, m);
        for (int i = 0; i < 5; i++)
            h[i] = _mm512_add_epi64(h[i], m[i]);
    }
    for (int i = 0; i < 5; i++) {
        // An aligned load, which faults unless the table lies on a 64-byte boundary.
        powers[i] = _mm512_load_si512(powers_[i]);
        powers_five[i] = _mm512_load_si512(powers_five_[i]);
    }
    // With 16 blocks, block 0 has had r^8 in the loop and gets r^8 here, r^16 in all, while block
    // 15 gets only r^1, just as in the serial order.
    multiply_lanes(h, powers, powers_five);
    uint64_t sum[5];
    for (int i = 0; i < 5; i++)
        sum[i] = static_cast<uint64_t>(_mm512_reduce_add_epi64(h[i]));
    // Adding eight lanes leaves limbs over 26 bits; carrying them brings h_ back to the form
    // blocks() and finish() take.
    uint64_t carry = sum[0] >> 26;
    sum[0] &= limb_mask;
    for (int i = 1; i < 5; i++) {
        sum[i] += carry;
        carry = sum[i] >> 26;
        sum[i] &= limb_mask;
    }
    sum[0] += carry * 5;
    carry = sum[0] >> 26;
    sum[0] &= limb_mask;
    sum[1] += carry;
    for (int i = 0; i < 5; i++)
        h_[i] = static_cast<uint32_t>(sum[i]);
}

#pragma GCC diagnostic pop
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512ifma")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

// Eight 16-byte blocks, one a lane, as 44-, 44- and 42-bit limbs with the 2^128 bit set.
inline void load_lanes44(const uint8_t* in, __m512i m[3])
{
    const __m512i mask = _mm512_set1_epi64(limb44_mask);
    __m512i low, high;
    split_lanes(in, low, high);
    m[0] = _mm512_and_si512(low, mask);
    // Limb 1 covers bits 44 to 87: the top 20 bits of `low` and the bottom 24 of `high`.
    m[1] = _mm512_and_si512(_mm512_or_si512(_mm512_srli_epi64(low, 44), _mm512_slli_epi64(high, 20)), mask);
    // The top limb starts at bit 88, so the 2^128 bit is its bit 40.
    m[2] = _mm512_or_si512(_mm512_srli_epi64(high, 24), _mm512_set1_epi64(int64_t(1) << 40));
}

// h = h * r + m mod 2^130 - 5 in each lane; `twenty` holds 20 * r1 and 20 * r2. A product's low
// 52 bits weigh its limb and its high ones 2^8 of the next; limb 3 weighs 2^132 = 20 mod p. The
// sums are added as trees and the carries taken once each, in parallel, so the chain from one
// step to the next stays short: the limbs stay below 2^46 (limbs below 2^46 times r's below 2^49
// keep each sum below 2^57), and the last step's sum is carried through in full.
inline void multiply_add_lanes44(__m512i h[3], const __m512i m[3], const __m512i r[3], const __m512i twenty[2])
{
    const __m512i zero = _mm512_setzero_si512();
    // The multiply-add uses only the low 52 bits of each factor, so limbs must stay below that.
    // Here h1 * r2 and h2 * r1 both weigh 2^132, hence the factors of 20. The message limb enters
    // as the starting value of the first sum.
    __m512i low0 = _mm512_add_epi64(_mm512_madd52lo_epu64(m[0], h[0], r[0]),
        _mm512_add_epi64(_mm512_madd52lo_epu64(zero, h[1], twenty[1]), _mm512_madd52lo_epu64(zero, h[2], twenty[0])));
    __m512i high0 = _mm512_add_epi64(_mm512_madd52hi_epu64(zero, h[0], r[0]),
        _mm512_add_epi64(_mm512_madd52hi_epu64(zero, h[1], twenty[1]), _mm512_madd52hi_epu64(zero, h[2], twenty[0])));
    __m512i low1 = _mm512_add_epi64(_mm512_madd52lo_epu64(m[1], h[0], r[1]),
        _mm512_add_epi64(_mm512_madd52lo_epu64(zero, h[1], r[0]), _mm512_madd52lo_epu64(zero, h[2], twenty[1])));
    __m512i high1 = _mm512_add_epi64(_mm512_madd52hi_epu64(zero, h[0], r[1]),
        _mm512_add_epi64(_mm512_madd52hi_epu64(zero, h[1], r[0]), _mm512_madd52hi_epu64(zero, h[2], twenty[1])));
    __m512i low2 = _mm512_add_epi64(_mm512_madd52lo_epu64(m[2], h[0], r[2]),
        _mm512_add_epi64(_mm512_madd52lo_epu64(zero, h[1], r[1]), _mm512_madd52lo_epu64(zero, h[2], r[0])));
    __m512i high2 = _mm512_add_epi64(_mm512_madd52hi_epu64(zero, h[0], r[2]),
        _mm512_add_epi64(_mm512_madd52hi_epu64(zero, h[1], r[1]), _mm512_madd52hi_epu64(zero, h[2], r[0])));
    // high2 * 2^8 * 20 = high2 * 5120.
    __m512i t0 = _mm512_add_epi64(low0, _mm512_add_epi64(_mm512_slli_epi64(high2, 12), _mm512_slli_epi64(high2, 10)));
    // A high half weighs 2^52 times its limb, and the next limb 2^44 times, which leaves the shift
    // of 8.
    __m512i t1 = _mm512_add_epi64(low1, _mm512_slli_epi64(high0, 8));
    __m512i t2 = _mm512_add_epi64(low2, _mm512_slli_epi64(high1, 8));
    __m512i carry0 = _mm512_srli_epi64(t0, 44);
    __m512i carry1 = _mm512_srli_epi64(t1, 44);
    __m512i carry2 = _mm512_srli_epi64(t2, 42);
    // carry2 left at 2^130, so it returns to limb 0 times 5, as carry2 + 4 * carry2.
    h[0] = _mm512_add_epi64(_mm512_and_si512(t0, _mm512_set1_epi64(limb44_mask)),
        _mm512_add_epi64(carry2, _mm512_slli_epi64(carry2, 2)));
    h[1] = _mm512_add_epi64(_mm512_and_si512(t1, _mm512_set1_epi64(limb44_mask)), carry0);
    h[2] = _mm512_add_epi64(_mm512_and_si512(t2, _mm512_set1_epi64(limb42_mask)), carry1);
}

}  // namespace

// As wide_blocks, over 44-bit limbs.
void Poly1305::wide_blocks44(const uint8_t* in, size_t count)
{
    uint64_t start[3];
    // h_ is converted on the way in and back on the way out, so the 44-bit form never shows
    // between calls.
    to_limbs44(h_, start);
    __m512i h[3], m[3], r8[3], twenty8[2], powers[3], twenty[2];
    const __m512i zero[3] = { _mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512() };
    load_lanes44(in, m);
    for (int i = 0; i < 3; i++) {
        h[i] = _mm512_add_epi64(m[i], _mm512_setr_epi64(static_cast<long long>(start[i]), 0, 0, 0, 0, 0, 0, 0));
        r8[i] = _mm512_set1_epi64(static_cast<long long>(powers44_[i][0]));
    }
    for (int i = 0; i < 2; i++)
        twenty8[i] = _mm512_set1_epi64(static_cast<long long>(powers44_twenty_[i][0]));
    for (size_t done = 8; done < count; done += 8) {
        in += 128;
        // Loaded before the multiply, unlike in wide_blocks, because the multiply step adds the
        // message itself.
        load_lanes44(in, m);
        multiply_add_lanes44(h, m, r8, twenty8);
    }
    for (int i = 0; i < 3; i++)
        powers[i] = _mm512_load_si512(powers44_[i]);
    for (int i = 0; i < 2; i++)
        twenty[i] = _mm512_load_si512(powers44_twenty_[i]);
    // No blocks are left to add, so the closing multiply by the lane powers gets zero for the
    // message.
    multiply_add_lanes44(h, zero, powers, twenty);
    uint64_t sum[3];
    for (int i = 0; i < 3; i++)
        sum[i] = static_cast<uint64_t>(_mm512_reduce_add_epi64(h[i]));
    // Eight limbs below 2^46 add up to less than 2^49, well inside what from_limbs44 accepts.
    from_limbs44(sum, h_);
}

#pragma GCC diagnostic pop
#pragma GCC pop_options

void Poly1305::init(const uint8_t key[32])
{
    // r clamped as RFC 8439 asks, split into 26-bit limbs.
    r_[0] = load32(key) & 0x3ffffff;
    // Limb 1 starts at bit 26, which is byte 3 plus 2 bits; limb 2 at bit 52, byte 6 plus 4, and
    // so on up to byte 12 plus 8. Each mask cuts the limb to size and clears the clamped bits in
    // one go.
    r_[1] = (load32(key + 3) >> 2) & 0x3ffff03;
    r_[2] = (load32(key + 6) >> 4) & 0x3ffc0ff;
    r_[3] = (load32(key + 9) >> 6) & 0x3f03fff;
    r_[4] = (load32(key + 12) >> 8) & 0x00fffff;
    // The second half of the key is only added at the end, by finish().
    for (int i = 0; i < 4; i++)
        pad_[i] = load32(key + 16 + 4 * i);
    // Clearing the sum and the buffer count lets a used object be keyed again.
    std::memset(h_, 0, sizeof h_);
    buffered_ = 0;
    uint32_t power[5];
    std::memcpy(power, r_, sizeof power);
    // r^exponent goes to slot 8 - exponent, so r^8 is in slot 0 and r in slot 7, the order in
    // which the wide code loads its lanes.
    for (int exponent = 1; exponent <= 8; exponent++) {
        if (exponent > 1)
            multiply(power, power, r_);
        for (int i = 0; i < 5; i++) {
            powers_[i][8 - exponent] = power[i];
            powers_five_[i][8 - exponent] = uint64_t(power[i]) * 5;
        }
        uint64_t limbs[3];
        to_limbs44(power, limbs);
        for (int i = 0; i < 3; i++)
            powers44_[i][8 - exponent] = limbs[i];
        // Limb 0 needs no such entry, as a product with r0 never passes the top limb.
        powers44_twenty_[0][8 - exponent] = limbs[1] * 20;
        powers44_twenty_[1][8 - exponent] = limbs[2] * 20;
    }
    form_ = best_wide_form();
}

// `high_bit` is 1 << 24 for a full block, the 2^128 bit seen from limb 4, and 0 for a last block
// that carries its own 1 byte.
void Poly1305::blocks(const uint8_t* in, size_t count, uint32_t high_bit)
{
    const uint64_t r0 = r_[0], r1 = r_[1], r2 = r_[2], r3 = r_[3], r4 = r_[4];
    const uint64_t s1 = r1 * 5, s2 = r2 * 5, s3 = r3 * 5, s4 = r4 * 5;
    uint64_t h0 = h_[0], h1 = h_[1], h2 = h_[2], h3 = h_[3], h4 = h_[4];
    for (; count; count--, in += 16) {
        // The reads overlap: limb 1 comes from byte 3 shifted by 2, as bit 26 is 3 * 8 + 2, and
        // the mask drops what belongs to the next limb.
        h0 += load32(in) & limb_mask;
        h1 += (load32(in + 3) >> 2) & limb_mask;
        h2 += (load32(in + 6) >> 4) & limb_mask;
        h3 += (load32(in + 9) >> 6) & limb_mask;
        h4 += (load32(in + 12) >> 8) | high_bit;
        uint64_t d0 = h0 * r0 + h1 * s4 + h2 * s3 + h3 * s2 + h4 * s1;
        uint64_t d1 = h0 * r1 + h1 * r0 + h2 * s4 + h3 * s3 + h4 * s2;
        uint64_t d2 = h0 * r2 + h1 * r1 + h2 * r0 + h3 * s4 + h4 * s3;
        uint64_t d3 = h0 * r3 + h1 * r2 + h2 * r1 + h3 * r0 + h4 * s4;
        uint64_t d4 = h0 * r4 + h1 * r3 + h2 * r2 + h3 * r1 + h4 * r0;
        uint64_t carry = d0 >> 26;
        h0 = d0 & limb_mask;
        d1 += carry;
        carry = d1 >> 26;
        h1 = d1 & limb_mask;
        d2 += carry;
        carry = d2 >> 26;
        h2 = d2 & limb_mask;
        d3 += carry;
        carry = d3 >> 26;
        h3 = d3 & limb_mask;
        d4 += carry;
        carry = d4 >> 26;
        h4 = d4 & limb_mask;
        // As in multiply(), limb 1 may keep a little excess, which the 64-bit sums of the next
        // block have room for.
        h0 += carry * 5;
        carry = h0 >> 26;
        h0 &= limb_mask;
        h1 += carry;
    }
    h_[0] = static_cast<uint32_t>(h0);
    h_[1] = static_cast<uint32_t>(h1);
    h_[2] = static_cast<uint32_t>(h2);
    h_[3] = static_cast<uint32_t>(h3);
    h_[4] = static_cast<uint32_t>(h4);
}

void Poly1305::update(const uint8_t* in, size_t length)
{
    // Bytes left from an earlier call come first, so the tag does not depend on how the message
    // was cut up.
    if (buffered_) {
        size_t take = std::min(16 - buffered_, length);
        std::memcpy(buffer_ + buffered_, in, take);
        buffered_ += take;
        in += take;
        length -= take;
        // `in` is used up and the block is still short, so it waits for the next call or for
        // finish().
        if (buffered_ < 16)
            return;
        blocks(buffer_, 1, 1 << 24);
        buffered_ = 0;
    }
    size_t count = length / 16;
    if (count >= 8 && form_ != WideForm::none) {
        // Rounded down to a multiple of 8: of 21 blocks, 16 go to the wide code and 5 to the
        // scalar loop.
        size_t wide = count & ~size_t(7);
        if (form_ == WideForm::lanes44)
            wide_blocks44(in, wide);
        else
            wide_blocks(in, wide);
        in += wide * 16;
        count -= wide;
    }
    if (count) {
        blocks(in, count, 1 << 24);
        in += count * 16;
    }
    // At most 15 bytes are kept. A full block is processed at once, so a message that ends on a
    // block boundary leaves finish() nothing to pad.
    buffered_ = length % 16;
    std::memcpy(buffer_, in, buffered_);
}

void Poly1305::finish(uint8_t mac[16])
{
    if (buffered_) {
        // A short last block ends with a 1 byte instead of the 2^128 bit.
        buffer_[buffered_] = 1;
        // With 5 bytes left, byte 5 is the 1 and bytes 6 to 15 become zero; stale bytes here would
        // change the tag.
        std::memset(buffer_ + buffered_ + 1, 0, 15 - buffered_);
        blocks(buffer_, 1, 0);
        buffered_ = 0;
    }
    uint32_t h0 = h_[0], h1 = h_[1], h2 = h_[2], h3 = h_[3], h4 = h_[4];
    // Starts at limb 1, the one that may hold extra bits, and goes once round through limb 0 so
    // that the comparison with p sees carried limbs.
    uint32_t carry = h1 >> 26;
    h1 &= limb_mask;
    h2 += carry;
    carry = h2 >> 26;
    h2 &= limb_mask;
    h3 += carry;
    carry = h3 >> 26;
    h3 &= limb_mask;
    h4 += carry;
    carry = h4 >> 26;
    h4 &= limb_mask;
    h0 += carry * 5;
    carry = h0 >> 26;
    h0 &= limb_mask;
    h1 += carry;
    // h - p, taken in constant time when it does not go below zero.
    uint32_t g0 = h0 + 5;
    // h - p equals h + 5 - 2^130, so g is h + 5 carried through, with 2^130 taken off as 2^26 in
    // limb 4.
    carry = g0 >> 26;
    g0 &= limb_mask;
    uint32_t g1 = h1 + carry;
    carry = g1 >> 26;
    g1 &= limb_mask;
    uint32_t g2 = h2 + carry;
    carry = g2 >> 26;
    g2 &= limb_mask;
    uint32_t g3 = h3 + carry;
    carry = g3 >> 26;
    g3 &= limb_mask;
    uint32_t g4 = h4 + carry - (1u << 26);
    // If h is below p, g4 has gone negative and its top bit is 1, so the mask is 1 - 1 = 0 and h
    // stays. Otherwise it is 0 - 1, all ones, and g is taken.
    const uint32_t take_g = (g4 >> 31) - 1;
    h0 = (h0 & ~take_g) | (g0 & take_g);
    h1 = (h1 & ~take_g) | (g1 & take_g);
    h2 = (h2 & ~take_g) | (g2 & take_g);
    h3 = (h3 & ~take_g) | (g3 & take_g);
    h4 = (h4 & ~take_g) | (g4 & take_g);
    // The limbs make 130 bits; those above 128 drop off, as the tag is taken mod 2^128.
    unsigned __int128 value = h0 + (static_cast<unsigned __int128>(h1) << 26) + (static_cast<unsigned __int128>(h2) << 52)
        + (static_cast<unsigned __int128>(h3) << 78) + (static_cast<unsigned __int128>(h4) << 104);
    unsigned __int128 pad = pad_[0] | (static_cast<unsigned __int128>(pad_[1]) << 32) | (static_cast<unsigned __int128>(pad_[2]) << 64)
        | (static_cast<unsigned __int128>(pad_[3]) << 96);
    // The unsigned sum wraps at 2^128, which is the addition Poly1305 defines.
    value += pad;
    // Lowest byte first.
    for (int i = 0; i < 16; i++)
        mac[i] = static_cast<uint8_t>(value >> (8 * i));
}

void Poly1305::wipe()
{
    // Through a volatile pointer, so the stores are not dropped as dead.
    volatile uint8_t* bytes = reinterpret_cast<volatile uint8_t*>(this);
    // Covers the tables of powers along with r_ and pad_, as they all derive from the key.
    // finish() does not do this, so the owner must call it, and init() is needed before the object
    // is used again.
    for (size_t i = 0; i < sizeof *this; i++)
        bytes[i] = 0;
}

}  // namespace kiv::node_crypto::chacha_poly
