#pragma once
// Properties that some targets read only with a vendor prefix and that no other handler merges
// (appearance, print-color-adjust, text-size-adjust, user-select, transform-origin, perspective,
// perspective-origin, transform-style, backface-visibility): a property's copies are written
// together where the first stood, a later value for a prefix already written replacing it there;
// with the unprefixed copy among them the targets decide the prefixes, and copies for browsers
// they leave out go.

#include "css/handlers/handler_context.h"

namespace kiv::css {

// Rewrites the block's output in place; new copies live in the context's arena.
void add_plain_prefixes(DeclarationList& declarations, PropertyHandlerContext& context);

}
