/*
 * Checks how options and tsconfig.json settings change what a specifier resolves to, and how the
 * Node fallbacks, aliases and a standalone module graph answer. The fixture shares one project
 * tree among its tests and builds a resolver for each call of its helper, so options can differ
 * from call to call while directory records stay shared by the process. The parser tests work from
 * text in memory and look at the warnings, the record and the merging of two records. One test
 * runs the built binary twice, to compare the path fallback with the module the runtime itself
 * supplies.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "resolver/node_fallbacks.h"
#include "resolver/resolver.h"
#include "resolver/tsconfig.h"
#include "resolver_test_support.h"

namespace kiv::resolver {
namespace {

using testing::TempTree;

class ResolveOptionsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        tree = new TempTree("project");
        // The target is read from the directory that holds the link, so from node_modules it names
        // packages/linked in the project. The link is made before the first resolve because
        // directory records are cached.
        std::filesystem::create_directory_symlink("../packages/linked", tree->root / "node_modules/linked");
    }
    static void TearDownTestSuite()
    {
        delete tree;
        tree = nullptr;
    }
    // Points to a tree only between SetUpTestSuite and TearDownTestSuite, and is null otherwise.
    static TempTree* tree;

    // Builds a resolver for this one call; dir is relative to the project. Callers read the result
    // after that resolver is destroyed, so a result must not refer to memory the resolver owns.
    Resolver::Result resolve(ResolverOptions options, const char* dir, const char* specifier,
                             ImportKind kind = ImportKind::import_statement)
    {
        Resolver resolver(log, std::move(options));
        return resolver.resolve(tree->path(dir), specifier, kind);
    }
    // A fresh fixture is made for each test, so messages do not carry over from one test to the
    // next.
    logger::Log log;
};
TempTree* ResolveOptionsTest::tree = nullptr;

ResolverOptions browser()
{
    ResolverOptions options;
    options.target = Target::browser;
    return options;
}

TEST_F(ResolveOptionsTest, BrowserMapsRedirectAndDisable)
{
    struct Case {
        const char* dir;
        const char* specifier;
        const char* expected;
        // A disabled file still counts as resolved and keeps its path, so this flag is the one
        // sign that the map switched it off.
        bool disabled;
    };
    // The first two rows reach the same mapping from both sides: from outside by package name with
    // the extension, and from inside the package by a relative path without it. Both must end at
    // client.js, so the map has to be applied after the path is worked out as well as to the text
    // of the specifier.
    const Case cases[] = {
        {"src", "browser-pkg/lib/server.js", "node_modules/browser-pkg/lib/client.js", false},
        {"node_modules/browser-pkg/lib", "./server", "node_modules/browser-pkg/lib/client.js", false},
        {"src", "browser-pkg/lib/node-only", "node_modules/browser-pkg/lib/node-only.js", true},
        {"src", "browser-pkg", "node_modules/browser-pkg/lib/index.js", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.specifier);
        auto result = resolve(browser(), c.dir, c.specifier, ImportKind::require_call);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.success.path_pair.primary.text, tree->path(c.expected));
        EXPECT_EQ(result.success.path_pair.primary.disabled, c.disabled);
    }
    // A bare name the map disables resolves to a disabled result named by the specifier.
    auto fs = resolve(browser(), "node_modules/browser-pkg/lib", "fs", ImportKind::require_call);
    ASSERT_TRUE(fs.ok());
    EXPECT_EQ(fs.success.path_pair.primary.text, "fs");
    EXPECT_TRUE(fs.success.path_pair.primary.disabled);
    // Outside the browser target the map is ignored.
    auto server = resolve(ResolverOptions::runtime(), "src", "browser-pkg/lib/server.js", ImportKind::require_call);
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(server.success.path_pair.primary.text, tree->path("node_modules/browser-pkg/lib/server.js"));
}

TEST_F(ResolveOptionsTest, ExternalsAndBuiltins)
{
    ResolverOptions named = ResolverOptions::runtime();
    named.external_packages = {"foo"};
    // An external package name covers its subpaths, and the result is named by the package alone:
    // foo/bar/baz comes back as foo.
    auto foo = resolve(named, "src", "foo/bar/baz");
    ASSERT_TRUE(foo.ok());
    EXPECT_TRUE(foo.success.is_external());
    EXPECT_EQ(foo.success.path_pair.primary.text, "foo");

    ResolverOptions packages = ResolverOptions::runtime();
    packages.packages_external = true;
    // This package is present in node_modules, so being external follows from the option and not
    // from a failed search.
    auto dep = resolve(packages, "src", "dep-exports");
    ASSERT_TRUE(dep.ok());
    EXPECT_TRUE(dep.success.is_external());
    // tsconfig "paths" still apply before packages are made external.
    auto mapped = resolve(packages, "src", "@lib/tool");
    ASSERT_TRUE(mapped.ok());
    EXPECT_FALSE(mapped.success.is_external());
    EXPECT_EQ(mapped.success.path_pair.primary.text, tree->path("src/lib/tool.ts"));

    ResolverOptions exact = ResolverOptions::runtime();
    // The entry has no extension. It matches "./util" joined with the importing directory,
    // although the file on disk is util.ts.
    exact.external_paths = {tree->path("src/util")};
    auto util = resolve(exact, "src", "./util");
    ASSERT_TRUE(util.ok());
    EXPECT_TRUE(util.success.is_external());

    ResolverOptions builtins = ResolverOptions::runtime();
    builtins.mark_builtins_external = true;
    // One bare name, one with the node: prefix and one with the runtime's own prefix.
    for (const char* name : {"fs", "node:path", "kiv:sqlite"}) {
        auto builtin = resolve(builtins, "src", name);
        ASSERT_TRUE(builtin.ok()) << name;
        EXPECT_TRUE(builtin.success.is_external()) << name;
    }
}

TEST_F(ResolveOptionsTest, NodeFallbacksForBrowserBuilds)
{
    ResolverOptions options = browser();
    options.node_fallbacks = true;
    // The bare and the prefixed name must lead to the same virtual path, so that a bundle does not
    // hold the module twice.
    auto events = resolve(options, "src", "events");
    auto prefixed = resolve(options, "src", "node:events");
    ASSERT_TRUE(events.ok());
    ASSERT_TRUE(prefixed.ok());
    EXPECT_EQ(events.success.path_pair.primary.text, "/kiv-vfs$$/node_modules/events/index.js");
    EXPECT_EQ(prefixed.success.path_pair.primary.text, events.success.path_pair.primary.text);
    EXPECT_EQ(events.success.path_pair.primary.namespace_name, "node");
    auto fs = resolve(options, "src", "fs");
    ASSERT_TRUE(fs.ok());
    EXPECT_EQ(fs.success.path_pair.primary.namespace_name, "node");
    // The prefix alone is not enough: a name without a fallback is an ordinary miss.
    EXPECT_EQ(resolve(options, "src", "node:nonexistent").tag, Resolver::Result::Tag::not_found);
    EXPECT_EQ(NodeFallbacks::get("child_process"), nullptr);
    ASSERT_NE(NodeFallbacks::get("path"), nullptr);
    EXPECT_EQ(NodeFallbacks::get("path")->package.version, "0.0.0-polyfill");
    // Readers ask for a module's text by its path under the virtual directory.
    auto path_text = NodeFallbacks::lookup_source("/kiv-vfs$$/node_modules/path/index.js");
    ASSERT_TRUE(path_text.has_value());
    EXPECT_NE(path_text->find("export function normalize"), std::string_view::npos);
    // The module's directory, without index.js, gives the same text as the full path.
    EXPECT_EQ(NodeFallbacks::lookup_source("/kiv-vfs$$/node_modules/path"), path_text);
    EXPECT_EQ(NodeFallbacks::lookup_source("/kiv-vfs$$/node_modules/console"), "export default globalThis.console;\n");
    // An unknown package under the virtual directory gives no value at all, which callers can tell
    // from an empty text.
    EXPECT_FALSE(NodeFallbacks::lookup_source("/kiv-vfs$$/node_modules/left-pad/index.js").has_value());
    // The punycode stand-in is node:punycode's own text without the built-in dialect's line.
    auto punycode_text = NodeFallbacks::lookup_source("/kiv-vfs$$/node_modules/punycode/index.js");
    ASSERT_TRUE(punycode_text.has_value());
    EXPECT_NE(punycode_text->find("function toASCII(domain)"), std::string_view::npos);
    EXPECT_EQ(punycode_text->find("@lazy("), std::string_view::npos);
}

// The output of `kiv <script>`, stderr included.
std::string run_kiv(const std::filesystem::path& script)
{
    // The quotes keep a path with spaces in one piece. Sending stderr into the pipe makes an
    // uncaught error part of the compared text.
    std::string command = std::string(KIV_BINARY) + " '" + script.string() + "' 2>&1";
    std::string output;
    // If the pipe cannot be opened the output stays empty. The exit status is not looked at, so
    // callers judge by the text alone.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        // A read may return fewer bytes than the buffer holds, and the buffer has no terminator,
        // so just the bytes received are appended. Zero ends the loop.
        for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            output.append(chunk, got);
        pclose(pipe);
    }
    return output;
}

// Runs one script twice, first with the runtime's own path module and then with its import pointed
// at the fallback's text saved as a file, and wants the same output from both. The first run is
// the reference, so no expected results need to be kept by hand.
TEST_F(ResolveOptionsTest, PathFallbackReadsNamesAsNodePathDoes)
{
    auto text = NodeFallbacks::lookup_source("/kiv-vfs$$/node_modules/path/index.js");
    ASSERT_TRUE(text.has_value());
    std::filesystem::path folder = tree->root / "path-fallback";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "path_fallback.mjs") << *text;
    std::ifstream cases_file(std::string(KIV_TEST_DIR) + "/fixtures/fallback_path_names.mjs");
    std::stringstream cases;
    cases << cases_file.rdbuf();
    std::string with_node = cases.str();
    std::string with_fallback = with_node;
    const std::string import_line = "import path from \"path\";";
    size_t at = with_fallback.find(import_line);
    // The fixture script must contain the import line exactly as spelled above. Without the
    // replacement both runs would use the same module and agree whatever the fallback does.
    ASSERT_NE(at, std::string::npos);
    // Importing the fallback as a namespace makes its named exports, such as normalize, members of
    // path, so the rest of the script can stay unchanged.
    with_fallback.replace(at, import_line.size(), "import * as path from \"./path_fallback.mjs\";");
    // The stream is a temporary that closes at the end of its statement, so both scripts are
    // complete on disk before they are run.
    std::ofstream(folder / "node.mjs") << with_node;
    std::ofstream(folder / "fallback.mjs") << with_fallback;
    std::string expected = run_kiv(folder / "node.mjs");
    // Two runs that fail in the same way would also be equal, so the reference must first be seen
    // to have printed real results.
    ASSERT_NE(expected.find("normalize [\"."), std::string::npos) << expected;
    EXPECT_EQ(run_kiv(folder / "fallback.mjs"), expected);
}

TEST_F(ResolveOptionsTest, PreservedSymlinksKeepTheLinkPath)
{
    ResolverOptions options = ResolverOptions::runtime();
    options.preserve_symlinks = true;
    // Directory records are shared by the process, so a fresh link keeps this case apart.
    std::filesystem::create_directory_symlink("../packages/linked", tree->root / "node_modules/linked-kept");
    auto result = resolve(options, "src", "linked-kept", ImportKind::require_call);
    ASSERT_TRUE(result.ok());
    // Without the option, a link to this package resolves to the real path,
    // packages/linked/index.js.
    EXPECT_EQ(result.success.path_pair.primary.text, tree->path("node_modules/linked-kept/index.js"));
}

TEST(TsconfigReader, WarningsAndSettings)
{
    // Mixes valid settings with invalid ones. A bad value costs a warning and is left out, and
    // parsing goes on with the next.
    const std::string text = R"({
  "compilerOptions": {
    "jsx": "react-jsx",
    "jsxImportSource": "preact",
    "jsxFactory": "h.bad-name",
    "importsNotUsedAsValues": "sometimes",
    "paths": {
      "a/**/*": ["./x"],
      "b/*": "./y",
      "c/*": ["lib/*", "./ok/*", "./two/**"]
    }
  }
})";
    logger::Source source("/p/tsconfig.json", "file", text);
    logger::Log log;
    auto record = TsconfigRecord::parse(log, source);
    ASSERT_TRUE(record.has_value());
    std::vector<std::string> warnings;
    for (const auto& msg : log.messages)
        warnings.emplace_back(msg.data.text());
    // The whole list is compared, so the order and number of warnings matter too. They follow the
    // order of the settings in the text. A factory is checked part by part, which is why the first
    // message names "bad-name" and not "h.bad-name".
    const std::vector<std::string> expected = {
        "Invalid JSX member expression: \"bad-name\"",
        "Invalid value \"sometimes\" for \"importsNotUsedAsValues\"",
        "Invalid pattern \"a/**/*\", must have at most one \"*\" character",
        "Substitutions for pattern \"b/*\" should be an array",
        "Non-relative path \"lib/*\" is not allowed when \"baseUrl\" is not set (did you forget a leading \"./\"?)",
        "Invalid pattern \"./two/**\", must have at most one \"*\" character",
    };
    EXPECT_EQ(warnings, expected);
    ASSERT_EQ(record->paths.size(), 1u);
    EXPECT_EQ(record->paths[0].first, "c/*");
    EXPECT_EQ(record->paths[0].second, (std::vector<std::string> {"./ok/*"}));
    // Without a baseUrl, the targets of "paths" are taken relative to ".".
    EXPECT_EQ(record->base_url_for_paths, ".");
    // "react-jsx" selects the automatic runtime, and the import source supplies the package:
    // "preact" becomes "preact/jsx-runtime".
    EXPECT_EQ(record->jsx.runtime, JSXSettings::Runtime::automatic);
    EXPECT_EQ(record->jsx.production_runtime, "preact/jsx-runtime");
    // One bad part discards the whole factory, including the valid "h" before it.
    EXPECT_TRUE(record->jsx.factory.empty());

    // At log level error the warnings are dropped.
    logger::Log quiet(logger::Level::error);
    ASSERT_TRUE(TsconfigRecord::parse(quiet, source).has_value());
    EXPECT_EQ(quiet.warnings, 0u);

    // The variable is replaced by the config's directory with its trailing slash, and the result
    // is not normalized: "/p/q/" followed by "/src" keeps both slashes.
    EXPECT_EQ(TsconfigRecord::expand_config_dir("${configDir}/src", "/p/q/tsconfig.json"), "/p/q//src");
    EXPECT_EQ(TsconfigRecord::expand_config_dir("${configDir}", "/p/tsconfig.json"), "/p/");
    // A variable of another name is left as it stands.
    EXPECT_EQ(TsconfigRecord::expand_config_dir("${config}", "/p/tsconfig.json"), "${config}");
}

