/*
 * Compares the program's hash functions with known results over many input lengths. A table holds
 * values for generated inputs, chosen so that the short, block and tail paths are taken, and
 * smaller tests add published values. Adler-32 is compared with zlib. The early wyhash is compared
 * with a slow second implementation in this test, which reads byte by byte and spells out each
 * remainder case.
 */
#include "base/hash_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <zlib.h>

#include "base/wyhash.h"

using namespace kiv;

namespace {

// Deterministic ASCII input of length n (the same as the one the reference values were made from).
std::string pattern(size_t n)
{
    static constexpr std::string_view chars = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ!?";
    std::string s;
    // There are 64 characters and 7 shares no factor with 64, so the text repeats only after 64
    // bytes. Adding n shifts the start, so neighbouring lengths are not prefixes of one another: n
    // = 1 gives "b" and n = 2 gives "cj".
    for (size_t i = 0; i < n; i++)
        s += chars[(i * 7 + n) % chars.size()];
    return s;
}

// A row gives the expected hashes of pattern(length). Many lengths sit in pairs on both sides of
// an edge, such as 16 and 17, 32 and 33, 48 and 49 or 144 and 145, because a hash changes its path
// there.
struct Vector {
    size_t length;
    uint32_t murmur2;    // seed 0x9747b28c
    uint32_t murmur3;    // seed 0x9747b28c
    uint32_t city32;
    uint64_t city64; // checked up to 32 bytes (0 = not listed)
    uint64_t rapid_1234; // seed 0x1234
    uint64_t rapid_default; // seed 0xbdd89aa982704029
};

// Values of independent implementations of the published algorithms.
constexpr Vector vectors[] = {
    {0, 0x106e08d9u, 0xebb6c228u, 0xdc56d17au, 0x9ae16a3b2f90404full, 0x7c4acdcbeed59b2aull, 0x5a6ef77074ebc84bull},
    {1, 0x918c0ff4u, 0x84afa478u, 0xea380acau, 0xa3b260215ec8f116ull, 0xe211201faaec26d1ull, 0xce609427ccad425full},
    {2, 0xb5115c56u, 0x28fb1cf2u, 0x4ebd9885u, 0x9c9aab5646dd8dbcull, 0xea866beed5f636e2ull, 0xd9a6029cee4a5fa3ull},
    {3, 0xf421d612u, 0xd5bfe51au, 0x8793f327u, 0xf79520f4c18b49ebull, 0x8bd4a31723264170ull, 0x362fc58408584958ull},
    {4, 0x387c1916u, 0x8176fc9fu, 0x7486d1f3u, 0x4891d9d84a7d0acaull, 0x683cfc4979d5a3c8ull, 0x71aa2f6b29a601dbull},
    {5, 0x32777119u, 0xbd08f85eu, 0xe12558a1u, 0xfe16dafbda139097ull, 0x1c710460cd1a464aull, 0x187bbb96fa2fb4c4ull},
    {7, 0xf0393705u, 0xdd37d7f6u, 0xe8c619ecu, 0xa9d7814344a5d075ull, 0x9649d8bca2743e83ull, 0xffc0f0db8de78c18ull},
    {8, 0x101b0fbfu, 0x506ab3f0u, 0x4607d2d5u, 0x79261a4d6aa5d341ull, 0x89bd03c7e8cae779ull, 0xd28e588484765f85ull},
    {9, 0xbe058d4eu, 0xfdb1b2ccu, 0xad9b3321u, 0x52f4535e06ea795full, 0x45d014e8e4e60325ull, 0x6d85454f2d3a0687ull},
    {12, 0x5a29db7cu, 0x531d2299u, 0x50147e2u, 0x78f90a4fb654d04cull, 0xb87ad72a9aaea7b6ull, 0x966c702347c6b458ull},
    {13, 0xe7ee115bu, 0x2de390c9u, 0xd203e8b3u, 0x3e6bf43f143e2835ull, 0x5838a3b683a79e8ull, 0xa174fc15e05f96f3ull},
    {16, 0xf20d77f4u, 0x1cfeae2cu, 0x24a1f7c0u, 0xeb853f9fa09a2ca7ull, 0x7a319961afcb7900ull, 0x2d6dd6d93d10f2b5ull},
    {17, 0x3f277756u, 0xef384a83u, 0xee252011u, 0x1ac8ffb01d0adb87ull, 0xa19c0e0b47c5e409ull, 0x45a45ac793169a1ull},
    {24, 0x4413ba7eu, 0x182860d4u, 0xee10a45du, 0xd93424c961f0fedull, 0x43d5c32ca93433f6ull, 0x8358b8d3c8329177ull},
    {25, 0xe99eee9u, 0x68b89901u, 0x8b919914u, 0x2b87514cb2c63d86ull, 0x6005060ac661f253ull, 0xe23ff235452940d3ull},
    {31, 0x1445ee96u, 0x3c641ed5u, 0x4fc61cd1u, 0xa86871fac7863ac3ull, 0xfaad34ec22a92651ull, 0x686e2862100e6427ull},
    {32, 0x8a552f86u, 0x86f96648u, 0xc2749696u, 0xde120d48aae03d89ull, 0x257662f38141daf9ull, 0xc65733e25f1276abull},
    {33, 0x433c89c0u, 0xe6361a09u, 0xcad1adc0u, 0, 0xca6afc6af147b5bfull, 0x519a445aab0848b4ull},
    {40, 0x11171bc5u, 0x4794c82u, 0x2873e14cu, 0, 0xa0357b6959f76c75ull, 0x7288d0cc74a1345bull},
    {48, 0xc030a5a5u, 0xd9bc8573u, 0x525fdd8eu, 0, 0x30e584e877f11bb1ull, 0x10abe8f8b25af502ull},
    {49, 0xcc73e099u, 0x1918ab64u, 0x740c830cu, 0, 0x143ff002fb1a432bull, 0x399c96ae4d693b3ull},
    {63, 0x8a59ec32u, 0xcb00756au, 0x46e8d6e9u, 0, 0xd3c22153e8e63ba1ull, 0xc52e894f4dc6e37dull},
    {64, 0x5510bf0u, 0xede77615u, 0xd00a5dfcu, 0, 0x8f961fc407e830f0ull, 0xcccfcd51b1d52971ull},
    {65, 0x3c67ec17u, 0x4660eaa8u, 0xd588b8a0u, 0, 0x100b026831aa41c4ull, 0x680bc8921d63e7b6ull},
    {95, 0x62c8d908u, 0xc1fb13fu, 0x243a3539u, 0, 0x34b5f5d11262d8dcull, 0xc6af3c8726b2b1a7ull},
    {96, 0x72e32923u, 0x76d5d3f1u, 0x379366ccu, 0, 0x572184d9b0ee461full, 0x846e712241981d21ull},
    {97, 0x68aed420u, 0x76b97e7au, 0x4bf5dc80u, 0, 0x7053f6fa3562b51aull, 0x4c2d05dac21b8626ull},
    {100, 0x8175d244u, 0xc5940c6au, 0x60bd5575u, 0, 0x4141d84b8aa0af3full, 0x9ebc84afef18a801ull},
    {128, 0xa23f17f2u, 0xe8fd5835u, 0x7cbb9601u, 0, 0x59ebe66e38d0f969ull, 0x12207859f9676221ull},
    {129, 0xda1905d3u, 0x4205ac6au, 0xba398735u, 0, 0x34ef35b9b9470035ull, 0x8e0c36f718388246ull},
    {143, 0x8852ada2u, 0xefe28d70u, 0x2eaae0f0u, 0, 0x9daff0866e89fd8dull, 0x927bde48e8b1c9e5ull},
    {144, 0x8ff0bd5fu, 0xd289bef0u, 0xba5db009u, 0, 0x7d94933d96ba04e0ull, 0x6b1106798aae4e69ull},
    {145, 0xe097f170u, 0x8d8ee461u, 0x8487d03fu, 0, 0xd65b028c5677e10ull, 0xd14df91583fc5ed7ull},
    {200, 0x8ba85224u, 0x440e99e5u, 0xb80edd21u, 0, 0xf8a11d056d851563ull, 0xbbe6e36b0aad7d12ull},
    {1000, 0xd7ec8f4au, 0x5276f916u, 0x9bb21da1u, 0, 0xa6729b8977d154a9ull, 0xd942766eeb114d31ull},
};

} // namespace

