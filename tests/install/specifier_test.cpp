// Specifier classification and parsing: the tag table, the parse of each tag, and the same inputs
// against npm's own npm-package-arg.
#include <gtest/gtest.h>

#include <string>

#include "install/dependency.h"
#include "npm_reference.h"
#include "toolchain/logger.h"

namespace kiv::install {
namespace {

using Tag = DependencyVersionTag;

// Classifies dependency specifiers, parses them, and compares the outcome with npm's
// npm-package-arg. The text is first given a tag by its shape, and the parse for that tag then
// fills in a name, range, path or repository. The Parsed helper does both steps for a dependency
// called "foo" and keeps the text that the resulting strings are read from. The tests that ask npm
// are skipped when no reference answer comes back, so the fixed tables before them have to stand
// on their own.
std::string tag_name(Tag tag) { return std::string(dependency_version_tag_name(tag)); }

// Plain words need care. "x" and "v1.2.3" look like versions and are npm, while "v" and "vnext"
// are tag names; "ab || cd" is npm because of the "||". A protocol counts only with its colon, so
// "workspace" alone is a dist-tag. After "npm:other@" the rest is classified again: "^2.0.0" is
// npm, "beta" a dist-tag and "owner/repo" github, while nothing at all after the "@" is a dist-tag
// too.
TEST(SpecifierTag, ClassifiesEachKind)
{
    const struct {
        const char* text;
        Tag tag;
    } cases[] = {
        {"", Tag::dist_tag},
        {"C:/pkgs/a", Tag::folder},
        {"C:/pkgs/a.tgz", Tag::tarball},
        {"^1.2.3", Tag::npm},
        {">=1 <2", Tag::npm},
        {"*", Tag::npm},
        {"||1", Tag::npm},
        {"1.2.3", Tag::npm},
        {"1.2.3.tar.gz", Tag::tarball},
        {"~1.2", Tag::npm},
        {"~/pkgs/a", Tag::folder},
        {"x", Tag::npm},
        {"X", Tag::npm},
        {"x.1", Tag::npm},
        {"v1.2.3", Tag::npm},
        {"v", Tag::dist_tag},
        {"vnext", Tag::dist_tag},
        {"latest", Tag::dist_tag},
        {"beta", Tag::dist_tag},
        {"ab || cd", Tag::npm},
        {"./lib", Tag::folder},
        {"../a", Tag::folder},
        {"/opt/a", Tag::folder},
        {"./a.tgz", Tag::tarball},
        {"../b.tar.gz", Tag::tarball},
        {"file:../a", Tag::folder},
        {"file:../a.tgz", Tag::tarball},
        {"link:../a", Tag::symlink},
        {"workspace:*", Tag::workspace},
        {"workspace:^", Tag::workspace},
        {"workspace", Tag::dist_tag},
        {"catalog:", Tag::catalog},
        {"catalog:legacy", Tag::catalog},
        {"catalo", Tag::dist_tag},
        {"catalogue", Tag::dist_tag},
        {"patch:any", Tag::npm},
        {"npm:other@^2.0.0", Tag::npm},
        {"npm:other@beta", Tag::dist_tag},
        {"npm:other@", Tag::dist_tag},
        {"npm:other", Tag::npm},
        {"npm:other@owner/repo", Tag::github},
        {"github:owner/repo", Tag::github},
        {"owner/repo#v2", Tag::github},
        {"git+ssh://anything", Tag::git},
        {"git+file:///srv/repo", Tag::git},
        {"pkg.tgz", Tag::tarball},
        {"https://github.com/owner/repo/tarball/main", Tag::tarball},
        {"https://github.com/owner/repo", Tag::github},
        {"https://example.com/pkg.tgz", Tag::tarball},
        {"https://example.com/pkg", Tag::tarball},
        {"git://github.com/owner/repo.git", Tag::github},
        {"git+https://github.com/owner/repo.git", Tag::github},
        {"git+https://gitlab.com/group/repo.git", Tag::git},
        {"git@github.com:owner/repo.git", Tag::git},
        {"user@example.com:repo.git", Tag::git},
        {"ssh://git@example.com/repo.git", Tag::git},
        {"gitlab:group/repo", Tag::git},
    };
    // Comparing names and not enum values makes a failure print readable tags.
    for (const auto& c : cases)
        EXPECT_EQ(tag_name(infer_dependency_version_tag(c.text)), tag_name(c.tag)) << '"' << c.text << '"';
}

TEST(SpecifierTag, ShorthandAndScpTests)
{
    // A shorthand has exactly one slash before any "#", with text on both sides; slashes in the
    // fragment don't count, so "owner/repo#a/b" passes. A leading "." or "@" marks a path or a
    // scoped package, and a blank rules the text out.
    EXPECT_TRUE(is_github_repo_path("owner/repo"));
    EXPECT_TRUE(is_github_repo_path("owner/repo#a/b"));
    EXPECT_FALSE(is_github_repo_path("owner/repo/"));
    EXPECT_FALSE(is_github_repo_path("owner/repo/#x"));
    EXPECT_FALSE(is_github_repo_path("./owner/repo"));
    EXPECT_FALSE(is_github_repo_path("a/b/c"));
    EXPECT_FALSE(is_github_repo_path("@scope/name"));
    EXPECT_FALSE(is_github_repo_path("own er/repo"));
    EXPECT_TRUE(is_scp_like_git_url("user@host:path"));
    // This has a colon too, but it belongs to the protocol, so a colon alone is not enough for the
    // scp form.
    EXPECT_FALSE(is_scp_like_git_url("https://host/path"));
    EXPECT_FALSE(is_scp_like_git_url("u@"));
    // Either a "tarball" part after owner and repository or an archive ending is enough; "tree" in
    // the same place is not.
    EXPECT_TRUE(is_github_tarball_path("o/r/tarball/main"));
    EXPECT_TRUE(is_github_tarball_path("o/r.tgz"));
    EXPECT_FALSE(is_github_tarball_path("o/r/tree/main"));
}

// A specifier parsed with the dependency name "foo" against its own text as the buffer.
struct Parsed {
    // The parse runs on this copy and not on the constructor's argument, so the strings in version
    // refer to it. It must stay unchanged for as long as they are read.
    std::string text;
    std::optional<DependencyVersion> version;
    logger::Log log;

