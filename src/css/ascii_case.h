#pragma once
// ASCII case-insensitive matching of keywords: style-sheet names compare this way, and only ASCII
// letters fold (a non-ASCII byte matches itself alone).

#include <string_view>

namespace kiv::css {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

}
