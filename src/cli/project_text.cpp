/*
 * Sorts a star pattern into a kind with views of the literal text around its stars, and escapes
 * text for use between double quotes.
 */
#include "cli/project_text.h"

namespace kiv::cli {

PackageNamePattern PackageNamePattern::parse(std::string_view pattern)
{
    PackageNamePattern result;
    size_t n = pattern.size();
    size_t first = pattern.find('*');
    if (first == std::string_view::npos) {
        result.kind = Kind::exact;
        return result;
    }
    size_t count = 0;
    for (char c : pattern)
        count += c == '*';
    // "*ab*" gives the middle "ab". The length test keeps the middle from being empty, so "**"
    // falls through to the kind `other`.
    if (n >= 3 && pattern.front() == '*' && pattern.back() == '*' && count == 2) {
        result.kind = Kind::contains;
        result.middle = pattern.substr(1, n - 2);
        return result;
    }
    if (count > 1) {
        result.kind = Kind::other;
        return result;
    }
    // Tested before the leading star, so a lone "*" becomes a prefix pattern with an empty prefix.
    if (first == n - 1) {
        result.kind = Kind::prefix;
        result.prefix = pattern.substr(0, first);
    } else if (first == 0) {
        result.kind = Kind::suffix;
        result.suffix = pattern.substr(1);
    } else {
        result.kind = Kind::prefix_and_suffix;
        result.prefix = pattern.substr(0, first);
        result.suffix = pattern.substr(first + 1);
    }
    return result;
}

std::string js_string_literal_escape(std::string_view text)
{
    // Text with nothing to escape is copied as it is. Otherwise each input byte is visited once,
    // so added backslashes are not escaped again.
    if (text.find_first_of("\t\n\r\"\\") == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

}
