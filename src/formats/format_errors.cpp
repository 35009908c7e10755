#include "formats/format_errors.h"

#include <atomic>

namespace kiv::formats {

namespace {
std::atomic<AnyErrorCode> syntax_cell {0};
std::atomic<AnyErrorCode> parser_cell {0};
std::atomic<AnyErrorCode> stack_cell {0};
} // namespace

AnyErrorCode syntax_error_code() { return AnyError::set_from_name(syntax_cell, "SyntaxError"); }
AnyErrorCode parser_error_code() { return AnyError::set_from_name(parser_cell, "ParserError"); }
AnyErrorCode stack_overflow_code() { return AnyError::set_from_name(stack_cell, "StackOverflow"); }

} // namespace kiv::formats
