#pragma once
// The names of the pseudo-classes and pseudo-elements the grammar does not handle itself, with the
// vendor-prefixed forms that map onto a known member, and the names they print back as.

#include <optional>
#include <string_view>

#include "css/selectors/selector.h"
#include "css/ascii_case.h"

namespace kiv::css {

// A known non-functional pseudo-class name (ASCII case-insensitive); none for a custom one.
std::optional<PseudoClass> find_pseudo_class(std::string_view name);
// A known non-functional pseudo-element name (ASCII case-insensitive); none for a custom one.
std::optional<PseudoElement> find_pseudo_element(std::string_view name);

// The printed name of a kind that prints one keyword after ":" or "::" (without them), for the
// prefix it prints with; empty for the kinds printed some other way.
std::string_view pseudo_class_keyword(PseudoClass::Kind kind, VendorPrefix prefix);
std::string_view pseudo_element_keyword(const PseudoElement& element, VendorPrefix prefix);
std::string_view scrollbar_pseudo_class_name(ScrollbarPseudoClass state);
std::string_view scrollbar_pseudo_element_name(ScrollbarPseudoElement part);

bool is_prefixed_pseudo_class(PseudoClass::Kind kind);
bool is_prefixed_pseudo_element(PseudoElement::Kind kind);


}
