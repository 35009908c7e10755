#include "node/inspect_text.h"

namespace kiv::node_inspect {

std::string group_integer_digits(std::string_view digits)
{
    // A leading sign is not a digit: "-1234" groups as "-1_234", "-123" not at all.
    size_t sign = !digits.empty() && digits[0] == '-' ? 1 : 0;
    size_t count = digits.size() - sign;
    if (count <= 3)
        return std::string(digits);
    size_t head = count % 3 ? count % 3 : 3;
    std::string out(digits.substr(0, sign + head));
    for (size_t i = sign + head; i < digits.size(); i += 3) {
        out += '_';
        out.append(digits.substr(i, 3));
    }
    return out;
}

std::string group_fraction_digits(std::string_view digits)
{
    if (digits.size() <= 3)
        return std::string(digits);
    std::string out;
    size_t i = 0;
    // The last group keeps one to three digits: "1234" is "123_4", "123456" is "123_456".
    for (; i + 3 < digits.size(); i += 3) {
        out.append(digits.substr(i, 3));
        out += '_';
    }
    out.append(digits.substr(i));
    return out;
}

std::string number_with_separators(std::string_view text, bool is_integer)
{
    if (text == "NaN")
        return std::string(text);
    if (is_integer) {
        if (text.find('e') != std::string_view::npos || text.find("Infinity") != std::string_view::npos)
            return std::string(text);
        return group_integer_digits(text);
    }
    // Node splits the text at its point; a fraction written with an exponent and no point keeps
    // the odd split that gives ("1e-7" reads "1e-.1e-_7"), which matches it byte for byte.
    size_t point = text.find('.');
    std::string_view integer = point == std::string_view::npos ? text.substr(0, text.size() - 1) : text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? text : text.substr(point + 1);
    std::string out = group_integer_digits(integer);
    out += '.';
    out += group_fraction_digits(fraction);
    return out;
}

void write_hex_bytes(const uint8_t* bytes, size_t count, char* output)
{
    static constexpr char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < count; i++) {
        if (i)
            *output++ = ' ';
        *output++ = hex[bytes[i] >> 4];
        *output++ = hex[bytes[i] & 15];
    }
}

}  // namespace kiv::node_inspect
