// Side values and the lists of them the four-sided shorthands take.

#include "css/handlers/side_value.h"

#include "css/handlers/declaration_value.h"

namespace kiv::css {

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
    if (count == 0 || !parser.is_exhausted())
        return 0;
    return count;
}

}
