// NODE_OPTIONS as node reads it: its words, the options node allows there, and node's refusals.

#include <gtest/gtest.h>

#include "cli/options/node_options.h"

namespace kiv::cli {
namespace {

using Words = std::vector<std::string>;

TEST(NodeOptions, ReadsTheOptionsNodeAllows)
{
    struct Case {
        const char* value;
        Words words;
    };
    const Case cases[] = {
        { "", {} },
        { "  --no-warnings   --trace-warnings ", { "--no-warnings", "--trace-warnings" } },
        // Underscores in a name read as dashes, the value keeps its own.
        { "--no_deprecation --title=a_b", { "--no-deprecation", "--title=a_b" } },
        // A value as the next word is attached; a flag's next word is no option and is dropped.
        { "--require ./a.js --inspect 0", { "--require=./a.js", "--inspect" } },
        { "-r ./a.js -C custom", { "-r", "./a.js", "-C", "custom" } },
        // Double quotes keep spaces; a backslash inside them takes the next byte as it is.
        { "--require \"./a b.js\" --title \"x\\\"y\"", { "--require=./a b.js", "--title=x\"y" } },
        { "--title=x\\ y", { "--title=x\\" } },
        // Engine options take a value only after "=".
        { "--max-old-space-size=100 --stack-trace-limit 5", { "--max-old-space-size=100", "--stack-trace-limit" } },
        { "plain words only", {} },
    };
    for (const Case& c : cases) {
        auto words = node_options::read(c.value);
        ASSERT_TRUE(words.has_value()) << c.value << ": " << words.error();
        EXPECT_EQ(*words, c.words) << c.value;
    }
}

TEST(NodeOptions, RefusesWithNodesMessages)
{
    struct Case {
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        { "-e 1", "-e is not allowed in NODE_OPTIONS" },
        { "-rx", "-rx is not allowed in NODE_OPTIONS" },
        { "--no-warnings --eval=1", "--eval= is not allowed in NODE_OPTIONS" },
        { "--stack-size=100", "--stack-size= is not allowed in NODE_OPTIONS" },
        { "--", "-- is not allowed in NODE_OPTIONS" },
        { "--title", "--title requires an argument" },
        { "-r", "-r requires an argument" },
        { "--no-warnings \"open", "invalid value for NODE_OPTIONS (unterminated string)" },
    };
    for (const Case& c : cases) {
        auto words = node_options::read(c.value);
        ASSERT_FALSE(words.has_value()) << c.value;
        EXPECT_EQ(words.error(), c.message) << c.value;
    }
}

}
}
