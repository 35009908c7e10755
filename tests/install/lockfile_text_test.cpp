// kiv.lock and kiv.lockb: a lockfile written, read and written again is byte-identical in both
// forms; damaged files give their error, never a partial lockfile; unsafe install paths are
// refused; one changed dependency changes few lines.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "install/lockfile/binary_lockfile.h"
#include "install/lockfile/lockfile_builder.h"
#include "install/lockfile/package_folder_lookup.h"
#include "install/lockfile/text_lockfile.h"
#include "install/lockfile/tree_path.h"
#include "sys/file_helpers.h"
#include "sys/output.h"

using namespace kiv;
using namespace kiv::install;

namespace {

// All sample npm packages share this one hash, so the expected text can splice it into each row
// and a search for it finds the first row that has one.
constexpr std::string_view sha512 =
    "sha512-z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg==";

// The key is the install path and the name is what the registry knows the package by. They differ
// for nested and aliased packages: "b/a" and "alias" both hold the package "a". The URL is the one
// derived from the default registry, which the text form writes as an empty string.
PlacedPackage npm(std::string key, std::string name, std::string version, std::vector<PlacedDependency> dependencies = {})
{
    PlacedPackage package;
    package.key = std::move(key);
    package.name = std::move(name);
    package.resolution = version;
    package.url = npm_tarball_url(default_registry_url, package.name, version);
    package.integrity = Integrity::parse(sha512);
    package.dependencies = std::move(dependencies);
    return package;
}

// Two versions of one name (one nested), a scoped package, an alias, a peer and a workspace.
PlacedProject sample_project()
{
    PlacedProject project;
    project.root_name = "app";
    // The alias asks for "npm:a@^2.0.0", so the folder "alias" holds package a in a version other
    // than the one the root's own "a" gets.
    project.root_dependencies = {{"a", "^1.0.0", DependencyBehavior::prod}, {"b", "^1.0.0", DependencyBehavior::dev},
        {"@s/x", "~2.0.0", DependencyBehavior::prod}, {"alias", "npm:a@^2.0.0", DependencyBehavior::prod}};
    project.workspaces.push_back({"member", "packages/member", "0.3.0", {{"a", "^1.0.0", DependencyBehavior::prod}}});
    project.workspaces.back().bin = {BinDeclaration::Kind::map, "", {{"m1", "bin/m1.js"}, {"m2", "bin/m2.js"}}};
    // Executables of every kind: one file, a folder, one named file and several.
    project.packages.push_back(npm("a", "a", "1.2.3"));
    project.packages.back().bin = {BinDeclaration::Kind::file, "cli.js", {}};
    // b needs a 2.x while the root folder holds 1.2.3, which is why 2.0.1 is placed below it under
    // the key "b/a". No package is placed for peer-thing; it is a peer and optional at once, so
    // the build has to succeed without it.
    project.packages.push_back(npm("b", "b", "1.0.0", {{"a", "^2.0.0", DependencyBehavior::prod},
        {"peer-thing", "*", DependencyBehavior::peer | DependencyBehavior::optional}}));
    // The quote inside the second executable's name makes the writer escape a key.
    project.packages.back().bin = {BinDeclaration::Kind::map, "", {{"b-one", "one.js"}, {"b\"two", "two.js"}}};
    project.packages.push_back(npm("b/a", "a", "2.0.1"));
    project.packages.back().bin = {BinDeclaration::Kind::dir, "tools", {}};
    project.packages.push_back(npm("@s/x", "@s/x", "2.0.0-beta.1+build.5", {{"a", "^1.0.0", DependencyBehavior::prod}}));
    // The expected text prints this mask as "linux".
    project.packages.back().os = 0x10;
    // With a single bit cleared from the full mask, the writer uses the negated form: the expected
    // text has "!ia32" instead of a list of all the others.
    project.packages.back().cpu = PackageMeta::every_cpu & ~0x8;
    project.packages.back().bin = {BinDeclaration::Kind::named_file, "", {{"x", "x.js"}}};
    project.packages.push_back(npm("alias", "a", "2.0.1"));
    // A workspace link has no URL, integrity or dependencies of its own here. Its resolution is
    // the member's folder, and its row is the single string "member@workspace:packages/member".
    PlacedPackage link;
    link.key = "member";
    link.name = "member";
    link.tag = ResolutionTag::workspace;
    link.resolution = "packages/member";
    project.packages.push_back(link);
    // Written sorted by name whatever the order here.
    project.overrides = {{"zeta", "2.0.0", 0}, {"a", "1.2.3", 0}};
    // The catalog with the empty name is written under "catalog", the named one under "catalogs".
    project.catalogs = {{"", {{"b", "^1.0.0", 0}}}, {"legacy", {{"a", "~1.2.0", 0}, {"@s/x", "npm:@s/y@2", 0}}}};
    // By name and version, by name alone, and a short key that is held inline.
    project.patched_dependencies = {{"@s/x@2.0.0-beta.1+build.5", "patches/@s+x@2.0.0-beta.1+build.5.patch"},
        {"b", "patches/b.patch"}, {"a@2.0.1", "p/a.patch"}};
    return project;
}

// Uses EXPECT because a function that returns a value cannot use ASSERT. After a failed write the
// caller still gets whatever text was produced, and the test is already marked as failed.
std::string text_of(const Lockfile& lockfile)
{
    std::string out;
    const TextLockfileResult result = write_text_lockfile(lockfile, out);
    EXPECT_TRUE(result.ok) << result.message;
    return out;
}

// The failure text is streamed only when the expectation fails, so the empty optional is not
// dereferenced after a successful build.
Lockfile built(const PlacedProject& project)
{
    Lockfile lockfile;
    const std::optional<std::string> failure = build_lockfile(project, lockfile);
    EXPECT_FALSE(failure) << *failure;
    return lockfile;
}

} // namespace

