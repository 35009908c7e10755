/*
 * Decides how a body is to be parsed by searching the Content-Type value for the two form types
 * and, for multipart, extracting the boundary. The boundary is found as a view into the header and
 * only then handed to the FormEncoding. No state is kept, and a missing or malformed boundary
 * means no encoding.
 */
#include "web/form_content_type.h"

namespace kiv {

namespace {

// The range check matters: setting bit 0x20 on any byte would also turn '[' into '{'.
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// `needle` is lower case.
bool contains_ignoring_case(std::string_view text, std::string_view needle)
{
    if (needle.size() > text.size())
        return false;
    // The bound keeps text[i + k] inside the text.
    for (size_t i = 0; i + needle.size() <= text.size(); i++) {
        size_t k = 0;
        while (k < needle.size() && lower(text[i + k]) == needle[k])
            k++;
        if (k == needle.size())
            return true;
    }
    return false;
}

// Only `a` is folded, so `lower_b` must already be lower case.
bool equals_ignoring_case(std::string_view a, std::string_view lower_b)
{
    if (a.size() != lower_b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if (lower(a[i]) != lower_b[i])
            return false;
    }
    return true;
}

} // namespace

std::optional<FormEncoding> form_encoding_from_content_type(std::string_view value)
{
    if (contains_ignoring_case(value, "application/x-www-form-urlencoded"))
        return FormEncoding::url_encoded();
    if (contains_ignoring_case(value, "multipart/form-data")) {
        // A quoted empty boundary still counts as given and yields an empty one.
        if (auto boundary = multipart_boundary(value))
            return FormEncoding::multipart(*boundary);
    }
    return std::nullopt;
}

std::optional<std::string_view> multipart_boundary(std::string_view value)
{
    size_t at = 0;
    // Each pass examines one parameter. In `x/y; a="p;boundary=no"; boundary=yes` the quoted
    // semicolon is skipped, so the result is `yes`.
    for (;;) {
        // Just past the next ";" outside double quotes.
        bool quoted = false;
        size_t i = at;
        for (; i < value.size(); i++) {
            const char c = value[i];
            if (quoted) {
                // An escaped quote does not end the string. This skip can carry i past the end,
                // hence the >= below.
                if (c == '\\')
                    i++;
                else if (c == '"')
                    quoted = false;
            } else if (c == '"') {
                quoted = true;
            } else if (c == ';') {
                break;
            }
        }
        if (i >= value.size())
            return std::nullopt;
        at = i + 1;
        while (at < value.size() && (value[at] == ' ' || value[at] == '\t'))
            at++;
        const std::string_view rest = value.substr(at);
        const size_t eq = rest.find('=');
        if (eq == std::string_view::npos || !equals_ignoring_case(rest.substr(0, eq), "boundary"))
            continue;
        std::string_view v = rest.substr(eq + 1);
        const size_t semicolon = v.find(';');
        if (semicolon != std::string_view::npos)
            v = v.substr(0, semicolon);
        if (v.empty())
            return std::nullopt;
        if (v[0] == '"') {
            // The size test rejects a lone quote, which would otherwise serve as both ends.
            if (v.size() < 2 || v.back() != '"')
                return std::nullopt;
            return v.substr(1, v.size() - 2);
        }
        return v;
    }
}

} // namespace kiv
