#pragma once
// Key hashes of the runtime's maps.
//
// Two wyhash variants live here:
// - the final 4.2 form (four secrets, 48-byte rounds): `Wyhash::one_shot`, the streaming state
//   (`Wyhash::init`/`update`/`final`) and the 32-bit key hash `Wyhash::hash_u32` of string-keyed maps;
// - the earlier five-constant form (32-byte rounds): `Wyhash::hash`, `Wyhash::hash_seeded`,
//   `Wyhash::hash_short`, used by read-only string maps, parser maps and the tools.
// Plus the multiplicative hash of tagged keys (`TaggedKey::hash`).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/byte_list.h"

namespace kiv {

namespace wyhash_detail {

inline constexpr uint64_t secret[4] = {
    0xa0761d6478bd642fULL, 0xe7037ed1a0b428dbULL, 0x8ebc6af09c88c6e3ULL, 0x589965cc75374cc3ULL};
inline constexpr uint64_t prime4 = 0x1d8e4e27c47d124fULL;

inline uint64_t read8(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v; // little-endian host (x86_64)
}
inline uint64_t read4(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t read2(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Low and high halves of the 128-bit product.
inline void mum(uint64_t& a, uint64_t& b)
{
    unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    a = static_cast<uint64_t>(product);
    b = static_cast<uint64_t>(product >> 64);
}
// Low half exclusive-or high half of the 128-bit product.
inline uint64_t mix(uint64_t a, uint64_t b)
{
    mum(a, b);
    return a ^ b;
}

// Tail read of k = 1..8 bytes of the earlier form.
inline uint64_t read_tail(const uint8_t* p, size_t k)
{
    switch (k) {
    case 1: return p[0];
    case 2: return read2(p);
    case 3: return (read2(p) << 8) | p[2];
    case 4: return read4(p);
    case 5: return (read4(p) << 8) | p[4];
    case 6: return (read4(p) << 16) | read2(p + 4);
    case 7: return (read4(p) << 24) | (read2(p + 4) << 8) | p[6];
    default: return (read4(p) << 32) | read4(p + 4);
    }
}

} // namespace wyhash_detail

struct Wyhash {
    // Streaming state of the final form: the last 48 input bytes are kept because finishing
    // reads the last 16 bytes of the whole input.
    uint64_t state[3] = {0, 0, 0};
    uint64_t total_len = 0;
    uint8_t buf[48] = {};
    uint8_t buf_len = 0;

    static constexpr uint64_t initial_state(uint64_t seed)
    {
        unsigned __int128 product = static_cast<unsigned __int128>(seed ^ wyhash_detail::secret[0])
            * wyhash_detail::secret[1];
        return seed ^ (static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64));
    }

    static Wyhash init(uint64_t seed)
    {
        Wyhash h;
        h.state[0] = h.state[1] = h.state[2] = initial_state(seed);
        return h;
    }

    void update(std::string_view input)
    {
        const uint8_t* in = reinterpret_cast<const uint8_t*>(input.data());
        size_t len = input.size();
        total_len += len;
        if (len <= 48u - buf_len) {
            // Most updates are a few bytes: copied inline, without a call into the C library.
            if (len <= 16) {
                for (size_t k = 0; k < len; k++)
                    buf[buf_len + k] = in[k];
            } else {
                std::memcpy(buf + buf_len, in, len);
            }
            buf_len = static_cast<uint8_t>(buf_len + len);
            return;
        }
        size_t i = 0;
        if (buf_len > 0) {
            i = 48u - buf_len;
            std::memcpy(buf + buf_len, in, i);
            round(buf);
            buf_len = 0;
        }
        while (i + 48 < len) {
            round(in + i);
            i += 48;
        }
        size_t remaining = len - i;
        if (remaining < 16 && i >= 48) {
            size_t keep = 16 - remaining;
            std::memcpy(buf + 48 - keep, in + i - keep, keep);
        }
        std::memcpy(buf, in + i, remaining);
        buf_len = static_cast<uint8_t>(remaining);
    }

    // The hash of everything fed so far; the state itself is left unchanged.
    uint64_t final() const
    {
        using namespace wyhash_detail;
        uint64_t a, b;
        uint64_t s0 = state[0];
        if (total_len <= 16) {
            small_key(buf, buf_len, a, b);
        } else {
            uint8_t scratch[16];
            const uint8_t* input = buf;
            size_t input_len = buf_len;
            size_t offset = 0;
            if (buf_len < 16) {
                size_t keep = 16 - buf_len;
                std::memcpy(scratch, buf + 48 - keep, keep);
                std::memcpy(scratch + keep, buf, buf_len);
                input = scratch;
                input_len = 16;
                offset = keep;
            }
            s0 ^= state[1] ^ state[2];
            const uint8_t* p = input + offset;
            size_t n = input_len - offset;
            size_t i = 0;
            while (i + 16 < n) {
                s0 = mix(read8(p + i) ^ secret[1], read8(p + i + 8) ^ s0);
                i += 16;
            }
            a = read8(input + input_len - 16);
            b = read8(input + input_len - 8);
        }
        return finish(a, b, s0, total_len);
    }

    // The final form in one call.
    static uint64_t one_shot(uint64_t seed, std::string_view bytes)
    {
        using namespace wyhash_detail;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
        const size_t len = bytes.size();
        uint64_t s = initial_state(seed);
        uint64_t a, b;
        if (len <= 16) {
            small_key(p, len, a, b);
        } else {
            size_t i = len;
            if (i > 48) {
                uint64_t see1 = s, see2 = s;
                do {
                    s = mix(read8(p) ^ secret[1], read8(p + 8) ^ s);
                    see1 = mix(read8(p + 16) ^ secret[2], read8(p + 24) ^ see1);
                    see2 = mix(read8(p + 32) ^ secret[3], read8(p + 40) ^ see2);
                    p += 48;
                    i -= 48;
                } while (i > 48);
                s ^= see1 ^ see2;
            }
            while (i > 16) {
                s = mix(read8(p) ^ secret[1], read8(p + 8) ^ s);
                i -= 16;
                p += 16;
            }
            a = read8(p + i - 16);
            b = read8(p + i - 8);
        }
        return finish(a, b, s, len);
    }

    // The 32-bit key hash of every string-keyed map (seed 0, low half).
    static uint32_t hash_u32(std::string_view bytes) { return static_cast<uint32_t>(one_shot(0, bytes)); }

    // ASCII-case-insensitive key hash: the same hash over the bytes with A-Z lowered.
    static uint32_t hash_lowercase_u32(std::string_view bytes)
    {
        uint8_t lowered[48];
        if (bytes.size() <= 48) {
            lower_into(lowered, bytes.data(), bytes.size());
            return hash_u32(std::string_view(reinterpret_cast<const char*>(lowered), bytes.size()));
        }
        Wyhash h = init(0);
        for (size_t at = 0; at < bytes.size(); at += 48) {
            size_t n = bytes.size() - at < 48 ? bytes.size() - at : 48;
            lower_into(lowered, bytes.data() + at, n);
            h.update(std::string_view(reinterpret_cast<const char*>(lowered), n));
        }
        return static_cast<uint32_t>(h.final());
    }

    // An owned copy with A-Z lowered (nothing allocated for empty input) and its 64-bit seed-0 hash.
    static std::pair<ByteList, uint64_t> hash_lowercase_owned(std::string_view bytes)
    {
        ByteList lowered;
        if (!bytes.empty()) {
            lowered.resize(bytes.size());
            lower_into(reinterpret_cast<uint8_t*>(lowered.data()), bytes.data(), bytes.size());
        }
        const uint64_t h = one_shot(0, lowered.view());
        return {std::move(lowered), h};
    }

    // The earlier five-constant form with seed 0 (64-bit result).
    static uint64_t hash(std::string_view bytes) { return hash_seeded(bytes, 0); }

    static uint64_t hash_seeded(std::string_view bytes, uint64_t seed)
    {
        const uint64_t len = bytes.size() & ~(uint64_t(1) << 63);
        return wyhash_detail::mix(early_state(bytes, seed) ^ len, wyhash_detail::prime4);
    }

    // Finishes the earlier form into the caller's slot, seeded with the slot's value: one more
    // round than hash_seeded, so the stored value differs from it.
    static void hash_into(uint64_t& slot, std::string_view bytes)
    {
        using namespace wyhash_detail;
        const uint64_t len = bytes.size() & ~(uint64_t(1) << 63);
        const uint64_t y = mix(early_state(bytes, slot) ^ len, prime4) ^ 0xff;
        slot = mix(y, prime4);
    }

    // The state after the 32-byte rounds and the tail, before the length is mixed in.
    static uint64_t early_state(std::string_view bytes, uint64_t seed)
    {
        using namespace wyhash_detail;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
        const uint64_t len = bytes.size() & ~(uint64_t(1) << 63);
        uint64_t s = seed;
        const uint64_t blocks = len / 32;
        for (uint64_t k = 0; k < blocks; k++, p += 32) {
            s = early_mix(read8(p), read8(p + 8), s, 0) ^ early_mix(read8(p + 16), read8(p + 24), s, 2);
        }
        const size_t rest = static_cast<size_t>(len % 32);
        if (rest >= 17)
            s = hash_short(s, p, rest);
        else if (rest >= 9)
            s = early_mix(read_tail(p, 8), read_tail(p + 8, rest - 8), s, 0);
        else if (rest >= 1)
            s = early_mix(read_tail(p, rest), prime4, s, 0);
        return s;
    }

    // Mixes a tail of 17 to 31 bytes into the earlier form's state.
    static uint64_t hash_short(uint64_t seed, const uint8_t* tail, size_t len)
    {
        using namespace wyhash_detail;
        uint64_t first = early_mix(read_tail(tail, 8), read_tail(tail + 8, 8), seed, 0);
        if (len <= 24)
            return first ^ early_mix(read_tail(tail + 16, len - 16), prime4, seed, 2);
        return first ^ early_mix(read_tail(tail + 16, 8), read_tail(tail + 24, len - 24), seed, 2);
    }

private:
    static void small_key(const uint8_t* p, size_t len, uint64_t& a, uint64_t& b)
    {
        using namespace wyhash_detail;
        if (len >= 4) {
            size_t quarter = (len >> 3) << 2;
            a = (read4(p) << 32) | read4(p + quarter);
            b = (read4(p + len - 4) << 32) | read4(p + len - 4 - quarter);
        } else if (len > 0) {
            a = (uint64_t(p[0]) << 16) | (uint64_t(p[len >> 1]) << 8) | p[len - 1];
            b = 0;
        } else {
            a = b = 0;
        }
    }

    static uint64_t finish(uint64_t a, uint64_t b, uint64_t s, uint64_t len)
    {
        using namespace wyhash_detail;
        a ^= secret[1];
        b ^= s;
        mum(a, b);
        return mix(a ^ secret[0] ^ len, b ^ secret[1]);
    }

    void round(const uint8_t* p)
    {
        using namespace wyhash_detail;
        for (int i = 0; i < 3; i++)
            state[i] = mix(read8(p + 16 * i) ^ secret[i + 1], read8(p + 16 * i + 8) ^ state[i]);
    }

    // mum(a ^ s ^ P[k], b ^ s ^ P[k + 1]) of the earlier form.
    static uint64_t early_mix(uint64_t a, uint64_t b, uint64_t s, int k)
    {
        return wyhash_detail::mix(a ^ s ^ wyhash_detail::secret[k], b ^ s ^ wyhash_detail::secret[k + 1]);
    }

    static void lower_into(uint8_t* out, const char* in, size_t n)
    {
        for (size_t i = 0; i < n; i++) {
            uint8_t c = static_cast<uint8_t>(in[i]);
            out[i] = (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c | 0x20) : c;
        }
    }
};

// Many small pieces for one Wyhash stream (the fields of every token of a rule), gathered and fed
// a buffer at a time: the stream's value does not depend on how its bytes are split, and each
// update call costs more than copying a few bytes.
class WyhashBatch {
public:
    explicit WyhashBatch(Wyhash& state)
        : m_state(state)
    {
    }
    ~WyhashBatch() { flush(); }
    WyhashBatch(const WyhashBatch&) = delete;
    WyhashBatch& operator=(const WyhashBatch&) = delete;

