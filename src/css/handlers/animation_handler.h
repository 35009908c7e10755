#pragma once
// Longhands whose prefixed copies say the same as the plain one: the animation longhands, and
// transform-origin, transform-style, backface-visibility, perspective and perspective-origin (and
// for given browsers text-decoration and text-emphasis with their longhands). The
// last value of each, with the prefixes it was written with merged when the prefixed and plain
// copies agree ("-webkit-animation-duration:1s;animation-duration:1s"), is written with the
// prefixes the targets need. A family's shorthand (animation) resets its longhands: those held
// for its prefixes go, and a longhand written after it with as many items folds into it.

#include <optional>

#include "css/handlers/handler_context.h"
#include "css/handlers/property_prefixes.h"
#include "css/properties/property_id.h"

namespace kiv::css {

struct PrefixedLonghand {
    PropertyKind kind;
    PropertyPrefixFeature feature;
};

struct PrefixedFamily {
    const PrefixedLonghand* longhands;
    int count;
    // The shorthand that resets them; `custom` for none.
    PropertyKind shorthand;
    PropertyPrefixFeature shorthand_feature;
    // Whether the shorthand is held only when it typed (and a longhand after it may fold in).
    bool typed_shorthand = false;
    // Whether the family is handled only for given browsers (without them its values stay as
    // written, where they stand).
    bool for_browsers_only = false;
    // Whether a value with var() is held and prefixed like any other (else it is kept where it
    // stands, after what is held).
    bool holds_variables = false;
};

extern const PrefixedFamily animation_family;
// text-decoration and text-emphasis with their longhands, for the browsers that read them prefixed.
extern const PrefixedFamily text_decoration_family;
extern const PrefixedFamily text_emphasis_family;

class PrefixedLonghandsHandler {
public:
    explicit PrefixedLonghandsHandler(const PrefixedFamily& family)
        : m_family(family)
    {
    }
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);

private:
    struct Held {
        TokenList value;
        VendorPrefix prefix = VendorPrefix::none;
        // The declarations it was read from, one per prefix written (webkit, moz, ms, o, none):
        // a typed value prints each mode's own spelling.
        std::optional<Declaration> sources[5];
    };
    static constexpr int max_longhands = 8;
    bool handle_shorthand(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    bool fold_into_shorthand(const Declaration& declaration, PropertyId name, PropertyHandlerContext& context);
    void flush_held(std::optional<Held>& held, PropertyKind kind, PropertyPrefixFeature feature, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush_one(int index, DeclarationList& out, PropertyHandlerContext& context);
    const PrefixedFamily& m_family;
    // The shorthand held, before the longhands held (a longhand after it folds in or writes it out).
    std::optional<Held> m_shorthand;
    std::optional<Held> m_held[max_longhands];
    bool m_has_any = false;
};

}
