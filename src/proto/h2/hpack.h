#pragma once
// HPACK header compression for HTTP/2 (RFC 7541): the static table, dynamic tables with eviction and
// size updates, prefix integers, literal strings with the canonical Huffman code, and an encoder and a
// decoder that work one header field at a time.
//
// Field bytes always live in a caller buffer (`HeaderField::buf`): the encoder reads the name and the
// value from it, the decoder writes them there, name first and the value right after it. The tables
// allocate with malloc and never on the path of a field that is already indexed.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kiv::hpack {

inline constexpr uint32_t default_table_capacity = 4096;
// Bytes counted for each dynamic-table entry beyond its name and value.
inline constexpr uint32_t entry_overhead = 32;
inline constexpr uint8_t static_table_size = 61;

struct StaticEntry {
    std::string_view name;
    std::string_view value;
};
// Entry i holds HPACK index i + 1.
extern const StaticEntry static_table[static_table_size];

// HPACK index (1 to 61) of the first static entry with this name, 0 when there is none.
uint8_t find_static_name(std::string_view name);

enum class Status : uint8_t {
    ok,
    truncated,              // the input ends inside a field (or after size updates only)
    bad_index,              // index 0 or beyond the static and dynamic tables
    integer_overflow,       // a prefix integer above 2^32 - 1 or with too many continuation bytes
    bad_huffman,            // padding longer than 7 bits or not all ones, or an EOS symbol
    table_size_above_limit, // a dynamic-table size update above the decoder's maximum
    field_too_large,        // name and value do not fit in the field buffer
    out_of_memory,          // the dynamic table could not grow
};
std::string_view status_name(Status status);

// Prefix integers (RFC 7541 section 5.1). `flags` are the representation bits above the prefix.
// Returns the end of the written bytes, or null when [dst, end) is too short.
uint8_t* encode_integer(uint8_t* dst, uint8_t* end, uint32_t value, uint8_t prefix_bits, uint8_t flags);
Status decode_integer(const uint8_t*& src, const uint8_t* end, uint8_t prefix_bits, uint32_t& value);

// The canonical Huffman code of RFC 7541 Appendix B; symbol 256 is EOS.
struct HuffmanCode {
    uint32_t bits;
    uint8_t length;
};
extern const HuffmanCode huffman_codes[257];

size_t huffman_encoded_length(std::string_view text);
// Writes exactly `huffman_encoded_length(text)` bytes (padding with the EOS prefix); returns their end.
uint8_t* huffman_encode(std::string_view text, uint8_t* dst);
// Decodes `src` into [out, out + room); `written` gets the decoded length.
Status huffman_decode(std::span<const uint8_t> src, char* out, size_t room, size_t& written);

// A dynamic table: entries newest first, their bytes in one ring buffer that grows on demand up to
// the capacity, and the entry records in a power-of-two ring addressed by insertion number (id).
class DynamicTable {
public:
    struct Entry {
        uint32_t offset = 0; // ring position of the name; the value follows it
        uint32_t name_len = 0;
        uint32_t value_len = 0;
        uint32_t name_hash = 0;
        uint32_t name_value_hash = 0;
        uint8_t static_name_index = 0; // HPACK index of a static entry with the same name, or 0
        // Encoder chains: the next older entry in the same hash bucket (ids; dead ids end a chain).
        uint64_t next_same_name = 0;
        uint64_t next_same_name_value = 0;
    };
    enum class Insert : uint8_t { added, emptied, out_of_memory };

    explicit DynamicTable(uint32_t capacity = default_table_capacity)
        : capacity_(capacity)
    {
    }
    DynamicTable(const DynamicTable&) = delete;
    DynamicTable& operator=(const DynamicTable&) = delete;
    ~DynamicTable() { release(); }

    uint32_t capacity() const { return capacity_; }
    // The table size of RFC 7541 section 4.1.
    uint32_t size() const { return size_; }
    uint32_t count() const { return static_cast<uint32_t>(next_id_ - first_id_); }
    // Entries currently have ids first_id() .. next_id() - 1.
    uint64_t first_id() const { return first_id_; }
    uint64_t next_id() const { return next_id_; }
    bool is_live(uint64_t id) const { return id >= first_id_ && id < next_id_; }
    // Ids stay addressable through growth; slot numbering is id & (record ring size - 1).
    Entry& by_id(uint64_t id) { return entries_[id & entry_mask_]; }
    const Entry& by_id(uint64_t id) const { return entries_[id & entry_mask_]; }
    // Position 0 is the newest entry (HPACK index 62).
    const Entry& at(uint32_t position) const { return by_id(next_id_ - 1 - position); }
    uint32_t record_slots() const { return entry_mask_ + 1; }

    // Evicts oldest entries until the size fits the new capacity.
    void set_capacity(uint32_t capacity);
    // How many entries a shrink to `capacity` would keep (the newest ones).
    uint32_t count_after_shrink(uint32_t capacity) const;
    // Adds an entry, evicting first (RFC 7541 section 4.4). An entry larger than the capacity empties
    // the table. On allocation failure nothing changes.
    Insert insert(std::string_view name, std::string_view value, uint32_t name_hash, uint32_t name_value_hash,
        uint8_t static_name_index);

