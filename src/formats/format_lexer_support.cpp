/*
 * Turns a literal already checked by the scan into its double, dropping separators on the way.
 */
#include "formats/format_lexer_support.h"

#include <string>

#include "formats/format_errors.h"

namespace kiv::formats {

std::optional<double> decimal_literal_value(std::string_view literal, const DecimalScan& scan)
{
    // Nine digits reach at most 999999999, which fits uint32_t; ten could overflow. "1_000" gives
    // 1000.
    if (!scan.is_float && literal.size() <= 9) {
        uint32_t value = 0;
        for (char ch : literal)
            if (ch != '_')
                value = value * 10 + uint32_t(ch - '0');
        return double(value);
    }
    if (!scan.has_underscore)
        return decimal_to_double(literal);
    char small[64];
    std::string large;
    char* out = small;
    // Stripping only shortens the text, so the literal's own size is always room enough.
    if (literal.size() > sizeof(small)) {
        large.resize(literal.size());
        out = large.data();
    }
    size_t n = 0;
    for (char ch : literal)
        if (ch != '_')
            out[n++] = ch;
    return decimal_to_double(std::string_view(out, n));
}

} // namespace kiv::formats