TEST(HashFunctions, PublishedAlgorithmsOverEveryLengthClass)
{
    for (const Vector& v : vectors) {
        const std::string input = pattern(v.length);
        // Adds the length to a failure message, which would otherwise not tell which row failed.
        SCOPED_TRACE(v.length);
        EXPECT_EQ(hash::murmur2_32(input, 0x9747b28c), v.murmur2);
        EXPECT_EQ(hash::murmur3_32(input, 0x9747b28c), v.murmur3);
        EXPECT_EQ(hash::city_hash32(input), v.city32);
        // Tests the length and not the value, so the 0 placeholders of the longer rows are never
        // compared.
        if (v.length <= 32)
            EXPECT_EQ(hash::city_hash64(input), v.city64);
        EXPECT_EQ(hash::rapidhash(0x1234, input), v.rapid_1234);
        EXPECT_EQ(hash::rapidhash(0xbdd89aa982704029ULL, input), v.rapid_default);
    }
}

TEST(HashFunctions, Murmur3PublishedVectors)
{
    struct Case {
        // A view with its length given is needed for the input of four NUL bytes; as a C string it
        // would be empty.
        std::string_view input;
        uint32_t seed;
        uint32_t expected;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7},
        {"", 0xffffffff, 0x81F16F39},
        {std::string_view("\0\0\0\0", 4), 0, 0x2362F9DE},
        {"aaaa", 0x9747b28c, 0x5A97808A},
        {"Hello, world!", 0x9747b28c, 0x24884CBA},
        {"The quick brown fox jumps over the lazy dog", 0x9747b28c, 0x2FA826CD},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hash::murmur3_32(c.input, c.seed), c.expected) << c.input;
}