    void copy_name(const Entry& entry, char* out) const { copy_out(entry.offset, entry.name_len, out); }
    void copy_value(const Entry& entry, char* out) const
    {
        copy_out(wrap(entry.offset + uint64_t(entry.name_len)), entry.value_len, out);
    }
    bool name_equals(const Entry& entry, std::string_view name) const
    {
        return entry.name_len == name.size() && equals(entry.offset, name);
    }
    bool value_equals(const Entry& entry, std::string_view value) const
    {
        return entry.value_len == value.size() && equals(wrap(entry.offset + uint64_t(entry.name_len)), value);
    }

    // Frees every entry; the table stays usable (and empty).
    void release();

private:
    uint32_t wrap(uint64_t position) const
    {
        return static_cast<uint32_t>(bytes_cap_ == 0 ? 0 : position % bytes_cap_);
    }
    void copy_out(uint32_t offset, uint32_t len, char* out) const;
    bool equals(uint32_t offset, std::string_view text) const;
    void write_ring(std::string_view text);
    void evict_oldest();
    bool grow(uint32_t survivors, uint64_t first_survivor, uint64_t bytes_needed);

    char* bytes_ = nullptr;
    uint32_t bytes_cap_ = 0;
    uint32_t bytes_used_ = 0;
    uint32_t write_pos_ = 0;
    Entry* entries_ = nullptr;
    uint32_t entry_mask_ = 0; // record ring size - 1; 0 with no records
    uint64_t first_id_ = 1;
    uint64_t next_id_ = 1;
    uint32_t size_ = 0;
    uint32_t capacity_;
};

// One header field in a caller buffer.
struct HeaderField {
    char* buf = nullptr;
    uint32_t buf_capacity = 0; // room for decoding
    uint32_t name_offset = 0;
    uint32_t name_len = 0;
    uint32_t value_offset = 0;
    uint32_t value_len = 0;
    // Decoded: HPACK index (1 to 61) of a static entry with the field's name, 0 when none has it.
    uint8_t static_index = 0;
    bool never_index = false;

    std::string_view name() const { return {buf + name_offset, name_len}; }
    std::string_view value() const { return {buf + value_offset, value_len}; }
};

class Encoder {
public:
    Encoder() = default;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    ~Encoder() { release(); }

    // A new maximum for the dynamic table; the next encoded field is preceded by the size updates
    // that tell the peer's decoder (the lowest capacity since the last update, then the final one).
    void set_max_capacity(uint32_t capacity);
    uint32_t max_capacity() const { return table_.capacity(); }

    // Encodes one field at `dst`. Returns the end of the written bytes, or null when [dst, dst_end)
    // is too small; then the encoder's state is unchanged.
    uint8_t* encode(uint8_t* dst, uint8_t* dst_end, const HeaderField& field);

    const DynamicTable& table() const { return table_; }
    // Frees the dynamic table and the hash buckets.
    void release();

private:
    // HPACK index of the newest dynamic entry with this name (and value), 0 when none.
    uint32_t find_dynamic(std::string_view name, std::string_view value, uint32_t name_hash,
        uint32_t name_value_hash, bool& value_matches) const;
    void link_newest();
    void rebuild_buckets();

    DynamicTable table_;
    uint64_t* name_buckets_ = nullptr; // bucket heads (entry ids), `bucket_mask_ + 1` of each
    uint64_t* name_value_buckets_ = nullptr;
    uint32_t bucket_mask_ = 0;
    uint32_t signalled_capacity_ = default_table_capacity; // what the peer's decoder uses
    uint32_t lowest_capacity_ = default_table_capacity;    // lowest maximum since the last update
};

class Decoder {
public:
    explicit Decoder(uint32_t capacity = default_table_capacity)
        : table_(capacity)
        , max_capacity_(capacity)
    {
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Sets both the limit for size updates and the table's current capacity.
    void set_max_capacity(uint32_t capacity);
    uint32_t max_capacity() const { return max_capacity_; }

    // Decodes the next field of a header block (with any size updates before it) into
    // `out.buf[0 .. out.buf_capacity)` and advances `*src` past it. On failure `*src` stays and the
    // table is unchanged, except on `out_of_memory`, after which the decoder is out of step.
    Status decode(const uint8_t** src, const uint8_t* src_end, HeaderField& out);

    const DynamicTable& table() const { return table_; }
    void release() { table_.release(); }

private:
    DynamicTable table_;
    uint32_t max_capacity_;
};

// Fuzzing entry (libFuzzer's `LLVMFuzzerTestOneInput` can call it): the first byte picks a table
// capacity, the rest is decoded as header blocks; every decoded field is re-encoded and decoded by a
// second pair, which must give the same field back (a mismatch is a panic). Always returns 0.
int fuzz_one_input(const uint8_t* data, size_t size);

}
