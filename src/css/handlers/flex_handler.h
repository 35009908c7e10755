#pragma once
// The flexible-box properties: collected with the prefixes they were written with and written
// back as flex-flow and flex where the parts share prefixes, with the prefixed forms and the 2009
// box- and 2012 flex- equivalents old targets need. The legacy properties as input pass through.

#include <cstdint>
#include <optional>

#include "css/handlers/handler_context.h"
#include "css/properties/property_id.h"

namespace kiv::css {

class FlexHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);

    // A flex-basis: auto, content, or a length-percentage in its shortest form.
    struct Basis {
        TokenList tokens;
        bool is_auto = false;
        // 0% prints as nothing in the flex shorthand; a zero length needs the shrink before it.
        bool is_zero_percentage = false;
        bool is_zero_length = false;
        bool operator==(const Basis& other) const { return tokens == other.tokens; }
    };
    template <class T>
    struct Slot {
        T value {};
        VendorPrefix prefix = VendorPrefix::empty;
        bool present = false;
    };

private:
    template <class T>
    void merge(Slot<T>& slot, const T& value, VendorPrefix prefix, DeclarationList& out, PropertyHandlerContext& context);

    // row, row-reverse, column, column-reverse
    Slot<uint8_t> m_direction;
    // nowrap, wrap, wrap-reverse
    Slot<uint8_t> m_wrap;
    Slot<float> m_grow;
    Slot<float> m_shrink;
    Slot<Basis> m_basis;
    Slot<int32_t> m_order;
    bool m_has_any = false;
};

}
