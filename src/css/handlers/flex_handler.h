#pragma once
// The flexible-box properties in their three generations (the standard ones, the 2009 box-
// properties and the 2012 flex- ones): collected with the prefixes they were written with and
// written back as flex-flow and flex where the parts share prefixes, with the prefixed and
// legacy forms old targets need.

#include "css/handlers/handler_context.h"
#include "css/handlers/property_key.h"

namespace kiv::css {

class FlexHandler {
public:
    bool handle_property(const Declaration& declaration, PropertyName name, DeclarationList& out,
        PropertyHandlerContext& context);
    void flush(DeclarationList& out, PropertyHandlerContext& context);
};

}