TEST(TsconfigReader, ExtendedConfigsMerge)
{
    logger::Log log;
    const std::string base_text = R"({"compilerOptions": {"baseUrl": "base", "paths": {"x": ["./x"]}, "experimentalDecorators": true}})";
    const std::string derived_text = R"({"compilerOptions": {"emitDecoratorMetadata": true, "jsxFactory": "h"}})";
    logger::Source base_source("/p/base.json", "file", base_text);
    logger::Source derived_source("/p/tsconfig.json", "file", derived_text);
    auto base = TsconfigRecord::parse(log, base_source);
    auto derived = TsconfigRecord::parse(log, derived_source);
    ASSERT_TRUE(base && derived);
    // The base record is the destination and the derived one is moved from, so just the base may
    // be read afterwards.
    TsconfigRecord::merge_extended(*base, std::move(*derived));
    // The derived config sets neither baseUrl nor paths, and leaving them out must not clear what
    // the base has.
    EXPECT_EQ(base->base_url, "base");
    EXPECT_EQ(base->paths.size(), 1u);
    EXPECT_TRUE(base->emit_decorator_metadata);
    EXPECT_TRUE(base->experimental_decorators);
    EXPECT_EQ(base->jsx.factory, (std::vector<std::string> {"h"}));
    // The merged record keeps the path of the base file, not that of the config that extends it.
    EXPECT_EQ(base->abs_path, "/p/base.json");
}

} // namespace
} // namespace kiv::resolver

