/*
 * Turns passwords into self-describing hash strings and checks passwords against them, computing
 * bcrypt over Blowfish and the three Argon2 variants over BLAKE2b. Hashing draws a fresh salt,
 * runs the chosen core and writes cost, salt and digest into the text. Verifying picks the scheme
 * from the caller's choice or the string's prefix, parses cost and salt back out, recomputes the
 * digest and compares. Refused input comes back as a named Failure value. Apart from constant
 * tables, this code keeps no state of its own between calls.
 */
#include "node/crypto/password_cores.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "node/crypto/blowfish.h"
#include "node/crypto/boring.h"
#include "node/crypto/own_digests.h"

namespace kiv::password {

namespace {

// --- base64 -----------------------------------------------------------------------------------

struct Codec {
    char symbols[64];
    // The inverse of `symbols`, indexed by character. 255 marks a character outside the alphabet
    // and cannot clash with a real value, which lies between 0 and 63.
    uint8_t values[256];
};

constexpr Codec make_codec(const char* symbols)
{
    Codec codec {};
    for (int i = 0; i < 256; i++)
        codec.values[i] = 255;
    for (int i = 0; i < 64; i++) {
        codec.symbols[i] = symbols[i];
        codec.values[static_cast<uint8_t>(symbols[i])] = static_cast<uint8_t>(i);
    }
    return codec;
}

// bcrypt orders its symbols differently from standard base64, so text written with one table
// decodes to other bytes with the other. The padding sign "=" is in neither table and is refused
// by base64_decode.
constexpr Codec bcrypt_codec = make_codec("./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
constexpr Codec standard_codec = make_codec("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");

const Codec& codec_of(Alphabet alphabet) { return alphabet == Alphabet::bcrypt ? bcrypt_codec : standard_codec; }

// --- Blowfish and bcrypt ----------------------------------------------------------------------

using crypto::Blowfish;
using crypto::blowfish_stream_word;

void expand_key(Blowfish& state, std::span<const uint8_t> key)
{
    crypto::blowfish_expand_key(state, key);
}

// The salted key schedule: the key is XORed over the P-array, then a running block is encrypted
// again and again, with salt mixed in each time, and its successive values replace the P-array and
// the S-boxes.
void expand_key_with_salt(Blowfish& state, std::span<const uint8_t> salt, std::span<const uint8_t> key)
{
    size_t position = 0;
    for (uint32_t& word : state.p)
        word ^= blowfish_stream_word(key, position);
    uint32_t left = 0, right = 0;
    // This position carries on from the P-array into the S-boxes and must not restart. The P-array
    // takes 18 words, so a 16-byte salt, which has four, is halfway through when the boxes begin.
    size_t salt_position = 0;
    for (int i = 0; i < 18; i += 2) {
        left ^= blowfish_stream_word(salt, salt_position);
        right ^= blowfish_stream_word(salt, salt_position);
        state.encrypt(left, right);
        state.p[i] = left, state.p[i + 1] = right;
    }
    for (auto& box : state.s) {
        for (int i = 0; i < 256; i += 2) {
            left ^= blowfish_stream_word(salt, salt_position);
            right ^= blowfish_stream_word(salt, salt_position);
            state.encrypt(left, right);
            box[i] = left, box[i + 1] = right;
        }
    }
}

// The slow part of bcrypt, whose work doubles with each step of `cost`: 10 means 1024 rounds, 31
// means 2^31. Callers check the cost first and pass a key of at least one byte, which bcrypt_key
// provides.
std::array<uint8_t, 24> eks_blowfish(uint32_t cost, std::span<const uint8_t> salt, std::span<const uint8_t> key)
{
    Blowfish state;
    state.reset();
    expand_key_with_salt(state, salt, key);
    for (uint64_t round = 0, rounds = uint64_t(1) << cost; round < rounds; round++) {
        // The key goes before the salt in each round. Swapping the two would give different hashes
        // and break every stored one.
        expand_key(state, key);
        expand_key(state, salt);
    }
    static constexpr char magic[] = "OrpheanBeholderScryDoubt";
    // The 24 characters, without the terminating zero, make six words, which are three Blowfish
    // blocks. Each block is encrypted 64 times on its own.
    uint32_t words[6];
    size_t position = 0;
    for (uint32_t& word : words)
        word = blowfish_stream_word({ reinterpret_cast<const uint8_t*>(magic), 24 }, position);
    for (int i = 0; i < 64; i++) {
        for (int j = 0; j < 6; j += 2)
            state.encrypt(words[j], words[j + 1]);
    }
    std::array<uint8_t, 24> out;
    for (int i = 0; i < 6; i++) {
        // Words are written with the high byte first. All 24 bytes are returned, but bcrypt stores
        // and compares only the first 23.
        out[i * 4] = uint8_t(words[i] >> 24), out[i * 4 + 1] = uint8_t(words[i] >> 16);
        out[i * 4 + 2] = uint8_t(words[i] >> 8), out[i * 4 + 3] = uint8_t(words[i]);
    }
    std::memset(&state, 0, sizeof state);
    return out;
}

// The key bcrypt feeds EksBlowfish: the password cut at 72 bytes, with a terminating zero byte
// when it leaves room for one.
size_t bcrypt_key(std::span<const uint8_t> password, uint8_t (&buffer)[72])
{
    // Zeroing the buffer also supplies the terminating byte. A 5-byte password gives a key of 6,
    // an empty one a key of a single zero byte, 71 bytes give 72 with the terminator, and 72 bytes
    // fill the key without one.
    std::memset(buffer, 0, sizeof buffer);
    size_t length = password.size() < 72 ? password.size() : 72;
    if (length)
        std::memcpy(buffer, password.data(), length);
    return password.size() <= 70 ? password.size() + 1 : 72;
}

// Every byte compared, one combined answer.
bool equal_in_constant_time(std::span<const uint8_t> a, std::span<const uint8_t> b)
{
    // Only a difference in length ends the comparison early. For equal lengths the loop runs to
    // the end, wherever the first difference lies.
    if (a.size() != b.size())
        return false;
    uint8_t difference = 0;
    for (size_t i = 0; i < a.size(); i++)
        difference |= a[i] ^ b[i];
    return difference == 0;
}

// A decimal number with an optional "+", within `limit`.
std::optional<uint64_t> parse_decimal(std::string_view text, uint64_t limit)
{
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // The limit is tested after each digit, so the value cannot overflow however long the text
        // is. With a limit of 255, "256" goes 2, 25, 256 and is refused at the last step. Leading
        // zeros are accepted.
        value = value * 10 + uint64_t(c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return value;
}

// --- BLAKE2b and Argon2 -----------------------------------------------------------------------

void blake2b(uint8_t* out, size_t out_length, std::initializer_list<std::span<const uint8_t>> parts)
{
    own_digest::Hasher hasher = own_digest::Hasher::blake2b(out_length);
    for (auto part : parts)
        hasher.update(part.data(), part.size());
    hasher.final(out, out_length);
}

// Low byte first whatever the machine's own byte order, because these bytes are hashed.
std::array<uint8_t, 4> le32(uint32_t value)
{
    return { uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24) };
}

// H' of RFC 9106 section 3.3.
void h_prime(uint8_t* out, uint32_t out_length, std::initializer_list<std::span<const uint8_t>> parts)
{
    auto length = le32(out_length);
    // Up to 64 bytes fit in one BLAKE2b output. The requested length is hashed in front of the
    // data, so a shorter result is not a prefix of a longer one.
    if (out_length <= 64) {
        own_digest::Hasher hasher = own_digest::Hasher::blake2b(out_length);
        hasher.update(length.data(), 4);
        for (auto part : parts)
            hasher.update(part.data(), part.size());
        hasher.final(out, out_length);
        return;
    }
    uint8_t v[64];
    own_digest::Hasher first = own_digest::Hasher::blake2b(64);
    first.update(length.data(), 4);
    for (auto part : parts)
        first.update(part.data(), part.size());
    first.final(v, 64);
    // Counts the 32-byte pieces taken from the chain before the last hash, which supplies the
    // remaining 33 to 64 bytes. For 1024 bytes it is 1055 / 32 - 2 = 30, so 960 bytes come from
    // the chain and 64 from the end. For 65 bytes it is 1, then 33.
    uint32_t whole = (out_length + 31) / 32 - 2;
    std::memcpy(out, v, 32);
    size_t written = 32;
    for (uint32_t i = 1; i < whole; i++) {
        uint8_t next[64];
        // Each link hashes the full 64 bytes of the one before but gives only its first 32 to the
        // output. The result goes through `next` so that input and output do not overlap.
        blake2b(next, 64, { std::span<const uint8_t>(v, 64) });
        std::memcpy(v, next, 64);
        std::memcpy(out + written, v, 32);
        written += 32;
    }
    blake2b(out + written, out_length - 32 * whole, { std::span<const uint8_t>(v, 64) });
}

// One Argon2 memory block of 128 words, 1024 bytes. The memory cost counts these blocks.
struct alignas(64) Block {
    uint64_t v[128];
};

inline uint64_t rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Addition with a product of the low halves added in, wrapping modulo 2^64. For 3 and 5 it gives 3
// + 5 + 2 * 15 = 38.
inline uint64_t mix(uint64_t a, uint64_t b) { return a + b + 2 * (a & 0xffffffffULL) * (b & 0xffffffffULL); }

// The BLAKE2b mixing step with `mix` in place of plain addition and no message words. The four
// updates depend on each other and must stay in this order.
inline void gb(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t& d)
{
    a = mix(a, b), d = rotr(d ^ a, 32);
    c = mix(c, d), b = rotr(b ^ c, 24);
    a = mix(a, b), d = rotr(d ^ a, 16);
    c = mix(c, d), b = rotr(b ^ c, 63);
}

// Treats the sixteen words as a 4 by 4 matrix, mixing its columns first and then its diagonals.
inline void permute(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3, uint64_t& v4, uint64_t& v5, uint64_t& v6, uint64_t& v7,
    uint64_t& v8, uint64_t& v9, uint64_t& v10, uint64_t& v11, uint64_t& v12, uint64_t& v13, uint64_t& v14, uint64_t& v15)
{
    gb(v0, v4, v8, v12), gb(v1, v5, v9, v13), gb(v2, v6, v10, v14), gb(v3, v7, v11, v15);
    gb(v0, v5, v10, v15), gb(v1, v6, v11, v12), gb(v2, v7, v8, v13), gb(v3, v4, v9, v14);
}

// G of RFC 9106 section 3.5 into `next`, overwriting it or XORed into it.
void compress(const Block& previous, const Block& reference, Block& next, bool with_xor)
{
    // The inputs are combined into a local copy before anything is written, so `next` may be the
    // same block as `reference`. next_addresses relies on that.
    Block r, keep;
    for (int i = 0; i < 128; i++)
        r.v[i] = previous.v[i] ^ reference.v[i];
    // `keep` holds the state from before the permutation and is XORed back in at the end. With
    // `with_xor` it also takes in the old contents of `next`, which therefore must be read here,
    // before they are overwritten.
    keep = r;
    if (with_xor) {
        for (int i = 0; i < 128; i++)
            keep.v[i] ^= next.v[i];
    }
    uint64_t* v = r.v;
    // The block is an 8 by 8 matrix of 16-byte cells, two words each. This loop permutes its rows
    // of 16 consecutive words; the next one permutes its columns, whose cells lie 16 words apart.
    for (int i = 0; i < 8; i++) {
        uint64_t* q = v + 16 * i;
        permute(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], q[8], q[9], q[10], q[11], q[12], q[13], q[14], q[15]);
    }
    for (int i = 0; i < 8; i++) {
        uint64_t* q = v + 2 * i;
        permute(q[0], q[1], q[16], q[17], q[32], q[33], q[48], q[49], q[64], q[65], q[80], q[81], q[96], q[97], q[112], q[113]);
    }
    for (int i = 0; i < 128; i++)
        next.v[i] = keep.v[i] ^ r.v[i];
}

// The layout shared by the segments of one computation. Lanes lie end to end in `memory`, each
// made of four segments, so block i of lane l is at l * lane_length + i. `memory` is borrowed from
// compute_tag, which owns the allocation.
struct Instance {
    Block* memory;
    uint32_t passes, lanes, segment_length, lane_length, memory_blocks;
    uint8_t version;
    Argon2Type type;
};

struct FreeBlocks {
    // The blocks come from aligned_alloc, so they have to go back through free and not delete.
    void operator()(Block* blocks) const { std::free(blocks); }
};

// Maps 32 pseudo-random bits to a block of the chosen lane that is already filled. `area` is the
// number of candidates: on the first pass the blocks made so far, later the three segments outside
// the current one, plus in the own lane those already made in this segment. The block just before
// the current one is left out, as compress already takes it as its other input.
uint32_t reference_index(const Instance& instance, uint32_t pass, uint32_t slice, uint32_t index, uint32_t pseudo_random, bool same_lane)
{
    uint32_t area;
    if (pass == 0) {
        if (slice == 0)
            area = index - 1;
        else if (same_lane)
            area = slice * instance.segment_length + index - 1;
        else
            area = slice * instance.segment_length + (index == 0 ? uint32_t(-1) : 0);
    } else {
        // Adding uint32_t(-1) subtracts one by wrapping. At the first position of a segment, the
        // last candidate in another lane is left out.
        area = instance.lane_length - instance.segment_length + (same_lane ? index - 1 : (index == 0 ? uint32_t(-1) : 0));
    }
    uint64_t relative = pseudo_random;
    // Squaring skews the choice towards recent blocks. With an area of 100 and an input of 2^31,
    // the square shifted down is 2^30, a quarter of the range, so the position is 100 - 1 - 25 =
    // 74. An input of 0 gives 99, the newest.
    relative = (relative * relative) >> 32;
    relative = area - 1 - ((uint64_t(area) * relative) >> 32);
    // After the first pass the window begins with the oldest data, just past the current segment,
    // and the modulo below wraps it round the lane. For slice 3 that place is the start of the
    // lane, hence 0.
    uint32_t start = pass != 0 && slice != 3 ? (slice + 1) * instance.segment_length : 0;
    return uint32_t((start + relative) % instance.lane_length);
}

void fill_segment(const Instance& instance, uint32_t pass, uint32_t lane, uint32_t slice)
{
    // Decides whether block choices come from a counter or from memory contents. argon2i always
    // uses the counter, argon2d never, and argon2id only in the first two slices of the first
    // pass.
    bool independent = instance.type == Argon2Type::argon2i || (instance.type == Argon2Type::argon2id && pass == 0 && slice < 2);
    Block zero {}, input {}, addresses {};
    auto next_addresses = [&] {
        // Raising the counter word before compressing makes each call produce a new batch of 128
        // values.
        input.v[6]++;
        compress(zero, input, addresses, false);
        compress(zero, addresses, addresses, false);
    };
    if (independent) {
        input.v[0] = pass, input.v[1] = lane, input.v[2] = slice, input.v[3] = instance.memory_blocks;
        input.v[4] = instance.passes, input.v[5] = uint64_t(instance.type);
    }
    // The first two blocks of each lane are already filled by compute_tag, so the very first
    // segment starts at 2. The loop then never meets i = 0, which is why the first batch of
    // addresses has to be made here.
    uint32_t start = pass == 0 && slice == 0 ? 2 : 0;
    if (independent && start == 2)
        next_addresses();
    uint32_t current = lane * instance.lane_length + slice * instance.segment_length + start;
    // At the start of a lane the previous block is the lane's last one. With a lane length of 8,
    // lane 0 starts at current 0 and previous 7. After one step previous would be 8, so the loop
    // sets it back to 0 when current is 1.
    uint32_t previous = current % instance.lane_length == 0 ? current + instance.lane_length - 1 : current - 1;
    for (uint32_t i = start; i < instance.segment_length; i++, current++, previous++) {
        if (current % instance.lane_length == 1)
            previous = current - 1;
        uint64_t pseudo_random;
        if (independent) {
            if (i % 128 == 0)
                next_addresses();
            pseudo_random = addresses.v[i % 128];
        } else {
            pseudo_random = instance.memory[previous].v[0];
        }
        // The high 32 bits choose the lane and the low 32 bits the block in it. In the first slice
        // of the first pass the other lanes have nothing finished to offer, so the choice stays in
        // this lane.
        uint32_t reference_lane = pass == 0 && slice == 0 ? lane : uint32_t((pseudo_random >> 32) % instance.lanes);
        uint32_t index = reference_index(instance, pass, slice, i, uint32_t(pseudo_random), reference_lane == lane);
        const Block& reference = instance.memory[uint64_t(instance.lane_length) * reference_lane + index];
        // Later passes XOR the new block into the old one, except in version 0x10, which
        // overwrites it.
        compress(instance.memory[previous], reference, instance.memory[current], instance.version != 0x10 && pass != 0);
    }
}

// Returns 255 for acceptable input, otherwise a code of at most 15. When several things are wrong,
// the order of the tests decides which code is reported.
Argon2Error validate(std::span<const uint8_t> password, std::span<const uint8_t> salt, const Argon2Parameters& p)
{
    constexpr uint64_t too_long = uint64_t(1) << 32;
    if (p.lanes == 0)
        return 14;
    if (p.lanes >= (1u << 24))
        return 15;
    // At least 8 blocks per lane gives each of the four segments two blocks, which the first
    // segment needs for its starting blocks. The product is taken in 64 bits so that it cannot
    // wrap.
    if (p.memory_cost < 8 || uint64_t(p.memory_cost) < 8 * uint64_t(p.lanes))
        return 12;
    if (p.time_cost == 0)
        return 10;
    if (password.size() >= too_long)
        return 3;
    if (salt.size() < 8)
        return 4;
    if (salt.size() >= too_long)
        return 5;
    if (p.secret.size() >= too_long)
        return 9;
    if (p.associated_data.size() >= too_long)
        return 7;
    if (p.tag_length < 4)
        return 0;
    return 255;
}

constexpr Argon2Error argon2_ok = 255;

// Runs Argon2 from start to finish and returns the tag. The input must have passed validate: zero
// lanes would divide by zero, and the length limits keep the 32-bit lengths hashed below exact.
std::vector<uint8_t> compute_tag(std::span<const uint8_t> password, std::span<const uint8_t> salt, const Argon2Parameters& p)
{
    Instance instance;
    instance.passes = p.time_cost, instance.lanes = p.lanes, instance.version = p.version, instance.type = p.type;
    // Memory is rounded down to a multiple of four blocks per lane. A cost of 100 with 3 lanes
    // gives segments of 8, lanes of 32 and 96 blocks in all. The starting hash below still takes
    // the requested 100.
    instance.segment_length = p.memory_cost / (4 * p.lanes);
    instance.lane_length = 4 * instance.segment_length;
    instance.memory_blocks = instance.lane_length * p.lanes;
    size_t bytes = size_t(instance.memory_blocks) * sizeof(Block);
    // aligned_alloc wants a size that is a multiple of the alignment, which holds for any number
    // of 1024-byte blocks.
    std::unique_ptr<Block, FreeBlocks> memory(static_cast<Block*>(std::aligned_alloc(128, bytes)));
    if (!memory)
        std::abort();
    std::memset(memory.get(), 0, bytes);
    instance.memory = memory.get();

    // The first 64 bytes hold the starting hash. The last 8 are rewritten for each starting block
    // with its index, 0 or 1, and its lane number, which makes the blocks differ.
    uint8_t h0[72];
    {
        own_digest::Hasher hasher = own_digest::Hasher::blake2b(64);
        auto add32 = [&](uint32_t value) {
            auto bytes = le32(value);
            hasher.update(bytes.data(), 4);
        };
        auto add_bytes = [&](std::span<const uint8_t> data) {
            // Each length is hashed ahead of its data, so moving a byte from the end of the
            // password to the front of the salt changes the result. An empty input still adds its
            // zero length.
            add32(uint32_t(data.size()));
            if (!data.empty())
                hasher.update(data.data(), data.size());
        };
        add32(p.lanes), add32(p.tag_length), add32(p.memory_cost), add32(p.time_cost), add32(p.version), add32(uint32_t(p.type));
        add_bytes(password), add_bytes(salt), add_bytes(p.secret), add_bytes(p.associated_data);
        hasher.final(h0, 64);
    }
    for (uint32_t lane = 0; lane < p.lanes; lane++) {
        for (uint32_t first = 0; first < 2; first++) {
            auto a = le32(first), b = le32(lane);
            std::memcpy(h0 + 64, a.data(), 4);
            std::memcpy(h0 + 68, b.data(), 4);
            uint8_t block[1024];
            h_prime(block, 1024, { std::span<const uint8_t>(h0, 72) });
            Block& target = instance.memory[uint64_t(lane) * instance.lane_length + first];
            for (int i = 0; i < 128; i++) {
                uint64_t word = 0;
                for (int k = 7; k >= 0; k--)
                    word = (word << 8) | block[i * 8 + k];
                target.v[i] = word;
            }
        }
    }
    std::memset(h0, 0, sizeof h0);

    bool parallel = p.parallel && p.lanes > 1;
    for (uint32_t pass = 0; pass < p.time_cost; pass++) {
        for (uint32_t slice = 0; slice < 4; slice++) {
            if (!parallel) {
                for (uint32_t lane = 0; lane < p.lanes; lane++)
                    fill_segment(instance, pass, lane, slice);
                continue;
            }
            // Lanes of one slice never read each other's current segment.
            std::vector<std::thread> threads;
            threads.reserve(p.lanes);
            for (uint32_t lane = 0; lane < p.lanes; lane++)
                threads.emplace_back([&instance, pass, lane, slice] { fill_segment(instance, pass, lane, slice); });
            // Every lane has to finish before the next slice starts, because that slice may read
            // what the other lanes have just written. The sequential branch above gives the same
            // result.
            for (auto& thread : threads)
                thread.join();
        }
    }

    // The result is the XOR of the last block of each lane, so every lane affects the tag.
    Block final_block = instance.memory[instance.lane_length - 1];
    for (uint32_t lane = 1; lane < p.lanes; lane++) {
        const Block& last = instance.memory[uint64_t(lane) * instance.lane_length + instance.lane_length - 1];
        for (int i = 0; i < 128; i++)
            final_block.v[i] ^= last.v[i];
    }
    uint8_t final_bytes[1024];
    for (int i = 0; i < 128; i++) {
        for (int k = 0; k < 8; k++)
            final_bytes[i * 8 + k] = uint8_t(final_block.v[i] >> (8 * k));
    }
    std::vector<uint8_t> tag(p.tag_length);
    h_prime(tag.data(), p.tag_length, { std::span<const uint8_t>(final_bytes, 1024) });
    std::memset(memory.get(), 0, bytes);
    return tag;
}

const char* argon2_name(Argon2Type type)
{
    switch (type) {
    case Argon2Type::argon2d: return "argon2d";
    case Argon2Type::argon2i: return "argon2i";
    case Argon2Type::argon2id: return "argon2id";
    }
    return "argon2id";
}

// Returns one part more than there are separators and keeps empty parts, so "$a$b" gives "", "a"
// and "b". The parts are views into `text`, which has to outlive them.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return parts;
        start = at + 1;
    }
}

