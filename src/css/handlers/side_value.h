#pragma once
// The values of the sides of a box, as the four-sided handlers read them.

#include "css/parser.h"
#include "css/printer.h"
#include "css/rules/token_list.h"
#include "css/properties/values.h"
#include "css/rules/declaration.h"

namespace kiv::css {

// Up to `max` whitespace-separated sides, each written back in its shortest form; 0 when the
// value is not such a list.
int read_side_values(const TokenList& value, Allocator arena, TokenList* out, int max);
// The same from a declaration's typed value (a side, a pair or four sides), or 0.
int typed_side_values(const Declaration& declaration, Allocator arena, TokenList* out, int max);

}
