/*
 * Scans source text once to record where lines start and how byte offsets map to UTF-16 columns,
 * then answers lookups from those tables. `generate` gathers a line's columns in `PendingColumns`,
 * and `close_line` appends to the three vectors together, so an index means the same line in each.
 * `find_line_by_search` yields that index, which `non_ascii_column_of` needs along with the offset
 * inside the line.
 */
#include "toolchain/sourcemap/line_offset_table.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "toolchain/sourcemap/utf8_steps.h"

namespace kiv::sourcemap {

namespace {

// The pending column list of one line: inline room first, the heap only for long lines.
class PendingColumns {
public:
    void push(int32_t column)
    {
        if (count_ < inline_capacity)
            inline_[count_] = column;
        else {
            // The first entry past the inline room copies the 256 inline ones over, so `heap_`
            // holds the whole line in order and `take` can move it out.
            if (count_ == inline_capacity)
                heap_.assign(inline_, inline_ + inline_capacity);
            heap_.push_back(column);
        }
        ++count_;
    }
    std::vector<int32_t> take()
    {
        std::vector<int32_t> result = count_ <= inline_capacity ? std::vector<int32_t>(inline_, inline_ + count_)
                                                                 : std::move(heap_);
        heap_.clear();
        count_ = 0;
        return result;
    }

private:
    static constexpr size_t inline_capacity = 256;
    int32_t inline_[inline_capacity];
    std::vector<int32_t> heap_;
    size_t count_ = 0;
};

} // namespace

std::optional<LineOffsetTables> LineOffsetTables::generate(std::string_view source, int32_t approximate_line_count)
{
    LineOffsetTables tables;
    size_t reserve = size_t(std::max(approximate_line_count, 1));
    tables.byte_offset_to_start_of_line.reserve(reserve);
    tables.byte_offset_to_first_non_ascii.reserve(reserve);
    tables.columns_for_non_ascii.reserve(reserve);

    const char* bytes = source.data();
    const size_t end = source.size();
    int32_t column = 0;
    uint32_t line_start = 0;
    int32_t first_non_ascii = pure_ascii;
    bool list_started = false;
    uint32_t cursor = 0; // in-line byte offset of the next column entry
    PendingColumns pending;

    auto close_line = [&] {
        tables.byte_offset_to_start_of_line.push_back(line_start);
        tables.byte_offset_to_first_non_ascii.push_back(first_non_ascii);
        tables.columns_for_non_ascii.push_back(list_started ? pending.take() : std::vector<int32_t> {});
        column = 0;
        first_non_ascii = pure_ascii;
        list_started = false;
        cursor = 0;
    };

    size_t i = 0;
    while (i < end) {
        if (column == 0)
            line_start = uint32_t(i);
        Utf8Step step = utf8_step(bytes, i, end);
        int32_t cp = step.code_point < 0 ? 0 : step.code_point;
        uint32_t in_line = uint32_t(i - line_start);
        if (cp > 0x7f && !list_started) {
            first_non_ascii = int32_t(in_line);
            list_started = true;
            cursor = in_line;
        }
        if (list_started) {
            // Fills every offset since the last entry, so a character's continuation bytes get the
            // column after it. For `aéb`, é starts at offset 1 and the list begins 1, 2, 2 for
            // offsets 1 to 3.
            for (; cursor <= in_line; ++cursor)
                pending.push(column);
        } else if (cp >= 0x0e && cp <= 0x7f) {
            // Before the list starts, ASCII bytes are one column each and need no entries, so a
            // run can be skipped whole. The lower bound 0x0e keeps CR and LF out of this branch.
            size_t run = long_printable_ascii_run(bytes, i + 1, end);
            column += int32_t(run + 1);
            i += run + 1;
            continue;
        }
        // The CR of a CRLF pair takes a column but leaves the line open; the LF closes it, so the
        // pair is one break.
        if (cp == '\r' && i + 1 < end && bytes[i + 1] == '\n') {
            column += 1;
            i += 1;
            continue;
        }
        if (cp == '\n' || cp == '\r' || cp == 0x2028 || cp == 0x2029) {
            i += step.length;
            // The line's list runs up to and including the offset of its line break.
            if (list_started)
                for (uint32_t last = uint32_t(i - line_start - step.length); cursor <= last; ++cursor)
                    pending.push(column);
            close_line();
            continue;
        }
        column += cp > 0xffff ? 2 : 1;
        i += step.length;
    }
    // Column 0 here means nothing followed the last break, or the source is empty. The final line
    // then starts at the end: `a\n` gives starts 0 and 2.
    if (column == 0)
        line_start = uint32_t(end);
    if (list_started)
        for (uint32_t last = uint32_t(end - line_start); cursor <= last; ++cursor)
            pending.push(column);
    close_line();

    if (tables.byte_offset_to_start_of_line.capacity() > tables.size() * 3 / 2) {
        tables.byte_offset_to_start_of_line.shrink_to_fit();
        tables.byte_offset_to_first_non_ascii.shrink_to_fit();
        tables.columns_for_non_ascii.shrink_to_fit();
    }
    return tables;
}

int32_t LineOffsetTables::find_line_by_search(uint32_t offset) const
{
    const auto& starts = byte_offset_to_start_of_line;
    auto it = std::upper_bound(starts.begin(), starts.end(), offset);
    return std::max(int32_t(it - starts.begin()) - 1, 0);
}

int32_t LineOffsetTables::non_ascii_column_of(int32_t line, int32_t c) const
{
    const int32_t first = byte_offset_to_first_non_ascii[size_t(line)];
    const auto& columns = columns_for_non_ascii[size_t(line)];
    // The list begins at the first non-ASCII byte, so offset 3 with `first` 1 reads entry 2. On a
    // pure ASCII line the list is empty and the offset is the column.
    if (!columns.empty()) {
        size_t index = size_t(c - first);
        if (index >= columns.size())
            abort(); // a position inside no line of the source
        return columns[index];
    }
    return c;
}

} // namespace kiv::sourcemap