// --- the cores --------------------------------------------------------------------------------

constexpr Failure weak_parameters { "WeakParameters" };
constexpr Failure invalid_encoding { "InvalidEncoding" };
constexpr Failure unexpected { "Unexpected" };
constexpr Failure no_space_left { "NoSpaceLeft" };
constexpr Failure unsupported_algorithm { "UnsupportedAlgorithm" };

bool draw_salt(uint8_t* bytes, size_t length)
{
    for (size_t done = 0; done < length;) {
        // getentropy refuses requests above 256 bytes, so longer ones are split.
        size_t piece = length - done < 256 ? length - done : 256;
        if (getentropy(bytes + done, piece) != 0)
            return false;
        done += piece;
    }
    return true;
}

// Passwords longer than bcrypt's 72 bytes are replaced by their SHA-512 digest, so every byte counts.
std::span<const uint8_t> bcrypt_password(std::span<const uint8_t> password, uint8_t (&digest)[64])
{
    // Exactly 72 bytes are still used as they are. The returned span may point into the caller's
    // `digest`, which must live as long as the span is used. Both hash and verify_bcrypt go
    // through here; if only one did, long passwords would stop matching.
    if (password.size() <= 72)
        return password;
    unsigned length = 0;
    const auto& b = node_crypto::boring();
    b.EVP_Digest(password.data(), password.size(), digest, &length, b.EVP_sha512(), nullptr);
    return { digest, 64 };
}

