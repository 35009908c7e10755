/*
 * Hashes byte strings to 32 or 64 bits with several independent algorithms that share only
 * constants and small mixing helpers and keep all state in locals. Long inputs are consumed in
 * fixed-size blocks; what remains is mixed in as a partial word or covered by reads counted back
 * from the end, which may overlap bytes already used. The CityHash and rapidhash functions branch
 * on length first, because those backward reads need a minimum length to stay inside the input.
 * The xxHash functions pass straight to the library.
 */
#include "base/hash_functions.h"

#include <bit>
#include <cstring>
#include <utility>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace kiv::hash {

namespace {

// memcpy permits any alignment and yields the host's byte order. The caller must guarantee 8
// readable bytes at p.
inline uint64_t read64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint32_t read32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// Viewed as unsigned so that widening adds no sign bits: 0xFF counts as 255 in the Murmur tails
// and in adler32.
inline const uint8_t* bytes_of(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// ---- CityHash v1.1 ----

constexpr uint64_t k0 = 0xc3a5c85c97cb3127ULL;
constexpr uint64_t k1 = 0xb492b66fbe98f273ULL;
constexpr uint64_t k2 = 0x9ae16a3b2f90404fULL;
// c1 and c2 serve both the 32-bit CityHash code and murmur3_32, so changing either alters both
// hashes.
constexpr uint32_t c1 = 0xcc9e2d51;
constexpr uint32_t c2 = 0x1b873593;

// Multiplication carries bits only upwards, so each shift brings high bits down for the next
// multiply to spread. Every step is reversible, and 0 stays 0.
inline uint32_t fmix32(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85ebca6b;
    h ^= h >> 13;
    h *= 0xc2b2ae35;
    h ^= h >> 16;
    return h;
}
inline uint32_t rotr32(uint32_t v, int s) { return std::rotr(v, s); }
inline uint64_t rotr64(uint64_t v, int s) { return std::rotr(v, s); }

// Folds data word a into state h. Rotating right by 17 and 19 equals rotating left by 15 and 13,
// so this is the round murmur3_32 writes out in its loop.
inline uint32_t mur(uint32_t a, uint32_t h)
{
    a *= c1;
    a = rotr32(a, 17);
    a *= c2;
    h ^= a;
    h = rotr32(h, 19);
    return h * 5 + 0xe6546b64;
}

uint32_t hash32_len13to24(const uint8_t* s, size_t len)
{
    // The six reads overlap to cover every byte: at length 13 they start at offsets 2, 4, 5, 6, 0
    // and 9.
    uint32_t a = read32(s - 4 + (len >> 1));
    uint32_t b = read32(s + 4);
    uint32_t c = read32(s + len - 8);
    uint32_t d = read32(s + (len >> 1));
    uint32_t e = read32(s);
    uint32_t f = read32(s + len - 4);
    uint32_t h = static_cast<uint32_t>(len);
    return fmix32(mur(f, mur(e, mur(d, mur(c, mur(b, mur(a, h)))))));
}

uint32_t hash32_len0to4(const uint8_t* s, size_t len)
{
    uint32_t b = 0;
    uint32_t c = 9;
    for (size_t i = 0; i < len; i++) {
        // The reference reads the bytes as signed char.
        const int32_t v = static_cast<int8_t>(s[i]);
        b = b * c1 + static_cast<uint32_t>(v);
        c ^= b;
    }
    return fmix32(mur(b, mur(static_cast<uint32_t>(len), c)));
}

uint32_t hash32_len5to12(const uint8_t* s, size_t len)
{
    uint32_t a = static_cast<uint32_t>(len), b = a * 5, c = 9, d = b;
    a += read32(s);
    b += read32(s + len - 4);
    // The offset is 0 for lengths 5 to 7 and 4 for 8 to 12. At length 12 the three words are bytes
    // 0-3, 8-11 and 4-7.
    c += read32(s + ((len >> 1) & 4));
    return fmix32(mur(c, mur(b, mur(a, d))));
}

inline uint64_t shift_mix(uint64_t v) { return v ^ (v >> 47); }

// v enters both rounds and u only the first, so swapping the arguments changes the result.
inline uint64_t hash_len16(uint64_t u, uint64_t v, uint64_t mul)
{
    uint64_t a = (u ^ v) * mul;
    a ^= a >> 47;
    uint64_t b = (v ^ a) * mul;
    b ^= b >> 47;
    return b * mul;
}
inline uint64_t hash_len16(uint64_t u, uint64_t v) { return hash_len16(u, v, 0x9ddfea08eb382d69ULL); }

uint64_t hash_len0to16(const uint8_t* s, size_t len)
{
    if (len >= 8) {
        // k2 is odd and twice the length is even, so mul stays odd and multiplying by it loses no
        // information modulo 2^64.
        uint64_t mul = k2 + len * 2;
        uint64_t a = read64(s) + k2;
        uint64_t b = read64(s + len - 8);
        uint64_t c = rotr64(b, 37) * mul + a;
        uint64_t d = (rotr64(a, 25) + b) * mul;
        return hash_len16(c, d, mul);
    }
    if (len >= 4) {
        uint64_t mul = k2 + len * 2;
        uint64_t a = read32(s);
        return hash_len16(len + (a << 3), read32(s + len - 4), mul);
    }
    if (len > 0) {
        // At length 2 the picks are bytes 0, 1 and 1. The length goes into z because "a" and "aa"
        // would otherwise give the same three bytes.
        uint8_t a = s[0];
        uint8_t b = s[len >> 1];
        uint8_t c = s[len - 1];
        uint32_t y = static_cast<uint32_t>(a) + (static_cast<uint32_t>(b) << 8);
        uint32_t z = static_cast<uint32_t>(len) + (static_cast<uint32_t>(c) << 2);
        return shift_mix(y * k2 ^ z * k0) * k2;
    }
    return k2;
}

uint64_t hash_len17to32(const uint8_t* s, size_t len)
{
    uint64_t mul = k2 + len * 2;
    uint64_t a = read64(s) * k1;
    uint64_t b = read64(s + 8);
    uint64_t c = read64(s + len - 8) * mul;
    uint64_t d = read64(s + len - 16) * k2;
    return hash_len16(rotr64(a + b, 43) + rotr64(c, 30) + d, a + rotr64(b + k2, 18) + c, mul);
}

// Reads exactly 32 bytes at s. c keeps a as it was after the first word, to be added to b at the
// end.
std::pair<uint64_t, uint64_t> weak_hash_len32_with_seeds(const uint8_t* s, uint64_t a, uint64_t b)
{
    const uint64_t w = read64(s), x = read64(s + 8), y = read64(s + 16), z = read64(s + 24);
    a += w;
    b = rotr64(b + a + z, 21);
    uint64_t c = a;
    a += x;
    a += y;
    b += rotr64(a, 44);
    return {a + z, b + c};
}

uint64_t hash_len33to64(const uint8_t* s, size_t len)
{
    uint64_t mul = k2 + len * 2;
    uint64_t a = read64(s) * k2;
    uint64_t b = read64(s + 8);
    uint64_t c = read64(s + len - 24);
    uint64_t d = read64(s + len - 32);
    uint64_t e = read64(s + 16) * k2;
    uint64_t f = read64(s + 24) * 9;
    uint64_t g = read64(s + len - 8);
    uint64_t h = read64(s + len - 16) * mul;
    uint64_t u = rotr64(a + g, 43) + (rotr64(b, 30) + c) * 9;
    uint64_t v = ((a + g) ^ d) + f + 1;
    uint64_t w = __builtin_bswap64((u + v) * mul) + h;
    uint64_t x = rotr64(e + f, 42) + c;
    uint64_t y = (__builtin_bswap64((v + w) * mul) + g) * mul;
    uint64_t z = e + f + c;
    a = __builtin_bswap64((x + z) * mul + y) + b;
    b = shift_mix((z + a) * mul + d + h) * mul;
    return b + x;
}

// ---- rapidhash ----

constexpr uint64_t rapid_secret[3] = {0x2d358dccaa6c78a5ULL, 0x8bb84b93962eacc9ULL, 0x4b33a62ed433d4a3ULL};

// Leaves the low half of the 128-bit product in a and the high half in b, overwriting both.
// rapid_mix takes copies, so its callers' values survive.
inline void rapid_mum(uint64_t& a, uint64_t& b)
{
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    a = static_cast<uint64_t>(r);
    b = static_cast<uint64_t>(r >> 64);
}
inline uint64_t rapid_mix(uint64_t a, uint64_t b)
{
    rapid_mum(a, b);
    return a ^ b;
}

} // namespace

uint32_t murmur2_32(std::string_view bytes, uint32_t seed)
{
    constexpr uint32_t m = 0x5bd1e995;
    const uint8_t* p = bytes_of(bytes);
    size_t n = bytes.size();
    uint32_t h = seed ^ static_cast<uint32_t>(n);
    for (; n >= 4; n -= 4, p += 4) {
        uint32_t k = read32(p);
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
    }
    // n is now 0 to 3. The cases fall through to gather the tail in little-endian order, and the
    // multiply under case 1 runs once for a non-empty tail and not at all for 0.
    switch (n) {
    case 3: h ^= static_cast<uint32_t>(p[2]) << 16; [[fallthrough]];
    case 2: h ^= static_cast<uint32_t>(p[1]) << 8; [[fallthrough]];
    case 1:
        h ^= p[0];
        h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

uint32_t murmur3_32(std::string_view bytes, uint32_t seed)
{
    const uint8_t* p = bytes_of(bytes);
    const size_t n = bytes.size();
    uint32_t h = seed;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t k = read32(p + i);
        k *= c1;
        k = std::rotl(k, 15);
        k *= c2;
        h ^= k;
        h = std::rotl(h, 13);
        h = h * 5 + 0xe6546b64;
    }
    // i stopped at a multiple of four, so n & 3 is exactly what is left. The tail word is
    // scrambled like a block, but h gets no rotation or multiply-add after it.
    uint32_t k = 0;
    switch (n & 3) {
    case 3: k ^= static_cast<uint32_t>(p[i + 2]) << 16; [[fallthrough]];
    case 2: k ^= static_cast<uint32_t>(p[i + 1]) << 8; [[fallthrough]];
    case 1:
        k ^= p[i];
        k *= c1;
        k = std::rotl(k, 15);
        k *= c2;
        h ^= k;
    }
    h ^= static_cast<uint32_t>(n);
    return fmix32(h);
}

uint64_t murmur64a(std::string_view bytes, uint64_t seed)
{
    constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
    constexpr int r = 47;
    const uint8_t* p = bytes_of(bytes);
    const size_t n = bytes.size();
    uint64_t h = seed ^ (n * m);
    const size_t blocks = n / 8;
    for (size_t b = 0; b < blocks; b++, p += 8) {
        uint64_t k = read64(p);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    const size_t tail = n & 7;
    if (tail) {
        uint64_t t = 0;
        // Copying only the tail bytes into a zeroed word acts like a zero-padded read64 without
        // reading past the end.
        std::memcpy(&t, p, tail);
        h ^= t;
        h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

uint32_t city_hash32(std::string_view bytes)
{
    const uint8_t* s = bytes_of(bytes);
    size_t len = bytes.size();
    if (len <= 24) {
        return len <= 12 ? (len <= 4 ? hash32_len0to4(s, len) : hash32_len5to12(s, len)) : hash32_len13to24(s, len);
    }
    // From 25 bytes up, the last 20 bytes are mixed into h, g and f first, so the loop can stop
    // short of the end.
    uint32_t h = static_cast<uint32_t>(len), g = c1 * h, f = g;
    uint32_t a0 = rotr32(read32(s + len - 4) * c1, 17) * c2;
    uint32_t a1 = rotr32(read32(s + len - 8) * c1, 17) * c2;
    uint32_t a2 = rotr32(read32(s + len - 16) * c1, 17) * c2;
    uint32_t a3 = rotr32(read32(s + len - 12) * c1, 17) * c2;
    uint32_t a4 = rotr32(read32(s + len - 20) * c1, 17) * c2;
    h ^= a0;
    h = rotr32(h, 19);
    h = h * 5 + 0xe6546b64;
    h ^= a2;
    h = rotr32(h, 19);
    h = h * 5 + 0xe6546b64;
    g ^= a1;
    g = rotr32(g, 19);
    g = g * 5 + 0xe6546b64;
    g ^= a3;
    g = rotr32(g, 19);
    g = g * 5 + 0xe6546b64;
    f += a4;
    f = rotr32(f, 19);
    f = f * 5 + 0xe6546b64;
    // Dividing len - 1 leaves the final 1 to 20 bytes to the words mixed above: length 40 gives
    // one pass, 41 gives two. The count is at least 1 here, which the do-while needs, since
    // decrementing 0 would wrap.
    size_t iters = (len - 1) / 20;
    do {
        uint32_t b0 = rotr32(read32(s) * c1, 17) * c2;
        uint32_t b1 = read32(s + 4);
        uint32_t b2 = rotr32(read32(s + 8) * c1, 17) * c2;
        uint32_t b3 = rotr32(read32(s + 12) * c1, 17) * c2;
        uint32_t b4 = read32(s + 16);
        h ^= b0;
        h = rotr32(h, 18);
        h = h * 5 + 0xe6546b64;
        f += b1;
        f = rotr32(f, 19);
        f = f * c1;
        g += b2;
        g = rotr32(g, 18);
        g = g * 5 + 0xe6546b64;
        h ^= b3 + b1;
        h = rotr32(h, 19);
        h = h * 5 + 0xe6546b64;
        g ^= b4;
        g = __builtin_bswap32(g) * 5;
        h += b4 * 5;
        h = __builtin_bswap32(h);
        f += b0;
        // PERMUTE3(f, h, g): swap(f, h), then swap(f, g).
        std::swap(f, h);
        // Afterwards f holds the old g, g the old h and h the old f.
        std::swap(f, g);
        s += 20;
    } while (--iters != 0);
    g = rotr32(g, 11) * c1;
    g = rotr32(g, 17) * c1;
    f = rotr32(f, 11) * c1;
    f = rotr32(f, 17) * c1;
    h = rotr32(h + g, 19);
    h = h * 5 + 0xe6546b64;
    h = rotr32(h, 17) * c1;
    h = rotr32(h + f, 19);
    h = h * 5 + 0xe6546b64;
    h = rotr32(h, 17) * c1;
    return h;
}

uint64_t city_hash64(std::string_view bytes)
{
    const uint8_t* s = bytes_of(bytes);
    size_t len = bytes.size();
    if (len <= 32)
        return len <= 16 ? hash_len0to16(s, len) : hash_len17to32(s, len);
    if (len <= 64)
        return hash_len33to64(s, len);
    // The state is seeded from the last 64 bytes and the full length, so this must come before len
    // is rounded down.
    uint64_t x = read64(s + len - 40);
    uint64_t y = read64(s + len - 16) + read64(s + len - 56);
    uint64_t z = hash_len16(read64(s + len - 48) + len, read64(s + len - 24));
    auto v = weak_hash_len32_with_seeds(s + len - 64, len, z);
    auto w = weak_hash_len32_with_seeds(s + len - 32, y + k1, x);
    x = x * k1 + read64(s);
    // The largest multiple of 64 below the length: 65 to 128 bytes give one pass, 129 give two.
    // The seeding reads have already covered the final 1 to 64 bytes.
    len = (len - 1) & ~static_cast<size_t>(63);
    do {
        x = rotr64(x + y + v.first + read64(s + 8), 37) * k1;
        y = rotr64(y + v.second + read64(s + 48), 42) * k1;
        x ^= w.second;
        y += v.first + read64(s + 40);
        z = rotr64(z + w.first, 33) * k1;
        // v needs w.first from before this block, so it is computed ahead of w.
        v = weak_hash_len32_with_seeds(s, v.second * k1, x + w.first);
        w = weak_hash_len32_with_seeds(s + 32, z + w.second, y + read64(s + 16));
        std::swap(z, x);
        s += 64;
        len -= 64;
    } while (len != 0);
    return hash_len16(hash_len16(v.first, w.first) + shift_mix(y) * k1 + z, hash_len16(v.second, w.second) + x);
}

uint64_t rapidhash(uint64_t seed, std::string_view bytes)
{
    const uint8_t* p = bytes_of(bytes);
    const size_t len = bytes.size();
    const uint64_t* secret = rapid_secret;
    // The length separates inputs that load the same words, such as the empty input and a single
    // zero byte, which both give a = b = 0.
    seed ^= rapid_mix(seed ^ secret[0], secret[1]) ^ len;
    uint64_t a, b;
    if (len <= 16) {
        if (len >= 4) {
            const uint8_t* plast = p + len - 4;
            a = (static_cast<uint64_t>(read32(p)) << 32) | read32(plast);
            // delta is 0 for lengths 4 to 7 and 4 for 8 to 16. At length 12, a is built from
            // offsets 0 and 8, and b from offset 4 twice.
            const uint64_t delta = (len & 24) >> (len >> 3);
            b = (static_cast<uint64_t>(read32(p + delta)) << 32) | read32(plast - delta);
        } else if (len > 0) {
            a = (static_cast<uint64_t>(p[0]) << 56) | (static_cast<uint64_t>(p[len >> 1]) << 32) | p[len - 1];
            b = 0;
        } else {
            a = b = 0;
        }
    } else {
        size_t i = len;
        if (i > 48) {
            // Three lanes start from one seed and each takes 16 of every 48 bytes, so their
            // multiplications do not depend on one another until the XOR that joins them.
            uint64_t see1 = seed, see2 = seed;
            while (i >= 96) {
                seed = rapid_mix(read64(p) ^ secret[0], read64(p + 8) ^ seed);
                see1 = rapid_mix(read64(p + 16) ^ secret[1], read64(p + 24) ^ see1);
                see2 = rapid_mix(read64(p + 32) ^ secret[2], read64(p + 40) ^ see2);
                seed = rapid_mix(read64(p + 48) ^ secret[0], read64(p + 56) ^ seed);
                see1 = rapid_mix(read64(p + 64) ^ secret[1], read64(p + 72) ^ see1);
                see2 = rapid_mix(read64(p + 80) ^ secret[2], read64(p + 88) ^ see2);
                p += 96;
                i -= 96;
            }
            // Fewer than 96 bytes remain, so one more 48-byte step is enough and i ends between 0
            // and 47.
            if (i >= 48) {
                seed = rapid_mix(read64(p) ^ secret[0], read64(p + 8) ^ seed);
                see1 = rapid_mix(read64(p + 16) ^ secret[1], read64(p + 24) ^ see1);
                see2 = rapid_mix(read64(p + 32) ^ secret[2], read64(p + 40) ^ see2);
                p += 48;
                i -= 48;
            }
            seed ^= see1 ^ see2;
        }
        // With 17 to 48 bytes left, these steps absorb all but the last 1 to 16. At a length of
        // 96, i is 0 and the final reads lie wholly before p, which is valid because this branch
        // has more than 16 bytes.
        if (i > 16) {
            seed = rapid_mix(read64(p) ^ secret[2], read64(p + 8) ^ seed ^ secret[1]);
            if (i > 32)
                seed = rapid_mix(read64(p + 16) ^ secret[2], read64(p + 24) ^ seed);
        }
        // The last 16 bytes of the input, which may reach back before `p`.
        a = read64(p + i - 16);
        b = read64(p + i - 8);
    }
    a ^= secret[1];
    b ^= seed;
    rapid_mum(a, b);
    return rapid_mix(a ^ secret[0] ^ len, b ^ secret[1]);
}

uint32_t adler32(uint32_t initial, std::string_view bytes)
{
    constexpr uint32_t base = 65521;
    constexpr size_t nmax = 5552; // largest n with 255n(n+1)/2 + (n+1)(base-1) < 2^32
    uint32_t a = initial & 0xffff;
    uint32_t b = initial >> 16;
    const uint8_t* p = bytes_of(bytes);
    size_t n = bytes.size();
    while (n > 0) {
        // The sums are reduced once per chunk, so a chunk above nmax could overflow b, which grows
        // by the whole of a at each byte.
        size_t chunk = n < nmax ? n : nmax;
        n -= chunk;
        for (; chunk >= 16; chunk -= 16, p += 16) {
            for (int i = 0; i < 16; i++) {
                a += p[i];
                b += a;
            }
        }
        for (; chunk > 0; chunk--, p++) {
            // a must take the byte before b takes a. From an initial 1, the single byte 97 makes
            // both 98, giving 0x00620062.
            a += *p;
            b += a;
        }
        a %= base;
        b %= base;
    }
    // An empty input skips the loop, so the halves of initial are reduced here: 0xFFFF comes back
    // as 14.
    return (b % base) << 16 | (a % base);
}

// The library takes the seed last, while these wrappers take it first.
uint32_t xxhash32(uint32_t seed, std::string_view bytes) { return XXH32(bytes.data(), bytes.size(), seed); }
uint64_t xxhash64(uint64_t seed, std::string_view bytes) { return XXH64(bytes.data(), bytes.size(), seed); }
uint64_t xxhash3(uint64_t seed, std::string_view bytes) { return XXH3_64bits_withSeed(bytes.data(), bytes.size(), seed); }

} // namespace kiv::hash
