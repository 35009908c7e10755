#pragma once
// Colours older targets cannot read: a declaration whose value holds one (lab(), oklch(),
// color(display-p3 ...)) is preceded by copies with every colour in sRGB and then in display-p3,
// as far as some target needs them; a browser skips the copies it cannot read and keeps the last
// it can. oklab and oklch colours fall back to lab in the original where lab is the best level.

#include "css/handlers/handler_context.h"

namespace kiv::css {

// Rewrites the block's output in place; the copies live in the context's arena.
void add_color_fallbacks(DeclarationList& declarations, PropertyHandlerContext& context);

}