TEST(TextLockfile, WritesOnePackagePerLineUnderItsInstallPath)
{
    const std::string text = text_of(built(sample_project()));
    // Rows of the root folder come first, sorted by key, and nested ones follow: "b/a" stands
    // after "member" although it would sort before it as plain text. Each raw string stops just
    // after the quote that opens the hash, and the next one starts with the quote that closes it.
    // The last piece includes the closing braces of the section and of the file, so the match also
    // covers how the text ends.
    const std::string expected_packages = std::string(R"(  "packages": {
    "@s/x": ["@s/x@2.0.0-beta.1+build.5", "", { "dependencies": { "a": "^1.0.0" }, "os": "linux", "cpu": "!ia32", "bin": { "x": "x.js" } }, ")") + std::string(sha512) + R"("],

    "a": ["a@1.2.3", "", { "bin": "cli.js" }, ")" + std::string(sha512) + R"("],

    "alias": ["a@2.0.1", "", { "binDir": "tools" }, ")" + std::string(sha512) + R"("],

    "b": ["b@1.0.0", "", { "dependencies": { "a": "^2.0.0" }, "peerDependencies": { "peer-thing": "*" }, "optionalPeers": ["peer-thing"], "bin": { "b-one": "one.js", "b\"two": "two.js" } }, ")"
        + std::string(sha512) + R"("],

    "member": ["member@workspace:packages/member"],

    "b/a": ["a@2.0.1", "", { "binDir": "tools" }, ")" + std::string(sha512) + R"("],
  }
}
)";
    EXPECT_NE(text.find(expected_packages), std::string::npos) << text;
    EXPECT_TRUE(text.starts_with("{\n  \"lockfileVersion\": 2,\n  \"configVersion\": 1,\n  \"workspaces\": {\n    \"\": {\n      \"name\": \"app\",\n"))
        << text;
    // The member's version and executables are kept in its workspace entry, before its
    // dependencies; its row under "packages" has only the link.
    EXPECT_NE(text.find("    \"packages/member\": {\n      \"name\": \"member\",\n      \"version\": \"0.3.0\",\n"
                        "      \"bin\": {\n        \"m1\": \"bin/m1.js\",\n        \"m2\": \"bin/m2.js\",\n      },\n      \"dependencies\": {\n"),
        std::string::npos)
        << text;
    // The project lists zeta before a, and @s/x after a in the legacy catalog, so this match shows
    // that both maps are sorted on writing.
    EXPECT_NE(text.find("  \"overrides\": {\n    \"a\": \"1.2.3\",\n    \"zeta\": \"2.0.0\",\n  },\n  \"catalog\": {\n    \"b\": \"^1.0.0\",\n  },\n"
                        "  \"catalogs\": {\n    \"legacy\": {\n      \"@s/x\": \"npm:@s/y@2\",\n      \"a\": \"~1.2.0\",\n    },\n  },\n  \"packages\": {"),
        std::string::npos)
        << text;
}

