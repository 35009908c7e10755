// Scripts' calls of other package managers rewritten to kiv's before a runner runs them.
#include <gtest/gtest.h>

#include <string>

#include "install/script_rewrite.h"

namespace kiv::install {
namespace {

// Checks which calls of npm, npx, pnpm, pnpx and yarn in a script become kiv calls and which stay
// as written. The helper starts the output with "> " and cuts those two characters off again,
// because rewriting appends to text that is already there. Every case is then compared as a whole
// string.
std::string rewrite(std::string_view script)
{
    std::string out = "> ";
    rewrite_package_manager_commands(out, script);
    return out.substr(2);
}

TEST(ScriptRewrite, Cases)
{
    struct Case {
        std::string_view script;
        std::string_view want;
    };
    // The manager's name must begin a word: "xnpm run" stays, while a quote before it is fine. A
    // yarn word becomes "kiv run" unless it is one of yarn's own commands or a flag, so "yarn
    // build " changes and "yarn add " doesn't. "npm run" with nothing after it also stays.
    const Case cases[] = {
        { "npm run build && npm run test", "kiv run build && kiv run test" },
        { "npx tsc", "kiv x tsc" },
        { "pnpm dlx create-x app", "kiv x create-x app" },
        { "pnpm run lint", "kiv run lint" },
        { "pnpx tool", "kiv x tool" },
        // The last word has no blank after it: left alone.
        { "yarn build && yarn test", "kiv run build && yarn test" },
        { "yarn add left-pad ", "yarn add left-pad " },
        { "yarn install ", "yarn install " },
        { "yarn --silent build ", "yarn --silent build " },
        { "yarn run lint ", "kiv run lint " },
        { "yarn npm publish ", "yarn npm publish " },
        { "yarn  x", "kiv run  x" },
        { "yarn generateLockEntry x", "yarn generateLockEntry x" },
        { "yarn upgrade-interactive x", "yarn upgrade-interactive x" },
        { "echo npm run x", "echo kiv run x" },
        { "xnpm run x", "xnpm run x" },
        { "npm-run x", "npm-run x" },
        // Right behind a rewritten call, another stays.
        { "npx npx tool", "kiv x npx tool" },
        { "sh -c \"npm run x\"", "sh -c \"kiv run x\"" },
        { "sh -c 'npx y'", "sh -c 'kiv x y'" },
        { "npm run", "npm run" },
        { "npm install", "npm install" },
        { "tsc\nnpx jest", "tsc\nkiv x jest" },
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(rewrite(c.script), c.want) << c.script;
}

} // namespace
} // namespace kiv::install
