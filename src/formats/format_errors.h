#pragma once
// The failure codes every data-format reader returns; the messages themselves are in the caller's log.

#include <expected>
#include <optional>
#include <string_view>

#include "sys/any_error.h"

namespace kiv::formats {

AnyErrorCode syntax_error_code();   // "SyntaxError": the lexer reported a problem
AnyErrorCode parser_error_code();   // "ParserError": a token that starts no value
AnyErrorCode stack_overflow_code(); // "StackOverflow": nesting deeper than the stack allows
inline AnyErrorCode out_of_memory_code() { return AnyError::OutOfMemory; }

// The nearest double of a decimal text without separators ("5.", ".5", "1e400" as infinity); none
// when the whole text is no decimal number.
std::optional<double> decimal_to_double(std::string_view text);

// Offsets in messages and trees are 31-bit: larger sources are refused before reading.
inline constexpr size_t max_source_length = 0x7fffffff;
inline constexpr std::string_view source_too_large_text = "Source is too large to parse (2 GiB or more)";

template<typename T>
using Result = std::expected<T, AnyErrorCode>;

} // namespace kiv::formats
