#pragma once
// Small byte-string operations shared across the system: searching, comparing, replacing,
// concatenating, hex and percent escaping, number texts, script string literals and the quoting
// rule of the text lockfile. New texts are owned by the caller (process allocator).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/byte_list.h"

namespace kiv {

// Equal lengths and bytes (the same pointer is equal at once).
bool bytes_eql(std::string_view a, std::string_view b);

// Whether the whole text is a number as script code reads one ("12", "-1.5e3", "+Infinity", "NaN").
bool is_numeric_string(std::string_view text);

// Whether the text lockfile writer must double-quote a key or value.
bool needs_yaml_quotes(std::string_view text);

namespace strings {

// The value of one hexadecimal digit, or -1 for any other character (bytes above 0x7F included).
inline int hex_digit_value(uint32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

bool has_prefix(std::string_view text, std::string_view prefix);
// An empty prefix never matches.
bool has_nonempty_prefix(std::string_view text, std::string_view prefix);
// The prefix matches and is not followed by a character that continues an identifier.
bool has_prefix_word(std::string_view text, std::string_view prefix);
// First occurrence; none for an empty needle or one longer than the text.
std::optional<size_t> index_of(std::string_view text, std::string_view needle);
std::optional<size_t> index_in_list(std::span<const std::string_view> list, std::string_view needle);
bool lists_intersect(std::span<const std::string_view> a, std::span<const std::string_view> b);
std::string_view trim_left_byte(std::string_view text, char byte);

ByteList concat2(std::string_view a, std::string_view b);
ByteList concat(std::span<const std::string_view> parts);
// A copy followed by a NUL byte (not counted in the size).
ByteList dupe_z(std::string_view bytes);
// Every non-overlapping occurrence, left to right, replaced; allocated once at the exact size.
ByteList replace_all(std::string_view text, std::string_view needle, std::string_view replacement);
size_t replaced_length(std::string_view text, std::string_view needle, size_t replacement_length);
// Writes the replaced text into `out` (at least `replaced_length` bytes); returns the replacements.
size_t replace_into(std::string_view text, std::string_view needle, std::string_view replacement, std::span<char> out);
// The text itself when it has no "A" to "Z"; otherwise its lowered copy in `buffer` (at least as
// long as the text).
std::string_view to_lower_ascii_if_needed(std::string_view text, std::span<char> buffer);

ByteList hex_lower(std::string_view bytes);
// As many whole bytes as fit; returns the characters written.
size_t hex_lower_into(std::span<char> buffer, std::string_view bytes);

enum class PercentEscapeResult : uint8_t { complete, cut_off };
// Appends the text with control bytes, non-ASCII bytes and " # % ; [ \ ] ^ | ~ (and DEL) as "%xx".
// A text ending inside a multi-byte sequence is cut off: the unescaped bytes after the last escape
// are not appended.
PercentEscapeResult percent_escape(std::string_view text, ByteList& out);

// Appends the text as a double-quoted script string literal; `ascii_only` escapes every non-ASCII
// character (and DEL).
void write_js_string_literal(std::string_view text, ByteList& out, bool ascii_only);

// The text the script engine prints for a number (the shortest form that reads back the same).
ByteList format_js_number(double value);
// The longest decimal number at the start of the text; none when no number starts it.
std::optional<double> parse_double_prefix(std::string_view text);

// A whole decimal number with an optional "+"/"-" and "_" between digits (not first or last): its
// sign and magnitude; none for any other text or a magnitude past 128 bits.
struct SignedDecimal {
    bool negative;
    unsigned __int128 magnitude;
};
std::optional<SignedDecimal> parse_signed_decimal(std::string_view text);

} // namespace strings

} // namespace kiv
