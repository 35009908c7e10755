#pragma once
// Minifying one declaration block: its important and its normal declarations each run through
// their own declaration handler, and are replaced by what the handlers write.

#include "css/handlers/declaration_handler.h"
#include "css/rules/declaration.h"

namespace kiv::css {

// The two handlers enter and leave empty, so one pair serves every block of a sheet. The new
// lists live in the context's arena.
void minify_declaration_block(DeclarationBlock& block, DeclarationHandler& normal, DeclarationHandler& important,
    PropertyHandlerContext& context);

}