    // Whether a name hash is passed matters, not its value: without one, an "npm:" specifier is
    // not marked as an alias. The name "foo" is stored inline, so it can be read against any
    // buffer.
    Parsed(std::string_view specifier, bool with_hash = true) : text(specifier)
    {
        version = DependencyVersion::parse_inferred(semver::String::init_inline("foo"),
            with_hash ? std::optional<uint64_t>(1) : std::nullopt, {text, text}, &log);
    }
    // Turns a parsed string back into text, which works for parts of the specifier and for inline
    // strings such as the name.
    std::string str(semver::String s) const { return std::string(s.slice(text)); }
    std::string range_text() const
    {
        fmt::StringSink sink;
        version->npm().version.display(text, sink);
        return sink.text;
    }
};

TEST(SpecifierParse, RegistryForms)
{
    // The first "@" belongs to the scope, so the split between name and range has to happen at the
    // second one.
    Parsed alias("npm:@scope/pkg@^1.2.0");
    ASSERT_TRUE(alias.version);
    EXPECT_EQ(alias.str(alias.version->npm().name), "@scope/pkg");
    EXPECT_TRUE(alias.version->npm().is_alias);
    EXPECT_EQ(std::string(alias.version->npm().version.input), "^1.2.0");
    EXPECT_FALSE(Parsed("npm:@scope/pkg@^1.2.0", false).version->npm().is_alias);

    Parsed bare("npm:pkg");
    // An alias without a range gives an empty input, not "latest" or "*".
    EXPECT_EQ(bare.str(bare.version->npm().name), "pkg");
    EXPECT_EQ(std::string(bare.version->npm().version.input), "");

    const struct {
        const char* text;
        const char* range;
    } v_prefix[] = {{"v1", "1"}, {"npm:pkg@v3", "3"}};
    // The leading "v" is removed from the range, also behind an alias. A lone "v" leaves no
    // version, so it is a dist-tag, as checked below.
    for (const auto& c : v_prefix)
        EXPECT_EQ(std::string(Parsed(c.text).version->npm().version.input), c.range) << c.text;
    EXPECT_EQ(tag_name(Parsed("v").version->tag), "dist_tag");

    // An "@" with nothing after it falls back to the tag "latest", unlike "npm:pkg" without the
    // "@", which stays an npm range.
    Parsed empty_tag("npm:pkg@");
    EXPECT_EQ(empty_tag.str(empty_tag.version->dist_tag().name), "pkg");
    EXPECT_EQ(empty_tag.str(empty_tag.version->dist_tag().tag), "latest");
    Parsed beta("beta");
    // A bare tag names no package, so the dependency's own name is used.
    EXPECT_EQ(beta.str(beta.version->dist_tag().name), "foo");
    EXPECT_EQ(beta.str(beta.version->dist_tag().tag), "beta");
    Parsed scoped_tag("npm:@s/p@next");
    EXPECT_EQ(scoped_tag.str(scoped_tag.version->dist_tag().name), "@s/p");
    EXPECT_EQ(scoped_tag.str(scoped_tag.version->dist_tag().tag), "next");
}

TEST(SpecifierParse, AliasSplitsIntoPackageAndRange)
{
    // The split only separates text and doesn't classify it, so "latest" is returned in the range
    // as it stands. Without "npm:" the first argument remains the package, and an alias with no
    // range gives an empty one.
    const struct {
        const char* text;
        const char* package;
        const char* range;
    } cases[] = {
        {"^1.0.0", "own", "^1.0.0"},
        {"latest", "own", "latest"},
        {"npm:real@^2.0.0", "real", "^2.0.0"},
        {"npm:@scope/real@~1.0.0", "@scope/real", "~1.0.0"},
        {"npm:@scope/real", "@scope/real", ""},
        {"npm:real", "real", ""},
    };
    for (const auto& c : cases) {
        const AliasedRange split = split_npm_alias("own", c.text);
        EXPECT_EQ(split.package, c.package) << c.text;
        EXPECT_EQ(split.range, c.range) << c.text;
    }
}

TEST(SpecifierParse, PathsAndLinks)
{
    const struct {
        const char* text;
        Tag tag;
        const char* value;
    } cases[] = {
        {"file:../a", Tag::folder, "../a"},
        {"file://../a", Tag::folder, "../a"},
        {"file:/../a", Tag::folder, "../a"},
        {"file:///srv/a", Tag::folder, "///srv/a"},
        {"file:./a", Tag::folder, "./a"},
        {"./lib", Tag::folder, "./lib"},
        {"link:../a", Tag::symlink, "../a"},
        {"link:", Tag::symlink, ""},
        {"workspace:^", Tag::workspace, "^"},
        {"workspace:packages/a", Tag::workspace, "packages/a"},
        {"catalog:  legacy ", Tag::catalog, "legacy"},
        {"catalog:", Tag::catalog, ""},
    };
    for (const auto& c : cases) {
        Parsed p(c.text);
        ASSERT_TRUE(p.version) << c.text;
        EXPECT_EQ(tag_name(p.version->tag), tag_name(c.tag)) << c.text;
        EXPECT_EQ(p.str(p.version->text_value()), c.value) << c.text;
        // The literal keeps the specifier exactly as written, with its prefix and blanks, even
        // where the value was shortened.
        EXPECT_EQ(p.str(p.version->literal), c.text);
    }

    // Only "file:" is a protocol of a folder; the literal is parsed for the tag it is given.
    std::string odd = "abc:def";
    logger::Log log;
    // Calling parse directly with a tag skips the classification, which makes it possible to reach
    // this error. A failure is an empty result together with one logged message.
    EXPECT_FALSE(DependencyVersion::parse({}, std::nullopt, odd, Tag::folder, {odd, odd}, &log));
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].data.text(), "Unsupported protocol abc:def");
}

