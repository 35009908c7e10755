#pragma once
// Selectors back to text. The plain form knows nothing of output settings (the "of" list of
// :nth-child() prints in it); the output form adds minified spacing and attribute values, nesting
// lowered against the enclosing rules, relative selectors of :has(), single-selector :is()
// unwrapped and the :-webkit-any()/:-moz-any() forms of a vendor-prefixed copy of a rule.

#include <cstdint>
#include <string_view>

#include "css/printer.h"
#include "css/selectors/selector.h"

namespace kiv::css {

// The selectors of the enclosing style rule, and that rule's own context; what "&" stands for.
struct StyleContext {
    SelectorList selectors {};
    const StyleContext* parent = nullptr;
};

// Class names that stand in for the user-action pseudo-classes; empty means keep the keyword.
struct PseudoClassReplacements {
    std::string_view hover;
    std::string_view active;
    std::string_view focus;
    std::string_view focus_visible;
    std::string_view focus_within;
};

// What the output form reads beside the printer.
struct SelectorPrintOptions {
    // The one prefix the current copy of a rule prints for; empty when there is one copy.
    VendorPrefix prefix_override = VendorPrefix::empty;
    // The targets lack nesting (or the caller forces lowering): "&" is replaced by its parent.
    bool lower_nesting = false;
    const PseudoClassReplacements* replacements = nullptr;
    // Counts "&" substitutions; past 65,536 printing fails, so nesting can't grow output without bound.
    uint32_t* nesting_substitutions = nullptr;
    // The printed name of a CSS-module symbol; a symbol with no namer fails the print.
    std::string_view (*symbol_name)(void* namer, uint32_t symbol) = nullptr;
    void* namer = nullptr;
};

PrintStatus write_selector_plain(const Selector& selector, Printer& printer);
PrintStatus write_selector_list_plain(SelectorList list, Printer& printer);

PrintStatus serialize_selector(const Selector& selector, Printer& printer, const SelectorPrintOptions& options,
    const StyleContext* context, bool relative = false);
PrintStatus serialize_selector_list(SelectorList list, Printer& printer, const SelectorPrintOptions& options,
    const StyleContext* context, bool relative = false);

}
