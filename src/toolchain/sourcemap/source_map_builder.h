#pragma once
// Records mappings while a printer writes JavaScript: each report gives the original byte offset of
// the token about to be written; the builder keeps the generated line and column of the output so
// far and appends one version-3 segment (or one entry of a compact blob) per report. Also the
// joining of printed chunks into one file's mappings and the finishing of the map document.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/byte_list.h"
#include "base/string_joiner.h"
#include "toolchain/sourcemap/line_offset_table.h"
#include "toolchain/sourcemap/vlq.h"

namespace kiv::sourcemap {

class InternalSourceMapWriter;

struct SourceMapChunk {
    ByteList buffer;
    uint64_t mappings_count = 0;
    MappingState end_state;
    int32_t final_generated_column = 0;
    bool should_ignore = true;

    // Appends this chunk's mappings to a whole file's: `previous_end` is where the text so far
    // ends, `start` where this chunk begins (with its source index).
    static void append_to(StringJoiner& joiner, MappingState previous_end, MappingState start,
                          std::string_view chunk_text);
};

class SourceMapBuilder {
public:
    static constexpr uint32_t no_location = 4294967295u;

    // `tables` (borrowed) or, when null, `source_text` from which they are made on first use.
    SourceMapBuilder(const LineOffsetTables* tables, std::string_view source_text, int32_t approximate_line_count);
    ~SourceMapBuilder();
    SourceMapBuilder(const SourceMapBuilder&) = delete;
    SourceMapBuilder& operator=(const SourceMapBuilder&) = delete;

    // Compact form: mappings go to a blob writer instead of the text.
    void use_blob_writer();
    // Leaves 24 bytes at the front for the count header (text length, mapping count, line hint).
    void set_prepend_count(uint64_t approximate_line_count_hint);
    void set_cover_lines_without_mappings(bool value) { cover_lines_without_mappings_ = value; }
    void reserve(size_t bytes) { mappings_.ensure_total_capacity(mappings_.size() + bytes); }

    void add_mapping(uint32_t original_offset, std::string_view output);
    void advance_generated(std::string_view output);
    SourceMapChunk finish_chunk(std::string_view output);

    uint64_t mappings_count() const { return mappings_count_; }
    const MappingState& prev_state() const { return prev_state_; }
    int32_t generated_column() const { return generated_column_; }

private:
    const LineOffsetTables* tables();
    void update_generated(std::string_view output);
    void write_mapping(const MappingState& state);
    void cover_line();
    void finish_blob();

    ByteList mappings_;
    size_t prefix_length_ = 0;
    std::unique_ptr<InternalSourceMapWriter> blob_writer_;
    uint64_t mappings_count_ = 0;
    const LineOffsetTables* given_tables_ = nullptr;
    std::optional<LineOffsetTables> owned_tables_;
    std::string_view source_text_;
    int32_t approximate_line_count_ = 0;
    uint64_t approximate_line_count_hint_ = 0;
    MappingState prev_state_;
    uint32_t last_generated_update_ = 0;
    int32_t generated_column_ = 0;
    uint32_t prev_loc_ = no_location;
    bool has_prev_state_ = false;
    bool line_starts_with_mapping_ = false;
    bool cover_lines_without_mappings_ = true;
    bool prepend_count_ = false;
    bool tables_tried_ = false;
};

struct LineColumn {
    int32_t line = 0;
    int32_t column = 0;
    void advance(std::string_view text);
};

// How generated columns moved when already printed text was edited; `before.line == after.line`.
struct ColumnShift {
    LineColumn before;
    LineColumn after;
};

struct SourceMapDocument {
    std::string_view prefix;
    std::string_view mappings;
    std::string_view suffix;
    // Nothing when storage runs out.
    std::optional<ByteList> finish(std::span<const ColumnShift> shifts) const;
};

} // namespace kiv::sourcemap
