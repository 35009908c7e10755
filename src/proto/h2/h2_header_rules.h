#pragma once
// The HTTP/2 header rules shared by the receiving and the sending side: the names that may appear
// once in a header list, the request pseudo-headers, the name and value characters, and the
// connection-specific fields HTTP/2 forbids.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::h2 {

inline constexpr size_t single_value_count = 40;

inline constexpr std::string_view single_value_names[single_value_count] = { ":status", ":method", ":authority", ":scheme",
    ":path", ":protocol", "access-control-allow-credentials", "access-control-max-age", "access-control-request-method", "age",
    "authorization", "content-encoding", "content-language", "content-length", "content-location", "content-md5",
    "content-range", "content-type", "date", "dnt", "etag", "expires", "from", "host", "if-match", "if-modified-since",
    "if-none-match", "if-range", "if-unmodified-since", "last-modified", "location", "max-forwards", "proxy-authorization",
    "range", "referer", "retry-after", "tk", "upgrade-insecure-requests", "user-agent", "x-content-type-options" };

// The slot of a single-value name, or -1.
inline int single_value_slot(std::string_view name)
{
    for (size_t i = 0; i < single_value_count; ++i)
        if (single_value_names[i] == name)
            return static_cast<int>(i);
    return -1;
}

inline bool request_pseudo_header(std::string_view name)
{
    return name == ":path" || name == ":method" || name == ":scheme" || name == ":protocol" || name == ":authority";
}

inline bool token_symbol(uint8_t c)
{
    return c == '!' || c == '#' || c == '$' || c == '%' || c == '&' || c == '\'' || c == '*' || c == '+' || c == '-' || c == '.'
        || c == '^' || c == '_' || c == '`' || c == '|' || c == '~';
}

// A received name: lower-case token characters (after the leading ':' of a pseudo-header).
inline bool valid_received_name(std::string_view name)
{
    size_t start = !name.empty() && name[0] == ':' ? 1 : 0;
    if (start == name.size())
        return false;
    for (size_t i = start; i < name.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(name[i]);
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || token_symbol(c)))
            return false;
    }
    return true;
}

// A field value as RFC 9113 takes it: no control characters but tab, no DEL, and no space or tab
// at either end.
inline bool valid_value(std::string_view value)
{
    for (char c : value) {
        uint8_t byte = static_cast<uint8_t>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
            return false;
    }
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return value.empty() || (!blank(value.front()) && !blank(value.back()));
}

// The value of a received pseudo-header, each by its own grammar; one bad byte fails the stream.
inline bool valid_pseudo_value(std::string_view name, std::string_view value, bool server)
{
    auto all = [&](auto allowed) {
        for (char c : value)
            if (!allowed(static_cast<uint8_t>(c)))
                return false;
        return true;
    };
    auto alnum = [](uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    if (name == ":path")
        return !value.empty() && all([](uint8_t c) { return (c > 0x20 && c < 0x7f) || c >= 0x80; });
    if (name == ":method")
        return !value.empty() && all([&](uint8_t c) { return alnum(c) || token_symbol(c); });
    if (name == ":scheme") {
        if (value.empty() || !alnum(static_cast<uint8_t>(value[0])) || (value[0] >= '0' && value[0] <= '9'))
            return false;
        return all([&](uint8_t c) { return alnum(c) || c == '+' || c == '-' || c == '.'; });
    }
    if (name == ":authority" && server) {
        return all([&](uint8_t c) {
            return alnum(c) || std::string_view("-._~!$&'()*+,;=:@[]%").find(static_cast<char>(c)) != std::string_view::npos;
        });
    }
    return valid_value(value);
}

inline bool ascii_equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

inline bool connection_specific(std::string_view name, std::string_view value)
{
    if (name == "connection" || name == "keep-alive" || name == "proxy-connection" || name == "transfer-encoding" || name == "upgrade")
        return true;
    return name == "te" && !ascii_equal_ignoring_case(value, "trailers");
}

// A name to send: token characters, ':' only first, at most 4,096 bytes; upper-case letters are
// lowered into `lowered` (left empty when nothing had to change). False when the name is invalid.
inline bool validate_header_name(std::string_view name, std::string& lowered)
{
    lowered.clear();
    if (name.size() > 4096)
        return false;
    bool changed = false;
    for (size_t i = 0; i < name.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(name[i]);
        bool upper = c >= 'A' && c <= 'Z';
        bool ok = upper || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || token_symbol(c) || (c == ':' && i == 0);
        if (!ok)
            return false;
        if (upper && !changed) {
            changed = true;
            lowered.assign(name.substr(0, i));
        }
        if (changed)
            lowered.push_back(upper ? static_cast<char>(c + 32) : static_cast<char>(c));
    }
    return true;
}

}  // namespace kiv::h2
