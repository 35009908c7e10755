#pragma once
// text-decoration with no browsers given: a later value (same prefix) takes the place of an earlier
// one, as for the other properties every browser is taken to read, unless one of its longhands came
// between. For given browsers each is kept as written, since an earlier one may be the fallback of
// a value some target cannot read.

#include <cstdint>

#include "css/handlers/handler_context.h"
#include "css/properties/property_id.h"

namespace kiv::css {

class TextDecorationHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyId name, DeclarationList& out,
        PropertyHandlerContext& context);
    void reset();

private:
    // Where the last one of each prefix (webkit, moz, ms, o, none) went in the output, plus one.
    uint32_t m_position[5] = {};
};

}