namespace kiv::resolver {
namespace {

TEST_F(ResolveOptionsTest, AliasesAndTheStandaloneGraph)
{
    ResolverOptions options = ResolverOptions::runtime();
    options.alias_map["react"] = tree->path("src/util.ts");
    // An alias without a path stands for a built-in: it resolves without a file and is marked by
    // the namespace "node".
    options.alias_map["builtin-thing"] = std::nullopt;
    Resolver resolver(log, options);
    auto aliased = resolver.resolve_with_aliases(tree->path("src"), "react", ImportKind::import_statement);
    ASSERT_TRUE(aliased.has_value());
    EXPECT_EQ(aliased->path_pair.primary.text, tree->path("src/util.ts"));
    auto builtin = resolver.resolve_with_aliases(tree->path("src"), "builtin-thing", ImportKind::import_statement);
    ASSERT_TRUE(builtin.has_value());
    EXPECT_EQ(builtin->path_pair.primary.namespace_name, "node");
    // The same number that files of a package with "type": "module" get.
    EXPECT_EQ(builtin->module_type, 2);
    // A specifier without an alias goes through normal resolution, here including the step from
    // a.js to a.ts.
    auto plain = resolver.resolve_with_aliases(tree->path("src"), "./a.js", ImportKind::import_statement);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->path_pair.primary.text, tree->path("src/a.ts"));

