#pragma once
// The value of one side of a box: auto or a length-percentage (a calc() mix included).

#include "css/parser.h"
#include "css/printer.h"
#include "css/rules/token_list.h"
#include "css/values/calc_values.h"

namespace kiv::css {

struct LengthPercentageOrAuto {
    bool is_auto = false;
    LengthPercentage value;

    static Result<LengthPercentageOrAuto> parse(Parser& parser);
    PrintStatus to_css(Printer& printer) const;
};

// Up to `max` whitespace-separated sides, each written back in its shortest form; 0 when the
// value is not such a list.
int read_side_values(const TokenList& value, Allocator arena, TokenList* out, int max);

}
