// HPACK (RFC 7541) codec: tables, integer and string coding, encoder and decoder.

#include "proto/h2/hpack.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/panic.h"
#include "base/wyhash.h"

namespace kiv::hpack {

// Turns header fields into HPACK bytes and back while keeping a dynamic table on both sides in
// step. Encoder::encode looks for a field in the static table, then in its dynamic table through
// hash chains, and writes an index or a literal. Decoder::decode reads any size updates and one
// field, then makes the matching table changes. Both rest on DynamicTable, which numbers entries
// with growing ids and keeps their text in a byte ring. Fields must be decoded in the order they
// were encoded, since an insertion shifts the dynamic indexes. fuzz_one_input drives the codec
// through a round trip.
constexpr StaticEntry static_table[static_table_size] = {
    {":authority", ""},
    {":method", "GET"},
    {":method", "POST"},
    {":path", "/"},
    {":path", "/index.html"},
    {":scheme", "http"},
    {":scheme", "https"},
    {":status", "200"},
    {":status", "204"},
    {":status", "206"},
    {":status", "304"},
    {":status", "400"},
    {":status", "404"},
    {":status", "500"},
    {"accept-charset", ""},
    {"accept-encoding", "gzip, deflate"},
    {"accept-language", ""},
    {"accept-ranges", ""},
    {"accept", ""},
    {"access-control-allow-origin", ""},
    {"age", ""},
    {"allow", ""},
    {"authorization", ""},
    {"cache-control", ""},
    {"content-disposition", ""},
    {"content-encoding", ""},
    {"content-language", ""},
    {"content-length", ""},
    {"content-location", ""},
    {"content-range", ""},
    {"content-type", ""},
    {"cookie", ""},
    {"date", ""},
    {"etag", ""},
    {"expect", ""},
    {"expires", ""},
    {"from", ""},
    {"host", ""},
    {"if-match", ""},
    {"if-modified-since", ""},
    {"if-none-match", ""},
    {"if-range", ""},
    {"if-unmodified-since", ""},
    {"last-modified", ""},
    {"link", ""},
    {"location", ""},
    {"max-forwards", ""},
    {"proxy-authenticate", ""},
    {"proxy-authorization", ""},
    {"range", ""},
    {"referer", ""},
    {"refresh", ""},
    {"retry-after", ""},
    {"server", ""},
    {"set-cookie", ""},
    {"strict-transport-security", ""},
    {"transfer-encoding", ""},
    {"user-agent", ""},
    {"vary", ""},
    {"via", ""},
    {"www-authenticate", ""},
};

// Code and length of every symbol, in symbol order (RFC 7541 Appendix B).
constexpr HuffmanCode huffman_codes[257] = {
    {0x1ff8, 13}, {0x7fffd8, 23}, {0xfffffe2, 28}, {0xfffffe3, 28}, {0xfffffe4, 28}, {0xfffffe5, 28},
    {0xfffffe6, 28}, {0xfffffe7, 28}, {0xfffffe8, 28}, {0xffffea, 24}, {0x3ffffffc, 30}, {0xfffffe9, 28},
    {0xfffffea, 28}, {0x3ffffffd, 30}, {0xfffffeb, 28}, {0xfffffec, 28}, {0xfffffed, 28}, {0xfffffee, 28},
    {0xfffffef, 28}, {0xffffff0, 28}, {0xffffff1, 28}, {0xffffff2, 28}, {0x3ffffffe, 30}, {0xffffff3, 28},
    {0xffffff4, 28}, {0xffffff5, 28}, {0xffffff6, 28}, {0xffffff7, 28}, {0xffffff8, 28}, {0xffffff9, 28},
    {0xffffffa, 28}, {0xffffffb, 28}, {0x14, 6}, {0x3f8, 10}, {0x3f9, 10}, {0xffa, 12}, {0x1ff9, 13}, {0x15, 6},
    {0xf8, 8}, {0x7fa, 11}, {0x3fa, 10}, {0x3fb, 10}, {0xf9, 8}, {0x7fb, 11}, {0xfa, 8}, {0x16, 6}, {0x17, 6},
    {0x18, 6}, {0x0, 5}, {0x1, 5}, {0x2, 5}, {0x19, 6}, {0x1a, 6}, {0x1b, 6}, {0x1c, 6}, {0x1d, 6}, {0x1e, 6},
    {0x1f, 6}, {0x5c, 7}, {0xfb, 8}, {0x7ffc, 15}, {0x20, 6}, {0xffb, 12}, {0x3fc, 10}, {0x1ffa, 13}, {0x21, 6},
    {0x5d, 7}, {0x5e, 7}, {0x5f, 7}, {0x60, 7}, {0x61, 7}, {0x62, 7}, {0x63, 7}, {0x64, 7}, {0x65, 7},
    {0x66, 7}, {0x67, 7}, {0x68, 7}, {0x69, 7}, {0x6a, 7}, {0x6b, 7}, {0x6c, 7}, {0x6d, 7}, {0x6e, 7},
    {0x6f, 7}, {0x70, 7}, {0x71, 7}, {0x72, 7}, {0xfc, 8}, {0x73, 7}, {0xfd, 8}, {0x1ffb, 13}, {0x7fff0, 19},
    {0x1ffc, 13}, {0x3ffc, 14}, {0x22, 6}, {0x7ffd, 15}, {0x3, 5}, {0x23, 6}, {0x4, 5}, {0x24, 6}, {0x5, 5},
    {0x25, 6}, {0x26, 6}, {0x27, 6}, {0x6, 5}, {0x74, 7}, {0x75, 7}, {0x28, 6}, {0x29, 6}, {0x2a, 6}, {0x7, 5},
    {0x2b, 6}, {0x76, 7}, {0x2c, 6}, {0x8, 5}, {0x9, 5}, {0x2d, 6}, {0x77, 7}, {0x78, 7}, {0x79, 7}, {0x7a, 7},
    {0x7b, 7}, {0x7ffe, 15}, {0x7fc, 11}, {0x3ffd, 14}, {0x1ffd, 13}, {0xffffffc, 28}, {0xfffe6, 20},
    {0x3fffd2, 22}, {0xfffe7, 20}, {0xfffe8, 20}, {0x3fffd3, 22}, {0x3fffd4, 22}, {0x3fffd5, 22},
    {0x7fffd9, 23}, {0x3fffd6, 22}, {0x7fffda, 23}, {0x7fffdb, 23}, {0x7fffdc, 23}, {0x7fffdd, 23},
    {0x7fffde, 23}, {0xffffeb, 24}, {0x7fffdf, 23}, {0xffffec, 24}, {0xffffed, 24}, {0x3fffd7, 22},
    {0x7fffe0, 23}, {0xffffee, 24}, {0x7fffe1, 23}, {0x7fffe2, 23}, {0x7fffe3, 23}, {0x7fffe4, 23},
    {0x1fffdc, 21}, {0x3fffd8, 22}, {0x7fffe5, 23}, {0x3fffd9, 22}, {0x7fffe6, 23}, {0x7fffe7, 23},
    {0xffffef, 24}, {0x3fffda, 22}, {0x1fffdd, 21}, {0xfffe9, 20}, {0x3fffdb, 22}, {0x3fffdc, 22},
    {0x7fffe8, 23}, {0x7fffe9, 23}, {0x1fffde, 21}, {0x7fffea, 23}, {0x3fffdd, 22}, {0x3fffde, 22},
    {0xfffff0, 24}, {0x1fffdf, 21}, {0x3fffdf, 22}, {0x7fffeb, 23}, {0x7fffec, 23}, {0x1fffe0, 21},
    {0x1fffe1, 21}, {0x3fffe0, 22}, {0x1fffe2, 21}, {0x7fffed, 23}, {0x3fffe1, 22}, {0x7fffee, 23},
    {0x7fffef, 23}, {0xfffea, 20}, {0x3fffe2, 22}, {0x3fffe3, 22}, {0x3fffe4, 22}, {0x7ffff0, 23},
    {0x3fffe5, 22}, {0x3fffe6, 22}, {0x7ffff1, 23}, {0x3ffffe0, 26}, {0x3ffffe1, 26}, {0xfffeb, 20},
    {0x7fff1, 19}, {0x3fffe7, 22}, {0x7ffff2, 23}, {0x3fffe8, 22}, {0x1ffffec, 25}, {0x3ffffe2, 26},
    {0x3ffffe3, 26}, {0x3ffffe4, 26}, {0x7ffffde, 27}, {0x7ffffdf, 27}, {0x3ffffe5, 26}, {0xfffff1, 24},
    {0x1ffffed, 25}, {0x7fff2, 19}, {0x1fffe3, 21}, {0x3ffffe6, 26}, {0x7ffffe0, 27}, {0x7ffffe1, 27},
    {0x3ffffe7, 26}, {0x7ffffe2, 27}, {0xfffff2, 24}, {0x1fffe4, 21}, {0x1fffe5, 21}, {0x3ffffe8, 26},
    {0x3ffffe9, 26}, {0xffffffd, 28}, {0x7ffffe3, 27}, {0x7ffffe4, 27}, {0x7ffffe5, 27}, {0xfffec, 20},
    {0xfffff3, 24}, {0xfffed, 20}, {0x1fffe6, 21}, {0x3fffe9, 22}, {0x1fffe7, 21}, {0x1fffe8, 21},
    {0x7ffff3, 23}, {0x3fffea, 22}, {0x3fffeb, 22}, {0x1ffffee, 25}, {0x1ffffef, 25}, {0xfffff4, 24},
    {0xfffff5, 24}, {0x3ffffea, 26}, {0x7ffff4, 23}, {0x3ffffeb, 26}, {0x7ffffe6, 27}, {0x3ffffec, 26},
    {0x3ffffed, 26}, {0x7ffffe7, 27}, {0x7ffffe8, 27}, {0x7ffffe9, 27}, {0x7ffffea, 27}, {0x7ffffeb, 27},
    {0xffffffe, 28}, {0x7ffffec, 27}, {0x7ffffed, 27}, {0x7ffffee, 27}, {0x7ffffef, 27}, {0x7fffff0, 27},
    {0x3ffffee, 26}, {0x3fffffff, 30},
};

namespace {

// Names hash with the seed-0 32-bit wyhash of the maps; the pair hash seeds the value with it.
uint32_t hash_name(std::string_view name) { return Wyhash::hash_u32(name); }
// Equal hashes only select candidates: Encoder::find_dynamic compares the bytes as well, so a
// collision costs time and never a wrong index.
uint32_t hash_name_value(uint32_t name_hash, std::string_view value)
{
    return static_cast<uint32_t>(Wyhash::one_shot(name_hash, value));
}

// Open-addressed index from a cheap name hash to the first static entry with that name, built at
// compile time so a lookup costs no initialisation guard and no full hash of the name.
struct StaticNameIndex {
    // Must stay a power of two, because probing wraps with a mask, and larger than the number of
    // distinct names, because a lookup for an unknown name stops only at an empty slot.
    static constexpr uint32_t slots = 128;
    uint8_t indexes[slots] = {}; // HPACK index, 0 for an empty slot
};

// Mixes the length with the second, last and middle characters. The builder and find_static_name
// must use this same function, or names would be looked for in the wrong slots. Collisions are
// fine, as both sides probe linearly.
constexpr uint32_t static_name_slot(std::string_view name)
{
    if (name.empty())
        return 0;
    const uint32_t len = static_cast<uint32_t>(name.size());
    // The modulo keeps a one-character name in bounds: 1 % 1 is 0, so its only character is read.
    const uint32_t mixed = len * 0x9e3779b1u
        ^ (static_cast<uint8_t>(name[1 % len]) * 0x85ebca6bu)
        ^ (static_cast<uint8_t>(name[len - 1]) * 0xc2b2ae35u)
        ^ (static_cast<uint8_t>(name[len / 2]) * 0x27d4eb2fu);
    return (mixed >> 16) & (StaticNameIndex::slots - 1);
}

constexpr StaticNameIndex build_static_names(const StaticEntry* table)
{
    StaticNameIndex built;
    for (uint8_t i = 1; i <= static_table_size; ++i) {
        // Entries with the same name are adjacent in the table, so comparing with the previous one
        // is enough to keep only the first. For ":status" that is index 8, and indexes 9 to 14 are
        // reached by walking on from it.
        if (i > 1 && table[i - 1].name == table[i - 2].name)
            continue;
        uint32_t slot = static_name_slot(table[i - 1].name);
        while (built.indexes[slot] != 0)
            slot = (slot + 1) & (StaticNameIndex::slots - 1);
        built.indexes[slot] = i;
    }
    return built;
}

// Huffman decoding: codes up to `primary_bits` long resolve with one table read; longer ones
// (rare in header text) by the canonical first-code-per-length walk.
constexpr unsigned primary_bits = 10;
// Length of the longest code in huffman_codes. The per-length arrays are indexed directly by
// length, so they have one element more and leave element 0 unused.
constexpr unsigned longest_code = 30;

// Two views of the same code. `primary` is indexed by the next 10 input bits. The other arrays
// serve the longer codes: for each length they hold the first code, the number of codes and where
// its symbols begin in `sorted`, which lists symbols by length and then by symbol value.
struct HuffmanDecodeTables {
    struct Short {
        uint16_t symbol;
        uint8_t length; // 0: the code is longer than `primary_bits`
    };
    Short primary[1u << primary_bits] = {};
    uint32_t first_code[longest_code + 1] = {};
    uint16_t count[longest_code + 1] = {};
    uint16_t first_position[longest_code + 1] = {};
    uint16_t sorted[257] = {};
};

constexpr HuffmanDecodeTables build_decode_tables()
{
    HuffmanDecodeTables t;
    for (unsigned symbol = 0; symbol < 257; ++symbol)
        ++t.count[huffman_codes[symbol].length];
    uint16_t position = 0;
    for (unsigned length = 1; length <= longest_code; ++length) {
        // Running sum of the counts: the symbols of one length start where those of the shorter
        // lengths end.
        t.first_position[length] = position;
        position = static_cast<uint16_t>(position + t.count[length]);
    }
    uint16_t filled[longest_code + 1] = {};
    for (unsigned symbol = 0; symbol < 257; ++symbol) {
        const HuffmanCode code = huffman_codes[symbol];
        t.sorted[t.first_position[code.length] + filled[code.length]++] = static_cast<uint16_t>(symbol);
        // The count was just raised, so 1 means this is the first symbol of its length, which in
        // symbol order also has the lowest code of that length.
        if (filled[code.length] == 1)
            t.first_code[code.length] = code.bits; // symbols of one length take consecutive codes
        if (code.length <= primary_bits) {
            // A short code owns every 10-bit value that starts with it. The letter a has the 5-bit
            // code 3, so its spread is 32 and it fills indexes 96 to 127, whatever the five bits
            // after it are.
            const unsigned spread = 1u << (primary_bits - code.length);
            for (unsigned k = 0; k < spread; ++k)
                t.primary[(code.bits << (primary_bits - code.length)) + k] = {static_cast<uint16_t>(symbol), code.length};
        }
    }
    return t;
}

constexpr HuffmanDecodeTables huffman_decode_tables = build_decode_tables();

} // namespace

constexpr StaticNameIndex static_names = build_static_names(static_table);

// Returns the HPACK index of the first static entry with this name, or 0 when there is none. The
// slot hash looks at only a few characters, so the full name is compared before a hit is accepted.
uint8_t find_static_name(std::string_view name)
{
    for (uint32_t slot = static_name_slot(name); static_names.indexes[slot] != 0;
         slot = (slot + 1) & (StaticNameIndex::slots - 1)) {
        if (static_table[static_names.indexes[slot] - 1].name == name)
            return static_names.indexes[slot];
    }
    return 0;
}

std::string_view status_name(Status status)
{
    // There is no default case, so a compiler can warn when a new status lacks a text. The return
    // after the switch handles a value outside the enumeration.
    switch (status) {
    case Status::ok: return "ok";
    case Status::truncated: return "truncated";
    case Status::bad_index: return "bad index";
    case Status::integer_overflow: return "integer overflow";
    case Status::bad_huffman: return "bad Huffman code";
    case Status::table_size_above_limit: return "table size above limit";
    case Status::field_too_large: return "field too large";
    case Status::out_of_memory: return "out of memory";
    }
    return "unknown";
}

// Writes `value` into the low `prefix_bits` of a first byte that also carries `flags`, continuing
// in 7-bit groups, lowest first. Returns the position after the last byte, or null when the space
// runs out, in which case some bytes may already be written. With a 7-bit prefix, 300 becomes a
// full prefix of 127, then 173 as 0xad 0x01.
uint8_t* encode_integer(uint8_t* dst, uint8_t* end, uint32_t value, uint8_t prefix_bits, uint8_t flags)
{
    const uint32_t limit = (1u << prefix_bits) - 1;
    if (dst >= end)
        return nullptr;
    // Strictly less: a prefix of all ones announces continuation bytes, so a value equal to the
    // limit is written as the limit followed by a zero byte.
    if (value < limit) {
        *dst++ = static_cast<uint8_t>(flags | value);
        return dst;
    }
    *dst++ = static_cast<uint8_t>(flags | limit);
    value -= limit;
    while (value >= 0x80) {
        if (dst >= end)
            return nullptr;
        *dst++ = static_cast<uint8_t>(0x80 | (value & 0x7f));
        value >>= 7;
    }
    if (dst >= end)
        return nullptr;
    *dst++ = static_cast<uint8_t>(value);
    return dst;
}

// Reverse of encode_integer; the bits above the prefix are ignored, so the caller must have looked
// at them already. `src` and `value` change only on success, which lets callers return an error
// without restoring their position.
Status decode_integer(const uint8_t*& src, const uint8_t* end, uint8_t prefix_bits, uint32_t& value)
{
    if (src >= end)
        return Status::truncated;
    const uint32_t limit = (1u << prefix_bits) - 1;
    const uint8_t* p = src;
    uint64_t v = *p++ & limit;
    if (v == limit) {
        // Five continuation bytes carry 35 bits, enough for any 32-bit value; more is refused.
        for (unsigned shift = 0;; shift += 7) {
            // Tested before the end of input, so five continuation bytes that all ask for more
            // give integer_overflow even when nothing follows them.
            if (shift > 28)
                return Status::integer_overflow;
            if (p >= end)
                return Status::truncated;
            const uint8_t byte = *p++;
            v += static_cast<uint64_t>(byte & 0x7f) << shift;
            // The sum is kept in 64 bits because the fifth group is shifted by 28 and can reach
            // past bit 31. Checking after each addition catches that before the value is narrowed.
            if (v > UINT32_MAX)
                return Status::integer_overflow;
            if ((byte & 0x80) == 0)
                break;
        }
    }
    value = static_cast<uint32_t>(v);
    src = p;
    return Status::ok;
}

// Rounds the bit total up to whole bytes, since the last byte is padded. This is exactly the
// number of bytes huffman_encode writes.
size_t huffman_encoded_length(std::string_view text)
{
    uint64_t bits = 0;
    for (unsigned char c : text)
        bits += huffman_codes[c].length;
    return static_cast<size_t>((bits + 7) / 8);
}

// Has no end pointer: the caller must have huffman_encoded_length(text) bytes free at `dst`, as
// write_string checks beforehand.
uint8_t* huffman_encode(std::string_view text, uint8_t* dst)
{
    uint64_t pending = 0; // the low `count` bits are not written yet
    unsigned count = 0;
    for (unsigned char c : text) {
        const HuffmanCode code = huffman_codes[c];
        // At most 7 bits are left over from the previous symbol and a code adds at most 30, so the
        // unwritten bits always fit. Bits already written drift upwards and are cut off by the
        // cast to a byte.
        pending = (pending << code.length) | code.bits;
        count += code.length;
        while (count >= 8) {
            count -= 8;
            *dst++ = static_cast<uint8_t>(pending >> count);
        }
    }
    // Fills the last byte with ones, the start of the EOS code, which huffman_decode accepts as
    // padding. The letter a alone is 00011, so it becomes 00011111, or 0x1f.
    if (count > 0)
        *dst++ = static_cast<uint8_t>((pending << (8 - count)) | (0xffu >> count));
    return dst;
}

// Decodes all of `src` into at most `room` characters. `written` is set only on success, but `out`
// may hold a partial result after a failure.
Status huffman_decode(std::span<const uint8_t> src, char* out, size_t room, size_t& written)
{
    const HuffmanDecodeTables& t = huffman_decode_tables;
    uint64_t bits = 0; // the next `count` input bits, most significant first; zeros below them
    unsigned count = 0;
    size_t in = 0;
    size_t produced = 0;
    for (;;) {
        // Tops up the window whenever a whole byte fits. Afterwards at least 57 bits are present
        // unless the input is used up, so even a 30-bit code is complete and only the end of the
        // input can cut a code short.
        while (count <= 56 && in < src.size()) {
            bits |= static_cast<uint64_t>(src[in++]) << (56 - count);
            count += 8;
        }
        if (count == 0)
            break;
        unsigned length = 0;
        unsigned symbol = 0;
        const HuffmanDecodeTables::Short entry = t.primary[bits >> (64 - primary_bits)];
        if (entry.length != 0) {
            // The zeros below the last real bits can select a code longer than what is left. Seven
            // padding ones select index 0x3f8, a 10-bit code, and with a count of 7 it is not
            // taken, so the padding check below decides.
            if (entry.length <= count) {
                length = entry.length;
                symbol = entry.symbol;
            }
        } else {
            const unsigned most = count < longest_code ? count : longest_code;
            for (unsigned l = primary_bits + 1; l <= most; ++l) {
                const uint32_t code = static_cast<uint32_t>(bits >> (64 - l));
                // The subtraction is unsigned, so one comparison tests both ends of the range. The
                // 11-bit codes are 0x7fa to 0x7fc: 0x7fb gives 1, below the count of 3, and picks
                // the second symbol of that length, while 0x7fd gives 3 and the search goes on to
                // 12 bits.
                if (code - t.first_code[l] < t.count[l]) {
                    length = l;
                    symbol = t.sorted[t.first_position[l] + (code - t.first_code[l])];
                    break;
                }
            }
        }
        if (length == 0) {
            // No whole code in the last bits (at most 29 remain once the input is read): they must
            // be padding, under 8 bits of the EOS prefix (all ones).
            if (count > 7 || (bits >> (64 - count)) != (1u << count) - 1)
                return Status::bad_huffman;
            break;
        }
        // Symbol 256 is EOS, which may appear only as a padding prefix. A complete one is an
        // error, and it would not fit in a character either.
        if (symbol == 256)
            return Status::bad_huffman;
        // Checked only when another character is due, so text that fills the room exactly still
        // succeeds.
        if (produced == room)
            return Status::field_too_large;
        out[produced++] = static_cast<char>(symbol);
        bits <<= length;
        count -= length;
    }
    written = produced;
    return Status::ok;
}

// ---- Dynamic table ----

void DynamicTable::copy_out(uint32_t offset, uint32_t len, char* out) const
{
    // Also covers a table holding only empty strings, where no byte ring has been allocated and
    // the pointer is null.
    if (len == 0)
        return;
    // The text may run past the end of the ring and continue at its start. In a ring of 256 bytes,
    // 20 bytes at offset 250 are copied as 6 from the end and 14 from the beginning.
    const uint32_t first = std::min(len, bytes_cap_ - offset);
    std::memcpy(out, bytes_ + offset, first);
    if (first < len)
        std::memcpy(out + first, bytes_, len - first);
}

// Compares exactly text.size() bytes and knows nothing of the entry's own length, so comparing
// lengths is up to the caller.
bool DynamicTable::equals(uint32_t offset, std::string_view text) const
{
    const uint32_t len = static_cast<uint32_t>(text.size());
    if (len == 0)
        return true;
    const uint32_t first = std::min(len, bytes_cap_ - offset);
    return std::memcmp(bytes_ + offset, text.data(), first) == 0
        && (first == len || std::memcmp(bytes_, text.data() + first, len - first) == 0);
}

// Appends at the write position, splitting the text at the end of the ring when needed. It does
// not check for free space: insert() must have evicted or grown first, or live text would be
// overwritten.
void DynamicTable::write_ring(std::string_view text)
{
    const uint32_t len = static_cast<uint32_t>(text.size());
    if (len == 0)
        return;
    const uint32_t first = std::min(len, bytes_cap_ - write_pos_);
    std::memcpy(bytes_ + write_pos_, text.data(), first);
    if (first < len)
        std::memcpy(bytes_, text.data() + first, len - first);
    write_pos_ = wrap(uint64_t(write_pos_) + len);
}

// The table must not be empty. Neither the record nor its text is erased: advancing the first id
// is what makes the entry dead, and its space is reused later.
void DynamicTable::evict_oldest()
{
    const Entry& entry = by_id(first_id_);
    size_ -= entry.name_len + entry.value_len + entry_overhead;
    bytes_used_ -= entry.name_len + entry.value_len;
    ++first_id_;
    // With nothing left alive the ring can start over at offset 0, which makes it less likely that
    // the next text has to be split.
    if (first_id_ == next_id_)
        write_pos_ = 0;
}

// Evicts oldest entries until the rest fit. Raising the capacity allocates nothing, since insert()
// grows the storage on demand, and lowering it keeps the buffers.
void DynamicTable::set_capacity(uint32_t capacity)
{
    capacity_ = capacity;
    while (size_ > capacity_)
        evict_oldest();
}

// Dry run of set_capacity: tells how many of the newest entries would survive without evicting
// any. Decoder::decode uses it to check indexes against a size update that it has not applied yet.
uint32_t DynamicTable::count_after_shrink(uint32_t capacity) const
{
    uint32_t size = size_;
    uint64_t id = first_id_;
    while (size > capacity) {
        const Entry& entry = by_id(id++);
        size -= entry.name_len + entry.value_len + entry_overhead;
    }
    return static_cast<uint32_t>(next_id_ - id);
}

// Makes room for `slots_needed` records and `bytes_needed` bytes after evicting the entries before
// `first_survivor`; the byte ring is compacted when it is replaced.
bool DynamicTable::grow(uint32_t slots_needed, uint64_t first_survivor, uint64_t bytes_needed)
{
    const uint32_t slots = entries_ ? entry_mask_ + 1 : 0;
    uint32_t new_slots = slots;
    if (slots_needed > slots) {
        // Starting from 8 and doubling keeps the slot count a power of two, as finding a record by
        // `id & mask` requires. Live ids are consecutive, so no two of them share a slot while
        // there are at least as many slots as entries.
        new_slots = slots ? slots : 8;
        while (new_slots < slots_needed)
            new_slots *= 2;
    }
    uint32_t new_bytes_cap = bytes_cap_;
    if (bytes_needed > bytes_cap_) {
        // Doubles the ring but does not go past the table capacity unless the request itself needs
        // it. With 256 bytes held, 300 needed and a capacity of 4096 the new size is 512; with a
        // capacity of 400 it is 400.
        uint64_t doubled = std::max<uint64_t>(256, uint64_t(bytes_cap_) * 2);
        new_bytes_cap = static_cast<uint32_t>(std::max<uint64_t>(bytes_needed, std::min<uint64_t>(doubled, capacity_)));
    }
    Entry* new_entries = nullptr;
    char* new_bytes = nullptr;
    // Both allocations come before the first eviction. If either fails, the table is exactly as it
    // was, and the encoder relies on that when it falls back to a literal without indexing.
    if (new_slots != slots) {
        new_entries = static_cast<Entry*>(std::malloc(sizeof(Entry) * size_t(new_slots)));
        if (!new_entries)
            return false;
    }
    if (new_bytes_cap != bytes_cap_) {
        new_bytes = static_cast<char*>(std::malloc(new_bytes_cap));
        if (!new_bytes) {
            std::free(new_entries);
            return false;
        }
    }
    while (first_id_ < first_survivor)
        evict_oldest();
    // Records move first, because by_id() in the byte copy below must already find them through
    // the new array and mask. They are placed again one by one, as a wider mask gives many ids
    // another slot.
    if (new_entries) {
        const uint32_t new_mask = new_slots - 1;
        for (uint64_t id = first_id_; id < next_id_; ++id)
            new_entries[id & new_mask] = entries_[id & entry_mask_];
        std::free(entries_);
        entries_ = new_entries;
        entry_mask_ = new_mask;
    }
    if (new_bytes) {
        // Packs the surviving texts oldest first from offset 0. copy_out still reads the old ring
        // through the old offset, so that offset may be replaced only after the copy.
        uint32_t at = 0;
        for (uint64_t id = first_id_; id < next_id_; ++id) {
            Entry& entry = by_id(id);
            const uint32_t len = entry.name_len + entry.value_len;
            copy_out(entry.offset, len, new_bytes + at);
            entry.offset = at;
            at += len;
        }
        std::free(bytes_);
        bytes_ = new_bytes;
        bytes_cap_ = new_bytes_cap;
        // A full ring wraps at once, keeping the write position below the capacity.
        write_pos_ = at == new_bytes_cap ? 0 : at;
    }
    return true;
}

// Works out the evictions and the space needed before changing anything, so out_of_memory leaves
// the table untouched. `added` means the new entry has id next_id() - 1. The text must not point
// into this table's own ring, which may be replaced or overwritten.
DynamicTable::Insert DynamicTable::insert(std::string_view name, std::string_view value, uint32_t name_hash,
    uint32_t name_value_hash, uint8_t static_name_index)
{
    const uint64_t entry_size = uint64_t(name.size()) + value.size() + entry_overhead;
    // An entry larger than the whole table is no error in HPACK: it empties the table and is not
    // stored.
    if (entry_size > capacity_) {
        while (first_id_ < next_id_)
            evict_oldest();
        return Insert::emptied;
    }
    uint64_t first = first_id_;
    uint64_t size = size_;
    uint64_t bytes = bytes_used_;
    // Finds the first survivor on copies of the counters. With a capacity of 100 and the standard
    // overhead of 32, two entries of 42 make 84; a third of 42 would give 126, so one entry has to
    // go. The loop ends because the new entry alone fits.
    while (size + entry_size > capacity_) {
        const Entry& entry = by_id(first++);
        size -= entry.name_len + entry.value_len + entry_overhead;
        bytes -= entry.name_len + entry.value_len;
    }
    const uint32_t slots_needed = static_cast<uint32_t>(next_id_ - first + 1);
    const uint64_t bytes_needed = bytes + name.size() + value.size();
    if ((entries_ ? entry_mask_ + 1 : 0) < slots_needed || bytes_cap_ < bytes_needed) {
        if (!grow(slots_needed, first, bytes_needed))
            return Insert::out_of_memory;
    }
    // grow() has done this already when it ran. It must precede reading the write position, since
    // evicting the last entry resets that to 0.
    while (first_id_ < first)
        evict_oldest();
    Entry& entry = by_id(next_id_);
    entry = Entry {};
    entry.offset = write_pos_;
    entry.name_len = static_cast<uint32_t>(name.size());
    entry.value_len = static_cast<uint32_t>(value.size());
    entry.name_hash = name_hash;
    entry.name_value_hash = name_value_hash;
    entry.static_name_index = static_name_index;
    // Name and value are written back to back, so one offset and two lengths describe both, and
    // grow() can move them as one piece.
    write_ring(name);
    write_ring(value);
    bytes_used_ += entry.name_len + entry.value_len;
    size_ += static_cast<uint32_t>(entry_size);
    ++next_id_;
    return Insert::added;
}

// Returns to the empty state but keeps the capacity. Ids restart at 1, leaving 0 free to mean the
// end of a hash chain.
void DynamicTable::release()
{
    std::free(bytes_);
    std::free(entries_);
    bytes_ = nullptr;
    entries_ = nullptr;
    bytes_cap_ = bytes_used_ = write_pos_ = 0;
    entry_mask_ = 0;
    first_id_ = next_id_ = 1;
    size_ = 0;
}

// ---- Encoder ----

namespace {

// Literal string, Huffman-coded when that is not longer (RFC 7541 section 5.2).
uint8_t* write_string(uint8_t* p, uint8_t* end, std::string_view text)
{
    const size_t huffman_len = huffman_encoded_length(text);
    if (huffman_len <= text.size()) {
        p = encode_integer(p, end, static_cast<uint32_t>(huffman_len), 7, 0x80);
        if (!p || size_t(end - p) < huffman_len)
            return nullptr;
        return huffman_encode(text, p);
    }
    p = encode_integer(p, end, static_cast<uint32_t>(text.size()), 7, 0);
    if (!p || size_t(end - p) < text.size())
        return nullptr;
    if (!text.empty())
        std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

enum class Literal : uint8_t { with_indexing, without_indexing, never_indexed };

// The kind sets the pattern in the first byte and with it the room left for the name index: 6 bits
// with indexing, 4 bits otherwise. Index 0 means that the name itself follows as a string.
uint8_t* write_literal(uint8_t* p, uint8_t* end, Literal kind, uint32_t name_index, std::string_view name,
    std::string_view value)
{
    switch (kind) {
    case Literal::with_indexing: p = encode_integer(p, end, name_index, 6, 0x40); break;
    case Literal::without_indexing: p = encode_integer(p, end, name_index, 4, 0x00); break;
    case Literal::never_indexed: p = encode_integer(p, end, name_index, 4, 0x10); break;
    }
    if (p && name_index == 0)
        p = write_string(p, end, name);
    return p ? write_string(p, end, value) : nullptr;
}

} // namespace

// Evicts at once, but the peer learns of the change only with the next encoded field. The lowest
// value seen since the last announcement is kept because the evictions it caused must also happen
// at the peer.
void Encoder::set_max_capacity(uint32_t capacity)
{
    table_.set_capacity(capacity);
    lowest_capacity_ = std::min(lowest_capacity_, capacity);
}

// Returns the HPACK index of a full match, else of an entry with the same name, else 0. The newest
// entry has index 62, just after the 61 static ones, and older ones count up from there.
uint32_t Encoder::find_dynamic(std::string_view name, std::string_view value, uint32_t name_hash,
    uint32_t name_value_hash, bool& value_matches) const
{
    value_matches = false;
    if (!name_buckets_)
        return 0;
    const uint64_t newest = table_.next_id() - 1;
    // Links lead from newer to older ids and eviction takes the oldest first, so the first dead id
    // ends the chain: everything behind it is gone too. That is why eviction never has to unlink
    // anything. It also makes the first match the newest, with the smallest index.
    for (uint64_t id = name_value_buckets_[name_value_hash & bucket_mask_]; table_.is_live(id);) {
        const DynamicTable::Entry& entry = table_.by_id(id);
        if (entry.name_value_hash == name_value_hash && table_.name_equals(entry, name)
            && table_.value_equals(entry, value)) {
            value_matches = true;
            return static_table_size + 1 + static_cast<uint32_t>(newest - id);
        }
        id = entry.next_same_name_value;
    }
    for (uint64_t id = name_buckets_[name_hash & bucket_mask_]; table_.is_live(id);) {
        const DynamicTable::Entry& entry = table_.by_id(id);
        if (entry.name_hash == name_hash && table_.name_equals(entry, name))
            return static_table_size + 1 + static_cast<uint32_t>(newest - id);
        id = entry.next_same_name;
    }
    return 0;
}

// Allocates new buckets and links the existing entries again from oldest to newest, so each bucket
// starts with its newest id. A zeroed bucket is an empty chain, because ids start at 1.
void Encoder::rebuild_buckets()
{
    const uint32_t buckets = table_.record_slots();
    auto* names = static_cast<uint64_t*>(std::calloc(buckets, sizeof(uint64_t)));
    auto* pairs = static_cast<uint64_t*>(std::calloc(buckets, sizeof(uint64_t)));
    if (!names || !pairs) {
        // Keep the old buckets: chains stay correct, only longer.
        std::free(names);
        std::free(pairs);
        return;
    }
    std::free(name_buckets_);
    std::free(name_value_buckets_);
    name_buckets_ = names;
    name_value_buckets_ = pairs;
    bucket_mask_ = buckets - 1;
    // Stops before the newest entry, which link_newest adds right afterwards. Linking it twice
    // would make it its own successor, and a lookup that misses would never end.
    for (uint64_t id = table_.first_id(); id < table_.next_id() - 1; ++id) {
        DynamicTable::Entry& entry = table_.by_id(id);
        entry.next_same_name = std::exchange(name_buckets_[entry.name_hash & bucket_mask_], id);
        entry.next_same_name_value = std::exchange(name_value_buckets_[entry.name_value_hash & bucket_mask_], id);
    }
}

// Links the entry just added into both hash chains, first resizing the buckets when the table's
// record ring grew (one bucket per record slot).
void Encoder::link_newest()
{
    if (!name_buckets_ || bucket_mask_ + 1 < table_.record_slots())
        rebuild_buckets();
    if (!name_buckets_)
        return; // no buckets at all: lookups miss, the output stays correct
    const uint64_t id = table_.next_id() - 1;
    DynamicTable::Entry& entry = table_.by_id(id);
    // The new id becomes the head of the bucket and the previous head becomes its successor.
    entry.next_same_name = std::exchange(name_buckets_[entry.name_hash & bucket_mask_], id);
    entry.next_same_name_value = std::exchange(name_value_buckets_[entry.name_value_hash & bucket_mask_], id);
}

// Writes any pending size updates and then one field, returning the end of the output or null when
// it does not fit. On null the table is unchanged and the capacity still counts as unannounced, so
// the same call can be repeated with a larger buffer.
uint8_t* Encoder::encode(uint8_t* dst, uint8_t* dst_end, const HeaderField& field)
{
    const std::string_view name = field.name();
    const std::string_view value = field.value();
    uint8_t* p = dst;

    // A lowered maximum must reach the peer even when it was raised again since (RFC 7541 4.2).
    const uint32_t capacity = table_.capacity();
    // With 4096 signalled, lowering to 0 and raising to 4096 again sends two updates, 0 and then
    // 4096, so the peer empties its table too. A change to 100 that stays sends only 100, and a
    // plain increase sends only the new value.
    const bool announce_lowest = lowest_capacity_ < signalled_capacity_;
    if (announce_lowest && !(p = encode_integer(p, dst_end, lowest_capacity_, 5, 0x20)))
        return nullptr;
    if (capacity != (announce_lowest ? lowest_capacity_ : signalled_capacity_)
        && !(p = encode_integer(p, dst_end, capacity, 5, 0x20)))
        return nullptr;
    // Runs only on the paths that succeed. It also restarts the tracking of the lowest capacity
    // from the current one.
    auto commit_capacity = [&] { signalled_capacity_ = lowest_capacity_ = capacity; };

    const uint32_t name_hash = hash_name(name);
    const uint8_t static_name = find_static_name(name);
    if (!field.never_index && static_name) {
        // Walks the adjacent entries that share the name. For ":status" with "404" it starts at 8,
        // matches at 13 and writes the single byte 0x8d.
        for (uint32_t i = static_name; i <= static_table_size && static_table[i - 1].name == name; ++i) {
            if (static_table[i - 1].value == value) {
                if (!(p = encode_integer(p, dst_end, i, 7, 0x80)))
                    return nullptr;
                commit_capacity();
                return p;
            }
        }
    }

    const uint32_t name_value_hash = hash_name_value(name_hash, value);
    bool value_matches = false;
    const uint32_t dynamic_index = find_dynamic(name, value, name_hash, name_value_hash, value_matches);
    if (value_matches && !field.never_index) {
        if (!(p = encode_integer(p, dst_end, dynamic_index, 7, 0x80)))
            return nullptr;
        commit_capacity();
        return p;
    }

    // Never-indexed fields stay out of both tables, also for intermediaries (RFC 7541 7.1.3).
    const uint32_t name_index = static_name ? static_name : dynamic_index;
    // A field too large for the table is sent without indexing, since inserting it would only
    // empty both tables.
    const bool index = !field.never_index && uint64_t(name.size()) + value.size() + entry_overhead <= capacity;
    const Literal kind = field.never_index ? Literal::never_indexed
        : index                            ? Literal::with_indexing
                                           : Literal::without_indexing;
    uint8_t* literal_start = p;
    if (!(p = write_literal(p, dst_end, kind, name_index, name, value)))
        return nullptr;
    // The insertion comes after the literal is written, because the name index refers to the table
    // as it was before. The decoder likewise resolves the name first and inserts afterwards.
    if (index) {
        switch (table_.insert(name, value, name_hash, name_value_hash, static_name)) {
        case DynamicTable::Insert::added: link_newest(); break;
        case DynamicTable::Insert::emptied: break;
        case DynamicTable::Insert::out_of_memory:
            // The peer must not index what we could not: say it again without indexing.
            if (!(p = write_literal(literal_start, dst_end, Literal::without_indexing, name_index, name, value)))
                return nullptr;
            break;
        }
    }
    commit_capacity();
    return p;
}

// Buckets and table go together: the buckets hold ids, and the table starts its ids again at 1, so
// old ones could point at unrelated entries.
void Encoder::release()
{
    table_.release();
    std::free(name_buckets_);
    std::free(name_value_buckets_);
    name_buckets_ = name_value_buckets_ = nullptr;
    bucket_mask_ = 0;
}

// ---- Decoder ----

namespace {

// Reads a length-prefixed string into `out`, decoding Huffman when the top bit is set. `src` and
// `len` change only on success. An announced length is compared with the input that is left before
// any of the text is read.
Status read_string(const uint8_t*& src, const uint8_t* end, char* out, uint32_t room, uint32_t& len)
{
    if (src >= end)
        return Status::truncated;
    const bool huffman = (*src & 0x80) != 0;
    const uint8_t* p = src;
    uint32_t encoded_len;
    if (Status status = decode_integer(p, end, 7, encoded_len); status != Status::ok)
        return status;
    if (size_t(end - p) < encoded_len)
        return Status::truncated;
    if (huffman) {
        size_t written = 0;
        if (Status status = huffman_decode({p, encoded_len}, out, room, written); status != Status::ok)
            return status;
        len = static_cast<uint32_t>(written);
    } else {
        if (encoded_len > room)
            return Status::field_too_large;
        if (encoded_len)
            std::memcpy(out, p, encoded_len);
        len = encoded_len;
    }
    src = p + encoded_len;
    return Status::ok;
}

} // namespace

// Sets both the limit that later size updates are checked against and the capacity in use, so
// entries that no longer fit are evicted at once.
void Decoder::set_max_capacity(uint32_t capacity)
{
    max_capacity_ = capacity;
    table_.set_capacity(capacity);
}

// Reads any number of size updates followed by one field. Name and value are placed back to back
// in the caller's buffer, which may be overwritten even on failure, while the lengths and offsets
// in `out` are set only on success. Input that ends after a size update is reported as truncated.
Status Decoder::decode(const uint8_t** src, const uint8_t* src_end, HeaderField& out)
{
    const uint8_t* p = *src;
    // Size updates take effect only once the field after them decodes, so a failure changes nothing.
    bool resized = false;
    uint32_t lowest = table_.capacity();
    uint32_t last = 0;
    for (;;) {
        if (p >= src_end)
            return Status::truncated;
        if ((*p & 0xe0) != 0x20)
            break;
        uint32_t capacity;
        if (Status status = decode_integer(p, src_end, 5, capacity); status != Status::ok)
            return status;
        if (capacity > max_capacity_)
            return Status::table_size_above_limit;
        resized = true;
        // Both the smallest and the last capacity matter: the smallest decides which entries are
        // lost, the last is what remains in force.
        lowest = std::min(lowest, capacity);
        last = capacity;
    }
    // Indexes in this field refer to the table after the updates. Those are still pending, so
    // entries they would evict have to be treated as gone already.
    const uint32_t live = resized ? table_.count_after_shrink(lowest) : table_.count();

    char* buf = out.buf;
    const uint32_t room = out.buf_capacity;
    uint32_t name_len = 0;
    uint32_t value_len = 0;
    uint8_t static_index = 0;
    bool index = false;
    bool never_index = false;

    // Copies the name (and the value) of table entry `hpack_index` to the buffer.
    auto fetch = [&](uint32_t hpack_index, bool with_value) -> Status {
        if (hpack_index == 0)
            return Status::bad_index;
        if (hpack_index <= static_table_size) {
            const StaticEntry& entry = static_table[hpack_index - 1];
            const size_t value_size = with_value ? entry.value.size() : 0;
            if (entry.name.size() + value_size > room)
                return Status::field_too_large;
            std::memcpy(buf, entry.name.data(), entry.name.size());
            if (value_size)
                std::memcpy(buf + entry.name.size(), entry.value.data(), value_size);
            name_len = static_cast<uint32_t>(entry.name.size());
            value_len = static_cast<uint32_t>(value_size);
            static_index = static_cast<uint8_t>(hpack_index);
            return Status::ok;
        }
        // Dynamic indexes follow the static ones: index 62 is position 0, the newest entry. The
        // bound is the number of survivors, not the number of entries still stored.
        const uint32_t position = hpack_index - static_table_size - 1;
        if (position >= live)
            return Status::bad_index;
        const DynamicTable::Entry& entry = table_.at(position);
        const uint64_t value_size = with_value ? entry.value_len : 0;
        if (entry.name_len + value_size > room)
            return Status::field_too_large;
        table_.copy_name(entry, buf);
        if (value_size)
            table_.copy_value(entry, buf + entry.name_len);
        name_len = entry.name_len;
        value_len = static_cast<uint32_t>(value_size);
        // The entry remembers which static name it carries, so the name need not be looked up
        // again. It is 0 for a name outside the static table.
        static_index = entry.static_name_index;
        return Status::ok;
    };

    if (*p & 0x80) {
        uint32_t hpack_index;
        if (Status status = decode_integer(p, src_end, 7, hpack_index); status != Status::ok)
            return status;
        if (Status status = fetch(hpack_index, true); status != Status::ok)
            return status;
    } else {
        // Size updates were consumed above, so without the top bit or the 0x40 bit the upper three
        // bits are zero. Bit 0x10 then separates never-indexed from plain literals, and both have
        // a 4-bit name index.
        index = (*p & 0xc0) == 0x40;
        never_index = !index && (*p & 0x10) != 0;
        uint32_t name_index;
        if (Status status = decode_integer(p, src_end, index ? 6 : 4, name_index); status != Status::ok)
            return status;
        if (name_index == 0) {
            if (Status status = read_string(p, src_end, buf, room, name_len); status != Status::ok)
                return status;
            static_index = find_static_name(std::string_view(buf, name_len));
        } else if (Status status = fetch(name_index, false); status != Status::ok) {
            return status;
        }
        // The value goes right behind the name and gets only the room the name left, so the two
        // together cannot exceed the buffer.
        if (Status status = read_string(p, src_end, buf + name_len, room - name_len, value_len); status != Status::ok)
            return status;
    }

    // The lowest capacity is applied first to evict what the peer evicted, then the last one is
    // set. Going straight to the last would keep entries that the peer no longer has, and later
    // indexes would disagree.
    if (resized) {
        table_.set_capacity(lowest);
        table_.set_capacity(last);
    }
    // The text comes from the caller's buffer, not from the ring, so an entry stays readable even
    // if inserting it evicts the one its name came from. The hashes are 0 because the decoder
    // finds entries by position only.
    if (index
        && table_.insert({buf, name_len}, {buf + name_len, value_len}, 0, 0, static_index)
            == DynamicTable::Insert::out_of_memory) {
        *src = p;
        return Status::out_of_memory;
    }
    out.name_offset = 0;
    out.name_len = name_len;
    out.value_offset = name_len;
    out.value_len = value_len;
    out.static_index = static_index;
    out.never_index = never_index;
    *src = p;
    return Status::ok;
}

// ---- Fuzzing entry ----

int fuzz_one_input(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static constexpr uint32_t capacities[8] = {0, 32, 64, 100, 256, 1024, 4096, 65536};
    // Only the low three bits count: a first byte of 0x0b selects entry 3, a capacity of 100. The
    // small sizes force frequent evictions.
    const uint32_t capacity = capacities[data[0] & 7];
    constexpr uint32_t field_room = 1u << 16;
    // Name and value share 65536 bytes and write_string never makes a text longer than it was, so
    // this leaves ample space for prefixes and size updates. A null result from the encoder can
    // therefore be treated as a bug.
    constexpr size_t encoded_room = 2 * size_t(field_room) + 64;
    char* field_buf = static_cast<char*>(std::malloc(field_room));
    char* check_buf = static_cast<char*>(std::malloc(field_room));
    uint8_t* encoded = static_cast<uint8_t*>(std::malloc(encoded_room));
    if (!field_buf || !check_buf || !encoded)
        out_of_memory();

    // All three live through the whole loop, so the encoder and the checking decoder must keep
    // equal tables from field to field, not just agree on one.
    Decoder decoder;
    decoder.set_max_capacity(capacity);
    Encoder encoder;
    encoder.set_max_capacity(capacity);
    Decoder check;
    check.set_max_capacity(capacity);

    const uint8_t* p = data + 1;
    const uint8_t* end = data + size;
    while (p < end) {
        HeaderField field;
        field.buf = field_buf;
        field.buf_capacity = field_room;
        const uint8_t* before = p;
        // A malformed field ends the run quietly, since arbitrary input is expected to contain
        // some, but it must leave the read position alone.
        if (decoder.decode(&p, end, field) != Status::ok) {
            if (p != before)
                panic_with_message("hpack: a failed decode moved the input");
            break;
        }
        if (p <= before || size_t(field.name_len) + field.value_len > field_room)
            panic_with_message("hpack: decoded field out of bounds");
        if (field.static_index && static_table[field.static_index - 1].name != field.name())
            panic_with_message("hpack: static index of another name");

        uint8_t* written = encoder.encode(encoded, encoded + encoded_room, field);
        if (!written)
            panic_with_message("hpack: re-encoding failed");
        HeaderField again;
        again.buf = check_buf;
        again.buf_capacity = field_room;
        const uint8_t* q = encoded;
        // The whole output of one call has to be consumed as exactly one field, including any size
        // updates in front of it.
        if (check.decode(&q, written, again) != Status::ok || q != written || again.name() != field.name()
            || again.value() != field.value() || again.never_index != field.never_index)
            panic_with_message("hpack: round trip changed a field");
    }
    std::free(field_buf);
    std::free(check_buf);
    std::free(encoded);
    return 0;
}

}
