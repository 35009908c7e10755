#pragma once
// The failure codes every data-format reader returns; the messages themselves are in the caller's log.

#include <expected>

#include "sys/any_error.h"

namespace kiv::formats {

AnyErrorCode syntax_error_code();   // "SyntaxError": the lexer reported a problem
AnyErrorCode parser_error_code();   // "ParserError": a token that starts no value
AnyErrorCode stack_overflow_code(); // "StackOverflow": nesting deeper than the stack allows
inline AnyErrorCode out_of_memory_code() { return AnyError::OutOfMemory; }

template<typename T>
using Result = std::expected<T, AnyErrorCode>;

} // namespace kiv::formats
