// The installer's rules that need no registry: package.json edits of add and remove, which bin
// targets are linked, the PATH a lifecycle script sees and the summary's "available" notes.
#include <gtest/gtest.h>

#include "install/installer/bin_links.h"
#include "install/installer/installer.h"
#include "install/installer/lifecycle_scripts.h"
#include "install/installer/package_json_edit.h"
#include "install/installer/package_fields.h"

namespace kiv::install {
namespace {

// Feeds literal inputs to the installer's helpers and compares whole outputs, so a change in
// spacing, order or wording shows up. Many of the tests are tables run by one loop, which streams
// the input into the failure message to tell which row broke. Edits take the text of a
// package.json and return new text or an error; the file name passed beside it appears in the
// message of a failed removal. The summary is checked against a plan built by hand, whose direct
// entries point at packages by index.
TEST(PackageJsonEdit, AddKeepsTheRestOfTheText)
{
    struct Case {
        const char* before;
        const char* group;
        const char* after;
    };
    // Each row adds "left-pad" at "^1.3.0". In the first, the group starts as zlib, axios and ends
    // as axios, left-pad, zlib, so the whole group is sorted and not only the new entry placed.
    // "{}" has no indentation to copy and gets two spaces. A group that loses its last entry stays
    // as "{}".
    const Case cases[] = {
        // A new name goes in sorted; the other groups and the spacing stay.
        {"{\n  \"name\": \"t\",\n  \"dependencies\": {\n    \"zlib\": \"1\",\n    \"axios\": \"^1.0.0\"\n  },\n  \"x\": 1\n}\n", "dependencies",
            "{\n  \"name\": \"t\",\n  \"dependencies\": {\n    \"axios\": \"^1.0.0\",\n    \"left-pad\": \"^1.3.0\",\n    \"zlib\": \"1\"\n  },\n  \"x\": 1\n}\n"},
        // A missing group is added last, in the file's indentation.
        {"{\n    \"name\": \"t\"\n}\n", "devDependencies",
            "{\n    \"name\": \"t\",\n    \"devDependencies\": {\n        \"left-pad\": \"^1.3.0\"\n    }\n}\n"},
        {"{}\n", "dependencies", "{\n  \"dependencies\": {\n    \"left-pad\": \"^1.3.0\"\n  }\n}\n"},
        // Moving to another group takes it out of the first.
        {"{\n  \"dependencies\": {\n    \"left-pad\": \"1.0.0\"\n  },\n  \"devDependencies\": {}\n}\n", "devDependencies",
            "{\n  \"dependencies\": {},\n  \"devDependencies\": {\n    \"left-pad\": \"^1.3.0\"\n  }\n}\n"},
    };
    for (const Case& c : cases) {
        auto edited = set_package_dependency(c.before, "package.json", c.group, "left-pad", "^1.3.0");
        ASSERT_TRUE(edited) << edited.error();
        EXPECT_EQ(*edited, c.after) << c.before;
    }
    // An array at the top has no members to hold a group, so the edit fails instead of returning
    // changed text.
    EXPECT_FALSE(set_package_dependency("[1]", "package.json", "dependencies", "a", "1"));
}

TEST(PackageJsonEdit, Remove)
{
    // Removal is given no group, only the name. The comma after "a" has to go with the entry, or
    // the remaining text would not be valid JSON.
    auto edited = remove_package_dependency("{\n  \"dependencies\": {\n    \"a\": \"1\",\n    \"b\": \"2\"\n  }\n}\n", "package.json", "a");
    ASSERT_TRUE(edited);
    EXPECT_EQ(*edited, "{\n  \"dependencies\": {\n    \"b\": \"2\"\n  }\n}\n");
    // Removing a name that is not there is an error, not a silent success with unchanged text.
    auto missing = remove_package_dependency("{\"dependencies\": {}}", "package.json", "a");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "\"a\" is not a dependency in package.json");
}

TEST(PackageJsonEdit, NewVersionKeepsTheOperator)
{
    // Only the operator survives from the old range: ">2" with 3.1.0 gives ">3.1.0", however short
    // the old version was. A tag, "*" or empty range has no operator and becomes the exact
    // version. An alias keeps its target, and in "npm:@scope/real@~1.0.0" the range starts after
    // the second "@", since the first belongs to the scope.
    const struct {
        const char* old_range;
        const char* version;
        const char* result;
    } cases[] = {
        {"^1.2.0", "1.4.1", "^1.4.1"},
        {"~1.2.0", "1.4.1", "~1.4.1"},
        {">=2.0.0", "3.1.0", ">=3.1.0"},
        {"<=2.0.0", "3.1.0", "<=3.1.0"},
        {">2", "3.1.0", ">3.1.0"},
        {"=1.0.0", "1.0.1", "=1.0.1"},
        {"1.2.0", "1.4.1", "1.4.1"},
        {"latest", "2.0.0", "2.0.0"},
        {"*", "2.0.0", "2.0.0"},
        {"", "2.0.0", "2.0.0"},
        {"npm:real@^1.0.0", "1.5.0", "npm:real@^1.5.0"},
        {"npm:@scope/real@~1.0.0", "1.0.3", "npm:@scope/real@~1.0.3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(range_with_new_version(c.old_range, c.version), c.result) << c.old_range;
}

TEST(PackageJsonEdit, NestedMembersAreMadeOnTheWay)
{
    // None of the three outer objects exists at the start, so each is created on the way to
    // "react". The value is passed as JSON text, which is why it carries its own quotes, and it is
    // read back with them.
    const std::string_view keys[] = {"workspaces", "catalogs", "ui", "react"};
    auto edited = set_json_path("{\n  \"name\": \"r\"\n}\n", "package.json", keys, "\"19.0.0\"");
    ASSERT_TRUE(edited) << edited.error();
    EXPECT_EQ(json_member_text(*edited, "package.json", keys), "\"19.0.0\"");
    // The parent object exists by now, but its member is "catalogs"; a path whose last key is
    // absent gives no value.
    const std::string_view missing[] = {"workspaces", "catalog"};
    EXPECT_FALSE(json_member_text(*edited, "package.json", missing));
    // Five characters become nine: the quote and the backslash each gain a backslash, and a quote
    // is added at both ends.
    EXPECT_EQ(json_string_literal("a\"b\\c"), "\"a\\\"b\\\\c\"");
}

TEST(BinLinks, SafeTargetsAndNames)
{
    // What counts is where the path ends up, not whether it contains "..": "lib/../bin/x" goes
    // down one, up one and stays inside, while "bin/../../x" goes down one and up two, above the
    // package. An empty target and "." name the package folder itself and are refused. The drive
    // form "C:/x" is refused like an absolute path.
    const std::pair<const char*, bool> targets[] = {
        {"bin/cli.js", true}, {"./cli.js", true}, {"lib/../bin/x", true}, {"../outside", false}, {"bin/../../x", false},
        {"/etc/passwd", false}, {"C:/x", false}, {"", false}, {".", false},
    };
    for (const auto& [target, safe] : targets)
        EXPECT_EQ(bin_target_is_safe(target), safe) << target;
    // The name is what follows the last slash or colon. When that is nothing or "..", the result
    // is empty, meaning there is no usable command name.
    EXPECT_EQ(bin_name_of("a/b/tool"), "tool");
    EXPECT_EQ(bin_name_of("scope:tool"), "tool");
    EXPECT_EQ(bin_name_of(".."), "");
    EXPECT_EQ(bin_name_of("x/"), "");
}

TEST(PackageFields, ReadsBinScriptsAndTrust)
{
    const PackageFields fields = read_package_fields(R"({"name": "@s/p", "version": "1.2.3", "bin": {"a": "x.js"},
        "scripts": {"postinstall": "node x", "test": "t"}, "trustedDependencies": ["esbuild"]})", "package.json");
    ASSERT_TRUE(fields.parsed);
    EXPECT_EQ(fields.name, "@s/p");
    EXPECT_EQ(fields.version, "1.2.3");
    EXPECT_EQ(fields.bin.kind, BinDeclaration::Kind::named_file);
    ASSERT_EQ(fields.bin.commands.size(), 1u);
    EXPECT_EQ(fields.bin.commands[0].second, "x.js");
    // Scripts sit in an array indexed by ScriptKind, and a kind the package does not declare reads
    // as empty text.
    EXPECT_EQ(fields.scripts[static_cast<size_t>(ScriptKind::postinstall)], "node x");
    EXPECT_TRUE(fields.scripts[static_cast<size_t>(ScriptKind::preinstall)].empty());
    ASSERT_TRUE(fields.trusted);
    EXPECT_EQ(fields.trusted->size(), 1u);
    // Without the "trustedDependencies" key the field stays unset, so a caller can tell a missing
    // list from one that was given.
    EXPECT_FALSE(read_package_fields("{}", "package.json").trusted);
}

TEST(PackageFields, BinDeclarationKinds)
{
    using Kind = BinDeclaration::Kind;
    struct Case {
        const char* json;
        Kind kind;
        const char* path;
        size_t commands;
    };
    // One entry in a "bin" object gives named_file and two give map, with the entries in commands;
    // path is filled for file and dir only. The fallbacks differ: an empty "bin" text lets
    // "directories.bin" count, but an object with one bad member gives none, dropping both its
    // good entry "a" and the folder.
    const Case cases[] = {
        {R"({"bin": "cli.js"})", Kind::file, "cli.js", 0},
        {R"({"bin": {"a": "a.js"}})", Kind::named_file, "", 1},
        {R"({"bin": {"a": "a.js", "b": "b.js"}})", Kind::map, "", 2},
        // "bin" wins over "directories.bin"; an unusable "bin" text leaves the folder to count.
        {R"({"bin": "cli.js", "directories": {"bin": "tools"}})", Kind::file, "cli.js", 0},
        {R"({"bin": "", "directories": {"bin": "tools"}})", Kind::dir, "tools", 0},
        {R"({"directories": {"bin": "./tools"}})", Kind::dir, "./tools", 0},
        // An object with a member that is no text, or an empty one, declares nothing.
        {R"({"bin": {"a": "a.js", "b": 1}, "directories": {"bin": "tools"}})", Kind::none, "", 0},
        {R"({"bin": {}})", Kind::none, "", 0},
        {R"({"bin": 7})", Kind::none, "", 0},
        {R"({"directories": {"bin": ""}})", Kind::none, "", 0},
    };
    for (const Case& c : cases) {
        const BinDeclaration bin = read_package_fields(c.json, "package.json").bin;
        EXPECT_EQ(bin.kind, c.kind) << c.json;
        EXPECT_EQ(bin.path, c.path) << c.json;
        EXPECT_EQ(bin.commands.size(), c.commands) << c.json;
    }
}

TEST(LifecycleScripts, PathReachesEveryNodeModulesAbove)
{
    // The nearest folder comes first, so a package's own tools are found before those of its
    // parents. The scope folder "@s" and the node_modules folders themselves add no entry, which
    // leaves three for this path.
    EXPECT_EQ(script_path_prefix("/p/node_modules/@s/a/node_modules/b"),
        "/p/node_modules/@s/a/node_modules/b/node_modules/.bin:/p/node_modules/@s/a/node_modules/.bin:/p/node_modules/.bin");
    EXPECT_EQ(script_path_prefix("/p"), "/p/node_modules/.bin");
}

} // namespace
} // namespace kiv::install

