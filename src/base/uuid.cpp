/*
 * Derives 16-byte identifiers from a namespace and a name, and converts such identifiers to and
 * from text. The derivation streams both inputs through a small SHA-1, then overwrites a few
 * digest bits with the version and variant. Hash state lives in a local object for each call, so
 * calls share nothing. A namespace found by its short name can be passed straight into the
 * derivation, and the result into the formatter.
 */
#include "base/uuid.h"

#include "base/text_helpers.h"

#include <bit>
#include <cstring>

namespace kiv {

namespace uuid_v5 {
namespace {

// SHA-1 of our own: the name-based UUID is the one user and needs no cryptography library.
struct Sha1 {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    // Input not yet compressed. Between calls `used` stays below 64, because a block is compressed
    // as soon as it fills.
    uint8_t block[64];
    size_t used = 0;
    uint64_t total = 0;

    void compress(const uint8_t* p)
    {
        uint32_t w[80];
        // Words are assembled big-endian by shifts, so the result depends on neither host byte
        // order nor the alignment of `p`.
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
            // Computed before the registers shift, since it needs their old values; the unsigned
            // sums wrap modulo 2^32, as SHA-1 requires.
            const uint32_t t = std::rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = t;
        }
        // Adding to the previous state, not replacing it, chains each block to those before it.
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
            // Tops up the partial block first. With 16 bytes held and 100 arriving, 48 complete
            // the block and the other 52 end up buffered.
            const size_t take = std::min(n, 64 - used);
            std::memcpy(block + used, p, take);
            used += take;
            p += take;
            n -= take;
            // Without this return, the code below would reset `used` and lose the buffered bytes.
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
        // Taken before padding, because `update` adds the padding bytes to `total` too.
        const uint64_t bits = total * 8;
        const uint8_t one = 0x80;
        update(&one, 1);
        const uint8_t zero = 0;
        // Leaves exactly 8 bytes for the length. After a 60-byte message `used` is 61, so three
        // zeros complete that block and 56 more start another.
        while (used != 56)
            update(&zero, 1);
        uint8_t length[8];
        for (int i = 0; i < 8; i++)
            length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
        // Fills the block to 64, which triggers the last compression; `h` is final only after
        // this.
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
    // Keeps the low nibble: 0xAB becomes 0x5B.
    out[6] = static_cast<uint8_t>((out[6] & 0x0F) | 0x50);
    out[8] = static_cast<uint8_t>((out[8] & 0x3F) | 0x80);
    return out;
}

namespace uuid {

std::array<char, 36> format(const std::array<uint8_t, 16>& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::array<char, 36> out {};
    size_t at = 0;
    for (size_t i = 0; i < 16; ++i) {
        // Byte 6, for example, follows 12 digits and one dash, so its own dash lands at position
        // 13.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out[at++] = '-';
        out[at++] = digits[bytes[i] >> 4];
        out[at++] = digits[bytes[i] & 15];
    }
    return out;
}

std::optional<std::array<uint8_t, 16>> parse(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    std::array<uint8_t, 16> out {};
    size_t byte = 0;
    // The step varies: one for a dash, two for a digit pair. Every group has an even length, so
    // the last pair starts at 34 and `i + 1` stays in range.
    for (size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            i++;
            continue;
        }
        int high = strings::hex_digit_value(uint8_t(text[i])), low = strings::hex_digit_value(uint8_t(text[i + 1]));
        if (high < 0 || low < 0)
            return std::nullopt;
        out[byte++] = uint8_t(high * 16 + low);
        i += 2;
    }
    return out;
}

std::optional<std::array<uint8_t, 16>> namespace_by_name(std::string_view name)
{
    // RFC 4122 appendix C: 6ba7b810-, 6ba7b811-, 6ba7b812-, 6ba7b814-9dad-11d1-80b4-00c04fd430c8.
    auto make = [](uint8_t fourth) {
        return std::array<uint8_t, 16> { 0x6b, 0xa7, 0xb8, fourth, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8 };
    };
    // Only `name` is lowered, so `want` must already be lower-case.
    auto equals = [&](std::string_view want) {
        if (name.size() != want.size())
            return false;
        for (size_t i = 0; i < want.size(); ++i) {
            char c = name[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != want[i])
                return false;
        }
        return true;
    };
    if (equals("dns"))
        return make(0x10);
    if (equals("url"))
        return make(0x11);
    if (equals("oid"))
        return make(0x12);
    if (equals("x500"))
        return make(0x14);
    return std::nullopt;
}

}  // namespace uuid

} // namespace kiv
