#pragma once
// The questions the project commands ask on the terminal: a three-row choice moved with the arrow
// keys (or j/k, or answered with 1-3), and a one-line answer with a default.

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "sys/any_error.h"

namespace kiv::cli::prompts {

// The chosen row; a cancel (Ctrl-C, Ctrl-D, a stray escape) prints "x Cancelled" and ends the
// process with code 0. End of input submits the selected row.
uint8_t radio_choice(std::string_view question, const std::array<std::string_view, 3>& label_markup);

// The answer, the default for an empty one; errors are EndOfStream, StreamTooLong or the read's.
std::expected<std::string, AnyErrorCode> text_prompt(std::string_view label_markup, std::string_view fallback);

// One byte of standard input: the byte, or -1 at end of input or on an error.
int read_byte();

// Upper case lowered; space, double and single quotes become "-".
std::string sanitize_package_name(std::string_view text);

} // namespace kiv::cli::prompts
