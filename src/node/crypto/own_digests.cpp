/*
 * Hashes a byte stream with SHA-3, SHAKE, BLAKE2, Whirlpool, RIPEMD-160 or SHA-512/224 behind one
 * streaming Hasher. from_name turns a digest name into a Kind; the constructor loads that kind's
 * start state, update absorbs input in pieces of whatever size, and final pads and writes the
 * digest. The three share s_, the state of the chosen algorithm, and position_, the number of
 * bytes waiting in the current block; the sponge kinds also use rate_, their block size. final
 * pads and transforms the live state in place, so it ends the computation: a second final or a
 * later update would not continue the same message.
 */
#include "node/crypto/own_digests.h"

#include <cstring>

#include "node/crypto/boring.h"

namespace kiv::own_digest {

namespace {

// One constant per round, XORed into lane 0 at the end of the round. The other steps are identical
// in each round, so these alone make the rounds differ.
constexpr uint64_t keccak_round_constants[24] = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};
// The rotation of lane x + 5y in the rho step.
constexpr int keccak_rho[25] = { 0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43, 25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14 };

// The zero case needs its own branch: keccak_rho[0] is 0, and x >> 64 is undefined for a 64-bit
// word.
inline uint64_t rotl64(uint64_t x, int n) { return n ? (x << n) | (x >> (64 - n)) : x; }
// n must be 1 to 63. The table builder, which needs a rotation by 0 for its first column, tests
// for that itself.
inline uint64_t rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }
inline uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Every step unrolled, so each lane index is a constant and the state lives in registers and
// fixed stack slots (the loop form with computed indexes ran at a fifth of node's speed).
void keccak_f(uint64_t st[25])
{
    uint64_t a[25];
    std::memcpy(a, st, sizeof a);
    for (int round = 0; round < 24; round++) {
        // c and d hold the column parities and the theta correction. b receives the moved lanes,
        // since rho and pi scatter them and an in-place move would overwrite lanes not yet read.
        uint64_t c[5], d[5], b[25];
#pragma GCC unroll 5
        for (int x = 0; x < 5; x++)
            c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
#pragma GCC unroll 5
        // (x + 4) % 5 is the column to the left, written so that the index cannot go negative.
        for (int x = 0; x < 5; x++)
            d[x] = c[(x + 4) % 5] ^ rotl64(c[(x + 1) % 5], 1);
        // Theta, then rho and pi: lane (x, y) moves to (y, 2x + 3y).
#pragma GCC unroll 25
        for (int i = 0; i < 25; i++) {
            const int x = i % 5, y = i / 5;
            // For i = 1, x is 1 and y is 0, so the lane is rotated by 1 and lands in b[0 + 5 * 2]
            // = b[10]. The theta correction d[x] is folded in here rather than written back to a
            // first.
            b[y + 5 * ((2 * x + 3 * y) % 5)] = rotl64(a[i] ^ d[x], keccak_rho[i]);
        }
#pragma GCC unroll 25
        for (int i = 0; i < 25; i++) {
            // Chi mixes a lane with the next two of its row, wrapping round. For i = 9, x is 4 and
            // row is 5, so the neighbours are b[5] and b[6]. Reading from b alone means lanes of a
            // already written do not disturb the rest of the row.
            const int x = i % 5, row = i - x;
            a[i] = b[i] ^ (~b[row + (x + 1) % 5] & b[row + (x + 2) % 5]);
        }
        a[0] ^= keccak_round_constants[round];
    }
    std::memcpy(st, a, sizeof a);
}

// The sponge's lanes are little-endian words; this build targets x86-64 only, so bytes of the state
// are its lanes' bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// These words serve twice: as the start of the chaining value in the constructor and as the lower
// half of the working vector in each compression.
constexpr uint64_t blake2b_iv[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};
constexpr uint32_t blake2s_iv[8] = { 0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A, 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19 };
// Row r gives the order in which round r takes the sixteen message words. BLAKE2b runs twelve
// rounds, so the last two rows repeat the first two; BLAKE2s stops after ten.
constexpr uint8_t blake2_sigma[12][16] = {
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 },
    { 14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3 },
    { 11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4 },
    { 7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8 },
    { 9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13 },
    { 2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9 },
    { 12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11 },
    { 13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10 },
    { 6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5 },
    { 10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0 },
    { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 },
    { 14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3 },
};

