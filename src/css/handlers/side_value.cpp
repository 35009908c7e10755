// Side values and the lists of them the four-sided shorthands take.

#include "css/handlers/side_value.h"

#include "css/handlers/declaration_value.h"
#include "css/properties/property.h"

namespace kiv::css {

// Turns lists of lengths, percentages and auto into printed tokens, one token list per side,
// either by parsing raw tokens or from a declaration's typed value. Both functions fill out from
// index 0 and return how many entries hold a side, where 0 means the value cannot be used. The
// caller supplies out with room for max entries.
int read_side_values(const TokenList& value, Allocator arena, TokenList* out, int max)
{
    ParserInput input(value_text(value), arena);
    Parser parser(input);
    int count = 0;
    while (count < max) {
        auto side = parser.try_parse([](Parser& p) { return LengthPercentageOrAuto::parse(p); });
        if (!side)
            break;
        out[count++] = tokens_of_value(*side, arena);
    }
    // Left-over input fails the whole read: with max 2, "1px 2px 3px" stops after two sides and
    // returns 0, although out has been written to.
    if (count == 0 || !parser.is_exhausted())
        return 0;
    return count;
}

int typed_side_values(const Declaration& declaration, Allocator arena, TokenList* out, int max)
{
    if (!declaration.property)
        return 0;
    const PropertyValue& value = declaration.property->value;
    if (auto* side = std::get_if<LengthPercentageOrAuto>(&value); side && max >= 1) {
        out[0] = tokens_of_value(*side, arena);
        return 1;
    }
    if (auto* pair = std::get_if<Pair<LengthPercentageOrAuto>>(&value); pair && max >= 2) {
        out[0] = tokens_of_value(pair->start, arena);
        out[1] = tokens_of_value(pair->end, arena);
        return 2;
    }
    // The order is the shorthand's top, right, bottom, left, not the top, bottom, left, right of
    // SideGroup's keys.
    if (auto* rect = std::get_if<Rect<LengthPercentageOrAuto>>(&value); rect && max >= 4) {
        out[0] = tokens_of_value(rect->top, arena);
        out[1] = tokens_of_value(rect->right, arena);
        out[2] = tokens_of_value(rect->bottom, arena);
        out[3] = tokens_of_value(rect->left, arena);
        return 4;
    }
    return 0;
}

}
