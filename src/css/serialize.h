#pragma once
// Tokens and numbers back to style-sheet text: the escaping writers of identifiers, names, strings
// and unquoted urls, the 6-significant-digit number text shared by every value printer, the
// dimension printer that drops the leading zero, and the token printer.

#include <cstddef>
#include <string_view>

#include "css/printer.h"
#include "css/token.h"

namespace kiv::css {

PrintStatus serialize_identifier(std::string_view text, Printer& printer);
PrintStatus serialize_name(std::string_view text, Printer& printer);
PrintStatus write_string_escaped(std::string_view text, Printer& printer);
// A double quote, the escaped text, a double quote.
PrintStatus serialize_string(std::string_view text, Printer& printer);
PrintStatus serialize_unquoted_url(std::string_view text, Printer& printer);

// The value cut to 6 significant digits, in the script engine's number form before the cut.
struct PrecisionText {
    char bytes[40];
    size_t length = 0;
    bool has_decimal_point = false;
    bool has_exponent = false;
    std::string_view text() const { return {bytes, length}; }
};
PrecisionText restrict_precision(float value);

PrintStatus write_numeric(float value, bool has_int_value, bool has_sign, Printer& printer);
PrintStatus serialize_dimension(float value, std::string_view unit, Printer& printer);

PrintStatus print_token(const Token& token, Printer& printer);

}
