#pragma once
// width, height, their min- and max- forms and the six logical sizes: the last value of each is
// kept, written with the vendor-prefixed copies of min-content, max-content, fit-content and
// stretch that the targets need, and logical sizes become physical ones for browsers without them.

#include <cstdint>
#include <optional>

#include "css/handlers/handler_context.h"
#include "css/properties/property_id.h"
#include "css/properties/values.h"

namespace kiv::css {

class SizeHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);
    // The end of a block: prefixed copies are written again in the next one.
    void reset_flushed() { m_flushed = 0; }

    struct Value {
        TokenList tokens;
        SizeValue::Kind kind = SizeValue::Kind::Auto;
        VendorPrefix prefix = VendorPrefix::none;
        // The declaration as parsed, written back when the value keeps its property.
        std::optional<Declaration> source;
    };

private:
    void emit(int slot, int as_slot, DeclarationList& out, PropertyHandlerContext& context);

    std::optional<Value> m_slots[12];
    uint16_t m_flushed = 0;
    bool m_has_any = false;
    bool m_logical_category = false;
};

}