bool is_ascii(std::string_view text)
{
    for (unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

std::variant<bool, Failure> verify_bcrypt(std::span<const uint8_t> password, std::string_view stored)
{
    uint8_t digest[64];
    password = bcrypt_password(password, digest);
    if (!is_ascii(stored))
        return invalid_encoding;
    if (stored.starts_with("$2")) {
        auto parsed = bcrypt_from_string(stored);
        if (!parsed)
            return invalid_encoding;
        auto computed = bcrypt_compute(password, parsed->cost, parsed->salt);
        // bcrypt_from_string does not check the range of the cost, so one such as 99 parses and is
        // refused only here, as weak parameters.
        if (auto* failure = std::get_if<BcryptFailure>(&computed))
            return *failure == BcryptFailure::invalid_cost ? weak_parameters : invalid_encoding;
        const BcryptHash& mine = std::get<BcryptHash>(computed);
        // Cost and salt were handed to bcrypt_compute and come back unchanged, so the comparison
        // of the hashes decides the answer.
        bool same = mine.cost == parsed->cost;
        same &= equal_in_constant_time(mine.salt, parsed->salt);
        same &= equal_in_constant_time(mine.hash, parsed->hash);
        return same;
    }
    // The dollar-separated form: $bcrypt$r=<cost>$<salt>$<hash>, in the standard alphabet.
    if (!stored.starts_with("$"))
        return invalid_encoding;
    size_t second = stored.find('$', 1);
    if (second == std::string_view::npos)
        return invalid_encoding;
    // Another scheme's name is a mismatch, not a failure: an "$argon2id$" string checked with
    // bcrypt chosen explicitly gives false.
    if (stored.substr(1, second - 1) != "bcrypt")
        return false;
    std::string_view rest = stored.substr(second + 1);
    size_t third = rest.find('$');
    if (third == std::string_view::npos || !rest.starts_with("r=") || third <= 2)
        return invalid_encoding;
    auto cost = parse_decimal(rest.substr(2, third - 2), 255);
    // Two kinds of bad cost are told apart: 64 and above or no number at all is an encoding error,
    // while 0 to 3 and 32 to 63 are weak parameters once salt and hash have decoded.
    if (!cost || *cost > 63)
        return invalid_encoding;
    rest = rest.substr(third + 1);
    size_t fourth = rest.find('$');
    if (fourth == std::string_view::npos)
        return invalid_encoding;
    auto salt = base64_decode(Alphabet::standard, rest.substr(0, fourth));
    auto hash = base64_decode(Alphabet::standard, rest.substr(fourth + 1));
    if (!salt || salt->size() != 16 || !hash || hash->size() != 23)
        return invalid_encoding;
    if (*cost < 4 || *cost > 31)
        return weak_parameters;
    uint8_t key[72];
    size_t key_length = bcrypt_key(password, key);
    auto out = eks_blowfish(uint32_t(*cost), *salt, { key, key_length });
    std::memset(key, 0, sizeof key);
    return equal_in_constant_time({ out.data(), 23 }, *hash);
}

std::variant<bool, Failure> verify_argon2(std::span<const uint8_t> password, std::string_view stored)
{
    if (!is_ascii(stored))
        return invalid_encoding;
    std::string text(stored);
    size_t second = stored.starts_with("$") ? stored.find('$', 1) : std::string_view::npos;
    if (second != std::string_view::npos) {
        std::string_view field = stored.substr(second + 1);
        if (field.starts_with("v=")) {
            size_t end = field.find('$');
            // Only version 19 is let through here, although argon2_verify_phc by itself also reads
            // 16.
            if (field.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2) != "19")
                return invalid_encoding;
        } else {
            // A stored hash without its version field is version 0x13.
            text.insert(second + 1, "v=19$");
        }
        // Bounds on what a stored string may demand, checked before any memory is taken.
        auto fields = split(text, '$');
        if (fields.size() > 3) {
            for (std::string_view item : split(fields[3], ',')) {
                size_t equals = item.find('=');
                if (equals == std::string_view::npos || equals == 0)
                    continue;
                // Items that do not parse are passed over, since argon2_verify_phc refuses them
                // itself.
                auto value = parse_decimal(item.substr(equals + 1), 0xffffffffULL);
                if (!value)
                    continue;
                char name = item[0];
                // For memory the bound is 4194304 blocks of 1024 bytes, which is 4 GiB. The bound
                // on p also limits the threads, as compute_tag starts one for each lane.
                if ((name == 'm' && *value > 4194304) || (name == 't' && *value > 65536) || (name == 'p' && *value > 64))
                    return weak_parameters;
            }
        }
    }
    auto result = argon2_verify_phc(text, password);
    // Codes up to 15 come from validate and mean parameters out of range; anything else means the
    // string could not be read.
    if (auto* code = std::get_if<Argon2Error>(&result))
        return *code <= 15 ? weak_parameters : invalid_encoding;
    return std::get<bool>(result);
}

}  // namespace

