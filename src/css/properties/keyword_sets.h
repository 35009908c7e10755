#pragma once
// The closed keyword sets of the keyword-valued properties: a keyword is its index in the set,
// read ASCII case-insensitively and printed in lower case.

#include <span>
#include <string_view>

#include "css/parser.h"
#include "css/printer.h"
#include "css/properties/property_id.h"
#include "css/properties/values.h"

namespace kiv::css {

// The set of a keyword-valued property, or an empty span for other properties.
std::span<const std::string_view> keyword_set(PropertyKind kind);
// The set of a property whose value is a comma-separated list of keywords (background-clip,
// mask-mode, ...), or an empty span.
std::span<const std::string_view> keyword_list_set(PropertyKind kind);
// The line styles of borders and outlines: none is 0, solid 8.
std::span<const std::string_view> line_style_keywords();
inline constexpr uint8_t line_style_none = 0;

// One identifier of `set`; the parser is restored when it is no member.
Result<Keyword> parse_keyword(Parser& parser, std::span<const std::string_view> set);
PrintStatus print_keyword(Keyword keyword, std::span<const std::string_view> set, Printer& printer);

}
