#pragma once
// Box alignment: align-content, justify-content, align-self, justify-self, align-items,
// justify-items (a keyword of the property's set, with safe or unsafe before a positional one)
// and the place-* shorthands that pair an align value with a justify value.

#include <cstdint>
#include <span>
#include <string_view>

#include "css/parser.h"
#include "css/printer.h"
#include "css/properties/property_id.h"
#include "css/properties/values.h"

namespace kiv::css {

struct Alignment {
    enum class Overflow : uint8_t { None, Safe, Unsafe };
    Overflow overflow = Overflow::None;
    Keyword keyword; // of alignment_keywords(property)

    static Result<Alignment> parse(Parser& parser, PropertyKind property);
    PrintStatus to_css(Printer& printer, PropertyKind property) const;
    std::string_view text(PropertyKind property) const;
};

// The keywords of one alignment property ("first baseline" reads as baseline; "last baseline"
// and the legacy forms are one entry each); empty for other properties.
std::span<const std::string_view> alignment_keywords(PropertyKind property);

// place-content, place-items, place-self: the align value, then the justify value.
struct PlaceAlignment {
    Alignment align, justify;
};

// The align and justify properties a place-* shorthand pairs.
std::pair<PropertyKind, PropertyKind> place_longhands(PropertyKind shorthand);
Result<PlaceAlignment> parse_place_alignment(Parser& parser, PropertyKind shorthand);
PrintStatus print_place_alignment(const PlaceAlignment& value, PropertyKind shorthand, Printer& printer);

}
