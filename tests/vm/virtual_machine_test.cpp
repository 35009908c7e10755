/*
 * Checks two helpers against tables of inputs, without creating a virtual machine: one decides
 * from the command line whether a script is given inline, the other finds the parent of a path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/runtime_init.h"
#include "vm/vm_glue.h"

namespace kiv {
namespace {

TEST(EngineStart, EvalModeFollowsTheFirstArgumentsThatAreOptions)
{
    // The search ends at the first argument that is not an option. A file name, a lone dash and an
    // empty string all count as such, so an -e behind them does not matter.
    struct Case {
        std::vector<std::string_view> arguments;
        bool eval;
    } cases[] = {
        { { "kiv", "-e", "1" }, true },
        { { "kiv", "-p", "1" }, true },
        { { "kiv", "--eval=1" }, true },
        { { "kiv", "--print=x" }, true },
        { { "kiv", "--eval", "1" }, true },
        { { "kiv", "--smol", "-e", "1" }, true },
        { { "kiv", "file.js", "-e" }, false },
        { { "kiv", "-", "-e" }, false },
        { { "kiv", "", "-e" }, false },
        { { "kiv", "--smol" }, false },
        { { "kiv" }, false },
        { { "kiv", "--evaluate" }, false },
    };
    for (const Case& c : cases) {
        std::string joined;
        for (auto a : c.arguments)
            joined += std::string(a) + " ";
        EXPECT_EQ(vm::is_eval_mode(c.arguments), c.eval) << joined;
    }
}

TEST(VmGlue, PathDirnameIgnoresTrailingSlashes)
{
    // The root is its own parent, while a bare name has an empty one.
    struct Case {
        std::string_view path;
        std::string_view parent;
    } cases[] = {
        { "/a/b/c", "/a/b" },
        { "/a/b/c/", "/a/b" },
        { "/a/b/c///", "/a/b" },
        { "/a", "/" },
        { "/a/", "/" },
        { "/", "/" },
        { "name", "" },
        { "dir/name", "dir" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_dirname(c.path), c.parent) << c.path;
}

}  // namespace
}  // namespace kiv