TEST(SpecifierParse, TarballsAndGit)
{
    Parsed local("./pkg.tgz");
    EXPECT_EQ(local.version->tarball().uri.kind, TarballUri::Kind::local);
    // A relative path keeps its "./", while the "file:" of the next case is removed and the rest
    // stays.
    EXPECT_EQ(local.str(local.version->tarball().uri.text), "./pkg.tgz");
    Parsed file("file:../pkg.tgz");
    EXPECT_EQ(file.str(file.version->tarball().uri.text), "../pkg.tgz");
    Parsed remote("https://example.com/a/pkg-1.0.0.tgz");
    EXPECT_EQ(remote.version->tarball().uri.kind, TarballUri::Kind::remote);
    EXPECT_EQ(remote.str(remote.version->tarball().uri.text), "https://example.com/a/pkg-1.0.0.tgz");

    std::string ftp = "ftp://host/pkg.tgz";
    logger::Log log;
    // The tag is forced to tarball here too: an address whose protocol is not accepted is refused,
    // not taken for a local path.
    EXPECT_FALSE(DependencyVersion::parse({}, std::nullopt, ftp, Tag::tarball, {ftp, ftp}, &log));
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].data.text(), "invalid or unsupported dependency \"ftp://host/pkg.tgz\"");

    Parsed git("git+ssh://srv/r.git#a#b");
    // The last "#" separates the committish, so of "r.git#a#b" the repository keeps "#a" and the
    // committish is "b". The "git+" in front is dropped from the repository.
    EXPECT_EQ(git.str(git.version->git().repo), "ssh://srv/r.git#a");
    EXPECT_EQ(git.str(git.version->git().committish), "b");

    Parsed github("github:owner/repo#semver:^1.0");
    ASSERT_TRUE(github.version);
    EXPECT_EQ(github.str(github.version->git().owner), "owner");
    EXPECT_EQ(github.str(github.version->git().repo), "repo");
    // A semver: fragment is not interpreted at this stage; it is kept whole as the committish.
    EXPECT_EQ(github.str(github.version->git().committish), "semver:^1.0");
}

