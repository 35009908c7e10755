#pragma once
// Gradients older targets read only with a vendor prefix (-webkit-linear-gradient() and the like,
// which name the side they start from and count angles from the east) or, older still, only as
// -webkit-gradient(): a background-image, background, list-style-image, border-image(-source),
// mask(-image) or mask-border(-source) declaration holding one is preceded by copies in those
// forms, the legacy one first, so a browser keeps the last it reads. Image sets some targets read
// only as -webkit-image-set() get that copy, its gradients prefixed where those targets need it.

#include "css/handlers/handler_context.h"

namespace kiv::css {

// Rewrites the block's output in place; the copies live in the context's arena.
void add_gradient_prefixes(DeclarationList& declarations, PropertyHandlerContext& context);

}
