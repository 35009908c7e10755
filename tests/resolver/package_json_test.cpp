/*
 * Feeds package.json texts to the reader and checks the fields it derives: platform masks, side
 * effects, the browser map, scripts and dependencies. The Instance argument decides how much is
 * read, so the same text can give different results. Malformed entries are skipped, some with a
 * warning in the log, and the rest of the manifest remains usable. The last test does the same for
 * macro remappings, which come from a config file and not from a manifest.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resolver/json_value.h"
#include "resolver/package_json.h"

namespace kiv::resolver {
namespace {

// The text is parsed as if it lay at /p/package.json, which is why expected paths below start with
// /p. No file is read from disk.
PackageJSON* read(const std::string& text, logger::Log& log, PackageJSON::Instance instance = PackageJSON::Instance::directory_cache)
{
    static const std::vector<std::string> main_fields = {"module", "main"};
    return PackageJSON::parse_text("/p/package.json", text, log, main_fields, instance);
}

TEST(PackageJsonReader, PlatformMasks)
{
    struct Case {
        const char* cpu;
        uint16_t arch;
    };
    // Names add bits: x64 (0x0800) and arm64 (0x0004) give 0x0804. A list that starts with a
    // negation begins from the full mask, so "!arm" leaves 0x0FFC. An unknown name adds nothing
    // and gives 0, while its negation removes nothing. An empty array or a value that is not an
    // array means no restriction.
    const Case cases[] = {
        {R"(["x64"])", 0x0800},
        {R"(["x64", "arm64"])", 0x0804},
        {R"(["!arm"])", 0x0FFE & ~0x0002},
        {R"(["any", "!x64"])", 0x0FFE & ~0x0800},
        {R"(["none"])", 0},
        {R"(["risc-v"])", 0},
        {R"(["!risc-v"])", 0x0FFE},
        {R"([])", 0x0FFE},
        {R"("x64")", 0x0FFE},
    };
    for (const Case& c : cases) {
        logger::Log log;
        PackageJSON* pkg = read(std::string(R"({"cpu": )") + c.cpu + R"(, "os": ["linux", "!win32"]})", log);
        ASSERT_NE(pkg, nullptr) << c.cpu;
        EXPECT_EQ(pkg->arch, c.arch) << c.cpu;
        // "linux" alone sets the mask; the negated "!win32" after it does not widen it.
        EXPECT_EQ(pkg->os, 0x0010);
    }
    logger::Log log;
    // This instance ignores "cpu", so the mask stays full even though the text names x64.
    PackageJSON* skipped = read(R"({"cpu": ["x64"]})", log, PackageJSON::Instance::without_dependencies);
    EXPECT_EQ(skipped->arch, PackageJSON::all_arch);
}

TEST(PackageJsonReader, SideEffects)
{
    struct Case {
        const char* value;
        SideEffects::Tag tag;
        size_t paths;
        size_t globs;
    };
    // An array without a usable string counts like false, while true and a bare string leave the
    // package unspecified. Entries with a star become globs, the others exact paths, and having
    // both gives Mixed. The rows with two patterns expect one glob, and in both of them one
    // pattern ends in .css; the exact path b.css is counted.
    const Case cases[] = {
        {"false", SideEffects::Tag::False, 0, 0},
        {"true", SideEffects::Tag::Unspecified, 0, 0},
        {"[]", SideEffects::Tag::False, 0, 0},
        {"[1, 2]", SideEffects::Tag::False, 0, 0},
        {R"(["./a.js", "b.css"])", SideEffects::Tag::Map, 2, 0},
        {R"(["*.js", "./x/*.css"])", SideEffects::Tag::Glob, 0, 1},
        {R"(["./a.js", "*.css", "lib/**"])", SideEffects::Tag::Mixed, 1, 1},
        {R"("yes")", SideEffects::Tag::Unspecified, 0, 0},
    };
    for (const Case& c : cases) {
        logger::Log log;
        PackageJSON* pkg = read(std::string(R"({"sideEffects": )") + c.value + "}", log);
        ASSERT_NE(pkg, nullptr) << c.value;
        EXPECT_EQ(pkg->side_effects.tag, c.tag) << c.value;
        EXPECT_EQ(pkg->side_effects.paths.size(), c.paths) << c.value;
        EXPECT_EQ(pkg->side_effects.globs.size(), c.globs) << c.value;
    }
    logger::Log log;
    PackageJSON* pkg = read(R"({"sideEffects": ["./lib/../a.js"]})", log);
    // The entry is joined to the package folder and normalized: /p/lib/../a.js becomes /p/a.js.
    EXPECT_EQ(pkg->side_effects.paths, (std::vector<std::string> {"/p/a.js"}));
}

TEST(PackageJsonReader, BrowserMapScriptsAndNullMaps)
{
    logger::Log log;
    PackageJSON* pkg = read(R"({
        "browser": {"./lib/a.js": false, "b": "./b-browser.js", "c": true, "../up/x.js": "./y.js", "./lib/a.js": "./z.js", "d": 1},
        "exports": null,
        "scripts": {"build": "tsc", "": "x", "n": 1},
        "devDependencies": {"t": "^1"}
    })", log, PackageJSON::Instance::script_runner);
    ASSERT_NE(pkg, nullptr);
    ASSERT_NE(pkg->browser("lib/a.js"), nullptr);
    EXPECT_EQ(*pkg->browser("lib/a.js"), "./z.js"); // a later key of the same normal form replaces
    EXPECT_EQ(*pkg->browser("b"), "./b-browser.js");
    // A value of true means no replacement, so it leaves no entry and, unlike the number under
    // "d", causes no warning.
    EXPECT_EQ(pkg->browser("c"), nullptr);
    EXPECT_EQ(*pkg->browser("../up/x.js"), "./y.js");
    EXPECT_FALSE(pkg->exports.has_value());
    // The script with an empty name and the one with a number as its value are dropped without a
    // warning.
    EXPECT_EQ(pkg->scripts, (std::vector<std::pair<std::string, std::string>> {{"build", "tsc"}}));
    EXPECT_EQ(pkg->dependencies, (std::vector<std::pair<std::string, std::string>> {{"t", "^1"}}));
    // The JSON reader also warns about the duplicate key.
    std::vector<std::string> warnings;
    for (const auto& msg : log.messages)
        warnings.emplace_back(msg.data.text());
    EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Each \"browser\" mapping must be a string or boolean"), warnings.end());
    // One warning is for the value of "d" and the other for the repeated "./lib/a.js" key.
    EXPECT_EQ(log.warnings, 2u);

    // The default instance reads neither scripts nor development dependencies, though the text has
    // both.
    logger::Log cache_log;
    PackageJSON* cached = read(R"({"scripts": {"build": "tsc"}, "devDependencies": {"t": "^1"}})", cache_log);
    EXPECT_TRUE(cached->scripts.empty());
    EXPECT_TRUE(cached->dependencies.empty());
}

TEST(MacroRemapParser, PackagesImportsAndWarnings)
{
    const std::string text = R"({"graphql": {"gql": "kiv-macro-relay", "bad": ""}, "./local": {"x": "y"}, "empty": {}, "other": 3})";
    logger::Source source("options.json", "file", text);
    logger::Log log;
    MacroRemap remap;
    // The parsed tree is handed to the callback, so the remap is built inside it and stored in the
    // outer variable.
    with_config_json(source, log, false, [&](const ast::Expr& root) { remap = MacroRemap::parse(root, log, source); });
    // One bad import costs just that import: "graphql" keeps "gql". The other three keys are
    // rejected whole.
    ASSERT_EQ(remap.packages.size(), 1u);
    EXPECT_EQ(remap.packages[0].first, "graphql");
    EXPECT_EQ(remap.packages[0].second, (std::vector<std::pair<std::string, std::string>> {{"gql", "kiv-macro-relay"}}));
    std::vector<std::string> warnings;
    for (const auto& msg : log.messages)
        warnings.emplace_back(msg.data.text());
    const std::vector<std::string> expected = {
        "Invalid macro remapping for import \"bad\": expected string to remap to. e.g. \"graphql\": \"kiv-macro-relay\" ",
        "\"./local\" is not a package path. \"macros\" remaps package paths to macros. Skipping.",
        "Invalid macro remapping in \"empty\": expected object where the keys are import names and the value is a string path to replace",
        "Invalid macro remapping in \"other\": expected object where the keys are import names and the value is a string path to replace",
    };
    EXPECT_EQ(warnings, expected);
}

} // namespace
} // namespace kiv::resolver
