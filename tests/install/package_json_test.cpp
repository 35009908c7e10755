// Reading package.json into a lockfile package: the groups and their order, bin and scripts,
// trusted, patched and optional-peer entries, and the errors, each at its place in the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/package_json.h"
#include "install/name_hash.h"
#include "toolchain/logger.h"

namespace kiv::install {
namespace {

// Parses package.json texts held in memory and checks the package, the lockfile and the log that
// come out. Each Read is one complete run: its constructor does the reading, and the tests then
// look at the result and the filled members. The strings of a package only have meaning together
// with the buffer of the lockfile that was filled with it, so the tests turn them into text
// through that same Read. The constructor asserts nothing, so a test that needs a successful read
// checks the result first.
struct Read {
    std::string text;
    // Must stay declared after text: members are initialised in declaration order, and the source
    // is built from the member text, not from the constructor's moved-from argument.
    logger::Source source;
    Lockfile lockfile;
    Package package;
    logger::Log log;
    AnyErrorCode result;

    // A failed read is not reported here. The code stays in result, and whatever was filled before
    // the failure stays in package and lockfile, where a test can still look at it.
    Read(std::string json, PackageFeatures features = PackageFeatures::main())
        : text(std::move(json)), source("/project/package.json", "file", text)
    {
        result = read_package_json_source(package, lockfile, log, source, features);
    }
    // By reference: a short string lives inside the String itself, so the view points into it.
    std::string_view str(const semver::String& s) const { return s.slice(lockfile.buffer()); }
    // Renders the whole log into one string, so that a test can search it for a message and for
    // the "at file:line:column" line below it.
    std::string messages() const
    {
        fmt::StringSink sink;
        log.print_with_colors(sink, false);
        return sink.text;
    }
    // "name:tag:literal:bits" per dependency, in list order.
    std::vector<std::string> dependencies() const
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < package.dependencies.length; i++) {
            // The package holds only an offset and a length; the entries themselves lie in the
            // lockfile's list, so the index has to start from the offset.
            const Dependency& d = lockfile.dependencies[package.dependencies.offset + i];
            out.push_back(std::string(str(d.name)) + ":" + std::string(dependency_version_tag_name(d.version.tag)) + ":"
                + std::string(str(d.version.literal)) + ":" + std::to_string(d.behavior.bits));
        }
        return out;
    }
};

TEST(PackageJson, GroupsInDependencyOrder)
{
    Read r(R"({
  "name": "app",
  "version": "1.0.0",
  "dependencies": { "react": "^18.2.0", "left": "npm:left-pad@^1.3.0", "lib": "file:../lib", "both": "^1" },
  "devDependencies": { "typescript": "~5.4", "both": "^2" },
  "optionalDependencies": { "fsevents": "2.3.3", "react": "^18" },
  "peerDependencies": { "vue": ">=3", "svelte": "*" },
  "peerDependenciesMeta": { "svelte": { "optional": true }, "solid": { "optional": true }, "vue": { "optional": "true" } },
})");
    ASSERT_EQ(r.result, 0) << r.messages();
    EXPECT_EQ(r.str(r.package.name), "app");
    EXPECT_EQ(r.package.name_hash, package_name_hash("app"));
    EXPECT_EQ(r.package.resolution.tag, ResolutionTag::root);
    using B = DependencyBehavior;
    // The groups come out as dev, optional, prod, peer, each sorted by name. "react" is in two
    // groups and only its optional entry stays, while "both" stays as dev and as prod. "solid" is
    // named only in peerDependenciesMeta and still becomes an optional peer with the range "*".
    // The "optional" of "vue" is the string "true", not a boolean, so it stays a required peer. In
    // "left:npm:npm:left-pad@^1.3.0" the first npm is the tag and the second belongs to the
    // literal.
    EXPECT_EQ(r.dependencies(), (std::vector<std::string> {
        "both:npm:^2:" + std::to_string(B::dev),
        "typescript:npm:~5.4:" + std::to_string(B::dev),
        "fsevents:npm:2.3.3:" + std::to_string(B::optional),
        "react:npm:^18:" + std::to_string(B::optional),
        "both:npm:^1:" + std::to_string(B::prod),
        "left:npm:npm:left-pad@^1.3.0:" + std::to_string(B::prod),
        "lib:folder:file:../lib:" + std::to_string(B::prod),
        "solid:npm:*:" + std::to_string(B::peer | B::optional),
        "svelte:npm:*:" + std::to_string(B::peer | B::optional),
        "vue:npm:>=3:" + std::to_string(B::peer),
    }));
    // The same name in dependencies and devDependencies is kept twice, with a warning at the second.
    EXPECT_NE(r.messages().find("Duplicate dependency: \"both\" specified in package.json\n"
                                "   at /project/package.json:5:46"),
        std::string::npos) << r.messages();
    EXPECT_NE(r.messages().find("\"both\" originally specified here\n   at /project/package.json:4:102"),
        std::string::npos) << r.messages();
    // One resolution slot per listed dependency, 2 dev + 2 optional + 3 prod + 3 peer, each
    // waiting to be resolved.
    EXPECT_EQ(r.lockfile.resolutions.size(), 10u);
    EXPECT_EQ(r.lockfile.resolutions[0], unresolved_package_id);
}

