/*
 * Decodes the VLQ text of a source map into parallel arrays and looks up generated positions in
 * them. `decode` carries running totals from segment to segment, appends one entry per mapped
 * segment, and sorts at the end if asked and needed. `find` is a binary search over `generated`,
 * so it relies on that order. An index names the same mapping in each array, though `name_index`
 * stays unfilled until a name has been seen.
 */
#include "toolchain/sourcemap/mapping_list.h"

#include <algorithm>
#include <cstdlib>

#include "toolchain/sourcemap/vlq.h"

namespace kiv::sourcemap {

namespace {

bool at_segment_end(std::string_view text, size_t i) { return i >= text.size() || text[i] == ',' || text[i] == ';'; }

int32_t capped_offset(size_t offset) { return offset > 2147483647u ? 2147483647 : int32_t(offset); }

} // namespace

MappingList::Decoded MappingList::decode(std::string_view text, std::optional<size_t> expected_count,
                                         int32_t sources_limit, uint64_t input_line_count, bool allow_names,
                                         bool sort_if_needed)
{
    Decoded result;
    // `value` is the delta that was read, not the total it led to, or 0 when no complete number
    // was read. `list` moves into the result only after the last segment, so a failure carries no
    // partial mappings.
    auto fail = [&](std::string_view message, std::string_view name, size_t offset, int32_t value) {
        result.failure = DecodeFailure {message, name, capped_offset(offset), value};
        return std::move(result);
    };
    MappingList list;
    list.input_line_count = input_line_count;
    if (expected_count) {
        list.generated.reserve(*expected_count);
        list.original.reserve(*expected_count);
        list.source_index.reserve(*expected_count);
    }
    int32_t generated_line = 0, generated_column = 0, source_index = 0, original_line = 0, original_column = 0;
    int32_t name_index = 0;
    bool needs_sort = false;
    // One ',' ends a segment; a ',' anywhere else starts an empty segment, which is malformed.
    bool after_segment = false;
    size_t i = 0;
    const size_t end = text.size();
    while (i < end) {
        char c = text[i];
        if (c == ';') {
            after_segment = false;
            // Empty lines come in runs; take four at a time.
            while (i + 4 <= end && text.compare(i, 4, ";;;;") == 0) {
                generated_line += 4;
                i += 4;
            }
            while (i < end && text[i] == ';') {
                ++generated_line;
                ++i;
            }
            // Generated columns restart on each line; the totals for source, original position and
            // name carry on across lines.
            generated_column = 0;
            continue;
        }
        if (c == ',' && after_segment) {
            after_segment = false;
            ++i;
            continue;
        }
        after_segment = true;
        size_t start = i;
        VlqRead column_delta = decode_vlq(text, i);
        if (!column_delta.complete)
            return fail("Missing generated column value", "MissingGeneratedColumnValue", start, 0);
        // Generated lines only advance and columns restart at 0, so a negative delta is the one
        // way the order can break.
        if (column_delta.value < 0)
            needs_sort = true;
        // Summing in 64 bits lets the range check see an overflow: 2147483647 plus 1 is rejected
        // instead of wrapping.
        int64_t column = int64_t(generated_column) + column_delta.value;
        if (column < 0 || column > 2147483647)
            return fail("Invalid generated column value", "InvalidGeneratedColumnValue", start, column_delta.value);
        generated_column = int32_t(column);
        i = column_delta.next;
        // A segment with a column alone adds no mapping but still moves the total: `E,GAAA` yields
        // one mapping, at column 2 + 3 = 5.
        if (at_segment_end(text, i))
            continue;

        start = i;
        VlqRead source_delta = decode_vlq(text, i);
        if (!source_delta.complete)
            return fail("Invalid source index delta", "InvalidSourceIndexDelta", start, 0);
        int64_t source = int64_t(source_index) + source_delta.value;
        if (source < 0 || source > int64_t(sources_limit) - 1)
            return fail("Invalid source index value", "InvalidSourceIndexValue", start, source_delta.value);
        source_index = int32_t(source);
        i = source_delta.next;

        start = i;
        // Once a source is given, the original line and column must follow, so segments of two or
        // three fields fail.
        if (at_segment_end(text, i))
            return fail("Missing original line", "MissingOriginalLine", start, 0);
        VlqRead line_delta = decode_vlq(text, i);
        if (!line_delta.complete)
            return fail("Missing original line", "MissingOriginalLine", start, 0);
        int64_t line = int64_t(original_line) + line_delta.value;
        if (line < 0 || line > 2147483647)
            return fail("Invalid original line value", "InvalidOriginalLineValue", start, line_delta.value);
        original_line = int32_t(line);
        i = line_delta.next;

        start = i;
        if (at_segment_end(text, i))
            return fail("Missing original column value", "MissingOriginalColumnValue", start, 0);
        VlqRead original_column_delta = decode_vlq(text, i);
        if (!original_column_delta.complete)
            return fail("Missing original column value", "MissingOriginalColumnValue", start, 0);
        int64_t original = int64_t(original_column) + original_column_delta.value;
        if (original < 0 || original > 2147483647)
            return fail("Invalid original column value", "InvalidOriginalColumnValue", start,
                        original_column_delta.value);
        original_column = int32_t(original);
        i = original_column_delta.next;

        bool has_name = false;
        if (!at_segment_end(text, i)) {
            start = i;
            VlqRead name_delta = decode_vlq(text, i);
            if (!name_delta.complete)
                return fail("Invalid name index delta", "InvalidNameIndexDelta", start, 0);
            // The field is consumed even when names are not allowed, so that the next segment is
            // read from the right place.
            i = name_delta.next;
            if (allow_names) {
                // Unsigned arithmetic makes a sum past the int32 range wrap instead of being
                // undefined behaviour.
                name_index = int32_t(uint32_t(name_index) + uint32_t(name_delta.value));
                has_name = true;
                if (!list.has_names) {
                    list.has_names = true;
                    // The current mapping is not in `generated` yet, so this back-fills -1 for the
                    // earlier ones alone. Two unnamed mappings and then name 0 give -1, -1, 0.
                    list.name_index.assign(list.generated.size(), -1);
                }
            }
        }
        list.generated.push_back({generated_line, generated_column});
        list.original.push_back({original_line, original_column});
        list.source_index.push_back(source_index);
        if (list.has_names)
            list.name_index.push_back(has_name ? name_index : -1);
    }
    if (sort_if_needed && needs_sort)
        list.sort_by_generated();
    result.list = std::move(list);
    return result;
}

void MappingList::sort_by_generated()
{
    // Stable insertion sort: lists that need it are nearly in order already.
    for (size_t i = 1; i < generated.size(); ++i) {
        LineColumnPair key = generated[i];
        size_t j = i;
        auto before = [](LineColumnPair a, LineColumnPair b) {
            return a.line < b.line || (a.line == b.line && a.column < b.column);
        };
        // The strict comparison stops at an equal position, so duplicates keep their text order.
        while (j > 0 && before(key, generated[j - 1]))
            --j;
        if (j == i)
            continue;
        // The rotation moves entry i to slot j and shifts those between up by one: columns 0, 8, 4
        // become 0, 4, 8 with i = 2 and j = 1. The parallel arrays must get the same rotation, or
        // positions would pair with the wrong originals.
        std::rotate(generated.begin() + ptrdiff_t(j), generated.begin() + ptrdiff_t(i), generated.begin() + ptrdiff_t(i + 1));
        std::rotate(original.begin() + ptrdiff_t(j), original.begin() + ptrdiff_t(i), original.begin() + ptrdiff_t(i + 1));
        std::rotate(source_index.begin() + ptrdiff_t(j), source_index.begin() + ptrdiff_t(i),
                    source_index.begin() + ptrdiff_t(i + 1));
        if (has_names)
            std::rotate(name_index.begin() + ptrdiff_t(j), name_index.begin() + ptrdiff_t(i),
                        name_index.begin() + ptrdiff_t(i + 1));
    }
}

MappingLookup MappingList::find(int32_t line, int32_t column) const
{
    auto it = std::upper_bound(generated.begin(), generated.end(), LineColumnPair {line, column},
                               [](LineColumnPair target, LineColumnPair entry) {
                                   return target.line < entry.line
                                       || (target.line == entry.line && target.column < entry.column);
                               });
    // The entry just before the first later one is the last at or before the target, so the last
    // of several duplicates wins.
    size_t count = size_t(it - generated.begin());
    if (count == 0)
        return {};
    size_t index = count - 1;
    if (generated[index].line != line)
        return {};
    MappingLookup result;
    result.found = true;
    result.generated_line = generated[index].line;
    result.generated_column = generated[index].column;
    result.original_line = original[index].line;
    result.original_column = original[index].column;
    result.source_index = source_index[index];
    result.name_index = has_names ? name_index[index] : -1;
    return result;
}

} // namespace kiv::sourcemap
