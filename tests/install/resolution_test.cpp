// Resolutions: equality and order across two string pools, copies, the display and URL forms, the
// pnpm text reader, and the order of dependencies in a package.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "install/name_hash.h"
#include "install/resolution.h"

namespace kiv::install {
namespace {

using Tag = ResolutionTag;

// Checks how resolutions compare, copy, print and are read from pnpm text, and how a package's
// dependencies sort. The strings inside a resolution are read through the buffer they were made
// from, so every comparison and display is given that buffer too, and the text must outlive the
// resolution. The helpers build npm and repository resolutions and capture the printed form; the
// tests either keep one text per version or collect strings in a shared ByteList and view it
// afterwards.
Resolution npm_version(std::string_view text, std::string_view url = {})
{
    return Resolution::npm(semver::String::init(text, url), semver::Version::parse(text).version());
}

// Prints through a sink and returns the collected text. The flag chooses between the display form
// and the URL form, which can differ for the same resolution, as with a Windows path.
std::string shown(const Resolution& r, std::string_view buffer, bool url = false)
{
    fmt::StringSink sink;
    if (url)
        r.display_url(buffer, sink);
    else
        r.display(buffer, sink);
    return sink.text;
}

// Appends the texts to the caller's pool, so the result can be read only together with that pool.
Repository repository(ByteList& strings, std::string_view owner, std::string_view repo, std::string_view committish,
    std::string_view resolved = {})
{
    Repository r;
    r.owner = semver::String::init_append(strings, owner);
    r.repo = semver::String::init_append(strings, repo);
    r.committish = semver::String::init_append(strings, committish);
    r.resolved = semver::String::init_append(strings, resolved);
    return r;
}

TEST(Resolution, EqualityAndOrder)
{
    // Each side gets its own string, so each resolution has to be read through the buffer passed
    // next to it.
    std::string a_text = "1.2.3";
    std::string b_text = "1.2.3";
    EXPECT_TRUE(Resolution::eql(npm_version(a_text), a_text, npm_version(b_text), b_text));
    std::string beta = "1.2.3-beta";
    std::string rc = "1.2.3-rc";
    EXPECT_FALSE(Resolution::eql(npm_version(beta), beta, npm_version(rc), rc));
    // A prerelease sorts before its release, and prerelease tags sort by text: beta, rc, then
    // 1.2.3 itself.
    EXPECT_EQ(Resolution::order(npm_version(beta), beta, npm_version(a_text), a_text), -1);
    EXPECT_EQ(Resolution::order(npm_version(beta), beta, npm_version(rc), rc), -1);

    std::string pool = "long/folder/path/name";
    const Resolution folder = Resolution::with_text(Tag::folder, semver::String::init_inline("a"));
    const Resolution tarball = Resolution::with_text(Tag::local_tarball, semver::String::init_inline("a"));
    // The paths are the same, so the tag alone decides, and a folder comes before a local tarball.
    EXPECT_EQ(Resolution::order(folder, pool, tarball, pool), -1);
    // An inline path never equals an external one, even when they read the same.
    const Resolution external = Resolution::with_text(Tag::folder, semver::String::init_external(0, 4));
    // Both paths read "long": the external one takes the first four bytes of pool, this one holds
    // the characters itself.
    const Resolution inline_path = Resolution::with_text(Tag::folder, semver::String::init_inline("long"));
    EXPECT_FALSE(Resolution::eql(external, pool, inline_path, pool));
    EXPECT_TRUE(Resolution::eql(Resolution::root(), pool, Resolution::root(), pool));

    const Resolution copy = npm_version(a_text).copy();
    EXPECT_EQ(copy.tag, Tag::npm);
    EXPECT_EQ(copy.value.npm.version.patch, 3u);
    // Code that looks at a resolution as raw bytes also sees the padding, so a copy must zero it
    // and not leave it indeterminate.
    for (size_t i = 0; i < 7; i++)
        EXPECT_EQ(copy.padding[i], 0);
}

TEST(Resolution, DisplayForms)
{
    ByteList strings;
    // With no committish given, the tail of the resolved name supplies it: "acme-widget-1a2b3c4"
    // prints as "#1a2b3c4".
    const Resolution pinned = Resolution::with_repository(Tag::github,
        repository(strings, "acme", "widget", "", "acme-widget-1a2b3c4"));
    const Resolution tagged = Resolution::with_repository(Tag::github, repository(strings, "acme", "widget", "v2"));
    const Resolution bare = Resolution::with_repository(Tag::github, repository(strings, "acme", "widget", ""));
    const Resolution scp = Resolution::with_repository(Tag::git, repository(strings, "", "git@srv:org/repo.git", ""));
    const Resolution ssh = Resolution::with_repository(Tag::git, repository(strings, "", "ssh://srv/repo.git", ""));
    const Resolution windows_tarball =
        Resolution::with_text(Tag::local_tarball, semver::String::init_append(strings, "pkgs\\a-1.0.0.tgz"));
    const Resolution link = Resolution::with_text(Tag::symlink, semver::String::init_append(strings, "../lib"));
    // Taken after the last append, so the view covers all the strings and no later growth can move
    // the bytes under it.
    const std::string_view buffer = strings.view();

    EXPECT_EQ(shown(pinned, buffer), "github:acme/widget#1a2b3c4");
    EXPECT_EQ(shown(tagged, buffer), "github:acme/widget#v2");
    EXPECT_EQ(shown(bare, buffer), "github:acme/widget");
    EXPECT_EQ(shown(scp, buffer), "git+ssh://git@srv:org/repo.git");
    EXPECT_EQ(shown(ssh, buffer), "git+ssh://srv/repo.git");
    EXPECT_EQ(shown(windows_tarball, buffer), "pkgs\\a-1.0.0.tgz");
    // Only the URL form turns backslashes into slashes; the display form above keeps the path as
    // written.
    EXPECT_EQ(shown(windows_tarball, buffer, true), "pkgs/a-1.0.0.tgz");
    EXPECT_EQ(shown(link, buffer), "link:../lib");
    // A root and a default-constructed resolution print nothing in either form tested here.
    EXPECT_EQ(shown(Resolution::root(), buffer), "");
    EXPECT_EQ(shown(Resolution {}, buffer, true), "");

    std::string version_text = "1.0.0";
    EXPECT_EQ(shown(npm_version(version_text), version_text), "1.0.0");
    std::string full = "1.2.3-rc.1+build.5";
    EXPECT_EQ(shown(npm_version(full), full), "1.2.3-rc.1+build.5");

    ByteList store_strings;
    const Repository store = repository(store_strings, "a", "b/c", "x:y");
    fmt::StringSink sink;
    // The store form has to work as a single path component, so the slash in the prefix, the slash
    // in "b/c" and the colon in "x:y" all become "+", as do the joints between the parts.
    display_repository_store_form(store, store_strings.view(), "github/", sink);
    EXPECT_EQ(sink.text, "github+a+b+c+x+y");
}

TEST(Resolution, FromPnpmText)
{
    // An empty tag means the text is refused. A range or a tag name names no exact version, so
    // neither is a resolution. For codeload addresses the part after tar.gz/ becomes the
    // committish; when it is empty no "#" is printed, and an address without a repository is
    // refused. A file: path is a tarball or a folder according to its ending.
    const struct {
        const char* text;
        std::optional<Tag> tag;
        const char* shown;
    } cases[] = {
        {"https://codeload.github.com/owner/repo/tar.gz/abc123", Tag::github, "github:owner/repo#abc123"},
        {"https://codeload.github.com/owner/repo/tar.gz/", Tag::github, "github:owner/repo"},
        {"https://codeload.github.com/owner", std::nullopt, ""},
        {"file:../pkgs/a-1.0.0.tgz", Tag::local_tarball, "../pkgs/a-1.0.0.tgz"},
        {"file:../pkgs/a", Tag::folder, "../pkgs/a"},
        {"1.2.3", Tag::npm, "1.2.3"},
        {"10.20.30-beta.1+exp", Tag::npm, "10.20.30-beta.1+exp"},
        {"^1.2.3", std::nullopt, ""},
        {"latest", std::nullopt, ""},
        {"https://example.com/a-1.0.0.tgz", Tag::remote_tarball, "https://example.com/a-1.0.0.tgz"},
        {"git+ssh://git@example.com/r.git#main", Tag::git, "git+ssh://git@example.com/r.git#main"},
        {"github:owner/repo#v1", Tag::github, "github:owner/repo#v1"},
    };
    for (const auto& c : cases) {
        ByteList strings;
        const std::optional<Resolution> r = Resolution::from_pnpm_text(c.text, strings);
        // Stops the test on a mismatch, so past the check below both the resolution and the
        // expected tag are present.
        ASSERT_EQ(r.has_value(), c.tag.has_value()) << c.text;
        if (!r)
            continue;
        EXPECT_EQ(r->tag, *c.tag) << c.text;
        EXPECT_EQ(shown(*r, strings.view()), c.shown) << c.text;
    }
}

TEST(Resolution, DependencyOrder)
{
    ByteList strings;
    // Builds a dependency with only the name, its hash and the behavior bits set; the name goes
    // into the shared pool.
    auto dependency = [&](std::string_view name, uint8_t bits) {
        Dependency d;
        d.name = semver::String::init_append(strings, name);
        d.name_hash = package_name_hash(name);
        d.behavior.bits = bits;
        return d;
    };
    using B = DependencyBehavior;
    std::vector<Dependency> list;
    // This list is in nearly the reverse of the expected order, so the sort has real work to do.
    list.push_back(dependency("peer", B::peer));
    list.push_back(dependency("optional-peer", B::peer | B::optional));
    list.push_back(dependency("ab", B::prod));
    list.push_back(dependency("a", B::prod));
    list.push_back(dependency("optional", B::optional));
    list.push_back(dependency("dev", B::dev));
    list.push_back(dependency("member", B::workspace));
    const std::string_view buffer = strings.view();
    // The names are offsets or inline text, so the comparator needs the buffer to break ties
    // within a group.
    std::sort(list.begin(), list.end(), [&](const Dependency& x, const Dependency& y) {
        return dependency_less_than(buffer, x, y);
    });
    std::vector<std::string> names;
    for (const Dependency& d : list)
        names.emplace_back(d.name.slice(buffer));
    // Groups come first: workspace, dev, optional, prod, then peers. An optional peer goes with
    // the peers and not with the optional ones. Within a group the name decides, so "a" comes
    // before "ab".
    EXPECT_EQ(names, (std::vector<std::string> {"member", "dev", "optional", "a", "ab", "optional-peer", "peer"}));
}

} // namespace
} // namespace kiv::install