TEST(HashFunctions, CityHash64OfEmptyInput)
{
    EXPECT_EQ(hash::city_hash64(""), 0x9ae16a3b2f90404fULL);
}

TEST(HashFunctions, Murmur64aTailOnlyAndEmpty)
{
    // With seed 0 and length 0 the state starts at 0, and multiplying and shifting keep it there.
    EXPECT_EQ(hash::murmur64a("", 0), 0u);
    // Seven bytes take the tail path only: h = seed ^ 7m, xor the bytes, multiply, finalise.
    constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
    const std::string_view seven = "abcdefg";
    uint64_t tail = 0;
    // Going from the last byte to the first puts seven[0] in the lowest byte, which is
    // little-endian order: the result is 0x67666564636261.
    for (int i = 6; i >= 0; i--)
        tail = (tail << 8) | static_cast<uint8_t>(seven[i]);
    uint64_t h = (5 ^ (7 * m));
    h ^= tail;
    h *= m;
    h ^= h >> 47;
    h *= m;
    h ^= h >> 47;
    EXPECT_EQ(hash::murmur64a(seven, 5), h);
}

TEST(HashFunctions, Adler32AgreesWithZlibAcrossReductionBoundaries)
{
    // zlib takes at most 5552 bytes between two modulo steps, the most for which its 32-bit sums
    // cannot overflow. The lengths just below, at and above that number, and 15 and 16 for the
    // smaller step, test those edges.
    for (size_t n : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(5551), size_t(5552), size_t(5553), size_t(20000)}) {
        // 0xFF bytes make both sums grow as fast as they can, so a reduction that came too late
        // would show.
        const std::string ff(n, '\xFF');
        // 0xFFFFFFFF has both halves above the modulus 65521, a state that normal hashing does not
        // produce.
        for (uint32_t initial : {1u, 0u, 0xFFFFFFFFu, 0x12345678u}) {
            // zlib returns 1 for a null buffer whatever the initial value. data() of an empty
            // std::string is not null, so n = 0 really does test the initial value.
            const uLong expected = ::adler32(initial, reinterpret_cast<const Bytef*>(ff.data()), static_cast<uInt>(n));
            EXPECT_EQ(hash::adler32(initial, ff), static_cast<uint32_t>(expected)) << n << " " << initial;
        }
    }
    // Empty input: each half of the initial value reduced modulo 65521.
    EXPECT_EQ(hash::adler32(0xFFFFFFFFu, ""), (0xFFFFu % 65521) << 16 | (0xFFFFu % 65521));
    // The low half is 1 plus the sum of the letters: 1 + 919 = 920 = 0x398.
    EXPECT_EQ(hash::adler32(1, "Wikipedia"), 0x11E60398u);
}

TEST(HashFunctions, XxhashPublishedVectors)
{
    EXPECT_EQ(hash::xxhash32(0, ""), 0x02CC5D05u);
    EXPECT_EQ(hash::xxhash64(0, ""), 0xEF46DB3751D8E999ULL);
    EXPECT_EQ(hash::xxhash3(0, ""), 0x2D06800538D394C2ULL);
}

