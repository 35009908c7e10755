#include "resolver/data_url.h"

#include <vector>

#include "base/base64.h"
#include "base/simdutf.h"
#include "base/text_helpers.h"

namespace kiv::resolver {

namespace {

std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '%' && i + 2 < text.size() && strings::hex_digit_value(text[i + 1]) >= 0 && strings::hex_digit_value(text[i + 2]) >= 0) {
            out += char(strings::hex_digit_value(text[i + 1]) * 16 + strings::hex_digit_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

std::optional<DataURL> DataURL::parse(std::string_view url)
{
    const size_t comma = url.find(',');
    if (comma == std::string_view::npos || comma < 5)
        return std::nullopt;
    DataURL result;
    result.mime_type = url.substr(5, comma - 5);
    if (comma >= 12 && url.substr(comma - 7, 7) == ";base64") {
        result.is_base64 = true;
        result.mime_type.remove_suffix(7);
    }
    result.data = url.substr(comma + 1);
    return result;
}

DataURL::Specifier DataURL::parse_specifier(std::string_view import_path)
{
    Specifier specifier;
    if (import_path.size() <= 4 || !import_path.starts_with("data:"))
        return specifier;
    auto parsed = parse(import_path);
    if (!parsed) {
        specifier.kind = SpecifierKind::invalid;
        return specifier;
    }
    specifier.kind = SpecifierKind::data_url;
    specifier.url = *parsed;
    return specifier;
}

std::optional<std::string> DataURL::decode_data(const DataURL& url)
{
    const std::string text = percent_decode(url.data);
    if (!url.is_base64)
        return text;
    const size_t n = text.size();
    size_t expected = 0;
    if (n % 4 == 0) {
        expected = n / 4 * 3;
        if (n >= 1 && text[n - 1] == '=')
            expected--;
        if (n >= 2 && text[n - 2] == '=')
            expected--;
    } else {
        expected = n / 4 * 3 + 2;
    }
    std::vector<uint8_t> buffer(expected + 4);
    auto decoded = base64::decode_into(std::span<uint8_t>(buffer.data(), buffer.size()), text);
    if (decoded.status != base64::status_ok || decoded.written != expected)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(buffer.data()), expected);
}

std::string DataURL::encode_shortest(std::string_view mime_type, std::string_view content)
{
    std::string base64_form = "data:" + std::string(mime_type) + ";base64,";
    const size_t encoded = base64::encoded_len(base64::standard, content.size());
    std::string encoded_text(encoded, '\0');
    base64_form += base64::encode(base64::standard, std::span<char>(encoded_text.data(), encoded), content);
    if (!simdutf::validate_utf8(content.data(), content.size()))
        return base64_form;
    size_t trailing = content.size();
    while (trailing > 0) {
        const unsigned char c = content[trailing - 1];
        if (c < 33 && c != '\t' && c != '\n' && c != '\r')
            trailing--;
        else
            break;
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string percent_form = "data:" + std::string(mime_type) + ",";
    for (size_t i = 0; i < content.size(); i++) {
        const unsigned char c = content[i];
        const bool lone_percent = c == '%' && !(i + 2 < content.size() && strings::hex_digit_value(content[i + 1]) >= 0 && strings::hex_digit_value(content[i + 2]) >= 0);
        if (c == '\t' || c == '\n' || c == '\r' || c == '#' || lone_percent || i >= trailing) {
            percent_form += '%';
            percent_form += digits[c >> 4];
            percent_form += digits[c & 15];
        } else {
            percent_form += char(c);
        }
    }
    return percent_form.size() <= base64_form.size() ? percent_form : base64_form;
}

bool DataURL::is_module_type(std::string_view mime_type)
{
    const size_t semicolon = mime_type.find(';');
    std::string_view type = mime_type.substr(0, semicolon);
    for (std::string_view js : {"text/javascript", "application/javascript", "application/x-javascript", "text/jsx",
                                "text/typescript", "application/typescript", "text/css", "application/json", "text/json"})
        if (type == js)
            return true;
    return type.starts_with("text/") && type != "text/html" && type != "text/plain";
}

} // namespace kiv::resolver
