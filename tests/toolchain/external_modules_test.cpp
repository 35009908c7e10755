// The external modules of a build's options: each external sorted into a wildcard pattern, an
// absolute path or a package name; the node target's built-in modules; a second "*" refused.

#include <gtest/gtest.h>

#include "toolchain/linker/external_modules.h"

namespace kiv::linker {
namespace {

TEST(ExternalModules, SortsEachExternal)
{
    logger::Log log;
    const std::vector<std::string> externals { "react", "./lib", "../up/x", "/abs//p/../q", ".", "..", "lib/*", "*.css", "@scope/pkg", "" };
    ExternalModules modules = ExternalModules::init(externals, "/work/app", log, false);
    EXPECT_EQ(log.errors, 0u);
    const std::vector<std::pair<std::string, std::string>> patterns { { "/kiv:", "" }, { "lib/", "" }, { "", ".css" } };
    EXPECT_EQ(modules.patterns, patterns);
    const std::unordered_set<std::string> paths { "/work/app/lib", "/work/up/x", "/abs/q", "/work/app", "/work" };
    EXPECT_EQ(modules.abs_paths, paths);
    const std::unordered_set<std::string> packages { "react", "@scope/pkg", "" };
    EXPECT_EQ(modules.node_modules, packages);
}

TEST(ExternalModules, NodeTargetKeepsItsBuiltIns)
{
    logger::Log log;
    ExternalModules node = ExternalModules::init({}, "/", log, true);
    EXPECT_EQ(node.node_modules.size(), 114u);
    for (const char* name : { "fs", "node:fs", "_http_agent", "node:test", "worker_threads" })
        EXPECT_TRUE(node.node_modules.contains(name)) << name;
    EXPECT_TRUE(ExternalModules::init({}, "/", log, false).node_modules.empty());
}

TEST(ExternalModules, SecondWildcardStopsTheReading)
{
    logger::Log log;
    const std::vector<std::string> externals { "keep", "a/*", "a*b*c", "never" };
    ExternalModules modules = ExternalModules::init(externals, "/", log, false);
    ASSERT_EQ(log.errors, 1u);
    EXPECT_EQ(log.messages[0].data.text(), "External path \"a*b*c\" cannot have more than one \"*\" wildcard");
    ASSERT_EQ(modules.patterns.size(), 1u);
    EXPECT_TRUE(modules.node_modules.contains("keep"));
    EXPECT_FALSE(modules.node_modules.contains("never"));
}

} // namespace
} // namespace kiv::linker
