// Rewriting install-option package patterns into anchored expressions, and the list mode.

#include <gtest/gtest.h>

#include <string>

#include "package_manager/filter_regex.h"

using kiv::NamePattern;
using kiv::NamePatternList;

// prepare trims white space, takes off one leading '!', escapes regex characters and turns each
// '*' into ".*" between '^' and '$'. A hyphen becomes \x2d. A lone '*' sets match_all and needs no
// expression, while "**" still gets one.
TEST(FilterRegex, PrepareTable)
{
    struct Case {
        std::string_view pattern;
        bool negated;
        bool match_all;
        std::string_view expression;
    } cases[] = {
        { " react* ", false, false, "^react.*$" },
        { "a-b", false, false, "^a\\x2db$" },
        { "a.b+c", false, false, "^a\\.b\\+c$" },
        { "!*", true, true, "" },
        { "*", false, true, "" },
        { "!", true, false, "^$" },
        { "\t!eslint-plugin-x\n", true, false, "^eslint\\x2dplugin\\x2dx$" },
        { "@scope/*", false, false, "^@scope/.*$" },
        { "|\\{}()[]^$+?.", false, false, "^\\|\\\\\\{\\}\\(\\)\\[\\]\\^\\$\\+\\?\\.$" },
        { "**", false, false, "^.*.*$" },
        { "!!a", true, false, "^!a$" },
    };
    // The buffer starts with old text and is reused for each row, so prepare must clear it or the
    // leftovers would appear in the expression.
    std::string buffer = "left over";
    for (const auto& c : cases) {
        NamePattern::Source source = NamePattern::prepare(c.pattern, buffer);
        EXPECT_EQ(source.negated, c.negated) << c.pattern;
        EXPECT_EQ(source.match_all, c.match_all) << c.pattern;
        EXPECT_EQ(source.expression, c.expression) << c.pattern;
    }
}

TEST(FilterRegex, ListMode)
{
    using Mode = NamePatternList::Mode;
    // An empty list has no positive entry, so it counts as all negated.
    EXPECT_EQ(NamePatternList::mode_of({}), Mode::all_negated);
    const bool positive[] = { false, false };
    EXPECT_EQ(NamePatternList::mode_of(positive), Mode::all_positive);
    const bool negated[] = { true };
    EXPECT_EQ(NamePatternList::mode_of(negated), Mode::all_negated);
    // One entry of each kind is enough for mixed, whatever the list's length.
    const bool mixed[] = { false, true };  // ['eslint*', '!eslint-plugin-x']
    EXPECT_EQ(NamePatternList::mode_of(mixed), Mode::mixed);
}
