// The package.json reading of the script runners and the workspace pieces: manifests, the package
// selector of --filter patterns and the search for the workspace root.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/scripts/package_manifest.h"
#include "cli/scripts/workspace.h"
#include "install/workspace_filter.h"

namespace kiv::cli {
namespace {

TEST(ScriptsManifest, ReadsScriptsDependenciesConfigAndWorkspaces)
{
    auto manifest = scripts::parse_package_manifest("p/package.json", R"({
        "name": "app", "version": "2.0.0",
        "scripts": { "b": "echo \"b\"", "a": "x\u00e9", "n": 1 },
        "config": { "port": 80, "on": true, "s": "v", "o": {} },
        "dependencies": { "x": "1" }, "devDependencies": { "y": "1" }, "peerDependencies": { "z": "1" },
        "workspaces": { "packages": ["pkgs/*"] } })");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->package.name, "app");
    EXPECT_EQ(manifest->package.version, "2.0.0");
    ASSERT_EQ(manifest->package.scripts.size(), 2u); // file order, non-strings left out
    EXPECT_EQ(manifest->package.scripts[0].name, "b");
    EXPECT_EQ(manifest->package.scripts[0].command, "echo \"b\"");
    EXPECT_EQ(manifest->package.scripts[1].command, "x\xc3\xa9");
    // The object value "o" is left out; the number and the boolean are kept as text.
    ASSERT_EQ(manifest->package.config.size(), 3u);
    EXPECT_EQ(manifest->package.config[0].second, "80");
    EXPECT_EQ(manifest->package.config[1].second, "true");
    // The three dependency sections end up in one list of names.
    EXPECT_EQ(manifest->dependency_names, (std::vector<std::string> { "x", "y", "z" }));
    // The object form with "packages" counts as a list, just as a plain array would.
    EXPECT_EQ(manifest->workspaces, scripts::PackageManifest::Workspaces::list);
    EXPECT_EQ(manifest->workspace_patterns, std::vector<std::string> { "pkgs/*" });
}

TEST(ScriptsManifest, InvalidAndOddDocuments)
{
    // "[1]" and "\"x\"" are valid JSON but not objects, so they are refused like the malformed
    // texts.
    for (const char* text : { "{", "[1]", "\"x\"", "{\"a\":1,}", "{} trailing {" }) {
        auto manifest = scripts::parse_package_manifest("package.json", text);
        if (std::string_view(text) == "{} trailing {")
            EXPECT_TRUE(manifest) << text; // the reader stops after the value
        else
            EXPECT_FALSE(manifest) << text;
    }
    // Empty text is accepted as a manifest without scripts, whereas a lone "{" fails.
    auto empty = scripts::parse_package_manifest("package.json", "");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->has_scripts);
    // A list holding a non-string is told apart from an object that lacks "packages", which is
    // invalid.
    auto numbers = scripts::parse_package_manifest("package.json", R"({"workspaces":["a",1]})");
    EXPECT_EQ(numbers->workspaces, scripts::PackageManifest::Workspaces::not_strings);
    auto object = scripts::parse_package_manifest("package.json", R"({"workspaces":{"nohoist":[]}})");
    EXPECT_EQ(object->workspaces, scripts::PackageManifest::Workspaces::invalid);
}

TEST(ScriptsSelector, PatternsByNameAndPath)
{
    struct Case {
        std::vector<std::string> patterns;
        const char* dir;
        const char* name;
        bool selected;
    };
    // Patterns starting with "." are resolved against "/w" and compared with the directory; the
    // others are compared with the name. So "./p*" selects /w/pkg whatever its name, while "./bar"
    // does not select a package named bar in /w/baz. One match among several patterns is enough. A
    // lone "!pkg-a" selects other names, and "!!" cancels out. "*" refuses a package without a
    // name, but an empty pattern accepts it.
    const Case cases[] = {
        { { "*" }, "/w/a", "a", true },
        { { "*" }, "/w/a", "", false },
        { { "**" }, "/w/a", "a", true },
        { { "pkg-*" }, "/w/a", "pkg-a", true },
        { { "pkg-*" }, "/w/a", "app", false },
        { { "!pkg-a" }, "/w/a", "pkg-b", true },
        { { "!pkg-a" }, "/w/a", "pkg-a", false },
        { { "!!pkg-a" }, "/w/a", "pkg-a", true },
        { { "./a" }, "/w/a", "", true },
        { { "./a/" }, "/w/a", "x", true },
        { { "./a" }, "/w/b", "a", false },
        { { "./p*" }, "/w/pkg", "zzz", true },
        { { "../w/a" }, "/w/a", "", true },
        { { "foo", "./bar" }, "/w/bar", "other", true },
        { { "foo", "./bar" }, "/w/baz", "foo", true },
        { { "foo", "./bar" }, "/w/baz", "bar", false },
        { { "" }, "/w/a", "", true },
    };
    for (const Case& c : cases) {
        auto selector = install::WorkspaceFilter::init(c.patterns, "/w");
        EXPECT_EQ(selector.selects(c.dir, c.name), c.selected) << c.patterns[0] << " " << c.dir << " " << c.name;
    }
}