// npm's kinds against ours: the registry kinds agree exactly; a git address is ours "github" when
// it names a GitHub repository in a form we fetch as a GitHub tarball, else "git".
TEST(SpecifierParse, AgreesWithNpmPackageArg)
{
    const char* inputs[] = {
        "^1.2.3", ">=1 <2", "*", "1.2.3", "~1.2", "x", "1.x", "v1.2.3", "latest", "beta", "next",
        "./lib", "../a", "/opt/a", "./a.tgz", "../b.tar.gz", "file:../a", "file:../a.tgz", "file:./pkg.tgz",
        "pkg.tgz", "npm:other@^2.0.0", "npm:@scope/pkg@^1.2.0", "npm:other@beta", "npm:@scope/pkg@1.0.0",
        "github:owner/repo", "github:owner/repo#v2", "owner/repo#v2", "owner/repo",
        "gitlab:group/proj", "bitbucket:team/repo#main", "git+ssh://git@example.com/r.git#v1",
        "git+file:///srv/repo", "git://github.com/u/p.git#main", "git+https://github.com/u/p.git",
        "git+https://gitlab.com/g/p.git#dev", "git@github.com:u/p.git", "git+https://example.com/r/p.git#x",
        "https://github.com/u/p/tarball/main", "https://example.com/pkg.tgz", "http://example.com/a/b.tgz",
        "https://github.com/u/p", "ssh://git@bitbucket.org/team/repo.git",
    };
    std::vector<std::string> queries;
    // A query is one line with fields split by tabs: the kind of question, the dependency name and
    // the specifier. The name is "foo", as in Parsed, so the names in both answers can be
    // compared.
    for (const char* input : inputs)
        queries.push_back(std::string("npa\tfoo\t") + input);
    const std::vector<testing::ReferenceLine> reference = testing::run_npm_reference(queries);
    // An empty list means that npm could not be asked. Otherwise the answers are matched to the
    // inputs by position.
    if (reference.empty())
        GTEST_SKIP() << "node with npm's npm-package-arg is not available";

    for (size_t i = 0; i < std::size(inputs); i++) {
        const std::string_view input = inputs[i];
        const testing::ReferenceLine& npa = reference[i];
        Parsed ours(input);
        // Stops at the first specifier we can't parse, because everything after it reads the
        // version.
        ASSERT_TRUE(ours.version) << input;
        std::string type = npa.text(0);
        std::string registry_name = npa.text(1);
        std::string fetch_spec = npa.text(4);
        // For an alias npm reports the type "alias" and puts the real target in fields of its own.
        // Taking type, name and spec from there lets the branches below treat "npm:other@beta"
        // like any other tag.
        if (type == "alias") {
            type = npa.text(2);
            registry_name = npa.text(3);
            fetch_spec = npa.text(11);
        }
        const Tag tag = ours.version->tag;
        // Adds the input and both verdicts to any failure in this round of the loop.
        SCOPED_TRACE(std::string(input) + ": npm says " + type + ", we say " + tag_name(tag));
        // npm separates exact versions from ranges; here both have the npm tag, so "1.2.3" and
        // "^1.2.3" take the same branch.
        if (type == "range" || type == "version") {
            EXPECT_EQ(tag, Tag::npm);
            EXPECT_EQ(ours.str(ours.version->npm().name), registry_name);
        } else if (type == "tag") {
            // For a tag the spec npm would fetch is the tag itself, so it is compared with ours
            // directly.
            EXPECT_EQ(tag, Tag::dist_tag);
            EXPECT_EQ(ours.str(ours.version->dist_tag().name), registry_name);
            EXPECT_EQ(ours.str(ours.version->dist_tag().tag), fetch_spec);
        } else if (type == "remote") {
            EXPECT_EQ(tag, Tag::tarball);
            EXPECT_EQ(ours.version->tarball().uri.kind, TarballUri::Kind::remote);
            EXPECT_EQ(ours.str(ours.version->tarball().uri.text), fetch_spec);
        } else if (type == "file") {
            // npm's "file" is a local archive and its "directory" a folder, so the two kinds must
            // end up under different tags.
            EXPECT_EQ(tag, Tag::tarball);
            EXPECT_EQ(ours.version->tarball().uri.kind, TarballUri::Kind::local);
        } else if (type == "directory") {
            EXPECT_EQ(tag, Tag::folder);
        } else if (type == "git") {
            // The tag is checked before git() is read, since the other tags hold different data.
            ASSERT_TRUE(tag == Tag::git || tag == Tag::github);
            const GitInfo& git = ours.version->git();
            if (tag == Tag::github) {
                // A github tag is right only where npm also recognizes the host as GitHub; owner,
                // repository and committish must then agree one by one.
                EXPECT_EQ(npa.text(6), "github");
                EXPECT_EQ(ours.str(git.owner), npa.text(7));
                EXPECT_EQ(ours.str(git.repo), npa.text(8));
                EXPECT_EQ(ours.str(git.committish), npa.text(9));
            } else {
                EXPECT_EQ(ours.str(git.committish), npa.text(5));
                // Field 6 is the host npm recognized. For a known host such as GitLab the spelling
                // of the address isn't compared, only the committish; the repository is compared
                // with npm's spec when there is no known host.
                if (!npa.at(6))
                    EXPECT_EQ(ours.str(git.repo), fetch_spec);
            }
        } else {
            // A type not handled above fails the test, so a new kind of answer from npm can't pass
            // without being compared.
            ADD_FAILURE() << "npm-package-arg answered " << type;
        }
    }
}