TEST(PackageJson, BinScriptsTrustedAndPatched)
{
    Read r(R"({"name":"tool","bin":{"a":"./a.js","b":"./b.js"},
      "scripts":{"postinstall":"node setup.js","test":"jest","prepare":7},
      "trustedDependencies":["esbuild","sharp"],
      "patchedDependencies":{"lodash@4.17.21":"patches/lodash@4.17.21.patch"}})");
    ASSERT_EQ(r.result, 0) << r.messages();
    ASSERT_EQ(r.package.bin.tag, PackageBin::Tag::map);
    // Two entries take four strings, name and path in turn: "a", "./a.js", "b", "./b.js". Index 1
    // is therefore the first path and index 2 the second name.
    ASSERT_EQ(r.package.bin.map.length, 4u);
    const auto& strings = r.lockfile.external_strings;
    EXPECT_EQ(r.str(strings[1].value), "./a.js");
    EXPECT_EQ(r.str(strings[2].value), "b");
    EXPECT_EQ(r.str(r.package.scripts.scripts[2]), "node setup.js");
    // The number given for "prepare" does not fail the read, as the result above is 0.
    EXPECT_TRUE(r.package.scripts.scripts[4].is_empty_word());
    EXPECT_TRUE(r.package.scripts.filled);
    ASSERT_TRUE(r.lockfile.trusted_dependencies);
    // Trusted names are keyed by the truncated hash and keep the name as the value. Patches are
    // keyed by the full hash of the whole "name@version" text.
    EXPECT_EQ(r.lockfile.trusted_dependencies->at(truncated_name_hash("sharp")), "sharp");
    EXPECT_EQ(r.str(r.lockfile.patched_dependencies.at(package_name_hash("lodash@4.17.21")).path),
        "patches/lodash@4.17.21.patch");

    // An empty "bin" string gives way to directories.bin, but an empty "bin" object does not. A
    // map with one usable entry becomes named_file, whose first string is the name "x" and not the
    // path. A value that is not a string leaves no bin, without an error.
    const struct {
        const char* json;
        PackageBin::Tag tag;
        const char* first;
    } bins[] = {
        {R"({"bin":"cli.js"})", PackageBin::Tag::file, "cli.js"},
        {R"({"bin":"","directories":{"bin":"./bin"}})", PackageBin::Tag::dir, "./bin"},
        {R"({"bin":{},"directories":{"bin":"./bin"}})", PackageBin::Tag::none, ""},
        {R"({"bin":{"x":1}})", PackageBin::Tag::none, ""},
        {R"({"bin":{"x":"x.js"}})", PackageBin::Tag::named_file, "x"},
    };
    for (const auto& b : bins) {
        Read one(b.json, PackageFeatures::link());
        EXPECT_EQ(one.result, 0) << b.json;
        EXPECT_EQ(one.package.bin.tag, b.tag) << b.json;
        EXPECT_EQ(one.str(one.package.bin.first), b.first) << b.json;
    }

    // An empty array still sets the optional: the list is there and holds no names.
    Read empty_trusted(R"({"trustedDependencies":[]})");
    ASSERT_TRUE(empty_trusted.lockfile.trusted_dependencies);
    EXPECT_TRUE(empty_trusted.lockfile.trusted_dependencies->empty());
    // An empty name is accepted and gives the hash 0.
    Read nameless(R"({"name":""})");
    EXPECT_TRUE(nameless.package.name.is_empty_word());
    EXPECT_EQ(nameless.package.name_hash, 0u);
}

