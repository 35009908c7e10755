#pragma once
// The runtime's compact form of a map's mappings: one byte block, searchable in place. A 32-byte
// header, an index of groups (each group's first mapping), then groups of up to 64 mappings coded
// against each other with bit sets for the common cases and zigzag varints for the rest.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/byte_list.h"
#include "toolchain/sourcemap/mapping_list.h"

namespace kiv::sourcemap {

class InternalSourceMapWriter {
public:
    static constexpr size_t group_size = 64;

    void add(int32_t generated_column, int32_t source_index, int32_t original_line, int32_t original_column);
    void add_line_break() { ++pending_line_breaks_; }
    void flush_group();
    // The blob with its first 24 header bytes zero (the caller fills them).
    ByteList finish();

    uint64_t mapping_count() const { return mapping_count_; }

private:
    struct Batch {
        int32_t generated_line[group_size];
        int32_t generated_column[group_size];
        int32_t source_index[group_size];
        int32_t original_line[group_size];
        int32_t original_column[group_size];
        size_t count = 0;
    };
    int32_t current_line_ = 0;
    int32_t pending_line_breaks_ = 0;
    uint64_t mapping_count_ = 0;
    Batch batch_;
    ByteList index_;
    ByteList data_;
};

// A view of a finished blob; the bytes are trusted (script-facing callers check `valid` first).
class InternalSourceMap {
public:
    static constexpr size_t header_size = 32;
    static constexpr size_t index_entry_size = 24;

    explicit InternalSourceMap(std::span<const uint8_t> blob) : blob_(blob) {}
    std::span<const uint8_t> bytes() const { return blob_; }

    // The header agrees with the length: at least 32 bytes, total length equal, data offset past
    // the index and inside the blob.
    static bool valid(std::span<const uint8_t> blob);

    uint64_t total_length() const;
    uint64_t mapping_count() const;
    uint64_t line_count() const;
    uint32_t group_count() const;
    uint32_t data_offset() const;

    MappingLookup find(int32_t line, int32_t column) const;
    void to_vlq(ByteList& out) const;
    // Nothing for invalid text.
    static std::optional<ByteList> from_vlq(std::string_view mappings, uint64_t line_count);

    struct Mapping {
        int32_t generated_line = 0;
        int32_t generated_column = 0;
        int32_t source_index = 0;
        int32_t original_line = 0;
        int32_t original_column = 0;
    };
    // Decodes one group's mappings in order.
    class GroupReader {
    public:
        GroupReader(const InternalSourceMap& map, uint32_t group);
        const Mapping& current() const { return current_; }
        // False at the end of the group.
        bool next();
        uint32_t remaining() const { return count_ - 1 - k_; }

    private:
        int32_t read_value(size_t& position);
        bool bit(const uint8_t* set, uint32_t k) const { return (set[k >> 3] >> (k & 7)) & 1; }

        Mapping current_;
        const uint8_t* group_ = nullptr;
        uint32_t count_ = 0;
        uint8_t flags_ = 0;
        uint32_t k_ = 0;
        size_t stream1_ = 0, stream2_ = 0, stream3_ = 0, jumps_ = 0, stream_d_ = 0;
        const uint8_t* bits_d_ = nullptr;
    };

private:
    friend class InternalSourceMapCursor;
    Mapping index_entry(uint32_t group) const;
    // The number of index entries at or before the position.
    uint32_t groups_at_or_before(int32_t line, int32_t column) const;

    std::span<const uint8_t> blob_;
};

// A run of lookups at non-decreasing positions without a search each time.
class InternalSourceMapCursor {
public:
    explicit InternalSourceMapCursor(const InternalSourceMap& map) : map_(map) {}
    MappingLookup find(int32_t line, int32_t column);

private:
    const InternalSourceMap& map_;
    uint32_t group_ = 0;
    std::optional<InternalSourceMap::GroupReader> reader_;
    std::optional<InternalSourceMap::Mapping> peek_;
    InternalSourceMap::Mapping current_;
    bool valid_ = false;
};

} // namespace kiv::sourcemap
