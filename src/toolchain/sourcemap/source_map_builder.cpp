/*
 * Turns printed output and its original offsets into mappings, as delta-coded text or through a
 * blob writer. add_mapping finds the original position, counts the output added since the last
 * call and hands a state to write_mapping, which encodes it against prev_state_. Counting resumes
 * at last_generated_update_, so callers pass the whole output so far, not just the newest piece.
 * finish_chunk counts the remaining text and moves the buffer out; append_to joins a chunk to
 * earlier text by re-encoding its first segment. SourceMapDocument::finish adjusts columns in
 * finished text.
 */
#include "toolchain/sourcemap/source_map_builder.h"

#include <cstdlib>
#include <cstring>

#include "toolchain/sourcemap/internal_source_map.h"
#include "toolchain/sourcemap/utf8_steps.h"

namespace kiv::sourcemap {

SourceMapBuilder::SourceMapBuilder(const LineOffsetTables* tables, std::string_view source_text,
                                   int32_t approximate_line_count)
    : given_tables_(tables)
    , source_text_(source_text)
    , approximate_line_count_(approximate_line_count)
{
}

SourceMapBuilder::~SourceMapBuilder() = default;

void SourceMapBuilder::use_blob_writer() { blob_writer_ = std::make_unique<InternalSourceMapWriter>(); }

// Call this before anything is mapped, because finish_chunk overwrites the first 24 bytes. With
// prefix_length_ set, write_mapping treats the padded buffer as empty and puts no comma before the
// first segment.
void SourceMapBuilder::set_prepend_count(uint64_t approximate_line_count_hint)
{
    prepend_count_ = true;
    approximate_line_count_hint_ = approximate_line_count_hint;
    if (mappings_.size() < 24) {
        mappings_.append_n('\0', 24 - mappings_.size());
        prefix_length_ = 24;
    }
}

// Borrowed tables win. Otherwise they are built from source_text_ on first need, so that text must
// still be alive then, and tables_tried_ limits this to one attempt. A null result makes
// add_mapping record nothing.
const LineOffsetTables* SourceMapBuilder::tables()
{
    if (given_tables_)
        return given_tables_;
    if (!owned_tables_ && !tables_tried_ && !source_text_.empty()) {
        tables_tried_ = true;
        owned_tables_ = LineOffsetTables::generate(source_text_, approximate_line_count_);
    }
    return owned_tables_ ? &*owned_tables_ : nullptr;
}

void SourceMapBuilder::write_mapping(const MappingState& state)
{
    // The blob entry carries no generated line; the writer hears of lines through add_line_break
    // in advance_generated.
    if (blob_writer_) {
        blob_writer_->add(state.generated_column, state.source_index, state.original_line, state.original_column);
    } else {
        char last = mappings_.size() > prefix_length_ ? mappings_[mappings_.size() - 1] : '\0';
        append_mapping_text(mappings_, last, prev_state_, state);
    }
    ++mappings_count_;
    prev_state_ = state;
}

// A generated line with text but no mapping of its own repeats the previous original position at
// column 0, so tools do not attribute it to nothing.
void SourceMapBuilder::cover_line()
{
    // Both callers get here only after a line break has reset the generated column, so all four
    // differences are 0 and the text form gains "AAAA".
    MappingState state = prev_state_;
    state.generated_column = 0;
    write_mapping(state);
}

void SourceMapBuilder::update_generated(std::string_view output)
{
    size_t from = last_generated_update_;
    if (from >= output.size())
        return;
    // Each byte of such a run is one column and none ends a line, so the length is added whole.
    if (printable_ascii_run(output.data(), from, output.size()) == output.size() - from) {
        generated_column_ += int32_t(output.size() - from);
        last_generated_update_ = uint32_t(output.size());
        return;
    }
    advance_generated(output);
}

void SourceMapBuilder::advance_generated(std::string_view output)
{
    const char* bytes = output.data();
    const size_t end = output.size();
    size_t i = last_generated_update_;
    while (i < end) {
        Utf8Step step = utf8_step(bytes, i, end);
        int32_t cp = step.code_point;
        if (cp < 0) {
            generated_column_ += 1;
            i += step.length;
            continue;
        }
        // No ASCII character from 0x0E up ends a line. The byte at i is already decoded, hence the
        // run from i + 1 and the extra 1.
        if (cp >= 0x0e && cp <= 0x7f) {
            size_t run = printable_ascii_run(bytes, i + 1, end);
            generated_column_ += int32_t(run + 1);
            i += run + 1;
            continue;
        }
        // The CR is skipped uncounted, so CR LF makes a single break, at the LF.
        if (cp == '\r' && i + 1 < end && bytes[i + 1] == '\n') {
            i += 1;
            continue;
        }
        if (cp == '\n' || cp == '\r' || cp == 0x2028 || cp == 0x2029) {
            // This has to precede the break and the line increment, or the segment would land on
            // the next line. There is no column test here, unlike in add_mapping, so blank lines
            // are covered too.
            if (cover_lines_without_mappings_ && !line_starts_with_mapping_ && has_prev_state_)
                cover_line();
            prev_state_.generated_line += 1;
            prev_state_.generated_column = 0;
            generated_column_ = 0;
            if (blob_writer_)
                blob_writer_->add_line_break();
            else
                mappings_.append_byte(';');
            line_starts_with_mapping_ = false;
            i += step.length;
            continue;
        }
        // Columns are UTF-16 units: U+1F600 adds 2, U+00E9 adds 1.
        generated_column_ += cp > 0xffff ? 2 : 1;
        i += step.length;
    }
    last_generated_update_ = uint32_t(end);
}

void SourceMapBuilder::add_mapping(uint32_t original_offset, std::string_view output)
{
    // A repeat of the last offset adds no segment. The new output stays uncounted on this path and
    // is picked up by the next call, since last_generated_update_ has not moved.
    if (original_offset == no_location || original_offset == prev_loc_)
        return;
    prev_loc_ = original_offset;
    const LineOffsetTables* table = given_tables_ ? given_tables_ : owned_tables_ ? &*owned_tables_ : tables();
    if (!table || table->empty())
        return;
    int32_t line = table->find_line(original_offset, prev_state_.original_line);
    int32_t column = table->column_of(line, original_offset);

    // The text since the last mapping is a few printable bytes, most of the time: counted here.
    if (const size_t from = last_generated_update_; from < output.size()) {
        const char* bytes = output.data();
        size_t i = from;
        // The subtraction wraps for bytes below 0x20, so one comparison accepts exactly 0x20 to
        // 0x7F.
        while (i < output.size() && uint32_t(uint8_t(bytes[i])) - 0x20u < 0x60u)
            ++i;
        if (i == output.size()) {
            generated_column_ += int32_t(i - from);
            last_generated_update_ = uint32_t(i);
        } else {
            // Starts again from last_generated_update_, not from i, so the bytes scanned above are
            // not counted twice.
            advance_generated(output);
        }
    }
    // Tested after counting, because a break in the new text clears line_starts_with_mapping_. If
    // the line's first token is at column 4, the cover segment takes column 0 and the token's
    // segment is written as a difference of 4; a token at column 0 needs no cover.
    if (cover_lines_without_mappings_ && !line_starts_with_mapping_ && generated_column_ >= 1 && has_prev_state_)
        cover_line();

    MappingState state;
    state.generated_line = prev_state_.generated_line;
    state.generated_column = generated_column_ < 0 ? 0 : generated_column_;
    // The source index stays 0 throughout a builder's output; append_to adds the file's index from
    // its start argument.
    state.source_index = prev_state_.source_index;
    state.original_line = line < 0 ? 0 : line;
    state.original_column = column < 0 ? 0 : column;
    write_mapping(state);
    has_prev_state_ = true;
    line_starts_with_mapping_ = true;
}

void SourceMapBuilder::finish_blob()
{
    if (!blob_writer_)
        return;
    ByteList blob = blob_writer_->finish();
    blob_writer_.reset();
    mappings_ = std::move(blob);
}

// Trailing text is counted first because it can still add breaks and cover segments. The blob is
// finished before the header, which records the final buffer's size. Afterwards only the buffer is
// emptied: the counts and prev_state_ keep their values.
SourceMapChunk SourceMapBuilder::finish_chunk(std::string_view output)
{
    update_generated(output);
    finish_blob();
    if (prepend_count_) {
        if (mappings_.size() < 24)
            abort(); // the header room was taken away
        // The size includes these 24 bytes, and the numbers are stored in the machine's byte
        // order. In blob form finish_blob has replaced the buffer, so the header goes over the
        // blob's own first bytes.
        uint64_t header[3] = {uint64_t(mappings_.size()), mappings_count_, approximate_line_count_hint_};
        std::memcpy(mappings_.data(), header, sizeof header);
    }
    SourceMapChunk chunk;
    chunk.buffer = std::move(mappings_);
    mappings_ = ByteList();
    chunk.mappings_count = mappings_count_;
    chunk.end_state = prev_state_;
    chunk.final_generated_column = generated_column_;
    chunk.should_ignore = mappings_count_ == 0;
    return chunk;
}

void SourceMapChunk::append_to(StringJoiner& joiner, MappingState previous_end, MappingState start,
                               std::string_view chunk_text)
{
    // Generated columns count from 0 again after a semicolon, so the earlier column no longer
    // serves as a base. The start column still applies on the chunk's first line.
    if (start.generated_line != 0) {
        std::string semicolons(size_t(start.generated_line), ';');
        joiner.push_copy(semicolons);
        previous_end.generated_column = 0;
    }
    size_t leading = 0;
    while (leading < chunk_text.size() && chunk_text[leading] == ';')
        ++leading;
    // The first segment lies on a later line than the chunk's start, so neither the old end column
    // nor the start column may be added to it.
    if (leading) {
        joiner.push_copy(chunk_text.substr(0, leading));
        chunk_text.remove_prefix(leading);
        previous_end.generated_column = 0;
        start.generated_column = 0;
    }
    // The chunk's first segment was written against a zero state; rebase it onto the file's.
    size_t position = 0;
    int32_t values[4] = {0, 0, 0, 0};
    for (int32_t& value : values) {
        if (position >= chunk_text.size() || chunk_text[position] == ',' || chunk_text[position] == ';')
            break;
        VlqRead read = decode_vlq(chunk_text, position);
        value = read.value;
        position = read.next;
    }
    start.generated_column += values[0];
    start.source_index += values[1];
    start.original_line += values[2];
    start.original_column += values[3];
    ByteList segment;
    auto last = joiner.last_byte();
    append_mapping_text(segment, last ? *last : '\0', previous_end, start);
    joiner.push_copy(segment.view());
    // Later segments are relative to the one before them, so they stay right when copied
    // unchanged.
    joiner.push_copy(chunk_text.substr(position));
}

void LineColumn::advance(std::string_view text)
{
    const char* bytes = text.data();
    const size_t end = text.size();
    size_t i = 0;
    while (i < end) {
        size_t run = printable_ascii_run(bytes, i, end);
        if (run) {
            if (run > 2147483647u)
                abort();
            column += int32_t(run);
            i += run;
            continue;
        }
        Utf8Step step = utf8_step(bytes, i, end);
        int32_t cp = step.code_point < 0 ? 0xfffd : step.code_point;
        if (cp == '\r' && i + 1 < end && bytes[i + 1] == '\n') {
            i += 1;
            continue;
        }
        if (cp == '\n' || cp == '\r' || cp == 0x2028 || cp == 0x2029) {
            line += 1;
            column = 0;
        } else {
            column += cp > 0xffff ? 2 : 1;
        }
        i += step.length;
    }
}

// Walks the mappings in their old coordinates and rewrites a segment only where a new shift takes
// effect; later segments on the line inherit it through their differences. The first shift is just
// a baseline, so fewer than two change nothing.
std::optional<ByteList> SourceMapDocument::finish(std::span<const ColumnShift> shifts) const
{
    ByteList out;
    if (mappings.empty() && suffix.empty()) {
        out.append(prefix);
        return out;
    }
    out.ensure_total_capacity(prefix.size() + mappings.size() + suffix.size() + 16);
    out.append(prefix);
    if (shifts.size() < 2) {
        out.append(mappings);
        out.append(suffix);
        return out;
    }
    size_t first = 0; // shifts before it are dropped
    int32_t line = 0;
    int32_t column = 0;
    int32_t previous_delta = 0;
    size_t i = 0;
    while (i < mappings.size()) {
        char c = mappings[i];
        if (c == ';') {
            out.append_byte(';');
            ++line;
            column = 0;
            previous_delta = 0;
            ++i;
            continue;
        }
        if (c == ',') {
            out.append_byte(',');
            ++i;
            continue;
        }
        // One segment: its generated-column value may be rewritten, the rest is copied.
        VlqRead column_value = decode_vlq(mappings, i);
        size_t segment_end = column_value.next;
        while (segment_end < mappings.size() && mappings[segment_end] != ',' && mappings[segment_end] != ';')
            ++segment_end;
        column += column_value.value;
        bool dropped = false;
        if (shifts.size() - first >= 2) {
            // Both sides are old positions, which is why column is never adjusted by a delta. A
            // segment exactly at before is not yet shifted. At most one shift is taken per
            // segment.
            const LineColumn& next_before = shifts[first + 1].before;
            if (next_before.line < line || (next_before.line == line && next_before.column < column)) {
                ++first;
                dropped = true;
            }
        }
        // Only the change in delta is added. With shifts 10 to 14 and 30 to 37, segments at 12 and
        // 35 on one line (differences 12 and 23) become 12 + 4 = 16 and 23 + 7 - 4 = 26, giving
        // columns 16 and 42. A shift from an earlier line is passed without rewriting, as columns
        // restart at each line.
        if (dropped && shifts[first].after.line == line) {
            int32_t delta = shifts[first].after.column - shifts[first].before.column;
            out.append(encode_vlq(column_value.value + delta - previous_delta).view());
            previous_delta = delta;
            out.append(mappings.substr(column_value.next, segment_end - column_value.next));
        } else {
            out.append(mappings.substr(i, segment_end - i));
        }
        i = segment_end;
    }
    out.append(suffix);
    return out;
}

} // namespace kiv::sourcemap