constexpr uint32_t ripemd160_iv[5] = { 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0 };
// Message word order and left rotations of the left and right lines, round by round.
constexpr uint8_t ripemd_r[80] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12, 1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
    4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13,
};
constexpr uint8_t ripemd_rr[80] = {
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12, 6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13, 8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
    12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11,
};
constexpr uint8_t ripemd_s[80] = {
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8, 7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5, 11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
    9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6,
};
constexpr uint8_t ripemd_ss[80] = {
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6, 9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5, 15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
    8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11,
};
// One additive constant for each group of sixteen steps, picked by j / 16; ripemd_kk is the right
// line's set.
constexpr uint32_t ripemd_k[5] = { 0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E };
constexpr uint32_t ripemd_kk[5] = { 0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000 };

// n must be 1 to 31, as a shift by 32 is undefined. The rotation tables hold 5 to 15, and the
// other use is a fixed 10.
inline uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t ripemd_f(int j, uint32_t x, uint32_t y, uint32_t z)
{
    switch (j / 16) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

// SHA-512/224's own initial words (FIPS 180-4, 5.3.6.1).
constexpr uint64_t sha512_224_iv[8] = {
    0x8C3D37C819544DA2ULL, 0x73E1996689DCD4D6ULL, 0x1DFAB7AE32FF9C82ULL, 0x679DD514582F9FCFULL,
    0x0F6D2B697BD44DA8ULL, 0x77E36F7304C48942ULL, 0x3F9D85A86A1D36C8ULL, 0x1112E6AD91D692A1ULL,
};

// The byte holds the domain bits and the first padding bit, lowest bit first: 0x06 is 0, 1 and
// then the padding 1; 0x1f is four ones and then the padding 1. It keeps SHAKE and SHA-3 outputs
// apart even where their rates are equal, as with SHAKE256 and SHA3-256.
uint8_t keccak_suffix(Kind kind) { return is_extendable(kind) ? 0x1f : 0x06; }

// Whirlpool's round tables, built once from its 4-bit mini-boxes: table[k][x] is the row that
// substituting x, shifting it to column k and mixing gives, as a big-endian 64-bit word.
struct WhirlpoolTables {
    uint64_t table[8][256];
    uint64_t round_constant[10];

    WhirlpoolTables()
    {
        constexpr uint8_t e[16] = { 0x1, 0xB, 0x9, 0xC, 0xD, 0x6, 0xF, 0x3, 0xE, 0x8, 0x7, 0x4, 0xA, 0x2, 0x5, 0x0 };
        constexpr uint8_t r[16] = { 0x7, 0xC, 0xB, 0xD, 0xE, 0x4, 0x9, 0xF, 0x6, 0x3, 0x8, 0xA, 0x2, 0x5, 0x1, 0x0 };
        uint8_t e_inverse[16];
        // e is a permutation of 0 to 15, so this fills each entry of the inverse.
        for (uint8_t i = 0; i < 16; i++)
            e_inverse[e[i]] = i;
        uint8_t sbox[256];
        for (int u = 0; u < 256; u++) {
            const uint8_t a = e[u >> 4], b = e_inverse[u & 15];
            const uint8_t mixed = r[a ^ b];
            // For u = 0, a is e[0] = 1 and b is e_inverse[0] = 15; mixed is r[14] = 1, so the high
            // half is e[0] = 1 and the low half e_inverse[14] = 8, giving 0x18.
            sbox[u] = static_cast<uint8_t>((e[a ^ mixed] << 4) | e_inverse[b ^ mixed]);
        }
        // Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x^2 + 1.
        auto times = [](uint8_t x, uint8_t factor) {
            // Shift and add: x doubles on each pass and is added, by XOR, where factor has a bit
            // set. A bit shifted out at the top is reduced with 0x1D, the polynomial's low byte,
            // so 0x80 times 2 gives 0x1D.
            uint8_t product = 0;
            while (factor) {
                if (factor & 1)
                    product ^= x;
                x = static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1D : 0));
                factor >>= 1;
            }
            return product;
        };
        constexpr uint8_t circulant[8] = { 1, 1, 4, 1, 8, 5, 2, 9 };
        for (int x = 0; x < 256; x++) {
            // The first product ends up in the top byte. For x = 0 the S-box gives 0x18, and its
            // eight products make the row 0x18186018C07830D8.
            uint64_t row = 0;
            for (int m = 0; m < 8; m++)
                row = (row << 8) | times(sbox[x], circulant[m]);
            // Moving an input byte one column over rotates its row by one byte, so the seven other
            // tables are rotations of the first: table[1][0] is 0xD818186018C07830. Column 0 skips
            // rotr64, which cannot take a rotation of 0.
            for (int k = 0; k < 8; k++)
                table[k][x] = k ? rotr64(row, 8 * k) : row;
        }
        for (int round = 0; round < 10; round++) {
            uint64_t constant = 0;
            // The constants are successive S-box entries, eight per round, ending at sbox[79].
            for (int j = 0; j < 8; j++)
                constant = (constant << 8) | sbox[8 * round + j];
            round_constant[round] = constant;
        }
    }
};

