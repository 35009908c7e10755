#pragma once
// Per-source line tables: where each line starts and, for lines with non-ASCII text, the UTF-16
// column of every byte offset from the first non-ASCII code point on. Kept column-wise so that
// the line search reads only the line starts.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv::sourcemap {

struct LineOffsetTables {
    static constexpr int32_t pure_ascii = 2147483647;

    std::vector<uint32_t> byte_offset_to_start_of_line;
    std::vector<int32_t> byte_offset_to_first_non_ascii;
    std::vector<std::vector<int32_t>> columns_for_non_ascii;

    size_t size() const { return byte_offset_to_start_of_line.size(); }
    bool empty() const { return byte_offset_to_start_of_line.empty(); }

    // Nothing when storage for the first reservation cannot be had.
    static std::optional<LineOffsetTables> generate(std::string_view source, int32_t approximate_line_count);

    // Zero-based line and UTF-16 column of a byte offset; `line_hint` is tried first with the two
    // lines after it. Inline: a printer asks once for nearly every token it writes.
    int32_t find_line(uint32_t offset, int32_t line_hint) const
    {
        if (offset >= 2147483648u)
            abort(); // an offset past the signed range is a broken caller
        const auto& starts = byte_offset_to_start_of_line;
        const int32_t count = int32_t(starts.size());
        if (line_hint >= 0 && line_hint < count && offset >= starts[size_t(line_hint)]) {
            for (int32_t line = line_hint; line < line_hint + 3 && line < count; ++line) {
                if (line == count - 1 || offset < starts[size_t(line) + 1])
                    return line;
            }
        }
        return find_line_by_search(offset);
    }
    int32_t column_of(int32_t line, uint32_t offset) const
    {
        const int32_t c = int32_t(offset - byte_offset_to_start_of_line[size_t(line)]);
        if (c < byte_offset_to_first_non_ascii[size_t(line)])
            return c;
        return non_ascii_column_of(line, c);
    }

private:
    int32_t find_line_by_search(uint32_t offset) const;
    int32_t non_ascii_column_of(int32_t line, int32_t in_line) const;
};

} // namespace kiv::sourcemap