    // Claims two paths that are never created on disk, so a hit on them has to come from the
    // graph.
    struct Graph : StandaloneModuleGraph {
        bool contains(std::string_view path) const override { return path == "/$kivfs/root/main.js" || path == "/$kivfs/root/lib.js"; }
    } graph;
    Resolver standalone(log, ResolverOptions::runtime());
    // The resolver is given a bare pointer, so the graph must outlive it; it is declared first and
    // therefore destroyed last.
    standalone.standalone_graph = &graph;
    auto direct = standalone.resolve("/", "/$kivfs/root/main.js", ImportKind::import_statement);
    ASSERT_TRUE(direct.ok());
    EXPECT_TRUE(direct.success.flags & 4);
    // The specifier is joined with the importing directory before the graph is asked, which here
    // gives "/$kivfs/root/lib.js".
    auto relative = standalone.resolve("/$kivfs/root", "./lib.js", ImportKind::import_statement);
    ASSERT_TRUE(relative.ok());
    EXPECT_EQ(relative.success.path_pair.primary.text, "/$kivfs/root/lib.js");
    EXPECT_EQ(standalone.resolve("/", "/$kivfs/root/none.js", ImportKind::import_statement).tag, Resolver::Result::Tag::not_found);
}

} // namespace
} // namespace kiv::resolver

