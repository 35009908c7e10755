// Printing of An+B arguments (parsing is covered by the shared An+B fixtures).

#include <gtest/gtest.h>

#include "css/selectors/an_plus_b.h"

namespace kiv::css {
namespace {

// Each pair is printed through a new Printer into its own string, which must match the expected
// text exactly.
TEST(CssAnPlusB, PrintsTheShortestForm)
{
    struct Case {
        AnPlusB value;
        std::string_view text;
    } cases[] = {
        {{0, 0}, "0"}, {{0, -5}, "-5"}, {{1, 0}, "n"}, {{1, 3}, "n+3"}, {{-1, -2}, "-n-2"}, {{-1, 0}, "-n"},
        {{2, 1}, "odd"}, {{2, 0}, "2n"}, {{3, -1}, "3n-1"}, {{-3, 4}, "-3n+4"},
    };
    for (const Case& c : cases) {
        std::string out;
        StringSink sink(out);
        Printer printer(sink);
        ASSERT_TRUE(write_an_plus_b(c.value, printer));
        EXPECT_EQ(out, c.text);
        // The output holds no line break, so the column has to equal the length of the text.
        EXPECT_EQ(printer.column(), out.size());
    }
}

}
}
