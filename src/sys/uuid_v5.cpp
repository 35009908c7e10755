#include "sys/uuid_v5.h"

#include <bit>
#include <cstring>

namespace kiv {

namespace uuid_v5 {
namespace {

// SHA-1 of our own: the name-based UUID is the one user and needs no cryptography library.
struct Sha1 {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    uint8_t block[64];
    size_t used = 0;
    uint64_t total = 0;

    void compress(const uint8_t* p)
    {
        uint32_t w[80];
        for (int i = 0; i < 16; i++)
            w[i] = (uint32_t(p[4 * i]) << 24) | (uint32_t(p[4 * i + 1]) << 16) | (uint32_t(p[4 * i + 2]) << 8) | p[4 * i + 3];
        for (int i = 16; i < 80; i++)
            w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; i++) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const uint32_t t = std::rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }

    void update(const uint8_t* p, size_t n)
    {
        total += n;
        if (used) {
            const size_t take = std::min(n, 64 - used);
            std::memcpy(block + used, p, take);
            used += take;
            p += take;
            n -= take;
            if (used < 64)
                return;
            compress(block);
            used = 0;
        }
        for (; n >= 64; p += 64, n -= 64)
            compress(p);
        std::memcpy(block, p, n);
        used = n;
    }

    std::array<uint8_t, 20> finish()
    {
        const uint64_t bits = total * 8;
        const uint8_t one = 0x80;
        update(&one, 1);
        const uint8_t zero = 0;
        while (used != 56)
            update(&zero, 1);
        uint8_t length[8];
        for (int i = 0; i < 8; i++)
            length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        update(length, 8);
        std::array<uint8_t, 20> out;
        for (int i = 0; i < 5; i++)
            for (int j = 0; j < 4; j++)
                out[4 * i + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
        return out;
    }
};

} // namespace

std::array<uint8_t, 20> sha1(std::string_view a, std::string_view b)
{
    Sha1 s;
    s.update(reinterpret_cast<const uint8_t*>(a.data()), a.size());
    s.update(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    return s.finish();
}

} // namespace uuid_v5

std::array<uint8_t, 16> Uuid::new_v5(const uint8_t (&name_space)[16], std::string_view name)
{
    const auto digest = uuid_v5::sha1(std::string_view(reinterpret_cast<const char*>(name_space), 16), name);
    std::array<uint8_t, 16> out;
    std::memcpy(out.data(), digest.data(), 16);
    out[6] = static_cast<uint8_t>((out[6] & 0x0F) | 0x50);
    out[8] = static_cast<uint8_t>((out[8] & 0x3F) | 0x80);
    return out;
}

} // namespace kiv
