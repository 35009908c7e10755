#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/standalone.h"

namespace kiv::cli {

namespace {

using Words = std::vector<std::string>;

TEST(StandaloneOptions, SplitsStoredOptionText)
{
    struct Case {
        std::string_view text;
        Words words;
    };
    const Case cases[] = {
        { "", {} },
        { " \t\n\f\r ", {} },
        { "--smol --title=app", { "--smol", "--title=app" } },
        { "--title='my app' --smol", { "--title='my app'", "--smol" } },
        { "--title=\"a b", { "--title=\"a b" } },
        { "--title 'a b' x", { "--title 'a b'", "x" } },
        { "--title   \"a b\"", { "--title   \"a b\"" } },
        { "--smol plain", { "--smol", "plain" } },
        { "--smol   ", { "--smol" } },
        { "plain 'a b'", { "plain", "a b" } },
        { "a\\ b \"c\\\"d\" ''", { "a b", "c\"d", "" } },
        { "x'y z'w", { "xy zw" } },
        { "\x01ctl", { "\x01ctl" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(standalone::split_exec_argv(c.text), c.words) << c.text;
}

TEST(StandaloneOptions, WithoutAReaderThereIsNoPayload)
{
    StandaloneModuleGraph graph;
    EXPECT_EQ(StandaloneModuleGraph::from_executable(graph), StandaloneModuleGraph::Found::no);
    StandaloneModuleGraph::set_reader([](StandaloneModuleGraph& g) {
        g.entry_point_id = 1;
        return StandaloneModuleGraph::Found::damaged;
    });
    EXPECT_EQ(StandaloneModuleGraph::from_executable(graph), StandaloneModuleGraph::Found::damaged);
    EXPECT_EQ(graph.entry_point_id, 1u);
    StandaloneModuleGraph::set_reader(nullptr);
}

}

}