size_t base64_encoded_length(size_t bytes)
{
    // Without padding, one left-over byte takes 2 characters and two take 3. A 16-byte salt gives
    // 4 * 5 + 2 = 22 characters and a 23-byte hash 4 * 7 + 3 = 31.
    static constexpr size_t tail[3] = { 0, 2, 3 };
    return 4 * (bytes / 3) + tail[bytes % 3];
}

std::string base64_encode(Alphabet alphabet, std::span<const uint8_t> bytes)
{
    const Codec& codec = codec_of(alphabet);
    std::string out;
    out.reserve(base64_encoded_length(bytes.size()));
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t group = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += codec.symbols[group >> 18];
        out += codec.symbols[(group >> 12) & 63];
        out += codec.symbols[(group >> 6) & 63];
        out += codec.symbols[group & 63];
    }
    if (bytes.size() - i == 1) {
        // The unused low bits of the last character are zero, which base64_decode insists on. In
        // the standard alphabet the byte 77 becomes 19 and 16, "TQ".
        out += codec.symbols[bytes[i] >> 2];
        out += codec.symbols[(bytes[i] & 3) << 4];
    } else if (bytes.size() - i == 2) {
        uint32_t group = (uint32_t(bytes[i]) << 8) | bytes[i + 1];
        out += codec.symbols[group >> 10];
        out += codec.symbols[(group >> 4) & 63];
        out += codec.symbols[(group & 15) << 2];
    }
    return out;
}

