#pragma once
// ASCII case-insensitive matching of keywords: style-sheet names compare this way, and only ASCII
// letters fold (a non-ASCII byte matches itself alone).

#include <string_view>

namespace kiv::css {

// Of equal lengths.
bool equal_bytes_ignoring_ascii_case(std::string_view a, std::string_view b);

// Inline: most comparisons are against keywords of another length and end at the size check.
inline bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && equal_bytes_ignoring_ascii_case(a, b);
}

inline bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equal_bytes_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

}