// Each refusal names the file, the line and the column of what is wrong.
TEST(PackageJson, ErrorsAtTheirPlace)
{
    // Where the error points depends on the case. A bad value inside a map is reported at the
    // value, as in 1:24, while a field of the wrong type is reported at its key, as in 1:2. In the
    // first row the only closing brace ends "dependencies", and the end of file is placed right
    // after it, at 6:2, not on the empty line that follows.
    const struct {
        const char* json;
        const char* message;
        const char* place;
    } cases[] = {
        {"{\n  \"name\": \"app\",\n  \"dependencies\": {\n    \"a\": \"^1\"\n  \n}\n",
            "error: Expected \",\" but found end of file", "6:2"},
        {"{\n  \"dependencies\": { \"a\": 1 }\n}",
            "error: dependencies expects a map of specifiers, e.g.\n  \"dependencies\": {\n    \"kiv\": \"latest\"\n  }",
            "2:26"},
        {"{\n  \"devDependencies\": [\"a\"]\n}", "error: devDependencies expects a map of specifiers", "2:3"},
        {"{\"dependencies\": {\"a\": \">=abc\"}}", "error: Invalid version range \">=abc\" for dependency \"a\"", "1:24"},
        {"{\"dependencies\": {\"a\": \"^1.2.x.y\"}}", "error: Invalid version range \"^1.2.x.y\" for dependency \"a\"",
            "1:24"},
        {"{\"dependencies\": {\"a\": \"ftp://host/a.tgz\"}}",
            "error: invalid or unsupported dependency \"ftp://host/a.tgz\" (dependency \"a\")", "1:24"},
        {"{\"workspaces\": {\"packages\": \"packages/*\"}}", "error: \"workspaces.packages\" expects an array of strings",
            "1:29"},
        {"{\"workspaces\": \"packages/*\"}", "error: \"workspaces\" expects an array of strings", "1:2"},
        {"{\"trustedDependencies\": true}", "error: trustedDependencies expects an array of strings", "1:2"},
    };
    for (const auto& c : cases) {
        Read r(c.json);
        EXPECT_EQ(r.result, invalid_package_json_error()) << c.json;
        const std::string messages = r.messages();
        EXPECT_NE(messages.find(c.message), std::string::npos) << c.json << "\n--- got:\n" << messages;
        // The newline closes the search text: without it an expected "1:2" would also match "1:24"
        // or "1:29".
        EXPECT_NE(messages.find(std::string("at /project/package.json:") + c.place + "\n"), std::string::npos)
            << c.json << "\n--- got:\n" << messages;
    }

    // A refused trusted list keeps the names before the refused item.
    Read partly(R"({"trustedDependencies":["a", 1, "b"]})");
    EXPECT_EQ(partly.result, invalid_package_json_error());
    ASSERT_TRUE(partly.lockfile.trusted_dependencies);
    EXPECT_EQ(partly.lockfile.trusted_dependencies->size(), 1u);
}

TEST(PackageJson, ValidRanges)
{
    // The empty text is a range, and so is an empty side of "||", as in "||1". Spaces after an
    // operator and a leading "v" or "=" are accepted too.
    for (const char* good : {"", "*", "^1.2.3", ">=1 <2", "1.2.3 - 2", "1.x || >=2.5.0", ">= 1.2", "v1", "=1.2.3",
             "<=1.2.3-beta", "||1", "~1", "X", "1.2.3-rc.1+build"})
        EXPECT_TRUE(is_valid_range_text(good)) << good;
    // A wildcard does not excuse what follows it ("^1.2.x.y"), a fourth number is refused, and so
    // is an empty part between dots.
    for (const char* bad : {">=abc", "ab || cd", "^1.2.x.y", "1.2.3.4", "1..2"})
        EXPECT_FALSE(is_valid_range_text(bad)) << bad;
}

TEST(PackageJson, PresetsChooseGroups)
{
    const std::string json = R"({"dependencies":{"a":"1"},"devDependencies":{"b":"1"},"peerDependencies":{"c":"1"}})";
    // One entry per group makes the size equal to the number of groups the preset reads. It does
    // not tell which groups those are.
    EXPECT_EQ(Read(json, PackageFeatures::npm()).dependencies().size(), 2u);
    EXPECT_EQ(Read(json, PackageFeatures::folder()).dependencies().size(), 3u);
    EXPECT_EQ(Read(json, PackageFeatures::link()).dependencies().size(), 0u);
    // The origin comes from the preset, since the text is the same in each of these reads.
    EXPECT_EQ(Read(json, PackageFeatures::npm()).package.meta.origin, PackageMeta::Origin::npm);
}

} // namespace
} // namespace kiv::install