std::optional<std::vector<uint8_t>> base64_decode(Alphabet alphabet, std::string_view text)
{
    const Codec& codec = codec_of(alphabet);
    // A single left-over character carries 6 bits, too few for a byte. Empty text is valid and
    // gives an empty vector.
    if (text.size() % 4 == 1)
        return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(3 * (text.size() / 4) + 2);
    uint32_t group = 0;
    size_t count = 0;
    for (unsigned char c : text) {
        uint8_t value = codec.values[c];
        if (value == 255)
            return std::nullopt;
        group = (group << 6) | value;
        if (++count == 4) {
            out.push_back(uint8_t(group >> 16)), out.push_back(uint8_t(group >> 8)), out.push_back(uint8_t(group));
            group = 0, count = 0;
        }
    }
    if (count == 2) {
        // Two characters carry 12 bits, 4 of them spare, and those must be zero so that each byte
        // sequence has a single spelling. "TQ" decodes to 77, while "TR" is refused.
        if (group & 15)
            return std::nullopt;
        out.push_back(uint8_t(group >> 4));
    } else if (count == 3) {
        if (group & 3)
            return std::nullopt;
        out.push_back(uint8_t(group >> 10)), out.push_back(uint8_t(group >> 2));
    }
    return out;
}

// Takes the password as given and uses at most its first 72 bytes; the digest for longer ones is
// applied earlier, by bcrypt_password.
std::variant<BcryptHash, BcryptFailure> bcrypt_compute(std::span<const uint8_t> password, uint32_t cost, const std::array<uint8_t, 16>& salt)
{
    if (cost < 4 || cost > 31)
        return BcryptFailure::invalid_cost;
    uint8_t key[72];
    size_t key_length = bcrypt_key(password, key);
    auto out = eks_blowfish(cost, salt, { key, key_length });
    std::memset(key, 0, sizeof key);
    BcryptHash result;
    result.cost = cost;
    result.salt = salt;
    std::memcpy(result.hash.data(), out.data(), 23);
    return result;
}

