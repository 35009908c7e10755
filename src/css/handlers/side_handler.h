#pragma once
// The four-sided properties of margin, padding, scroll-margin and inset: the last value of each
// side is kept and written back as the fewest declarations that say the same (the four-value
// shorthand when all four physical sides are known, the block and inline shorthands when both
// halves are), with logical sides rewritten as physical ones for browsers without them.

#include <optional>

#include "css/handlers/handler_context.h"
#include "css/properties/property_id.h"

namespace kiv::css {

// One family's property keys and lowering thresholds.
struct SideGroup {
    // top, bottom, left, right, block-start, block-end, inline-start, inline-end, block, inline,
    // and the four-value shorthand.
    PropertyKind keys[11];
    // Logical longhands become physical below this (none: never).
    std::optional<Feature> logical_feature;
    // The block and inline shorthands are written only when no target is below these (none:
    // always).
    std::optional<BrowserThresholds> shorthand_thresholds;
};

extern const SideGroup margin_sides;
extern const SideGroup padding_sides;
extern const SideGroup scroll_margin_sides;
extern const SideGroup inset_sides;

class SideHandler {
public:
    explicit SideHandler(const SideGroup& group)
        : m_group(group)
    {
    }

    // True when the declaration is one of the group's and was taken.
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);

private:
    struct Logical {
        Declaration declaration;
        bool present = false;
        // Written as it was (var(), or a value that did not read).
        bool unparsed = false;
    };
    int slot_of(PropertyKind key) const;
    void set_physical(int side, const TokenList& value, PropertyHandlerContext& context, DeclarationList& out);
    void set_logical(int slot, const Declaration& declaration, bool unparsed, PropertyHandlerContext& context,
        DeclarationList& out);
    bool logical_shorthand_allowed(const PropertyHandlerContext& context) const;
    bool compile_logical(const PropertyHandlerContext& context) const;
    void push(DeclarationList& out, int key_slot, TokenList value, const PropertyHandlerContext& context) const;

    const SideGroup& m_group;
    std::optional<TokenList> m_physical[4];
    Logical m_logical[4];
    bool m_has_any = false;
    bool m_logical_category = false;
};

}
