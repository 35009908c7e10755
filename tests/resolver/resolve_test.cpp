/*
 * Checks Resolver::resolve under the runtime's options, from single specifiers to the messages it
 * logs, the caches it shares and the limits it keeps. Many tests use one project tree built for
 * the suite, and a table pairs importing directory, specifier and import kind with the expected
 * file. Directory listings are cached for the process and outlive a resolver, so tests that add
 * files or count reads work in trees of their own, and a new file in a listed directory shows
 * after that directory is busted. The other tests cover threads that share the caches, results
 * beyond the path, and specifiers of extreme length or shape.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "resolver/resolver.h"
#include "resolver_test_support.h"

namespace kiv::resolver {
namespace {

using testing::TempTree;

class ResolveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The links and the extra file below must be in place before the first resolve, since a
        // directory once listed is answered from the cache.
        tree = new TempTree("project");
        // As a workspace links a package into node_modules.
        std::filesystem::create_directory_symlink("../packages/linked", tree->root / "node_modules/linked");
        // The target is relative to the link's own directory, so it means src/util.ts.
        std::filesystem::create_symlink("util.ts", tree->root / "src/util-link.ts");
        // A file named only by an extension must not answer for a path ending in a separator.
        tree->touch("node_modules/.js", "");
    }
    static void TearDownTestSuite()
    {
        delete tree;
        tree = nullptr;
    }
    // Shared by the suite's tests, which must leave it unchanged: a file added by one of them
    // could be seen or missed by another, depending on their order.
    static TempTree* tree;
};
TempTree* ResolveTest::tree = nullptr;

struct Case {
    const char* importer_dir; // relative to the project
    const char* specifier;
    ImportKind kind;
    const char* expected; // relative to the project; null: not found
    // Null is a claim too: the loop then requires that the result has no secondary path.
    const char* secondary = nullptr;
};

TEST_F(ResolveTest, SpecifierTable)
{
    // Rows that repeat a specifier with another kind show where the import kind decides.
    // "dep-exports" gives index.mjs for an import and index.cjs for a require, while "cond" gives
    // kiv.js for both. A null path wants a plain miss, also where a file exists but the package's
    // map does not let it through.
    const Case cases[] = {
        // Extension probing: ".ts" before ".js" for imports outside node_modules.
        {"src", "./util", ImportKind::import_statement, "src/util.ts"},
        // A ".js" specifier names its TypeScript source.
        {"src", "./a.js", ImportKind::import_statement, "src/a.ts"},
        // A directory with index.ts, with and without a trailing slash.
        {"src", "./widget", ImportKind::import_statement, "src/widget/index.ts"},
        {"src", "./widget/", ImportKind::import_statement, "src/widget/index.ts"},
        {"src", "../src/widget/index", ImportKind::require_call, "src/widget/index.ts"},
        // "exports" with import and require conditions.
        {"src", "dep-exports", ImportKind::import_statement, "node_modules/dep-exports/dist/index.mjs"},
        {"src", "dep-exports", ImportKind::require_call, "node_modules/dep-exports/dist/index.cjs"},
        // Nested conditions: "node" then "import"; a require falls through to "default".
        {"src", "dep-exports/feature", ImportKind::import_statement, "node_modules/dep-exports/dist/feature.mjs"},
        {"src", "dep-exports/feature", ImportKind::require_call, "node_modules/dep-exports/dist/feature-browser.js"},
        // "types" is never chosen at run time; the runtime's own condition comes before "node" and
        // "default", "browser" is not one of its conditions.
        {"src", "cond", ImportKind::import_statement, "node_modules/cond/dist/kiv.js"},
        {"src", "cond", ImportKind::require_call, "node_modules/cond/dist/kiv.js"},
        {"src", "cond/node-only", ImportKind::import_statement, "node_modules/cond/dist/node.js"},
        {"src", "cond/typed", ImportKind::import_statement, nullptr},
        // A ".js" subpath that the map lists without it.
        {"src", "dep-exports/feature.js", ImportKind::import_statement, "node_modules/dep-exports/dist/feature.mjs"},
        // Patterns, and a null target that blocks a path even though the file exists.
        {"src", "dep-exports/extra", ImportKind::import_statement, "node_modules/dep-exports/dist/extra.js"},
        {"src", "dep-exports/private/x", ImportKind::import_statement, nullptr},
        {"src", "dep-exports/missing/deep", ImportKind::import_statement, nullptr},
        {"src", "dep-exports/package.json", ImportKind::require_call, "node_modules/dep-exports/package.json"},
        // The "imports" map: a pattern to a file, and a bare target resolved as a package.
        {"src", "#internal/secret", ImportKind::import_statement, "src/internal/secret.ts"},
        {"src", "#dep", ImportKind::import_statement, "node_modules/dep-exports/dist/feature.mjs"},
        {"src", "#", ImportKind::import_statement, nullptr},
        {"src", "#/x", ImportKind::import_statement, nullptr},
        // Self-reference by the package's own name.
        {"src/widget", "app", ImportKind::import_statement, "src/index.ts"},
        // A scoped package whose "main" lacks the extension.
        {"src", "@scope/pkg", ImportKind::require_call, "node_modules/@scope/pkg/lib/main.js"},
        // A package without manifest, with a trailing slash.
        {"src", "plain", ImportKind::require_call, "node_modules/plain/index.js"},
        {"src", "plain/", ImportKind::require_call, "node_modules/plain/index.js"},
        // The nearest node_modules wins.
        {"node_modules/nested-user", "plain", ImportKind::require_call, "node_modules/nested-user/node_modules/plain/index.js"},
        // "module" first with "main" as the fallback for require; a require gets "main" alone.
        {"src", "dual", ImportKind::import_statement, "node_modules/dual/esm.js", "node_modules/dual/cjs.js"},
        {"src", "dual", ImportKind::require_call, "node_modules/dual/cjs.js"},
        // tsconfig "paths" from the extended file: the first target is missing, the second is used.
        {"src", "@lib/tool", ImportKind::import_statement, "src/lib/tool.ts"},
        {"src", "~exact", ImportKind::import_statement, "src/lib/exact.ts"},
        // "baseUrl" makes project paths bare-importable.
        {"src", "src/util", ImportKind::import_statement, "src/util.ts"},
        // A symlinked workspace package resolves to its real path.
        {"src", "linked", ImportKind::require_call, "packages/linked/index.js"},
        // A symlinked file resolves to its target.
        {"src", "./util-link", ImportKind::import_statement, "src/util.ts"},
        // Misses.
        {"src", "missing-pkg", ImportKind::import_statement, nullptr},
        {"src", "./nope", ImportKind::import_statement, nullptr},
    };
    for (const Case& c : cases) {
        // A new log and resolver for each row keep messages and resolver state apart. The
        // directory caches are still shared, so later rows also run against records that earlier
        // rows filled.
        logger::Log log;
        Resolver resolver(log, ResolverOptions::runtime());
        auto result = resolver.resolve(tree->path(c.importer_dir), c.specifier, c.kind);
        // Names the row in failures reported until the end of this turn of the loop.
        SCOPED_TRACE(std::string(c.importer_dir) + " imports " + c.specifier);
        if (!c.expected) {
            // A miss must be not_found. The failure tag, which carries an error, would be wrong
            // here.
            EXPECT_EQ(result.tag, Resolver::Result::Tag::not_found);
            continue;
        }
        // Stops the whole test on a wrong tag, since the paths read below have no meaning without
        // a success.
        ASSERT_EQ(result.tag, Resolver::Result::Tag::success);
        EXPECT_EQ(result.success.path_pair.primary.text, tree->path(c.expected));
        if (c.secondary) {
            ASSERT_TRUE(result.success.path_pair.secondary.has_value());
            EXPECT_EQ(result.success.path_pair.secondary->text, tree->path(c.secondary));
        } else {
            EXPECT_FALSE(result.success.path_pair.secondary.has_value());
        }
        EXPECT_EQ(log.errors, 0u);
    }
}

TEST_F(ResolveTest, ResultCarriesPackageModuleTypeAndSymlinkOrigin)
{
    logger::Log log;
    Resolver resolver(log, ResolverOptions::runtime());
    auto own = resolver.resolve(tree->path("src"), "./util", ImportKind::import_statement);
    ASSERT_TRUE(own.ok());
    ASSERT_NE(own.success.package_json, nullptr);
    // The nearest manifest that counts for src is the project's own, the one the self-reference
    // row of the table uses.
    EXPECT_EQ(own.success.package_json->name, "app");
    EXPECT_EQ(own.success.module_type, 2); // "type": "module"
    EXPECT_TRUE(own.success.flags & 64);   // experimentalDecorators from the extended tsconfig

    auto dep = resolver.resolve(tree->path("src"), "dep-exports", ImportKind::require_call);
    ASSERT_TRUE(dep.ok());
    EXPECT_TRUE(dep.success.is_node_module());
    EXPECT_EQ(dep.success.module_type, 1); // chosen by the "require" condition

    auto linked = resolver.resolve(tree->path("src"), "linked", ImportKind::require_call);
    ASSERT_TRUE(linked.ok());
    // Despite its name, non_symlink holds the path as reached through the link, while text holds
    // the real one: node_modules/linked/index.js against packages/linked/index.js.
    EXPECT_TRUE(linked.success.path_pair.primary.is_symlink);
    EXPECT_EQ(linked.success.path_pair.primary.non_symlink, tree->path("node_modules/linked/index.js"));
    EXPECT_EQ(linked.success.package_json->name, "linked");
}

// Four threads resolve the same specifiers at once, each with its own resolver, and must get what
// a single thread got before. That first pass also fills the shared caches for the project, so the
// threads read known records while their private directories add new ones beside them.
TEST_F(ResolveTest, ThreadsShareTheCachesAndAgree)
{
    const char* specifiers[] = {"./util", "dep-exports", "@scope/pkg", "linked", "#internal/secret", "@lib/tool", "dual"};
    std::vector<std::thread> threads;
    // The threads just count, and the one expectation on the count is made on the main thread
    // after the joins.
    std::atomic<int> mismatches {0};
    std::vector<std::string> expected;
    {
        logger::Log log;
        Resolver resolver(log, ResolverOptions::runtime());
        for (const char* s : specifiers)
            expected.push_back(resolver.resolve(tree->path("src"), s, ImportKind::import_statement).success.path_pair.primary.text);
    }
    for (int t = 0; t < 4; t++) {
        // t is captured by value because the loop goes on changing it while the thread starts. The
        // rest is captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            logger::Log log;
            Resolver resolver(log, ResolverOptions::runtime());
            // Each thread also reads directories no other thread has read yet.
            TempTree own;
            own.touch("x.ts", "");
            for (int round = 0; round < 200; round++) {
                for (size_t i = 0; i < std::size(specifiers); i++) {
                    // The thread number shifts the starting point, so threads ask for different
                    // specifiers at the same step. With seven specifiers, thread 3 starts at
                    // "linked" and after "dual" wraps round to "./util". The expected path must be
                    // picked with the same shifted index.
                    auto result = resolver.resolve(tree->path("src"), specifiers[(i + size_t(t)) % std::size(specifiers)],
                                                   ImportKind::import_statement);
                    if (!result.ok() || result.success.path_pair.primary.text != expected[(i + size_t(t)) % std::size(specifiers)])
                        mismatches++;
                }
                if (!resolver.resolve(own.path(), "./x", ImportKind::import_statement).ok())
                    mismatches++;
            }
        });
    }
    // The joins must come before the count is read and before the locals used by the threads go
    // out of scope.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// The folders above the one a file is read from are not listed: their records learn only the
// names asked of them, and what those names hold still counts (the package's "type", its
// node_modules, a folder reached through a symbolic link).
TEST(ResolveAncestors, AreAskedForNamesNotListed)
{
    TempTree tree;
    std::filesystem::create_directories(tree.root / "real/deep");
    std::filesystem::create_directories(tree.root / "node_modules/dep");
    tree.touch("package.json", R"({"name": "top", "type": "module"})");
    tree.touch("node_modules/dep/index.js");
    tree.touch("real/deep/entry.js");
    tree.touch("real/sibling.js");
    // Gives the entry's folder a second name, linked/deep. The lookups below start from that name
    // and must come back with paths under real.
    std::filesystem::create_directory_symlink("real", tree.root / "linked");
    FileSystem& fs = FileSystem::init();
    logger::Log log;
    Resolver resolver(log, ResolverOptions::runtime());
    // The counter belongs to the whole process and earlier tests have raised it, so just the
    // difference across the one resolve means anything. The tree is new, so its folders are not
    // cached yet.
    const uint64_t reads = fs.directory_reads.load();
    auto entry = resolver.resolve(tree.path("linked/deep"), "./entry.js", ImportKind::entry_point_run);
    ASSERT_TRUE(entry.ok());
    // Only the entry's own folder was read, none of the folders above it up to "/".
    EXPECT_EQ(fs.directory_reads.load(), reads + 1);
    EXPECT_EQ(entry.success.path_pair.primary.text, tree.path("real/deep/entry.js"));
    // The type comes from the package.json at the top of the tree, two levels above real/deep, so
    // the manifest was found by asking for its name in a folder that was not listed.
    EXPECT_EQ(entry.success.module_type, 2);
    ASSERT_NE(entry.success.package_json, nullptr);
    EXPECT_EQ(entry.success.package_json->name, "top");
    // A name not asked before in an ancestor, and a package in an ancestor's node_modules.
    auto sibling = resolver.resolve(tree.path("linked/deep"), "../sibling.js", ImportKind::import_statement);
    ASSERT_TRUE(sibling.ok());
    // Going up from the importing folder ends in real, and the answer is again the path without
    // the link.
    EXPECT_EQ(sibling.success.path_pair.primary.text, tree.path("real/sibling.js"));
    // The search climbs from the importing folder until a node_modules holds the package, which
    // here is the one at the top of the tree.
    auto dep = resolver.resolve(tree.path("linked/deep"), "dep", ImportKind::import_statement);
    ASSERT_TRUE(dep.ok());
    EXPECT_EQ(dep.success.path_pair.primary.text, tree.path("node_modules/dep/index.js"));
    EXPECT_EQ(log.errors, 0u);
}

TEST_F(ResolveTest, RequireInsideNodeModulesProbesJavaScriptFirst)
{
    TempTree local;
    std::filesystem::create_directories(local.root / "node_modules/pkg");
    // Both extensions lie side by side in both places, so the results depend on the probing order
    // alone.
    for (const char* name : {"node_modules/pkg/util.ts", "node_modules/pkg/util.js", "util.ts", "util.js"})
        local.touch(name);
    logger::Log log;
    Resolver resolver(log, ResolverOptions::runtime());
    auto outside = resolver.resolve(local.path(), "./util", ImportKind::require_call);
    // The same specifier and kind as above; just the directory differs, and with it the order:
    // ".js" goes before ".ts" inside node_modules.
    auto inside = resolver.resolve(local.path("node_modules/pkg"), "./util", ImportKind::require_call);
    ASSERT_TRUE(outside.ok());
    ASSERT_TRUE(inside.ok());
    EXPECT_EQ(outside.success.path_pair.primary.text, local.path("util.ts"));
    EXPECT_EQ(inside.success.path_pair.primary.text, local.path("node_modules/pkg/util.js"));
}

TEST_F(ResolveTest, QuerySuffixIsRetriedAndHandedBack)
{
    logger::Log log;
    Resolver resolver(log, ResolverOptions::runtime());
    // No file has the name "util.ts?raw", so the first search misses. The retry drops everything
    // from the question mark on, finds util.ts, and returns the cut part in query with its
    // question mark.
    auto result = resolver.resolve(tree->path("src"), "./util.ts?raw", ImportKind::import_statement);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.success.path_pair.primary.text, tree->path("src/util.ts"));
    EXPECT_EQ(result.success.query, "?raw");
    // Only a suffix after the first byte is retried, and never for style sheets.
    EXPECT_EQ(resolver.resolve(tree->path("src"), "?raw", ImportKind::import_statement).tag, Resolver::Result::Tag::not_found);
    EXPECT_EQ(resolver.resolve(tree->path("src"), "./util.ts?raw", ImportKind::import_rule).tag,
              Resolver::Result::Tag::not_found);
}

TEST_F(ResolveTest, ExtensionOrderIsRestoredAfterEveryCall)
{
    logger::Log log;
    Resolver resolver(log, ResolverOptions::runtime());
    // The probing order depends on where a search leads, so a call may change it while it works.
    // It has to be put back after a hit and after a miss alike, or the next call could pick
    // util.js where util.ts was due.
    const ExtensionOrder before = resolver.extension_order();
    (void)resolver.resolve(tree->path("src"), "dep-exports", ImportKind::import_statement);
    EXPECT_EQ(resolver.extension_order(), before);
    (void)resolver.resolve(tree->path("src"), "missing-pkg", ImportKind::require_call);
    EXPECT_EQ(resolver.extension_order(), before);
}

TEST_F(ResolveTest, DataUrlsAndImplicitExternals)
{
    logger::Log log;
    Resolver resolver(log, ResolverOptions::runtime());
    // JavaScript in a data URL is a module to be loaded, so it stays internal and is marked by its
    // own namespace.
    auto js = resolver.resolve(tree->path("src"), "data:text/javascript,export default 1", ImportKind::import_statement);
    ASSERT_TRUE(js.ok());
    EXPECT_EQ(js.success.path_pair.primary.namespace_name, "dataurl");
    EXPECT_FALSE(js.success.is_external());
    // The media type decides: an image succeeds like the script above but is external, so callers
    // must look at the flag as well as the tag.
    auto png = resolver.resolve(tree->path("src"), "data:image/png;base64,AAAA", ImportKind::import_statement);
    ASSERT_TRUE(png.ok());
    EXPECT_TRUE(png.success.is_external());
    // The comma that separates a data URL's header from its data is missing. This is a failure
    // with an error and not a miss, so a malformed URL is not mistaken for an absent file.
    auto invalid = resolver.resolve(tree->path("src"), "data:nocomma", ImportKind::import_statement);
    ASSERT_EQ(invalid.tag, Resolver::Result::Tag::failure);
    EXPECT_EQ(AnyError::name(invalid.error), "InvalidDataURL");
    auto remote = resolver.resolve(tree->path("src"), "https://example.com/x.js", ImportKind::import_statement);
    ASSERT_TRUE(remote.ok());
    EXPECT_TRUE(remote.success.is_external());
    // Entry points resolve such paths normally.
    EXPECT_EQ(resolver.resolve(tree->path("src"), "//x.js", ImportKind::entry_point_run).tag, Resolver::Result::Tag::not_found);
}

TEST_F(ResolveTest, MissingPackageReportsModuleNotFoundWithImporterLocation)
{
    logger::Log log;
    Resolver resolver(log, ResolverOptions::runtime());
    // This call turns a miss into an error value. The readable message is made separately by
    // log_could_not_resolve, which the second half calls with a log of its own.
    auto outcome = resolver.resolve_or_module_not_found(tree->path("src"), "missing-pkg", ImportKind::import_statement);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(AnyError::name(outcome.error()), "ModuleNotFound");

    // One import on each line, so the line number in a message shows whether it was worked out
    // from the right offset.
    const std::string text = "import x from \"missing-pkg\";\nimport y from \"./gone\";\nimport fs from \"node:fs\";\n";
    const std::string importer_path = tree->path("src/index.ts");
    logger::Source importer(importer_path, "file", text);
    struct Expected {
        const char* specifier;
        Target target;
        const char* message;
        int line;
    };
    // The hint depends on the specifier and the target: a bare package name suggests an install, a
    // relative path gets no hint, and a node: name in a browser build suggests another target.
    const Expected expected[] = {
        {"missing-pkg", Target::kiv, "Could not resolve: \"missing-pkg\". Maybe you need to \"kiv install\"?", 1},
        {"./gone", Target::kiv, "Could not resolve: \"./gone\"", 2},
        {"node:fs", Target::browser, "Could not resolve: \"node:fs\". Try setting --target=\"node\"", 3},
    };
    for (const Expected& e : expected) {
        // The range starts at the opening quote, and the 2 added to its length covers both quotes:
        // "./gone" has six characters, so its range is eight long.
        const int32_t offset = int32_t(text.find(std::string("\"") + e.specifier));
        logger::Log report;
        log_could_not_resolve(report, &importer, logger::Range {offset, int32_t(std::strlen(e.specifier) + 2)}, e.specifier,
                              ImportKind::import_statement, e.target);
        ASSERT_EQ(report.messages.size(), 1u);
        const logger::Msg& msg = report.messages[0];
        EXPECT_EQ(msg.data.text(), e.message);
        ASSERT_TRUE(msg.data.location().has_value());
        EXPECT_EQ(msg.data.location()->file, tree->path("src/index.ts"));
        EXPECT_EQ(msg.data.location()->line, e.line);
        // The error is kept in the metadata as well, so code can tell the kind of failure without
        // parsing the text.
        EXPECT_EQ(AnyError::name(msg.metadata.resolve.error_code), "ModuleNotFound");
        EXPECT_EQ(report.errors, 1u);
    }
}

TEST_F(ResolveTest, VerboseLogKeepsOneTraceMessagePerCall)
{
    logger::Log log(logger::Level::verbose);
    Resolver resolver(log, ResolverOptions::runtime());
    ASSERT_TRUE(resolver.resolve(tree->path("src"), "./a.js", ImportKind::import_statement).ok());
    // The steps of a call are collected as notes under a single message, so one resolve adds one
    // message however many steps it takes.
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].kind, logger::Kind::verbose);
    // The number and order of the notes are left open; one of them must tell that a.js was
    // rewritten to a.ts.
    bool rewrote = false;
    for (const auto& note : log.messages[0].notes)
        rewrote |= note.text().find("Rewrote to \"a.ts\" ") != std::string_view::npos;
    EXPECT_TRUE(rewrote);

    // The same call at the default level must leave no trace behind.
    logger::Log quiet;
    Resolver plain(quiet, ResolverOptions::runtime());
    ASSERT_TRUE(plain.resolve(tree->path("src"), "./a.js", ImportKind::import_statement).ok());
    EXPECT_TRUE(quiet.messages.empty());
}

TEST_F(ResolveTest, BrokenManifestIsReportedAndTheDirectoryStillResolves)
{
    TempTree local;
    std::filesystem::create_directories(local.root / "lib");
    std::FILE* manifest = std::fopen((local.root / "package.json").c_str(), "w");
    // The accepted value is "module" in lower case, and the comparison is exact, so the capital
    // letter makes this one invalid.
    std::fputs("{ \"name\": \"x\", \"type\": \"Module\" }", manifest);
    std::fclose(manifest);
    local.touch("lib/index.js");
    logger::Log log;
    Resolver resolver(log, ResolverOptions::runtime());
    auto result = resolver.resolve(local.path(), "./lib", ImportKind::require_call);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.success.path_pair.primary.text, local.path("lib/index.js"));
    // The bad field is a warning and not an error, and it is reported once for the call.
    ASSERT_EQ(log.warnings, 1u);
    EXPECT_EQ(log.messages[0].data.text(),
              "\"Module\" is not a valid value for \"type\" field (must be either \"commonjs\" or \"module\")");
}

TEST_F(ResolveTest, BustingTheCacheSeesNewFiles)
{
    TempTree local;
    logger::Log log;
    Resolver resolver(log, ResolverOptions::runtime());
    // This first miss puts the listing without late.ts into the cache. Without it, the next lookup
    // would be the first to read the directory and would find the file.
    EXPECT_FALSE(resolver.resolve(local.path(), "./late", ImportKind::import_statement).ok());
    local.touch("late.ts");
    // The listing is cached until the directory is busted.
    EXPECT_FALSE(resolver.resolve(local.path(), "./late", ImportKind::import_statement).ok());
    // The directory to drop is worked out from the importing file's path and the specifier.
    // main.ts does not exist here, and need not, because just its directory matters.
    resolver.bust_dir_cache_from_specifier(local.path("main.ts"), "./late");
    EXPECT_TRUE(resolver.resolve(local.path(), "./late", ImportKind::import_statement).ok());
}

} // namespace
} // namespace kiv::resolver

namespace kiv::resolver {
namespace {

// Runs specifiers that are too long, contain a zero byte or climb above the root. The resolver
// must come through them without a failure tag and without logging an error.
TEST(ResolveLimits, OverlongAndOddSpecifiersAreNotFound)
{
    logger::Log log;
    Resolver resolver(log, ResolverOptions::runtime());
    // One name of 3000 bytes, far above the 255 that common file systems allow for a single name.
    const std::string long_name(3000, 'a');
    // Here the single names are short and just the total is long: 1 + 700 * 2 = 1401 bytes.
    std::string deep = "/";
    for (int i = 0; i < 700; i++)
        deep += "d/";
    // The zero-byte case passes its length, 5, to the constructor, which would otherwise stop at
    // the zero and leave "./a".
    const std::string cases[] = {
        long_name, "./" + long_name, deep, "@" + long_name, "@scope/" + long_name + "/x", std::string("./a\0b", 5), "#", "@",
        deep + "file", "..", ".", "/", "./../../../../../../../../../..", std::string(2000, '/'),
    };
    for (const std::string& specifier : cases) {
        auto result = resolver.resolve("/tmp", specifier, ImportKind::import_statement);
        // A success is allowed as well as a miss, since entries such as ".." and "/" name
        // directories that exist.
        EXPECT_NE(result.tag, Resolver::Result::Tag::failure) << specifier.substr(0, 40);
        // A path that does come back must stay under 1024 bytes, so an overlong input cannot
        // return as a hit on itself. External results are exempt from this limit.
        if (result.ok() && !result.success.is_external())
            EXPECT_LT(result.success.path_pair.primary.text.size(), 1024u) << specifier.substr(0, 40) << " -> " << result.success.path_pair.primary.text.substr(0, 80);
    }
    EXPECT_EQ(log.errors, 0u);
}

} // namespace
} // namespace kiv::resolver