TEST(TextLockfile, OnlyARootIsEightLines)
{
    // A default project still yields the root workspace under the empty key. Empty objects stay on
    // one line as {}, while filled ones are spread over several.
    PlacedProject project;
    EXPECT_EQ(text_of(built(project)),
        "{\n  \"lockfileVersion\": 2,\n  \"configVersion\": 1,\n  \"workspaces\": {\n    \"\": {},\n  },\n  \"packages\": {}\n}\n");
}

namespace {

// The binary form of `lockfile` reads back, writes the same bytes again and prints as `text`.
void expect_binary_round_trip(const Lockfile& lockfile, const std::string& text)
{
    std::string binary;
    write_binary_lockfile(lockfile, binary);
    Lockfile from_binary;
    const BinaryLockfileLoad load = read_binary_lockfile(binary, from_binary);
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_TRUE(load.ok()) << load.error;
    std::string binary_again;
    write_binary_lockfile(from_binary, binary_again);
    // Equal bytes show that reading kept what the binary form stores. The text comparison below is
    // still needed, since a field misread and miswritten in matching ways would pass this one.
    EXPECT_EQ(binary_again, binary);
    EXPECT_EQ(text_of(from_binary), text);
}

} // namespace

TEST(TextLockfile, RoundTripsByteIdenticalInBothForms)
{
    const Lockfile original = built(sample_project());
    const std::string text = text_of(original);

    Lockfile from_text;
    const TextLockfileParse parse = parse_text_lockfile(text, "kiv.lock", from_text);
    ASSERT_TRUE(parse.ok()) << parse.message;
    EXPECT_EQ(text_of(from_text), text);
    // The text alone does not show that the parser rebuilt the same data as the builder, so the
    // package set and the meta hash are compared as well.
    EXPECT_EQ(lockfile_package_set(from_text), lockfile_package_set(original));
    EXPECT_EQ(from_text.meta_hash, original.meta_hash);

    // Starts from the parsed lockfile, not the built one, so the data passes through text, binary
    // and text again before the last comparison.
    expect_binary_round_trip(from_text, text);
}

// A real project's kiv.lock (webpack, babel, react and jest: 433 packages, migrated from npm's
// package-lock.json) read and written again, as text and through the binary form.
TEST(TextLockfile, ARealLockfileRoundTripsByteIdentical)
{
    const std::string path = std::string(KIV_TEST_DIR) + "/lockfiles/webpack_babel_react_jest.kiv.lock";
    // The path is absolute or relative as KIV_TEST_DIR gives it; AT_FDCWD makes a relative one
    // start at the working directory.
    Maybe<std::string> file = sys::read_file_at(AT_FDCWD, path);
    ASSERT_TRUE(file.has_value()) << path;
    Lockfile lockfile;
    const TextLockfileParse parse = parse_text_lockfile(*file, "kiv.lock", lockfile);
    ASSERT_TRUE(parse.ok()) << parse.message;
    // A fixed count catches packages that were dropped or merged while parsing, with a clearer
    // failure than the comparison of the whole text.
    EXPECT_EQ(lockfile_package_set(lockfile).size(), 433u);
    EXPECT_EQ(text_of(lockfile), *file);

    expect_binary_round_trip(lockfile, *file);
}