    void put(const void* bytes, size_t size)
    {
        if (size == 0)
            return;
        if (size > sizeof m_buffer - m_length) {
            flush();
            if (size > sizeof m_buffer) {
                m_state.update(std::string_view(static_cast<const char*>(bytes), size));
                return;
            }
        }
        std::memcpy(m_buffer + m_length, bytes, size);
        m_length += size;
    }
    void put(std::string_view bytes) { put(bytes.data(), bytes.size()); }
    void put_u32(uint32_t value) { put(&value, 4); }
    // Everything put so far goes into the stream.
    void flush()
    {
        if (m_length)
            m_state.update(std::string_view(m_buffer, m_length));
        m_length = 0;
    }

private:
    Wyhash& m_state;
    size_t m_length = 0;
    char m_buffer[240];
};

// The key hash of string-keyed ordered maps: bytes compared exactly.
struct StringHashContext {
    static uint32_t hash(std::string_view key) { return Wyhash::hash_u32(key); }
    static bool eql(std::string_view a, std::string_view b)
    {
        return a.size() == b.size() && (a.data() == b.data() || std::memcmp(a.data(), b.data(), a.size()) == 0);
    }
};

// A key made of a 64-bit value and a kind byte. Kinds 4 and 5 stand for themselves; kinds 0 to 3
// form one variant whose exact kind byte is part of the key.
struct TaggedKey {
    uint64_t value = 0;
    uint8_t kind = 0;

    static uint32_t hash(uint64_t value, uint8_t kind)
    {
        constexpr uint64_t K = 0xf1357aea2e62a9c5ULL;
        uint64_t variant = kind <= 3 ? 2 : (kind == 4 ? 0 : 1);
        uint64_t h = variant * K;
        if (variant == 2)
            h = (h + kind) * K;
        h = (h + value) * K;
        return static_cast<uint32_t>(std::rotl(h, 26));
    }
    static uint32_t hash(const TaggedKey& key) { return hash(key.value, key.kind); }
    static bool eql(const TaggedKey& a, const TaggedKey& b) { return a.value == b.value && a.kind == b.kind; }
    friend bool operator==(const TaggedKey&, const TaggedKey&) = default;
};

} // namespace kiv