std::string bcrypt_to_string(const BcryptHash& hash)
{
    std::string out = "$2b$";
    // The cost always takes two digits, so 5 is written "05". With 7 characters of prefix, 22 of
    // salt and 31 of hash the text is 60 long, the length bcrypt_from_string demands.
    out += char('0' + hash.cost / 10);
    out += char('0' + hash.cost % 10);
    out += '$';
    out += base64_encode(Alphabet::bcrypt, hash.salt);
    out += base64_encode(Alphabet::bcrypt, hash.hash);
    return out;
}

// Reads the fixed layout by position: version at 1, cost at 4, salt at 7 and hash at 29. `message`
// may be null; otherwise it is set on failure and points to a string literal.
std::optional<BcryptHash> bcrypt_from_string(std::string_view text, const char** message)
{
    auto fail = [&](const char* why) -> std::optional<BcryptHash> {
        if (message)
            *message = why;
        return std::nullopt;
    };
    if (text.size() != 60)
        return fail("the hash format is malformed; expected 60 bytes");
    if (text[0] != '$' || text[3] != '$' || text[6] != '$')
        return fail("the hash format is malformed");
    std::string_view version = text.substr(1, 2);
    if (version != "2y" && version != "2b" && version != "2a" && version != "2x")
        return fail("the hash prefix is not a bcrypt prefix");
    char high = text[4], low = text[5];
    // The tens place may also be a plus sign, so "+5" is read as 5.
    if (!(low >= '0' && low <= '9') || !((high >= '0' && high <= '9') || high == '+'))
        return fail("the cost value is not a number");
    auto salt = base64_decode(Alphabet::bcrypt, text.substr(7, 22));
    if (!salt || salt->size() != 16)
        return fail("the salt part is not valid base64");
    auto hash = base64_decode(Alphabet::bcrypt, text.substr(29, 31));
    if (!hash || hash->size() != 23)
        return fail("the hash part is not valid base64");
    BcryptHash result;
    result.cost = uint32_t(high == '+' ? 0 : high - '0') * 10 + uint32_t(low - '0');
    if (high == '+')
        result.cost = uint32_t(low - '0');
    std::memcpy(result.salt.data(), salt->data(), 16);
    std::memcpy(result.hash.data(), hash->data(), 23);
    return result;
}