namespace {

// The five-prime wyhash written straight from its definition, one byte at a time.
uint64_t reference_wyhash(std::string_view in, uint64_t seed)
{
    constexpr uint64_t P[5] = {0xa0761d6478bd642fULL, 0xe7037ed1a0b428dbULL, 0x8ebc6af09c88c6e3ULL,
        0x589965cc75374cc3ULL, 0x1d8e4e27c47d124fULL};
    // Multiplies to 128 bits and folds the two halves together with xor, so the high bits of the
    // product are not lost.
    auto mum = [](uint64_t x, uint64_t y) {
        unsigned __int128 r = static_cast<unsigned __int128>(x) * y;
        return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
    };
    // Reads a little-endian number byte by byte, which needs no alignment and does not depend on
    // the machine's byte order.
    auto le = [&](size_t at, int bytes) {
        uint64_t v = 0;
        for (int i = bytes - 1; i >= 0; i--)
            v = (v << 8) | static_cast<uint8_t>(in[at + i]);
        return v;
    };
    // The first four bytes go into the high half, so this is not the same as le(at, 8).
    auto swap8 = [&](size_t at) { return (le(at, 4) << 32) | le(at + 4, 4); };
    // Reads 1 to 8 bytes as one number, with the earlier bytes in the higher part. For "abc" it
    // takes le("ab") = 0x6261, shifts it by 8 and adds 0x63, giving 0x626163. For 7 bytes the
    // shifts 24 and 8 leave room for the 2 + 1 and the 1 bytes that follow.
    auto shortk = [&](int k, size_t x) -> uint64_t {
        switch (k) {
        case 1: return le(x, 1);
        case 2: return le(x, 2);
        case 3: return (le(x, 2) << 8) | le(x + 2, 1);
        case 4: return le(x, 4);
        case 5: return (le(x, 4) << 8) | le(x + 4, 1);
        case 6: return (le(x, 4) << 16) | le(x + 4, 2);
        case 7: return (le(x, 4) << 24) | (le(x + 4, 2) << 8) | le(x + 6, 1);
        default: return swap8(x);
        }
    };
    uint64_t t = seed;
    size_t p = 0;
    const size_t n = in.size();
    // Both products of a block use the state from before that block.
    for (; p + 32 <= n; p += 32)
        t = mum(le(p, 8) ^ t ^ P[0], le(p + 8, 8) ^ t ^ P[1]) ^ mum(le(p + 16, 8) ^ t ^ P[2], le(p + 24, 8) ^ t ^ P[3]);
    // Between 0 and 31 bytes are left. With 0 none of the branches runs and the state goes
    // straight to the last step.
    const int r = static_cast<int>(n % 32);
    if (r >= 1 && r <= 8) {
        // There is no second word in so short a tail, so the constant P[4] takes its place.
        t = mum(shortk(r, p) ^ t ^ P[0], P[4] ^ t ^ P[1]);
    } else if (r >= 9 && r <= 16) {
        t = mum(swap8(p) ^ t ^ P[0], shortk(r - 8, p + 8) ^ t ^ P[1]);
    } else if (r >= 17) {
        const int k = r - 16;
        // The second half of the tail, 1 to 15 bytes, has to be computed before t is assigned
        // below, because both halves mix in the old state.
        const uint64_t m2 = k <= 8 ? mum(shortk(k, p + 16) ^ t ^ P[2], P[4] ^ t ^ P[3])
                                   : mum(swap8(p + 16) ^ t ^ P[2], shortk(k - 8, p + 24) ^ t ^ P[3]);
        t = mum(swap8(p) ^ t ^ P[0], swap8(p + 8) ^ t ^ P[1]) ^ m2;
    }
    // The length goes in last. For empty input with seed 0 this is mum(0, P[4]) = 0, which is the
    // value the test below expects first.
    return mum(t ^ n, P[4]);
}

} // namespace

TEST(HashFunctions, WyhashEveryRemainderBranch)
{
    EXPECT_EQ(Wyhash::hash(""), 0u);
    // Lengths 0 to 63 meet the 32 remainders twice, without and with a whole block before them; 64
    // to 70 add cases with two blocks.
    for (size_t n = 0; n <= 70; n++) {
        const std::string input = pattern(n);
        EXPECT_EQ(Wyhash::hash(input), reference_wyhash(input, 0)) << n;
        EXPECT_EQ(Wyhash::hash_seeded(input, 0xdeadbeef), reference_wyhash(input, 0xdeadbeef)) << n;
    }
}
