// Keyframe selector lists.

#include <gtest/gtest.h>

#include "base/arena.h"
#include "css/rules/keyframe_selector.h"

namespace kiv::css {
namespace {

// Runs each text through KeyframeSelector::parse_list and compares either the selectors or the
// error message; an empty error text marks the rows that must parse.
TEST(CssKeyframeSelector, Lists)
{
    using Kind = KeyframeSelector::Kind;
    // Percentages are held as fractions, so 50% is expected as 0.5f and 100% as 1, while the From
    // and To rows carry 0.
    struct Case {
        std::string_view text;
        std::vector<KeyframeSelector> selectors;
        std::string_view error;
    } cases[] = {
        {"FROM, 50%, To", {{Kind::From, 0}, {Kind::Percentage, 0.5f}, {Kind::To, 0}}, ""},
        {"calc(50%)", {{Kind::Percentage, 0.5f}}, ""},
        {" 0% , 100% ", {{Kind::Percentage, 0}, {Kind::Percentage, 1}}, ""},
        {"from to", {}, "unexpected token: to"},
        {", from", {}, "unexpected end of input"},
        {"middle", {}, "unexpected token: middle"},
        {"50", {}, "unexpected token: 50"},
    };
    for (const Case& c : cases) {
        // Declared before the input and the parser so that it outlives both.
        Arena arena;
        ParserInput input(c.text, arena.allocator());
        Parser parser(input);
        auto list = KeyframeSelector::parse_list(parser);
        if (c.error.empty()) {
            ASSERT_TRUE(list) << c.text << ": " << list.error().message();
            EXPECT_EQ(*list, c.selectors) << c.text;
        } else {
            ASSERT_FALSE(list) << c.text;
            EXPECT_EQ(list.error().message(), c.error) << c.text;
        }
    }
}

}
}