TEST(InstallSummary, NewerLatestVersion)
{
    struct Case {
        const char* installed;
        const char* latest;
        const char* note; // empty: none
    };
    // A pre-release sorts below its own release: 2.0.0-rc.1 is newer than 1.0.0 and is noted, but
    // older than 2.0.0 and is not. An installed version that cannot be parsed gives no note.
    const Case cases[] = {
        {"1.0.0", "2.0.0", "2.0.0"},
        {"1.2.3", "1.3.0", "1.3.0"},
        {"1.2.3", "1.2.4", "1.2.4"},
        {"2.0.0", "2.0.0", ""},
        {"2.0.0", "1.9.9", ""},
        // A pre-release installed never gets a note; a pre-release tagged latest does, when newer.
        {"2.0.0-beta.1", "2.0.0", ""},
        {"1.0.0", "2.0.0-rc.1", "2.0.0-rc.1"},
        {"2.0.0", "2.0.0-rc.1", ""},
        {"not a version", "2.0.0", ""},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> note = kiv::install::newer_latest_version(c.installed, c.latest);
        EXPECT_EQ(note.value_or(""), c.note) << c.installed << " / " << c.latest;
    }
}

TEST(InstallSummary, AvailableNoteOnRegistryPackagesOnly)
{
    kiv::install::InstallPlan plan;
    auto add = [&](std::string name, std::string version, std::string url, std::string link) {
        kiv::install::PlannedPackage package;
        package.name = package.package_name = name;
        package.version = version;
        package.tarball_url = url;
        package.link_target = link;
        // The index is taken before the push below, while size() still equals the position the new
        // package will get.
        plan.direct.emplace_back(name, static_cast<uint32_t>(plan.packages.size()));
        plan.packages.push_back(package);
    };
    add("old", "1.0.0", "https://registry.example/old/-/old-1.0.0.tgz", "");
    add("current", "2.0.0", "https://registry.example/current/-/current-2.0.0.tgz", "");
    // This package and the next have a latest version of 9.0.0 in the map, so the missing note
    // must come from their file: URL and workspace link, not from a lack of data.
    add("local", "1.0.0", "file:../local.tgz", "");
    add("member", "1.0.0", "", "packages/member");
    kiv::install::InstallOutcome outcome;
    outcome.added = 4;
    const std::unordered_map<std::string, std::string> latest = {
        {"old", "1.5.0"}, {"current", "2.0.0"}, {"local", "9.0.0"}, {"member", "9.0.0"}};
    // The plan's order is old, current, local, member, but the lines come out sorted by name. A
    // linked package shows its workspace path in place of a version, and 0.002 seconds prints as
    // 2ms.
    EXPECT_EQ(kiv::install::install_summary(plan, outcome, 0.002, &latest),
        "+ current@2.0.0\n+ local@1.0.0\n+ member@workspace:packages/member\n+ old@1.0.0 (v1.5.0 available)\n\n"
        "4 packages installed [2ms]\n");
}
