/*
 * Checks a list of regular expressions that selects package names, where a leading '!' negates an
 * entry. PatternList::compile turns the texts into one list and derives its mode from the signs;
 * matches then applies the rule of that mode. Invalid texts make compile return nothing and fill
 * the error vector instead, so a caller has to test the result before matching.
 */
#if KIV_HAVE_ENGINE

#include "engine/engine_pch.h"

#include "../engine/error_test_fixture.h"

#include "package_manager/pattern_list.h"

namespace kiv::cli {
namespace {

class PatternListTest : public test::RuntimeGlobalTest {};

TEST_F(PatternListTest, SelectsNamesByModeAndOrder)
{
    struct Case {
        std::vector<std::string> patterns;
        const char* name;
        bool selected;
    };
    // With positive entries only, one that finds the name selects it; with negated ones only, one
    // that finds it rejects it. In mixed lists order matters: "react" also finds "react-dom", so
    // swapping the two entries reverses the answer. A name no entry finds is not selected there.
    const Case cases[] = {
        { {}, "react", false },
        { { "^@types/" }, "@types/node", true },
        { { "^@types/" }, "react", false },
        { { "eslint" }, "my-eslint-plugin", true }, // found anywhere in the name
        { { "!^@types/" }, "@types/node", false },
        { { "!^@types/" }, "react", true },
        { { "a", "b" }, "xb", true },
        { { "!a", "!b" }, "xb", false },
        { { "!a", "!b" }, "xc", true },
        // Mixed: the last entry that finds the name decides.
        { { "react", "!react-dom" }, "react-dom", false },
        { { "!react-dom", "react" }, "react-dom", true },
        { { "react", "!react-dom" }, "react", true },
        { { "!react-dom", "react" }, "react", true },
        { { "!react-dom", "react" }, "vue", false },
        { { "^é" }, "élan", true },
    };
    for (const Case& c : cases) {
        std::vector<std::string> errors;
        std::optional<PatternList> list = PatternList::compile(c.patterns, errors);
        ASSERT_TRUE(list.has_value()) << c.name;
        EXPECT_EQ(list->matches(c.name), c.selected) << c.name << " with " << c.patterns.size() << " patterns";
    }
}

TEST_F(PatternListTest, ModesAndInvalidPatterns)
{
    using Mode = PatternList::Mode;
    std::vector<std::string> errors;
    EXPECT_EQ(PatternList::compile({}, errors)->mode, Mode::all_negated);
    EXPECT_EQ(PatternList::compile({ "a" }, errors)->mode, Mode::all_positive);
    EXPECT_EQ(PatternList::compile({ "!a" }, errors)->mode, Mode::all_negated);
    EXPECT_EQ(PatternList::compile({ "a", "!b" }, errors)->mode, Mode::mixed);
    EXPECT_TRUE(errors.empty());

    // One bad entry spoils the list, yet compilation goes on, so both bad ones are reported in
    // order and with their '!' kept.
    EXPECT_FALSE(PatternList::compile({ "ok", "(", "!ba[d" }, errors).has_value());
    EXPECT_EQ(errors, (std::vector<std::string> { "Invalid regex: (", "Invalid regex: !ba[d" }));
}

}
}

#endif
