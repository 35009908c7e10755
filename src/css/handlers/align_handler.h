#pragma once
// The box-alignment handler: align-content, justify-content, align-self, justify-self,
// align-items, justify-items, their place-* shorthands, the gaps and the legacy flexbox
// alignment properties (box-align and box-pack of 2009, the -ms- flex-pack, flex-align,
// flex-item-align and flex-line-pack of 2012). A block's last values are written as place-* and
// gap where both halves are known and the targets read the shorthand, with the prefixed and
// legacy forms older targets need.

#include <optional>

#include "css/handlers/handler_context.h"
#include "css/properties/property_id.h"

namespace kiv::css {

class AlignHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);

    enum Slot : uint8_t {
        align_content,
        justify_content,
        align_self,
        justify_self,
        align_items,
        justify_items,
        row_gap,
        column_gap,
        box_align,
        box_pack,
        flex_pack,
        flex_align,
        flex_item_align,
        flex_line_pack,
        slot_count
    };

private:
    struct Value {
        TokenList tokens;
        VendorPrefix prefix = VendorPrefix::empty;
    };
    // A value written with `prefix`: a different value under a new prefix writes out what is held
    // first, so that the two keep their order.
    void collect(Slot slot, const TokenList& tokens, VendorPrefix prefix, DeclarationList& out,
        PropertyHandlerContext& context);
    void store(Slot slot, const TokenList& tokens);

    std::optional<Value> m_slots[slot_count];
    bool m_has_any = false;
};

}
