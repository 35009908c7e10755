#pragma once
// Properties that no handler merges but that some targets read only with a vendor prefix
// (appearance, print-color-adjust, text-size-adjust, user-select): a run of one such property's
// copies with one value, the unprefixed one among them, is rewritten in place with the prefixes
// the targets need, and copies for browsers the targets leave out go.

#include "css/handlers/handler_context.h"

namespace kiv::css {

// Rewrites the block's output in place; new copies live in the context's arena.
void add_plain_prefixes(DeclarationList& declarations, PropertyHandlerContext& context);

}