// Owns a scratch directory that is deleted with the object, so paths under root must not be used
// after the tree goes out of scope.
struct TempTree {
    std::string root;
    TempTree()
    {
        char pattern[] = "/tmp/kiv-ws-XXXXXX";
        root = mkdtemp(pattern);
    }
    ~TempTree() { [[maybe_unused]] int r = std::system(("rm -rf '" + root + "'").c_str()); }
    void write(const std::string& relative, const std::string& text) const
    {
        std::string path = root + "/" + relative;
        // Parent directories are made first, because ofstream creates only the file itself.
        [[maybe_unused]] int r = std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
        std::ofstream(path) << text;
    }
};

TEST(ScriptsWorkspace, RootSearchAndWalk)
{
    TempTree tree;
    // The search below starts two levels under pkgs, so it has to climb past middle to reach this
    // declaration.
    tree.write("package.json", R"({"workspaces":["pkgs/*", "tools/x"]})");
    tree.write("pkgs/middle/package.json", R"({"name":"no-workspaces-here"})");
    tree.write("pkgs/middle/deep/package.json", "{}");
    tree.write("pkgs/b/package.json", "{}");
    tree.write("pkgs/a/package.json", "{}");
    tree.write("pkgs/node_modules/package.json", "{}");
    tree.write("tools/x/package.json", "{}");
    std::vector<std::string> patterns;
    // A package.json without "workspaces" on the way up is passed over.
    auto root = find_workspace_patterns(patterns, tree.root + "/pkgs/middle/deep/");
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, tree.root);
    // Each declared pattern comes back with "/package.json" appended, ready for the walker.
    EXPECT_EQ(patterns, (std::vector<std::string> { "pkgs/*/package.json", "tools/x/package.json" }));
    auto walker = WorkspacePackageWalker::init(patterns, *root);
    std::vector<std::string> found;
    while (auto path = walker.next())
        found.push_back(path->substr(tree.root.size()));
    // `*` covers one level, so middle/deep is absent, and node_modules is skipped although it fits
    // the pattern. Matches of one pattern come sorted, not in the order they were written, and the
    // patterns follow their declared order.
    EXPECT_EQ(found, (std::vector<std::string> { "/pkgs/a/package.json", "/pkgs/b/package.json", "/pkgs/middle/package.json",
                         "/tools/x/package.json" }));
}

TEST(ScriptsWorkspace, FallbackWithoutDeclaration)
{
    TempTree tree;
    // An object without "packages" declares no patterns, so the search falls back to the start
    // directory and a pattern covering the whole tree.
    tree.write("start/package.json", R"({"workspaces":{"nohoist":[]}})");
    tree.write("start/.dot/p/package.json", "{}");
    tree.write("start/.git/package.json", "{}");
    tree.write("start/x/node_modules/y/package.json", "{}");
    std::vector<std::string> patterns;
    auto root = find_workspace_patterns(patterns, tree.root + "/start");
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, tree.root + "/start");
    EXPECT_EQ(patterns, std::vector<std::string> { "**/package.json" });
    auto walker = WorkspacePackageWalker::init(patterns, *root);
    std::vector<std::string> found;
    while (auto path = walker.next())
        found.push_back(path->substr(root->size()));
    // The walk enters ordinary dot directories such as .dot but skips .git and node_modules. `**`
    // also matches zero levels, which is why the package.json of the root itself is found.
    EXPECT_EQ(found, (std::vector<std::string> { "/.dot/p/package.json", "/package.json" }));
    EXPECT_EQ(package_dir_of(tree.root + "/start/package.json"), tree.root + "/start");
    // For a file directly under the root the slash is kept, rather than returning an empty path.
    EXPECT_EQ(package_dir_of("/package.json"), "/");
}

}
}