namespace kiv::resolver {
namespace {

TEST(TsconfigChains, MissingAndLoopingExtends)
{
    TempTree tree;
    std::filesystem::create_directories(tree.root / "a/src");
    std::filesystem::create_directories(tree.root / "b");
    // The pattern turns "~/x" into "./src/x" relative to a, and probing extensions then finds
    // a/src/x.ts.
    tree.touch("a/tsconfig.json", R"({"extends": "./missing.json", "compilerOptions": {"paths": {"~/*": ["./src/*"]}}})");
    tree.touch("a/src/x.ts", "");
    tree.touch("b/tsconfig.json", R"({"extends": "./tsconfig.json", "compilerOptions": {"paths": {"~/*": ["./*"]}}})");
    // The file that "~/y" would map to does exist, so the miss at the end shows that the looping
    // config contributed no paths.
    tree.touch("b/y.ts", "");

    // The missing base is noted as a debug message, so the log must be open to that level.
    logger::Log log(logger::Level::debug);
    Resolver resolver(log, ResolverOptions::runtime());
    // A missing base config leaves the rest in force and only adds a debug message.
    auto mapped = resolver.resolve(tree.path("a"), "~/x", ImportKind::import_statement);
    ASSERT_TRUE(mapped.ok());
    EXPECT_EQ(mapped.success.path_pair.primary.text, tree.path("a/src/x.ts"));
    bool noted = false;
    for (const auto& msg : log.messages)
        noted |= msg.kind == logger::Kind::debug && msg.data.text() == "ENOENT loading tsconfig.json extends " + tree.path("a/missing.json");
    EXPECT_TRUE(noted);
    EXPECT_EQ(log.errors, 0u);

    // A config that extends itself ends after a bounded chain and the directory has no config.
    EXPECT_EQ(resolver.resolve(tree.path("b"), "~/y", ImportKind::import_statement).tag, Resolver::Result::Tag::not_found);
}

} // namespace
} // namespace kiv::resolver