// `kiv patch <name>[@version]`: the first tree holding the package, or why there is none.
TEST(PackageFolderLookup, FindsTheTreeHoldingAPackage)
{
    const Lockfile lockfile = built(sample_project());
    // The argument is what the user typed and is used in messages; name and version are its parts,
    // already split. The last member is a piece of either the folder path or the error text.
    struct Case {
        std::string_view argument, name;
        std::optional<std::string_view> version;
        std::string found;
    };
    // Version 2.0.1 of a is installed twice, as "b/a" and as "alias", and the expected answer is
    // the folder below b, where it sits under its own name. A bare "a" matches 1.2.3 and 2.0.1, so
    // it has to be refused with both listed.
    const Case cases[] = {
        {"a@1.2.3", "a", "1.2.3", "node_modules"},
        {"a@2.0.1", "a", "2.0.1", "node_modules/b/node_modules"},
        // Reached through several edges (root, member, @s/x), one package: not ambiguous.
        {"@s/x", "@s/x", std::nullopt, "node_modules"},
        {"zzz", "zzz", std::nullopt, "error: package zzz not found"},
        {"a@9.9.9", "a", "9.9.9", "error: package a@9.9.9 not found"},
        {"a", "a", std::nullopt, "error: Found multiple versions of a, please specify a precise version from the following list:\n"
                                 "  a@1.2.3\n  a@2.0.1\n"},
    };
    for (const Case& c : cases) {
        auto found = find_package_folder(lockfile, c.argument, c.name, c.version);
        // Success and failure are folded into one string, so a single column of the table can
        // describe both.
        const std::string shown = found ? found->tree_path : Output::pretty_fmt(found.error(), false);
        EXPECT_NE(shown.find(c.found), std::string::npos) << c.argument << ": " << shown;
        // The id must lead to the package whose name was asked for, not merely to some entry in
        // the right folder.
        if (found)
            EXPECT_EQ(lockfile.packages[found->package_id].name.slice(lockfile.buffer()), c.name) << c.argument;
    }
}

TEST(BinaryLockfile, OnlyARootIs871Bytes)
{
    std::string binary;
    write_binary_lockfile(built(PlacedProject {}), binary);
    // An exact size pins the layout: a field, padding or section added to the format changes it
    // even when reading and writing still agree with each other.
    EXPECT_EQ(binary.size(), 871u);
    EXPECT_TRUE(binary.starts_with(binary_lockfile_header));
}

