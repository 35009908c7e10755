#pragma once
// The pieces of a byte string between occurrences of a separator: n occurrences give n + 1 pieces,
// empty pieces included. All bytes are borrowed.

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/simd_strings.h"

namespace kiv {

struct SplitIterator {
    bool active = true;
    size_t start = 0;
    std::string_view text;
    std::string_view separator;

    SplitIterator(std::string_view text_, std::string_view separator_) : text(text_), separator(separator_) {}

    std::optional<std::string_view> next()
    {
        if (!active)
            return std::nullopt;
        const std::string_view rest = text.substr(start);
        if (!separator.empty() && separator.size() <= rest.size()) {
            size_t k;
            if (separator.size() == 1) {
                k = simd_strings::index_of_char(rest.data(), rest.size(), separator[0]);
            } else {
                const char* at = simd_strings::index_of_substring(rest.data(), rest.size(), separator.data(), separator.size());
                k = at ? static_cast<size_t>(at - rest.data()) : rest.size();
            }
            if (k < rest.size()) {
                start += k + separator.size();
                return rest.substr(0, k);
            }
        }
        active = false;
        return rest;
    }
};

} // namespace kiv
