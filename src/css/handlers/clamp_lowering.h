#pragma once
// clamp() for targets without it: written as max(minimum, min(value, maximum)), which the same
// browsers read, in every known property's value (custom and unknown properties stay as written).

#include "css/handlers/handler_context.h"

namespace kiv::css {

// Rewrites the block's output in place; what changes lives in the context's arena.
void lower_clamp(DeclarationList& declarations, PropertyHandlerContext& context);

}