std::variant<std::vector<uint8_t>, Argon2Error> argon2_raw(std::span<const uint8_t> password, std::span<const uint8_t> salt, const Argon2Parameters& parameters)
{
    Argon2Error error = validate(password, salt, parameters);
    if (error != argon2_ok)
        return error;
    return compute_tag(password, salt, parameters);
}

std::variant<std::string, Argon2Error> argon2_hash_to_phc(std::span<const uint8_t> password, std::span<const uint8_t> salt, const Argon2Parameters& parameters)
{
    auto tag = argon2_raw(password, salt, parameters);
    if (auto* error = std::get_if<Argon2Error>(&tag))
        return *error;
    // The secret and the associated data are not written into the text. If they were used, the
    // verifier has to be given the same ones again.
    std::string out = "$";
    out += argon2_name(parameters.type);
    out += "$v=" + std::to_string(parameters.version);
    out += "$m=" + std::to_string(parameters.memory_cost) + ",t=" + std::to_string(parameters.time_cost) + ",p=" + std::to_string(parameters.lanes);
    out += "$" + base64_encode(Alphabet::standard, salt);
    out += "$" + base64_encode(Alphabet::standard, std::get<std::vector<uint8_t>>(tag));
    return out;
}

// Reads the variant, version, costs and salt from the text, recomputes the tag and compares. Its
// limits on the costs are those of validate; the tighter ones for stored strings are applied in
// verify_argon2 before the call.
std::variant<bool, Argon2Error> argon2_verify_phc(std::string_view text, std::span<const uint8_t> password,
    std::span<const uint8_t> secret, std::span<const uint8_t> associated_data)
{
    auto fields = split(text, '$');
    // Six fields with a version, five without. The text starts with a dollar sign, so the first
    // field has to be empty.
    if ((fields.size() != 6 && fields.size() != 5) || !fields[0].empty())
        return argon2_decoding_failed;
    Argon2Parameters p;
    p.secret = secret;
    p.associated_data = associated_data;
    std::string_view variant = fields[1];
    if (variant == "argon2d" || variant == "Argon2d")
        p.type = Argon2Type::argon2d;
    else if (variant == "argon2i" || variant == "Argon2i")
        p.type = Argon2Type::argon2i;
    else if (variant == "argon2id" || variant == "Argon2id")
        p.type = Argon2Type::argon2id;
    else
        return argon2_decoding_failed;
    size_t next = 2;
    p.version = 0x10;
    if (fields.size() == 6) {
        auto version = split(fields[2], '=');
        if (version.size() != 2 || version[0] != "v")
            return argon2_decoding_failed;
        if (version[1] == "16")
            p.version = 0x10;
        else if (version[1] == "19")
            p.version = 0x13;
        else
            return argon2_decoding_failed;
        next = 3;
    }
    auto items = split(fields[next], ',');
    if (items.size() != 3)
        return argon2_decoding_failed;
    static constexpr std::string_view names[3] = { "m", "t", "p" };
    uint32_t values[3];
    // The three costs must come in exactly the order m, t, p, with none missing or added.
    for (int i = 0; i < 3; i++) {
        auto parts = split(items[i], '=');
        if (parts.size() != 2 || parts[0] != names[i])
            return argon2_decoding_failed;
        auto value = parse_decimal(parts[1], 0xffffffffULL);
        if (!value)
            return argon2_decoding_failed;
        values[i] = uint32_t(*value);
    }
    p.memory_cost = values[0], p.time_cost = values[1], p.lanes = values[2];
    auto salt = base64_decode(Alphabet::standard, fields[next + 1]);
    auto expected = base64_decode(Alphabet::standard, fields[next + 2]);
    if (!salt || !expected)
        return argon2_decoding_failed;
    // The stored tag sets the length to compute. An empty tag field decodes to zero bytes, and
    // validate refuses anything under 4 before the comparison is reached.
    p.tag_length = uint32_t(expected->size());
    p.parallel = p.lanes > 1;
    Argon2Error error = validate(password, *salt, p);
    if (error != argon2_ok)
        return error;
    auto tag = compute_tag(password, *salt, p);
    return equal_in_constant_time(tag, *expected);
}