TEST(SpecifierParse, WhereWeDifferFromNpm)
{
    // npm reads an scp address on an unknown host as a folder path; its user@host: form says git.
    const std::string input = "git@example.com:r/p.git#x";
    const std::vector<testing::ReferenceLine> reference = testing::run_npm_reference({"npa\tfoo\t" + input});
    if (reference.empty())
        GTEST_SKIP() << "node with npm's npm-package-arg is not available";
    // npm's own answer is checked too, so the test also reports when the difference described
    // above no longer exists.
    EXPECT_EQ(reference[0].text(0), "directory");
    Parsed ours(input);
    EXPECT_EQ(tag_name(ours.version->tag), "git");
    // The scp address is kept as written, without an added protocol, and only the fragment is cut
    // off.
    EXPECT_EQ(ours.str(ours.version->git().repo), "git@example.com:r/p.git");
    EXPECT_EQ(ours.str(ours.version->git().committish), "x");
}

TEST(SpecifierParse, ProtocolsNpmDoesNotKnow)
{
    // link:, workspace: and catalog: are ours; npm refuses them as unsupported protocols.
    const char* inputs[] = {"link:../a", "workspace:*", "catalog:"};
    std::vector<std::string> queries;
    for (const char* input : inputs)
        queries.push_back(std::string("npa\tfoo\t") + input);
    const std::vector<testing::ReferenceLine> reference = testing::run_npm_reference(queries);
    if (reference.empty())
        GTEST_SKIP() << "node with npm's npm-package-arg is not available";
    for (size_t i = 0; i < std::size(inputs); i++) {
        // npm must refuse each of these. On our side it is enough that a version comes back, as
        // the parsed values are checked in PathsAndLinks.
        EXPECT_EQ(reference[i].text(0), "error") << inputs[i];
        EXPECT_TRUE(Parsed(inputs[i]).version) << inputs[i];
    }
}

} // namespace
} // namespace kiv::install
