#include "toolchain/secret_redaction.h"

#include <array>

namespace kiv::secrets {

namespace {

bool is_white_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool is_ascii_letter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool is_hex_digit(unsigned char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A character that continues a name: the key "token" in "tokens" is no key.
bool is_name_byte(unsigned char c)
{
    return is_ascii_letter(c) || is_digit(c) || c == '$' || c == '_' || c >= 0x80;
}

bool is_quote(unsigned char c)
{
    return c == '"' || c == '\'' || c == '`';
}

// The offset of the closing `quote` of a quoted text whose content starts at `from` (a backslash
// skips the byte after it), or the text's length when it is not closed.
size_t closing_quote(std::string_view text, size_t from, char quote)
{
    size_t i = from;
    while (i < text.size()) {
        if (text[i] == '\\')
            i += 2;
        else if (text[i] == quote)
            return i;
        else
            i++;
    }
    return text.size();
}

// Bytes that can begin a secret: the keys' first letters, hexadecimal digits (UUIDs), "n" and "N"
// (npm tokens) and "h" (URLs).
constexpr std::array<bool, 256> secret_starts = [] {
    std::array<bool, 256> table {};
    for (unsigned c = 0; c < 256; c++)
        table[c] = c == '_' || c == 't' || c == 'h' || c == 'n' || c == 'N' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')
            || (c >= 'A' && c <= 'F');
    return table;
}();

constexpr std::string_view key_names[] = { "_auth", "_authToken", "email", "_password", "token" };

} // namespace

size_t line_end(std::string_view text, size_t from)
{
    size_t i = from;
    while (i < text.size() && text[i] != '\n' && text[i] != '\r')
        i++;
    return i;
}

bool starts_with_uuid(std::string_view text)
{
    if (text.size() < 36 || text[8] != '-' || text[23] != '-')
        return false;
    for (size_t i = 0; i < 36; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash_place ? c != '-' : !is_hex_digit(c))
            return false;
    }
    return true;
}

std::optional<Match> key_value(std::string_view text, std::string_view key)
{
    if (!text.starts_with(key) || text.size() == key.size())
        return std::nullopt;
    size_t i = key.size();
    if (is_name_byte(static_cast<unsigned char>(text[i])))
        return std::nullopt;
    while (i < text.size() && is_white_space(static_cast<unsigned char>(text[i])))
        i++;
    if (i == text.size())
        return std::nullopt;
    if (is_name_byte(static_cast<unsigned char>(text[i])))
        return Match { i, line_end(text, i) - i };
    // Any other byte separates the key from its value.
    size_t after_separator = i + 1;
    size_t value = after_separator;
    while (value < text.size() && is_white_space(static_cast<unsigned char>(text[value])))
        value++;
    if (value < text.size() && is_quote(static_cast<unsigned char>(text[value]))) {
        size_t content = value + 1;
        return Match { content, closing_quote(text, content, text[value]) - content };
    }
    return Match { after_separator, line_end(text, after_separator) - after_separator };
}

size_t npm_token_length(std::string_view text)
{
    if (text.size() < 4 || (text[0] | 0x20) != 'n' || (text[1] | 0x20) != 'p' || (text[2] | 0x20) != 'm')
        return 0;
    size_t i = 3;
    if ((text[i] | 0x20) == 's')
        i++;
    if (i >= text.size() || text[i] != '_')
        return 0;
    size_t start = ++i;
    while (i < text.size() && i - start < 48) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!is_ascii_letter(c) && !is_digit(c))
            break;
        i++;
    }
    return i - start >= 36 ? i : 0;
}

std::optional<Match> url_password(std::string_view text)
{
    size_t scheme;
    if (text.starts_with("http://"))
        scheme = 7;
    else if (text.starts_with("https://"))
        scheme = 8;
    else
        return std::nullopt;
    std::string_view line = text.substr(0, line_end(text, scheme));
    size_t at = line.find('@', scheme);
    if (at == std::string_view::npos)
        return std::nullopt;
    size_t colon = line.substr(0, at).find(':', scheme);
    if (colon == std::string_view::npos || colon + 1 == at)
        return std::nullopt;
    return Match { colon + 1, at - colon - 1 };
}

std::optional<Match> find_at(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    // The rules in their order, each tried only when the first byte can begin it.
    unsigned char first = static_cast<unsigned char>(text[0]);
    if (first == '_' || first == 'e' || first == 't') {
        for (std::string_view key : key_names) {
            if (key[0] != first)
                continue;
            if (auto match = key_value(text, key))
                return match;
        }
    }
    if (is_hex_digit(first) && starts_with_uuid(text))
        return Match { 0, 36 };
    if ((first | 0x20) == 'n') {
        if (size_t length = npm_token_length(text))
            return Match { 0, length };
    }
    if (first == 'h')
        return url_password(text);
    return std::nullopt;
}

bool may_begin_secret(unsigned char byte)
{
    return secret_starts[byte];
}

bool write_stars(fmt::Sink& sink, size_t count)
{
    static constexpr std::string_view stars = "****************************************************************";
    while (count > 0) {
        size_t piece = count < stars.size() ? count : stars.size();
        if (!sink.write(stars.substr(0, piece)))
            return false;
        count -= piece;
    }
    return true;
}

} // namespace kiv::secrets

namespace kiv::fmt {

bool redacted_text::write(Sink& sink) const
{
    const size_t n = text.size();
    size_t plain_start = 0;
    size_t i = 0;
    while (true) {
        while (i < n && !secrets::secret_starts[static_cast<unsigned char>(text[i])])
            i++;
        if (i == n)
            break;
        if (auto match = secrets::find_at(text.substr(i))) {
            size_t secret = i + match->offset;
            if (!sink.write(text.substr(plain_start, secret - plain_start)) || !secrets::write_stars(sink, match->length))
                return false;
            plain_start = secret + match->length;
            // Every rule matches at least its key or one byte of secret, so the scan moves on.
            i = plain_start > i ? plain_start : i + 1;
            continue;
        }
        i++;
    }
    return sink.write(text.substr(plain_start));
}

bool redacted_registry_text::write(Sink& sink) const
{
    auto may_begin_token = [](unsigned char c) { return c == 'n' || c == 'N' || secrets::is_hex_digit(c); };
    size_t plain_start = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (may_begin_token(static_cast<unsigned char>(text[i]))) {
            std::string_view rest = text.substr(i);
            size_t length = secrets::starts_with_uuid(rest) ? 36 : secrets::npm_token_length(rest);
            if (length > 0) {
                if (!sink.write(text.substr(plain_start, i - plain_start)) || !sink.write("***"))
                    return false;
                i += length;
                plain_start = i;
                continue;
            }
        }
        i++;
    }
    return sink.write(text.substr(plain_start));
}

} // namespace kiv::fmt
