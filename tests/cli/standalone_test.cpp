/*
 * Checks what a program with embedded modules does at start-up: splitting its stored option text
 * into words, asking an installed reader for the module graph, and turning that graph into an
 * entry path plus a parsed command context. The reader is set through a static call, so it
 * outlives the test that sets it. The run test compares its results with the real command line of
 * the test process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/options/command_context.h"
#include "cli/standalone.h"
#include "sys/argv.h"

namespace kiv::cli {

namespace {

using Words = std::vector<std::string>;

// An option word keeps its quotes and takes in a quoted value that follows it after blanks, so
// "--title 'a b' x" gives two words, while "--smol plain" splits because the next word is bare.
// Plain words lose their quotes and backslashes.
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
    // Takes the reader out again, since it would otherwise still answer for a later test that
    // expects none.
    StandaloneModuleGraph::set_reader(nullptr);
}

TEST(StandaloneRun, StoredOptionsAreParsedAndUserArgumentsPassThrough)
{
    StandaloneModuleGraph graph;
    graph.module_names = { "/$kivfs/root/lib.js", "/$kivfs/root/app.js" };
    graph.entry_point_id = 1;
    graph.exec_argv = "--smol --title='my app'";
    auto run = prepare_standalone(graph);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->entry_path, "/$kivfs/root/app.js");
    EXPECT_TRUE(run->context->smol);
    EXPECT_EQ(run->context->args.target, Target::kiv);
    EXPECT_EQ(run->context->install_mode, 5);
    // Everything the user typed after the program name belongs to the application.
    const auto& arguments = argv::init();
    std::vector<std::string> user;
    if (arguments.size() > 1)
        user.assign(arguments.begin() + 1, arguments.end());
    EXPECT_EQ(run->context->passthrough, user);
    const auto& combined = standalone::combined_arguments();
    // The two stored options go in after the program name, whose slot counts even when the
    // argument list is empty: three words give five.
    ASSERT_EQ(combined.size(), std::max<size_t>(arguments.size(), 1) + 2);
    EXPECT_EQ(combined[1], "--smol");
    EXPECT_EQ(combined[2], "--title='my app'");

    // Two modules make 0 and 1 the valid ids, so 2 is the first one past the end.
    graph.entry_point_id = 2;
    EXPECT_FALSE(prepare_standalone(graph).has_value());
}

}

}
