#pragma once
// Text helpers of the project commands: the package-name pattern of `kiv why` and the escaping of
// text for a double-quoted literal of a generated module.

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::cli {

struct PackageNamePattern {
    enum class Kind : uint8_t { exact = 0, prefix = 1, suffix = 2, prefix_and_suffix = 3, contains = 4, other = 5 };

    Kind kind = Kind::exact;
    // Views into the pattern text, which the caller keeps alive; unused ones are empty.
    std::string_view prefix;
    std::string_view suffix;
    std::string_view middle;

    // Classifies a pattern in which "*" is the only special byte.
    static PackageNamePattern parse(std::string_view pattern);
};

// Tab, newline, carriage return, double quote and backslash escaped; every other byte unchanged.
std::string js_string_literal_escape(std::string_view text);

}
