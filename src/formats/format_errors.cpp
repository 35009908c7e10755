/*
 * Supplies the named failure codes, each through its own static atomic cell, and converts whole
 * decimal texts to doubles.
 */
#include "formats/format_errors.h"

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string>

namespace kiv::formats {

namespace {
std::atomic<AnyErrorCode> syntax_cell {0};
std::atomic<AnyErrorCode> parser_cell {0};
std::atomic<AnyErrorCode> stack_cell {0};
} // namespace

AnyErrorCode syntax_error_code() { return AnyError::set_from_name(syntax_cell, "SyntaxError"); }
AnyErrorCode parser_error_code() { return AnyError::set_from_name(parser_cell, "ParserError"); }
AnyErrorCode stack_overflow_code() { return AnyError::set_from_name(stack_cell, "StackOverflow"); }

std::optional<double> decimal_to_double(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Checked before the range error, so trailing characters are refused even after an oversized
    // number: "1e400x" gives none, not infinity.
    if (ptr != text.data() + text.size())
        return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Beyond the double range: infinity or zero, as the script's conversion gives.
        std::string copy(text);
        // from_chars leaves value untouched when out of range, so strtod supplies the result; it
        // needs the terminating null that a string_view may lack.
        return std::strtod(copy.c_str(), nullptr);
    }
    if (ec != std::errc())
        return std::nullopt;
    return value;
}

} // namespace kiv::formats
