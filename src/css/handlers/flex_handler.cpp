// The flex handler.

#include "css/handlers/flex_handler.h"

namespace kiv::css {

bool FlexHandler::handle_property(const Declaration&, PropertyName, DeclarationList&, PropertyHandlerContext&)
{
    return false;
}

void FlexHandler::flush(DeclarationList&, PropertyHandlerContext&) { }

}
