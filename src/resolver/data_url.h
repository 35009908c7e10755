#pragma once
// "data:" URLs as specifiers and inlined assets: parsing, decoding and the shortest encoding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::resolver {

struct DataURL {
    std::string_view mime_type;
    std::string_view data;
    bool is_base64 = false;

    // The whole URL, "data:" prefix included (the caller checked it). Nothing without a comma.
    static std::optional<DataURL> parse(std::string_view url);
    enum class SpecifierKind : uint8_t { not_data_url, invalid, data_url };
    struct Specifier;
    // A specifier of more than 4 bytes starting with "data:".
    static Specifier parse_specifier(std::string_view import_path);
    // The bytes; nothing when base64 data does not decode to the expected length.
    static std::optional<std::string> decode_data(const DataURL& url);
    static std::string encode_shortest(std::string_view mime_type, std::string_view content);
    // JavaScript, CSS, JSON and text types (other than HTML and plain text) are modules; the rest are
    // assets left to the caller.
    static bool is_module_type(std::string_view mime_type);
};

struct DataURL::Specifier {
    SpecifierKind kind = SpecifierKind::not_data_url;
    DataURL url;
};

} // namespace kiv::resolver
