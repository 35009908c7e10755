#pragma once
// Token tests of the parser: whether the current token is a binary operator or can start an
// expression or an operand, and whether "<" in a .tsx file opens the type parameters of an arrow function
// rather than a JSX element. The look-aheads scan a few tokens and put the lexer back.

#include <expected>

#include "sys/any_error.h"
#include "toolchain/lexer.h"

namespace kiv::lexer {

// `allow_in` is the parser's flag: false while a for-statement head is parsed.
bool is_binary_operator(const Lexer& lexer, bool allow_in);
bool is_start_of_expression(Lexer& lexer, bool allow_in);
// Whether the current token can begin the operand of a unary operator such as "await": "-", "+",
// "/" and "<" can, the binary-only operators, closers and separators cannot.
bool can_start_operand(Lexer& lexer, bool allow_in);
// The current token is the "<". A lexer failure comes back as the error code of its name, with the
// lexer left where the failure stopped it.
std::expected<bool, AnyErrorCode> is_ts_arrow_fn_jsx(Lexer& lexer);

} // namespace kiv::lexer
