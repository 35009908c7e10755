#pragma once
// A style rule's selectors: the parsed selector list, and how a rule prints it (against the
// enclosing rules' selectors when nested).

#include "css/selectors/selector_printer.h"
#include "css/rules/token_list.h"

namespace kiv::css {

struct SelectorPrelude {
    SelectorList list;

    // The whole region as a strict list; a nested rule's selectors are relative ("a" reads as
    // "& a", "> a" as "& > a"). The list lives in `arena`.
    static Result<SelectorPrelude> parse(Parser& parser, Allocator arena, bool nested, bool deep_combinators = false);
    // The one "&" a group rule's own declarations are wrapped in inside a style rule.
    static SelectorPrelude nesting_only(Allocator arena);
    bool empty() const { return list.empty(); }
    bool is_nesting_only() const;
    // With a context, "&" is replaced by the enclosing rules' selectors (nesting lowered).
    PrintStatus to_css(Printer& printer, const StyleContext* context, VendorPrefix prefix = VendorPrefix::empty) const;
};

}
