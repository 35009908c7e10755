#include "sys/argv.h"

#include <gtest/gtest.h>

namespace kiv::argv {
namespace {

TEST(KivOptions, SplitsWordsLikeTheShell)
{
    using Words = std::vector<std::string>;
    struct Case {
        const char* value;
        Words words;
    } cases[] = {
        { "--smol --cwd=/tmp x", { "--smol", "--cwd=/tmp", "x" } },
        { "--define='A B'", { "--define='A B'" } },
        { "--title \"a b\"", { "--title \"a b\"" } },
        { "a\\ b 'c d' \"e\"f", { "a b", "c d", "ef" } },
        { "", {} },
        { " \t\n\f\r ", {} },
        { "--x=", { "--x=" } },
        { "--x='unbalanced", { "--x='unbalanced" } },
        { "--flag next", { "--flag", "next" } },
        { "''", { "" } },
        { "'it''s'", { "its" } },
        { "end\\", { "end" } },
        { "\"in \\\" quote\"", { "in \" quote" } },
        { "x\vy", { "x\vy" } },   // vertical tab is not white space here
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_options(c.value), c.words) << c.value;
}

}
}
