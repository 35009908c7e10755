#pragma once
// transition and its four longhands: collected with the prefixes they were written with and
// written back as one transition where all four are known under a common prefix, with the
// prefixed copies old browsers need.

#include <cstdint>

#include "css/handlers/handler_context.h"
#include "css/properties/property_id.h"

namespace kiv::css {

class TransitionHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);

    // One longhand's list: each item in its shortest form, in the arena.
    struct List {
        const TokenList* items = nullptr;
        uint32_t count = 0;
        VendorPrefix prefix = VendorPrefix::empty;
        bool present = false;
        bool same_items(const List& other) const;
    };

private:
    void merge(List& slot, const List& value, VendorPrefix prefix, DeclarationList& out, PropertyHandlerContext& context);

    // property, duration, delay, timing function
    List m_lists[4];
    bool m_has_any = false;
};

}