TEST(TextLockfile, DamagedFilesGiveTheirError)
{
    const std::string good = text_of(built(sample_project()));
    struct Case {
        std::string text;
        std::string message;
    };
    // Swaps the first occurrence in a valid file. The check that the pattern exists matters: if
    // the writer's spacing changed, the case would otherwise parse an undamaged file and fail for
    // a misleading reason.
    auto replaced = [&](std::string_view from, std::string_view to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // Each short text is valid up to the point under test, so the parser gets past the earlier
    // checks: with version 2 alone it stops at the missing workspaces. An empty integrity is
    // accepted beside an empty URL, as the row with dependency "b" shows by getting as far as
    // resolving it, but is refused beside a URL on another host. Turning the alias row into an
    // object breaks the syntax, and there only the file name prefix of the message is checked.
    const Case cases[] = {
        {"{}", "Missing lockfile version"},
        {"[1, 2]", "Missing lockfile version"},
        {"{\"lockfileVersion\": 3}", "Unknown lockfile version"},
        {"{\"lockfileVersion\": 1.5}", "Invalid lockfile version"},
        {"{\"lockfileVersion\": -1}", "Invalid lockfile version"},
        {"{\"lockfileVersion\": \"2\"}", "Invalid lockfile version"},
        {"{\"lockfileVersion\": 2, \"configVersion\": 0.5}", "Invalid \"configVersion\". Expected a number"},
        {"{\"lockfileVersion\": 2}", "Missing a workspaces object property"},
        {"{\"lockfileVersion\": 2, \"workspaces\": {}}", "Expected root package"},
        {"{\"lockfileVersion\": 2, \"trustedDependencies\": {}, \"workspaces\": {\"\": {}}}", "Expected an array"},
        {"{\"lockfileVersion\": 2, \"workspaces\": {\"\": {}}, \"packages\": {\"a\": []}}", "Missing package info"},
        {"{\"lockfileVersion\": 2, \"workspaces\": {\"\": {}}, \"packages\": {\"a\": [\"a\"]}}", "Invalid package resolution"},
        {"{\"lockfileVersion\": 2, \"workspaces\": {\"\": {}}, \"packages\": {\"a\": [\"a@1.0\", \"\", {}, \"\"]}}",
            "Unexpected resolution: 1.0"},
        {"{\"lockfileVersion\": 2, \"workspaces\": {\"\": {}}, \"packages\": {\"a\": [\"../a@1.0.0\", \"\", {}, \"\"]}}",
            "Invalid package name"},
        {"{\"lockfileVersion\": 2, \"workspaces\": {\"\": {}}, \"packages\": {\"a\": [\"a@1.0.0\", \"\", {}]}}", "Missing integrity"},
        {"{\"lockfileVersion\": 2, \"workspaces\": {\"\": {}}, \"packages\": {\"a\": [\"a@1.0.0\", \"https://other.test/a.tgz\", {}, \"\"]}}",
            "Missing integrity hash for npm package resolved to a tarball URL outside the configured registry"},
        {"{\"lockfileVersion\": 2, \"workspaces\": {\"\": {}}, \"packages\": {\"a\": [\"a@github:o/r\", {}, \"\"]}}",
            "Invalid git dependency tag"},
        {"{\"lockfileVersion\": 2, \"workspaces\": {\"\": {}}, \"packages\": {\"a\": [\"a@1.0.0\", \"\", {\"dependencies\": {\"b\": \"1\"}}, \"\"]}}",
            "Failed to resolve prod dependency 'b' for package 'a'"},
        {replaced("\"b/a\": [\"a@2.0.1\"", "\"b/../../a\": [\"a@2.0.1\""), "Invalid package path"},
        {replaced("\"lockfileVersion\": 2", "\"lockfileVersion\": 7"), "Unknown lockfile version"},
        {replaced("{ \"dependencies\": { \"a\": \"^2.0.0\" }", "{ \"dependencies\": { \"a\": 2 }"), "Expected a string"},
        {replaced("\"alias\": [", "\"alias\": {"), "kiv.lock:"},
        {replaced("\"overrides\": {\n    \"a\": \"1.2.3\",\n    \"zeta\": \"2.0.0\",\n  }", "\"overrides\": []"), "Expected an object"},
        {replaced("\"zeta\": \"2.0.0\"", "\"\": \"2.0.0\""), "Expected a non-empty string"},
        {replaced("\"zeta\": \"2.0.0\"", "\"zeta\": 2"), "Expected a string"},
        {replaced("\"zeta\": \"2.0.0\"", "\"zeta\": \"  \""), "Invalid override version"},
        {replaced("\"b\": \"^1.0.0\",\n  },", "\"b\": \"^1.0.0\", \"b\": \"2\",\n  },"), "Duplicate catalog entry"},
        {replaced("\"legacy\": {", "\"legacy\": \"x\", \"other\": {"), "Expected an object"},
    };
    for (const Case& c : cases) {
        Lockfile lockfile;
        const TextLockfileParse parse = parse_text_lockfile(c.text, "kiv.lock", lockfile);
        EXPECT_FALSE(parse.ok()) << c.text;
        // Searches for a part of the message, so the parser may put the file name and position
        // around it.
        EXPECT_NE(parse.message.find(c.message), std::string::npos) << "wanted " << c.message << ", got " << parse.message;
    }
    // A truncated file at any place is refused, never read as a smaller lockfile.
    for (size_t cut : {size_t(0), size_t(1), good.size() / 7, good.size() / 3, good.size() / 2, good.size() - 40, good.size() - 3}) {
        // The shortest loss is three characters: the text ends in "  }", a newline, "}" and a
        // newline, so that cut leaves every package complete and drops just the outer brace. Even
        // this must fail.
        Lockfile lockfile;
        const TextLockfileParse parse = parse_text_lockfile(std::string_view(good).substr(0, cut), "kiv.lock", lockfile);
        EXPECT_FALSE(parse.ok()) << "cut at " << cut;
        EXPECT_FALSE(parse.message.empty());
    }
}

TEST(TextLockfile, MalformedIntegrityIsAWarning)
{
    std::string text = text_of(built(sample_project()));
    // Only the first hash in the text is replaced, while the other rows keep theirs. That is why
    // exactly one warning is expected below.
    const size_t at = text.find(sha512);
    text.replace(at, sha512.size(), "md5-AAAA");
    Lockfile lockfile;
    const TextLockfileParse parse = parse_text_lockfile(text, "kiv.lock", lockfile);
    // A bad hash is dropped with a warning and loading goes on, unlike an integrity element that
    // is absent, which is an error.
    ASSERT_TRUE(parse.ok()) << parse.message;
    ASSERT_EQ(parse.warnings.size(), 1u);
    EXPECT_EQ(parse.warnings[0], "Unsupported or malformed integrity hash; ignoring");
}

TEST(BinaryLockfile, DamagedFilesGiveTheirError)
{
    std::string good;
    const Lockfile sample = built(sample_project());
    // Needed to find the tag column in the bytes. Names and name hashes take 16 bytes per package
    // from offset 128, so ten packages would put the first tag at 128 + 160 = 288.
    const size_t package_count = sample.packages.size();
    write_binary_lockfile(sample, good);
    // The format number is the four bytes right after the header text. Only they are overwritten,
    // so the rest of the file stays valid and the version check alone can refuse it. memcpy is
    // used because that offset need not be aligned for a 32-bit value.
    auto with_format = [&](uint32_t format) {
        std::string bytes = good;
        std::memcpy(bytes.data() + binary_lockfile_header.size(), &format, 4);
        return bytes;
    };
    auto with_byte = [&](size_t at, char value) {
        std::string bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // The first patch record's flag byte: 1 while the patch file's hash is unknown, 0 once it is.
    const std::string_view patched_marker = "\n<install.lockfile.PatchedDep> 24 sizeof, 8 alignof\n";
    ASSERT_NE(good.find(patched_marker), std::string::npos);
    // Records start at the next multiple of 8 after the marker, so the end of the marker is
    // rounded up: 1001 becomes 1008, and 1008 stays 1008.
    const size_t first_patch = (good.find(patched_marker) + patched_marker.size() + 7) / 8 * 8;
    // Proves that the computed offset really hits the flag before a case sets it to 2. If the
    // record layout moves, the test stops here instead of damaging some other byte.
    ASSERT_EQ(good[first_patch + 15], 1);
    struct Case {
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {with_byte(first_patch + 15, 2), "InvalidLockfile"},
        {good.substr(0, 41), "InvalidLockfile"},
        {good.substr(0, 42), "EndOfStream"},
        {with_format(1), "Outdated lockfile version"},
        {with_format(4), "Unexpected lockfile version"},
        {with_byte(0, 'X'), "InvalidLockfile"},
        // The first package's resolution tag (columns start at 128; names and hashes come first).
        {with_byte(128 + package_count * 16, 3), "Lockfile validation failed: invalid resolution tag"},
    };
    for (const Case& c : cases) {
        Lockfile lockfile;
        // Binary errors are compared whole, unlike the text parser's messages.
        EXPECT_EQ(read_binary_lockfile(c.bytes, lockfile).error, c.error);
    }
    // Cut anywhere, the file fails to load (which error depends on where the cut falls).
    for (size_t cut = 0; cut < good.size() - 144; cut += good.size() / 23 + 1) {
        // The step is a 23rd of the file plus one, which gives at most 23 cuts and cannot be zero,
        // so the loop ends for a file of any size.
        Lockfile lockfile;
        EXPECT_FALSE(read_binary_lockfile(std::string_view(good).substr(0, cut), lockfile).ok()) << "cut at " << cut;
    }
}

TEST(TreePath, RefusesNamesThatLeaveNodeModules)
{
    // Dots are refused when they make up a whole path component, so ".." and "@s/../x" fail while
    // "..a" and "a.b" pass. A leading or trailing slash, a colon, a backslash and the empty name
    // are refused too.
    for (std::string_view name : {"..", "a/..", "/a", "a/", "a:b", "a\\b", ".", "", "@s/../x"})
        EXPECT_FALSE(is_safe_folder_name(name)) << name;
    for (std::string_view name : {"a", "@s/x", "a.b", "..a"})
        EXPECT_TRUE(is_safe_folder_name(name)) << name;

    Lockfile lockfile = built(sample_project());
    // The nested tree's folder, then the same tree after its dependency's name was damaged.
    TreePath path;
    // Tree 0 is the root, so the search starts at 1 and 0 can stand for "not found".
    uint32_t nested = 0;
    for (uint32_t t = 1; t < lockfile.trees.size(); t++) {
        TreePath::relative_path(lockfile, t, path);
        if (path.view() == "b")
            nested = t;
    }
    ASSERT_NE(nested, 0u);
    // The same tree has two spellings: the relative path is "b", as used in lockfile keys, and
    // this one is the folder on disk.
    TreePath::node_modules_path(lockfile, nested, path);
    EXPECT_EQ(path.view(), "node_modules/b/node_modules");
    // A tree's folder is named after the dependency that leads to it, so damaging that name
    // changes the path of the tree. The new name has to be appended to the lockfile's own strings,
    // because the field refers to text stored there.
    lockfile.dependencies[lockfile.trees[nested].dependency_id].name = lockfile.strings.append("../../etc");
    TreePath::relative_path(lockfile, nested, path);
    // For a refused name the path object carries a message in place of a usable path.
    EXPECT_EQ(path.message(), "Lockfile is malformed (dependency name \"../../etc\" is not a valid folder name)");
    std::string out;
    // The writer builds its keys from the same names and so must fail too, instead of writing a
    // key that leaves node_modules.
    EXPECT_FALSE(write_text_lockfile(lockfile, out).ok);
}

namespace {

// A thousand packages in a wide tree, with some versions nested.
PlacedProject large_project(size_t count, std::string_view changed_version = "1.0.0")
{
    // Package i depends on 3i+1, 3i+2 and 3i+3 as far as they exist, so every package but the
    // first has one parent. With 1000 packages, number 332 depends on 997, 998 and 999, and number
    // 333 on nothing. The first 50 are also dependencies of the root.
    PlacedProject project;
    for (size_t i = 0; i < count; i++) {
        const std::string name = "package-" + std::to_string(i);
        if (i < 50)
            project.root_dependencies.push_back({name, "^1.0.0", DependencyBehavior::prod});
        std::vector<PlacedDependency> dependencies;
        for (size_t d = 1; d <= 3 && i * 3 + d < count; d++)
            dependencies.push_back({"package-" + std::to_string(i * 3 + d), "^1.0.0", DependencyBehavior::prod});
        // Only package 500 takes the changed version. Its parent, package 166, asks for ^1.0.0,
        // which 1.0.1 satisfies too, so the parent's row need not change.
        project.packages.push_back(npm(name, name, i == 500 ? std::string(changed_version) : "1.0.0", std::move(dependencies)));
    }
    return project;
}

// Compares line by line at equal positions and adds the difference in length; it does not look for
// moved lines. "x, y" against "x, z, w" gives 1 for the extra line and 1 for y and z, so 2. A line
// inserted near the top would make nearly all later ones count, which makes a result of 1 a strict
// test.
size_t changed_lines(std::string_view a, std::string_view b)
{
    auto lines = [](std::string_view text) {
        std::vector<std::string_view> out;
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\n', start);
            // Without a final newline, end is npos and substr clamps the length to what is left;
            // the next step then moves start to the end. A text that does end in a newline yields
            // no empty last line.
            out.push_back(text.substr(start, end - start));
            start = end == std::string_view::npos ? text.size() : end + 1;
        }
        return out;
    };
    const auto x = lines(a);
    const auto y = lines(b);
    // The sizes are unsigned, so the smaller is taken from the larger to keep the difference from
    // wrapping around.
    size_t changed = x.size() > y.size() ? x.size() - y.size() : y.size() - x.size();
    for (size_t i = 0; i < std::min(x.size(), y.size()); i++)
        changed += x[i] != y[i];
    return changed;
}

} // namespace

TEST(TextLockfile, OneChangedVersionChangesOneLine)
{
    const std::string before = text_of(built(large_project(1000)));
    const std::string after = text_of(built(large_project(1000, "1.0.1")));
    // The changed package keeps its hash, and its URL follows from name and version and is not
    // spelled out, so the version in its own row is the sole difference.
    EXPECT_EQ(changed_lines(before, after), 1u);
}

TEST(TextLockfile, ReadsAndWritesAThousandPackagesQuickly)
{
    using clock = std::chrono::steady_clock;
    // Built before the clock starts, so resolving the project is not part of any measured time.
    const Lockfile lockfile = built(large_project(1000));
    std::string text;
    std::string binary;
    auto start = clock::now();
    for (int i = 0; i < 10; i++) {
        // Each run starts from an empty string, and the output of the last one is what the read
        // loop below parses.
        text.clear();
        write_text_lockfile(lockfile, text);
    }
    const double write_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count() / 10;
    start = clock::now();
    for (int i = 0; i < 10; i++) {
        // A fresh lockfile for each run keeps one parse from building on the last; making and
        // destroying it is part of the measured time.
        Lockfile read;
        ASSERT_TRUE(parse_text_lockfile(text, "kiv.lock", read).ok());
    }
    const double read_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count() / 10;
    start = clock::now();
    for (int i = 0; i < 10; i++) {
        binary.clear();
        write_binary_lockfile(lockfile, binary);
    }
    const double binary_write_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count() / 10;
    start = clock::now();
    for (int i = 0; i < 10; i++) {
        Lockfile read;
        ASSERT_TRUE(read_binary_lockfile(binary, read).ok());
    }
    const double binary_read_ms = std::chrono::duration<double, std::milli>(clock::now() - start).count() / 10;
    std::printf("1000 packages: kiv.lock %zu bytes, write %.2f ms, read %.2f ms; kiv.lockb %zu bytes, write %.2f ms, read %.2f ms\n",
        text.size(), write_ms, read_ms, binary.size(), binary_write_ms, binary_read_ms);
    // Generous bounds: a regression to quadratic work shows as seconds.
    EXPECT_LT(read_ms, 500);
    // The limits apply to the averages of ten runs of the text form; the binary times are only
    // printed.
    EXPECT_LT(write_ms, 500);
}

TEST(Hoisting, PlacesEachVersionAsHighAsItCanGo)
{
    // root -> a@1, b; b -> a@2; c -> a@1 (c under b would see b's a@2 if it were hoisted wrongly).
    PlacedProject project;
    // The order here matters: the list {0, 2} given to the hoister below names, position by
    // position, the graph entry that each of these resolves to.
    project.root_dependencies = {{"a", "^1", DependencyBehavior::prod}, {"b", "^1", DependencyBehavior::prod}};
    std::vector<GraphEntry> graph(4);
    // Keys are left empty, since the install paths are what hoisting has to work out.
    graph[0].package = npm("", "a", "1.0.0");
    graph[1].package = npm("", "a", "2.0.0");
    graph[2].package = npm("", "b", "1.0.0", {{"a", "^2", DependencyBehavior::prod}, {"c", "^1", DependencyBehavior::prod}});
    // Targets run parallel to the dependencies: a resolves to entry 1, which is 2.0.0, and c to
    // entry 3.
    graph[2].targets = {1, 3};
    graph[3].package = npm("", "c", "1.0.0", {{"a", "^1", DependencyBehavior::prod}});
    graph[3].targets = {0};
    // The root takes a 1.0.0 and b. Version 2.0.0 of a cannot share the root folder, so it goes to
    // "b/a". Nothing there is called c, so c rises to the root, where its own lookup of a finds
    // 1.0.0; left below b it would find 2.0.0 first.
    hoist_packages(project, graph, {0, 2}, {});
    std::vector<std::string> keys;
    for (const PlacedPackage& package : project.packages)
        keys.push_back(package.key + "=" + package.resolution);
    // Sorted so that the test does not depend on the order in which packages were placed.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string> {"a=1.0.0", "b/a=2.0.0", "b=1.0.0", "c=1.0.0"}));
    // Building from the hoisted project also checks that every dependency can be resolved from the
    // places chosen.
    const Lockfile lockfile = built(project);
    EXPECT_EQ(lockfile_package_set(lockfile), (std::vector<std::string> {"a@1.0.0", "a@2.0.0", "b@1.0.0", "c@1.0.0"}));
}