std::optional<Algorithm> algorithm_from_name(std::string_view name)
{
    if (name == "argon2id")
        return Algorithm::argon2id;
    if (name == "argon2i")
        return Algorithm::argon2i;
    if (name == "argon2d")
        return Algorithm::argon2d;
    if (name == "bcrypt")
        return Algorithm::bcrypt;
    return std::nullopt;
}

Algorithm algorithm_from_hash(std::string_view stored)
{
    // A lone "$" is turned away here, so that stored[1] further down exists.
    if (!stored.starts_with("$") || stored.size() == 1)
        return Algorithm::none;
    if (stored.size() > 8 && stored.starts_with("$argon2d$"))
        return Algorithm::argon2d;
    // The closing dollar sign keeps this prefix from matching "$argon2id$", so the order of these
    // tests does not matter.
    if (stored.size() > 8 && stored.starts_with("$argon2i$"))
        return Algorithm::argon2i;
    if (stored.size() > 9 && stored.starts_with("$argon2id$"))
        return Algorithm::argon2id;
    if (stored.size() >= 7 && stored.substr(1, 6) == "bcrypt")
        return Algorithm::bcrypt;
    if (stored[1] == '2')
        return Algorithm::bcrypt;
    return Algorithm::none;
}

// Produces a complete string that verify can read without further settings. The salt is new on
// each call, so hashing one password twice gives different strings.
std::variant<std::string, Failure> hash(std::span<const uint8_t> password, const Options& options)
{
    if (options.algorithm == Algorithm::bcrypt) {
        uint8_t digest[64];
        password = bcrypt_password(password, digest);
        std::array<uint8_t, 16> salt;
        if (!draw_salt(salt.data(), salt.size()))
            return unexpected;
        auto computed = bcrypt_compute(password, options.bcrypt_cost, salt);
        std::memset(digest, 0, sizeof digest);
        if (auto* failure = std::get_if<BcryptFailure>(&computed))
            return *failure == BcryptFailure::invalid_cost ? weak_parameters : invalid_encoding;
        return bcrypt_to_string(std::get<BcryptHash>(computed));
    }
    uint8_t salt[32];
    if (!draw_salt(salt, sizeof salt))
        return unexpected;
    Argon2Parameters parameters;
    parameters.memory_cost = options.memory_cost;
    parameters.time_cost = options.time_cost;
    // Whatever is neither bcrypt, argon2i nor argon2d, Algorithm::none included, is hashed as
    // argon2id.
    parameters.type = options.algorithm == Algorithm::argon2i ? Argon2Type::argon2i
        : options.algorithm == Algorithm::argon2d             ? Argon2Type::argon2d
                                                              : Argon2Type::argon2id;
    auto text = argon2_hash_to_phc(password, { salt, sizeof salt }, parameters);
    if (auto* code = std::get_if<Argon2Error>(&text))
        return *code <= 15 ? weak_parameters : invalid_encoding;
    if (std::get<std::string>(text).size() > 4096)
        return no_space_left;
    // The move is spelled out because the string sits inside `text` and would otherwise be copied
    // into the result.
    return std::move(std::get<std::string>(text));
}

std::variant<bool, Failure> verify(std::span<const uint8_t> password, std::string_view stored, Algorithm algorithm)
{
    if (stored.empty())
        return false;
    if (algorithm == Algorithm::none) {
        algorithm = algorithm_from_hash(stored);
        if (algorithm == Algorithm::none)
            return unsupported_algorithm;
    }
    if (algorithm == Algorithm::bcrypt)
        return verify_bcrypt(password, stored);
    // For Argon2 the string itself names the variant. A caller who asks for argon2i but stores an
    // argon2id string still gets it checked as argon2id.
    return verify_argon2(password, stored);
}

}  // namespace kiv::password