// The tables are built on the first call; the language makes initialisation of a local static run
// once even when threads race to it.
const WhirlpoolTables& whirlpool_tables()
{
    static const WhirlpoolTables tables;
    return tables;
}

// One cipher round without the key addition, which the caller does, so the same routine serves the
// key schedule and the state. out must not overlap in: each output row draws one byte from each of
// the eight input rows.
void whirlpool_round(const WhirlpoolTables& t, const uint64_t in[8], uint64_t out[8])
{
    for (int i = 0; i < 8; i++) {
        uint64_t row = 0;
        // Column k of output row i comes from row i - k, and the mask wraps negative indexes: i =
        // 0 with k = 1 reads row 7. Byte 0 is the top byte, hence the shift by 56 - 8 * k.
        for (int k = 0; k < 8; k++)
            row ^= t.table[k][(in[(i - k) & 7] >> (56 - 8 * k)) & 0xFF];
        out[i] = row;
    }
}

}  // namespace

// Matches the whole name, ignoring ASCII case, and returns nullopt when no row fits. Only the
// caller's letters are folded, so names in the table must be in lower case or they can never
// match.
std::optional<Kind> from_name(std::string_view name)
{
    struct Row {
        std::string_view name;
        Kind kind;
    };
    static constexpr Row rows[] = {
        { "sha3-224", Kind::sha3_224 }, { "rsa-sha3-224", Kind::sha3_224 }, { "id-rsassa-pkcs1-v1_5-with-sha3-224", Kind::sha3_224 },
        { "sha3-256", Kind::sha3_256 }, { "rsa-sha3-256", Kind::sha3_256 }, { "id-rsassa-pkcs1-v1_5-with-sha3-256", Kind::sha3_256 },
        { "sha3-384", Kind::sha3_384 }, { "rsa-sha3-384", Kind::sha3_384 }, { "id-rsassa-pkcs1-v1_5-with-sha3-384", Kind::sha3_384 },
        { "sha3-512", Kind::sha3_512 }, { "rsa-sha3-512", Kind::sha3_512 }, { "id-rsassa-pkcs1-v1_5-with-sha3-512", Kind::sha3_512 },
        { "shake128", Kind::shake128 }, { "shake256", Kind::shake256 },
        { "blake2b512", Kind::blake2b512 }, { "blake2s256", Kind::blake2s256 }, { "whirlpool", Kind::whirlpool },
        { "ripemd160", Kind::ripemd160 }, { "ripemd", Kind::ripemd160 }, { "rmd160", Kind::ripemd160 },
        { "rsa-ripemd160", Kind::ripemd160 }, { "ripemd160withrsa", Kind::ripemd160 },
        { "sha512-224", Kind::sha512_224 }, { "rsa-sha512/224", Kind::sha512_224 }, { "sha-512/224", Kind::sha512_224 },
        { "sha512-224withrsaencryption", Kind::sha512_224 },
    };
    for (const Row& row : rows) {
        if (row.name.size() != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; i++) {
            char c = name[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            same = c == row.name[i];
        }
        if (same)
            return row.kind;
    }
    return std::nullopt;
}

// The digest length in bytes. For the SHAKE kinds it is only a nominal length: final caps the
// fixed-length kinds at their size but lets SHAKE run on to what the caller asks for.
size_t natural_size(Kind kind)
{
    switch (kind) {
    case Kind::sha3_224: return 28;
    case Kind::sha3_256: return 32;
    case Kind::sha3_384: return 48;
    case Kind::sha3_512: return 64;
    case Kind::shake128: return 16;
    case Kind::shake256: return 32;
    case Kind::blake2b512: return 64;
    case Kind::blake2s256: return 32;
    case Kind::whirlpool: return 64;
    case Kind::ripemd160: return 20;
    case Kind::sha512_224: return 28;
    }
    return 0;
}

// The input block in bytes. For the sponge kinds this is the rate, the 200-byte state less twice
// the security strength in bytes: SHA3-256 has 200 - 64 = 136 and SHAKE128 200 - 32 = 168. The
// constructor copies it to rate_, and keccak_absorb needs it to be a multiple of 8.
size_t block_size(Kind kind)
{
    switch (kind) {
    case Kind::sha3_224: return 144;
    case Kind::sha3_256: return 136;
    case Kind::sha3_384: return 104;
    case Kind::sha3_512: return 72;
    case Kind::shake128: return 168;
    case Kind::shake256: return 136;
    case Kind::blake2b512: return 128;
    case Kind::blake2s256: return 64;
    case Kind::whirlpool: return 64;
    case Kind::ripemd160: return 64;
    case Kind::sha512_224: return 128;
    }
    return 0;
}

Hasher::Hasher(Kind kind)
    : kind_(kind)
{
    // All-zero is the true start state for the sponge kinds and Whirlpool, and it also clears the
    // byte counters and block buffers of the others.
    std::memset(&s_, 0, sizeof s_);
    switch (kind) {
    case Kind::blake2b512:
        std::memcpy(s_.b2b.h, blake2b_iv, sizeof blake2b_iv);
        // The first word of BLAKE2's parameter block: the output length in the low byte, then key
        // length 0, fanout 1 and depth 1, so h[0] is XORed with 0x01010040.
        s_.b2b.h[0] ^= 0x01010000ULL ^ 64;  // no key, 64-byte output
        break;
    case Kind::blake2s256:
        std::memcpy(s_.b2s.h, blake2s_iv, sizeof blake2s_iv);
        s_.b2s.h[0] ^= 0x01010000U ^ 32;
        break;
    case Kind::whirlpool:
        break;
    case Kind::ripemd160:
        std::memcpy(s_.rmd.h, ripemd160_iv, sizeof ripemd160_iv);
        break;
    case Kind::sha512_224:
        std::memcpy(s_.sha.h, sha512_224_iv, sizeof sha512_224_iv);
        break;
    default:
        rate_ = static_cast<uint32_t>(block_size(kind));
        break;
    }
}

// Makes a BLAKE2b hasher for another output length, which the algorithm defines for 1 to 64 bytes.
// The length enters the start state, so a 32-byte result is not the first half of the 64-byte one.
// kind_ remains blake2b512, so the caller must pass the same length to final.
Hasher Hasher::blake2b(size_t output_length)
{
    Hasher hasher(Kind::blake2b512);
    // Rebuilt from the IV rather than XORed into h[0], which already carries the constructor's
    // length of 64. For 32 bytes the parameter word is 0x01010020.
    hasher.s_.b2b.h[0] = blake2b_iv[0] ^ 0x01010000ULL ^ output_length;
    return hasher;
}

// XORs input into the first rate_ bytes of the state and permutes whenever they are full. A full
// block is permuted at once, so position_ is below rate_ on return and final has room for its
// suffix byte. With a rate of 136, 300 bytes into an empty hasher take two permutations and leave
// position_ at 28.
void Hasher::keccak_absorb(const uint8_t* bytes, size_t length)
{
    auto* state = reinterpret_cast<uint8_t*>(s_.keccak);
    while (length) {
        // Whole lanes at a time where the block is lane-aligned: the common path for long inputs.
        if (position_ == 0) {
            while (length >= rate_) {
                for (uint32_t lane = 0; lane < rate_ / 8; lane++) {
                    uint64_t word;
                    // Copied through a local because the caller's bytes need not be aligned for
                    // 64-bit reads.
                    std::memcpy(&word, bytes + lane * 8, 8);
                    s_.keccak[lane] ^= word;
                }
                keccak_f(s_.keccak);
                bytes += rate_;
                length -= rate_;
            }
            if (!length)
                break;
        }
        size_t take = rate_ - position_;
        if (take > length)
            take = length;
        // A partial block goes straight into the state, so the sponge needs no separate buffer and
        // position_ alone tells where the next byte belongs.
        for (size_t i = 0; i < take; i++)
            state[position_ + i] ^= bytes[i];
        position_ += static_cast<uint32_t>(take);
        bytes += take;
        length -= take;
        if (position_ == rate_) {
            keccak_f(s_.keccak);
            position_ = 0;
        }
    }
}

namespace {

// BLAKE2b and BLAKE2s share one shape: BLAKE2b has 64-bit words, 12 rounds and rotations 32, 24,
// 16, 63; BLAKE2s 32-bit words, 10 rounds and 16, 12, 8, 7. Whole blocks are read straight from the
// caller's bytes and the state stays in locals across them, so a long update copies nothing; fully
// unrolled, every message index is a constant and each word is a memory operand of an add. Each
// block counts `counted` bytes; the last one is flagged.
template <typename Word, int Rounds, int R1, int R2, int R3, int R4>
__attribute__((always_inline)) inline void blake2_compress_blocks(Word h[8], Word t[2], const Word iv[8], const uint8_t* p,
    size_t blocks, Word counted, bool last)
{
    constexpr int width = 8 * sizeof(Word);
    auto rotr = [](Word x, int n) { return static_cast<Word>((x >> n) | (x << (width - n))); };
    // The quarter-round: two halves of add, XOR and rotate, each bringing in one message word.
    auto g = [&](Word& a, Word& b, Word& c, Word& d, Word x, Word y) {
        a = a + x + b;
        d = rotr(d ^ a, R1);
        c = c + d;
        b = rotr(b ^ c, R2);
        a = a + y + b;
        d = rotr(d ^ a, R3);
        c = c + d;
        b = rotr(b ^ c, R4);
    };
    Word h0 = h[0], h1 = h[1], h2 = h[2], h3 = h[3], h4 = h[4], h5 = h[5], h6 = h[6], h7 = h[7];
    Word t0 = t[0], t1 = t[1];
    // All ones on the last block, which inverts v14; zero leaves it as it is.
    const Word final_flag = last ? static_cast<Word>(~Word(0)) : 0;
    for (; blocks; blocks--, p += 16 * sizeof(Word)) {
        // The counter takes in this block before it is mixed, so it covers the input up to and
        // including the block.
        t0 += counted;
        // Carries into the high word when the low one wraps: a 32-bit t0 of 0xFFFFFFC0 plus 64
        // becomes 0, which is less than 64. With counted = 0, an empty last block, the comparison
        // is false and nothing carries.
        t1 += t0 < counted;
        auto m = [p](int i) {
            Word word;
            std::memcpy(&word, p + sizeof(Word) * i, sizeof word);
            return word;
        };
        Word v0 = h0, v1 = h1, v2 = h2, v3 = h3, v4 = h4, v5 = h5, v6 = h6, v7 = h7;
        Word v8 = iv[0], v9 = iv[1], v10 = iv[2], v11 = iv[3];
        Word v12 = iv[4] ^ t0, v13 = iv[5] ^ t1, v14 = iv[6] ^ final_flag, v15 = iv[7];
#pragma GCC unroll 12
        for (int round = 0; round < Rounds; round++) {
            const uint8_t* s = blake2_sigma[round];
            // The first four calls mix the columns of the 4 by 4 working matrix and the next four
            // its diagonals; together they use each message word once.
            g(v0, v4, v8, v12, m(s[0]), m(s[1]));
            g(v1, v5, v9, v13, m(s[2]), m(s[3]));
            g(v2, v6, v10, v14, m(s[4]), m(s[5]));
            g(v3, v7, v11, v15, m(s[6]), m(s[7]));
            g(v0, v5, v10, v15, m(s[8]), m(s[9]));
            g(v1, v6, v11, v12, m(s[10]), m(s[11]));
            g(v2, v7, v8, v13, m(s[12]), m(s[13]));
            g(v3, v4, v9, v14, m(s[14]), m(s[15]));
        }
        // Both halves of the working vector are folded into the old chaining value, which then
        // feeds the next block.
        h0 ^= v0 ^ v8, h1 ^= v1 ^ v9, h2 ^= v2 ^ v10, h3 ^= v3 ^ v11;
        h4 ^= v4 ^ v12, h5 ^= v5 ^ v13, h6 ^= v6 ^ v14, h7 ^= v7 ^ v15;
    }
    h[0] = h0, h[1] = h1, h[2] = h2, h[3] = h3, h[4] = h4, h[5] = h5, h[6] = h6, h[7] = h7;
    t[0] = t0, t[1] = t1;
}

// One routine per width and flag, so the flag folds to a constant and the block loop stays a loop.
__attribute__((noinline)) void blake2b_blocks(uint64_t h[8], uint64_t t[2], const uint8_t* p, size_t blocks)
{
    blake2_compress_blocks<uint64_t, 12, 32, 24, 16, 63>(h, t, blake2b_iv, p, blocks, 128, false);
}
// counted is the number of real message bytes in the block, from 0 to 128, without the zero
// padding that final adds.
void blake2b_last(uint64_t h[8], uint64_t t[2], const uint8_t* block, uint64_t counted)
{
    blake2_compress_blocks<uint64_t, 12, 32, 24, 16, 63>(h, t, blake2b_iv, block, 1, counted, true);
}
__attribute__((noinline)) void blake2s_blocks(uint32_t h[8], uint32_t t[2], const uint8_t* p, size_t blocks)
{
    blake2_compress_blocks<uint32_t, 10, 16, 12, 8, 7>(h, t, blake2s_iv, p, blocks, 64, false);
}
void blake2s_last(uint32_t h[8], uint32_t t[2], const uint8_t* block, uint32_t counted)
{
    blake2_compress_blocks<uint32_t, 10, 16, 12, 8, 7>(h, t, blake2s_iv, block, 1, counted, true);
}

// Buffers the tail of the input: a full block is compressed only once more input follows, as the
// last block is compressed with the final flag. Whole blocks in the middle go straight from `bytes`.
template <typename Word, size_t Block, void (*Blocks)(Word*, Word*, const uint8_t*, size_t)>
void blake2_update(Word h[8], Word t[2], uint8_t block[Block], uint32_t& position, const uint8_t* bytes, size_t length)
{
    // Strictly greater, so a block that is exactly filled stays buffered: with 100 bytes held and
    // 28 more coming in, 128 > 128 is false and they are only stored. position may thus equal
    // Block between calls; the next non-empty update then takes 0 bytes and compresses the block
    // first.
    if (position && position + length > Block) {
        const size_t take = Block - position;
        std::memcpy(block + position, bytes, take);
        bytes += take;
        length -= take;
        Blocks(h, t, block, 1);
        position = 0;
    }
    if (length > Block) {
        // The minus one holds back 1 to Block bytes for final. With 128-byte blocks, 256 bytes
        // give one whole block and leave 128; 300 give two and leave 44.
        const size_t whole = (length - 1) / Block;
        Blocks(h, t, bytes, whole);
        bytes += whole * Block;
        length -= whole * Block;
    }
    // The rest fits: either position is 0 and at most Block bytes remain, or the first test has
    // shown that the sum does not exceed Block.
    std::memcpy(block + position, bytes, length);
    position += static_cast<uint32_t>(length);
}

}  // namespace

// Miyaguchi-Preneel over the cipher W: the key schedule runs beside the state.
void Hasher::whirlpool_compress()
{
    const WhirlpoolTables& t = whirlpool_tables();
    uint64_t block[8], key[8], state[8], next[8];
    // Rows are read as big-endian words to match the tables. The state starts as the block XORed
    // with the chaining value, which is the cipher's key.
    for (int i = 0; i < 8; i++) {
        uint64_t word = 0;
        for (int j = 0; j < 8; j++)
            word = (word << 8) | s_.wp.block[8 * i + j];
        block[i] = word;
        key[i] = s_.wp.h[i];
        state[i] = word ^ key[i];
    }
    for (int round = 0; round < 10; round++) {
        // The round key is advanced first because the state needs the new key in this same round.
        // Both results go through next, as whirlpool_round cannot work in place.
        whirlpool_round(t, key, next);
        next[0] ^= t.round_constant[round];
        std::memcpy(key, next, sizeof key);
        whirlpool_round(t, state, next);
        for (int i = 0; i < 8; i++)
            state[i] = next[i] ^ key[i];
    }
    // XORs the old chaining value, the cipher output and the message block together.
    for (int i = 0; i < 8; i++)
        s_.wp.h[i] ^= state[i] ^ block[i];
}

// Runs two separate lines of eighty steps from the same chaining value over the same block, then
// joins them. The block must be full.
void Hasher::ripemd160_compress()
{
    uint32_t x[16];
    std::memcpy(x, s_.rmd.block, sizeof x);  // little-endian words
    uint32_t al = s_.rmd.h[0], bl = s_.rmd.h[1], cl = s_.rmd.h[2], dl = s_.rmd.h[3], el = s_.rmd.h[4];
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
    for (int j = 0; j < 80; j++) {
        // t is computed before the registers shift, as it uses their old values. Step 0 of the
        // left line adds x[0] and the constant 0 and rotates by 11.
        uint32_t t = rotl32(al + ripemd_f(j, bl, cl, dl) + x[ripemd_r[j]] + ripemd_k[j / 16], ripemd_s[j]) + el;
        al = el, el = dl, dl = rotl32(cl, 10), cl = bl, bl = t;
        t = rotl32(ar + ripemd_f(79 - j, br, cr, dr) + x[ripemd_rr[j]] + ripemd_kk[j / 16], ripemd_ss[j]) + er;
        ar = er, er = dr, dr = rotl32(cr, 10), cr = br, br = t;
    }
    // Each new word adds one old word and a register from each line, shifted by one place. The new
    // first word waits in t because h[0] is still needed for h[4], and h[1] is overwritten by the
    // next statement.
    const uint32_t t = s_.rmd.h[1] + cl + dr;
    s_.rmd.h[1] = s_.rmd.h[2] + dl + er;
    s_.rmd.h[2] = s_.rmd.h[3] + el + ar;
    s_.rmd.h[3] = s_.rmd.h[4] + al + br;
    s_.rmd.h[4] = s_.rmd.h[0] + bl + cr;
    s_.rmd.h[0] = t;
}

// SHA-512/224 differs from SHA-512 only in its start values and length: the library's block
// function (assembly) runs the rounds, about six times as fast as they ran here.
void Hasher::sha512_compress()
{
    // Only the eight chaining words pass into the context and back; buffering and the byte count
    // stay in s_.sha, so the context can live for a single block.
    SHA512_CTX context;
    std::memcpy(context.h, s_.sha.h, sizeof context.h);
    node_crypto::boring().SHA512_Transform(&context, s_.sha.block);
    std::memcpy(s_.sha.h, context.h, sizeof context.h);
}

// Adds input in pieces; how the message is split does not change the digest. The kinds handled
// inline here compress as soon as a block fills, so position_ is below the block size on return
// and final can append its 0x80 byte. BLAKE2 instead keeps a full block back.
void Hasher::update(const uint8_t* bytes, size_t length)
{
    switch (kind_) {
    case Kind::ripemd160:
        // The total is kept for the length field that final appends; position_ only knows the
        // current block.
        s_.rmd.bytes += length;
        while (length) {
            const size_t take = length < 64 - position_ ? length : 64 - position_;
            std::memcpy(s_.rmd.block + position_, bytes, take);
            position_ += static_cast<uint32_t>(take);
            bytes += take;
            length -= take;
            if (position_ == 64) {
                ripemd160_compress();
                position_ = 0;
            }
        }
        return;
    case Kind::sha512_224:
        s_.sha.bytes += length;
        while (length) {
            const size_t take = length < 128 - position_ ? length : 128 - position_;
            std::memcpy(s_.sha.block + position_, bytes, take);
            position_ += static_cast<uint32_t>(take);
            bytes += take;
            length -= take;
            if (position_ == 128) {
                sha512_compress();
                position_ = 0;
            }
        }
        return;
    case Kind::whirlpool:
        s_.wp.bytes += length;
        while (length) {
            const size_t take = length < 64 - position_ ? length : 64 - position_;
            std::memcpy(s_.wp.block + position_, bytes, take);
            position_ += static_cast<uint32_t>(take);
            bytes += take;
            length -= take;
            if (position_ == 64) {
                whirlpool_compress();
                position_ = 0;
            }
        }
        return;
    case Kind::blake2b512:
        blake2_update<uint64_t, 128, blake2b_blocks>(s_.b2b.h, s_.b2b.t, s_.b2b.block, position_, bytes, length);
        return;
    case Kind::blake2s256:
        blake2_update<uint32_t, 64, blake2s_blocks>(s_.b2s.h, s_.b2s.t, s_.b2s.block, position_, bytes, length);
        return;
    default:
        keccak_absorb(bytes, length);
        return;
    }
}

// Writes at most length bytes to out. For the fixed-length kinds a shorter length cuts the digest
// and a longer one leaves the rest of out untouched; SHAKE fills all of it.
void Hasher::final(uint8_t* out, size_t length)
{
    switch (kind_) {
    case Kind::ripemd160: {
        // MD4-style padding: a one bit, zeros, the length in bits as a 64-bit little-endian number.
        const uint64_t bits = s_.rmd.bytes << 3;
        s_.rmd.block[position_++] = 0x80;
        // The last 8 bytes are for the length. A 55-byte message ends at 56 with its marker and
        // fits; a 56-byte one reaches 57, so this block is closed with zeros and the length goes
        // into another.
        if (position_ > 56) {
            std::memset(s_.rmd.block + position_, 0, 64 - position_);
            ripemd160_compress();
            position_ = 0;
        }
        std::memset(s_.rmd.block + position_, 0, 56 - position_);
        std::memcpy(s_.rmd.block + 56, &bits, 8);
        ripemd160_compress();
        uint8_t digest[20];
        std::memcpy(digest, s_.rmd.h, 20);
        std::memcpy(out, digest, length < 20 ? length : 20);
        return;
    }
    case Kind::sha512_224: {
        // A one bit, zeros, the length in bits as a 128-bit big-endian number; the first 28 bytes.
        const uint64_t bytes = s_.sha.bytes;
        s_.sha.block[position_++] = 0x80;
        // The length takes 16 bytes here, so 111 message bytes still fit in one block and 112 need
        // a second.
        if (position_ > 112) {
            std::memset(s_.sha.block + position_, 0, 128 - position_);
            sha512_compress();
            position_ = 0;
        }
        std::memset(s_.sha.block + position_, 0, 128 - position_);
        // Multiplying by 8 pushes the top three bits of the byte count out of the low word; the
        // shift by 61 recovers them for the high word.
        const uint64_t low_bits = bytes << 3, high_bits = bytes >> 61;
        for (int i = 0; i < 8; i++) {
            // Filled from the end backwards to get big-endian order: a 3-byte message has 24 bits,
            // so byte 127 becomes 0x18 and the other length bytes are 0.
            s_.sha.block[127 - i] = static_cast<uint8_t>(low_bits >> (8 * i));
            s_.sha.block[119 - i] = static_cast<uint8_t>(high_bits >> (8 * i));
        }
        sha512_compress();
        uint8_t digest[64];
        // The chaining words are numbers, so they are written out high byte first. All 64 bytes
        // are produced, and the copy below keeps at most the first 28.
        for (int i = 0; i < 64; i++)
            digest[i] = static_cast<uint8_t>(s_.sha.h[i / 8] >> (56 - 8 * (i % 8)));
        std::memcpy(out, digest, length < 28 ? length : 28);
        return;
    }
    case Kind::whirlpool: {
        // A one bit, zeros, and the length in bits as a 256-bit big-endian number.
        const uint64_t bytes = s_.wp.bytes;
        s_.wp.block[position_++] = 0x80;
        // Whirlpool reserves 32 bytes for its length, so a message of 31 bytes is the longest that
        // fits in one block.
        if (position_ > 32) {
            std::memset(s_.wp.block + position_, 0, 64 - position_);
            whirlpool_compress();
            position_ = 0;
        }
        // This also zeroes the upper half of the length field, bytes 32 to 47, which a 64-bit byte
        // count cannot reach.
        std::memset(s_.wp.block + position_, 0, 64 - position_);
        const uint64_t low_bits = bytes << 3, high_bits = bytes >> 61;
        for (int i = 0; i < 8; i++) {
            s_.wp.block[63 - i] = static_cast<uint8_t>(low_bits >> (8 * i));
            s_.wp.block[55 - i] = static_cast<uint8_t>(high_bits >> (8 * i));
        }
        whirlpool_compress();
        uint8_t digest[64];
        for (int i = 0; i < 64; i++)
            digest[i] = static_cast<uint8_t>(s_.wp.h[i / 8] >> (56 - 8 * (i % 8)));
        std::memcpy(out, digest, length < 64 ? length : 64);
        return;
    }
    case Kind::blake2b512: {
        // The buffer may still hold bytes of an earlier block, so the tail must be cleared. An
        // empty message compresses one zero block with a count of 0; a full held-back block has
        // nothing to clear.
        std::memset(s_.b2b.block + position_, 0, 128 - position_);
        blake2b_last(s_.b2b.h, s_.b2b.t, s_.b2b.block, position_);
        uint8_t digest[64];
        std::memcpy(digest, s_.b2b.h, 64);
        std::memcpy(out, digest, length < 64 ? length : 64);
        return;
    }
    case Kind::blake2s256: {
        // The same closing step as for BLAKE2b, on a 64-byte block with a 32-bit count.
        std::memset(s_.b2s.block + position_, 0, 64 - position_);
        blake2s_last(s_.b2s.h, s_.b2s.t, s_.b2s.block, position_);
        uint8_t digest[32];
        std::memcpy(digest, s_.b2s.h, 32);
        std::memcpy(out, digest, length < 32 ? length : 32);
        return;
    }
    default: {
        auto* state = reinterpret_cast<uint8_t*>(s_.keccak);
        // The suffix and the closing bit are XORed in, not stored, because they may share a byte:
        // with SHA3-256 and position_ at 135, the last byte takes 0x06 and 0x80, together 0x86.
        state[position_] ^= keccak_suffix(kind_);
        state[rate_ - 1] ^= 0x80;
        keccak_f(s_.keccak);
        size_t limit = is_extendable(kind_) ? length : (length < natural_size(kind_) ? length : natural_size(kind_));
        size_t at = 0;
        for (size_t i = 0; i < limit; i++) {
            // Permutes only when another byte is wanted, not after the last one. 200 bytes of
            // SHAKE128 take 168 from the first block and 32 from the next. The fixed-length
            // digests are shorter than their rate, so they do not get here.
            if (at == rate_) {
                keccak_f(s_.keccak);
                at = 0;
            }
            out[i] = state[at++];
        }
        return;
    }
    }
}

}  // namespace kiv::own_digest
