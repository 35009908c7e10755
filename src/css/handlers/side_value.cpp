// Side values and the lists of them the four-sided shorthands take.

#include "css/handlers/side_value.h"

#include "css/handlers/declaration_value.h"

namespace kiv::css {

Result<LengthPercentageOrAuto> LengthPercentageOrAuto::parse(Parser& parser)
{
    if (parser.try_parse([](Parser& p) { return p.expect_ident_matching("auto"); })) {
        LengthPercentageOrAuto out;
        out.is_auto = true;
        return out;
    }
    auto value = LengthPercentage::parse(parser);
    if (!value)
        return std::unexpected(std::move(value.error()));
    LengthPercentageOrAuto out;
    out.value = std::move(*value);
    return out;
}

PrintStatus LengthPercentageOrAuto::to_css(Printer& printer) const
{
    if (is_auto)
        return printer.write_str("auto");
    return value.to_css(printer);
}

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
