// Hosted git addresses: the per-host path extractors, the renderers, and the reader against npm's
// own hosted-git-info.
#include <gtest/gtest.h>

#include <string>

#include "install/hosted_git.h"
#include "npm_reference.h"

namespace kiv::install {
namespace {

using Status = HostedGitExtraction::Status;

std::string show(const HostedGitExtraction& e)
{
    if (e.status == Status::no_match)
        return "no match";
    if (e.status == Status::invalid_url)
        return "InvalidURL";
    std::string out = e.parts.user ? *e.parts.user : "-";
    out += " " + e.parts.project + " ";
    out += e.parts.committish ? "#" + *e.parts.committish : "-";
    return out;
}

TEST(HostedGit, PathExtractors)
{
    const struct {
        HostedGitKind kind;
        const char* path;
        const char* fragment;
        const char* expected;
    } cases[] = {
        {HostedGitKind::github, "/u/p.git", "release-2", "u p #release-2"},
        {HostedGitKind::github, "/u/p/tree/main", "ignored", "u p #main"},
        {HostedGitKind::github, "/u/p/tree", "", "u p -"},
        {HostedGitKind::github, "/u/p/tree/", "", "u p #"},
        {HostedGitKind::github, "/u/p/blob/main", "", "no match"},
        {HostedGitKind::github, "/u/p/", "", "no match"},
        {HostedGitKind::github, "/u/.git", "", "no match"},
        {HostedGitKind::github, "/u/x.git", "", "u x -"},
        {HostedGitKind::github, "/u/git", "", "u git -"},
        {HostedGitKind::github, "/a%20b/p", "", "a b p -"},
        {HostedGitKind::github, "/u/p%2", "", "InvalidURL"},
        {HostedGitKind::gitlab, "/group/sub/proj", "", "group/sub proj -"},
        {HostedGitKind::gitlab, "/group/proj/-/tree/main", "", "no match"},
        {HostedGitKind::gitlab, "/group/proj/archive.tar.gz", "", "no match"},
        {HostedGitKind::gitlab, "/group/proj/", "", "no match"},
        {HostedGitKind::gitlab, "/group/proj", "bad%", "no match"},
        {HostedGitKind::bitbucket, "/u/p/get/x", "", "no match"},
        {HostedGitKind::bitbucket, "/u/p/", "", "u p -"},
        {HostedGitKind::sourcehut, "/u/p/archive/x", "", "no match"},
        {HostedGitKind::sourcehut, "/~u/p", "v1", "~u p #v1"},
        {HostedGitKind::gist, "/abc123", "", "- abc123 -"},
        {HostedGitKind::gist, "/u/abc123", "", "u abc123 -"},
        {HostedGitKind::gist, "/u/abc123/raw/f", "", "no match"},
        {HostedGitKind::gist, "/u//x", "", "- u -"},
        {HostedGitKind::gist, "/u/p%2", "", "no match"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(show(hosted_git_extract(c.kind, c.path, c.fragment)), c.expected)
            << hosted_git_type_name(c.kind) << " " << c.path << " #" << c.fragment;
}

TEST(HostedGit, Renderers)
{
    const std::optional<std::string> user = "u";
    const std::optional<std::string> main = "main";
    const std::optional<std::string> empty = "";
    EXPECT_EQ(hosted_git_shortcut(HostedGitKind::github, user, "p", main), "github:u/p#main");
    EXPECT_EQ(hosted_git_ssh(HostedGitKind::github, user, "p", main), "git@github.com:u/p.git#main");
    EXPECT_EQ(hosted_git_https(HostedGitKind::github, std::string("tok"), user, "p", empty),
        "git+https://tok@github.com/u/p.git");
    EXPECT_EQ(hosted_git_https(HostedGitKind::github, std::string(""), user, "p", std::nullopt),
        "git+https://github.com/u/p.git");
    EXPECT_EQ(hosted_git_https(HostedGitKind::sourcehut, std::string("tok"), user, "p", main),
        "https://git.sr.ht/u/p.git#main");
    EXPECT_EQ(hosted_git_sshurl(HostedGitKind::gist, std::nullopt, "abc", std::nullopt),
        "git+ssh://git@gist.github.com/abc.git");
    EXPECT_EQ(hosted_git_git(HostedGitKind::gist, std::nullopt, std::nullopt, "abc", main),
        "git://gist.github.com/abc.git#main");
    EXPECT_FALSE(hosted_git_git(HostedGitKind::gitlab, std::nullopt, user, "p", main));
}

TEST(HostedGit, RefusesWhatIsNoRepository)
{
    for (const char* text : {"", "latest", "https://example.com/u/p", "./u/p", "gitlab:",
             "https://github.com/u", "ftp://github.com/u/p"})
        EXPECT_FALSE(HostedGitInfo::from_url(text)) << text;
}

// Every form that hosted-git-info reads, read by us to the same host, parts, default
// representation and rendered URLs.
TEST(HostedGit, AgreesWithHostedGitInfo)
{
    const char* inputs[] = {
        "github:u/p", "github:u/p#main", "u/p", "u/p#semver:^1.2.0", "gitlab:group/sub/proj#dev",
        "bitbucket:team/repo", "gist:abc123", "sourcehut:~u/p",
        "git@github.com:u/p.git", "git@github.com:u/p.git#v1.0.0", "git@gitlab.com:g/p.git",
        "git+ssh://git@github.com/u/p.git#main", "git+ssh://git@github.com:u/p.git", "ssh://git@bitbucket.org/t/r.git",
        "git+https://github.com/u/p.git", "git+https://user:secret@github.com/u/p.git#x", "https://github.com/u/p",
        "https://github.com/u/p/tree/dev", "https://www.github.com/u/p.git", "git://github.com/u/p.git#abc",
        "https://gitlab.com/group/sub/proj.git", "https://bitbucket.org/team/repo#feature",
        "https://gist.github.com/u/abc123", "git+https://gist.github.com/abc123.git", "https://git.sr.ht/~u/p",
        "git+ssh://git@git.sr.ht/~u/p.git#v2", "http://github.com/u/p", "git+http://github.com/u/p",
        "https://github.com/u/p/blob/main", "https://example.com/u/p.git", "git@example.com:u/p.git",
        "gitlab:group/proj/-/tree/x",
    };
    std::vector<std::string> queries;
    for (const char* input : inputs)
        queries.push_back(std::string("hosted\t") + input);
    const std::vector<testing::ReferenceLine> reference = testing::run_npm_reference(queries);
    if (reference.empty())
        GTEST_SKIP() << "node with npm's hosted-git-info is not available";

    for (size_t i = 0; i < std::size(inputs); i++) {
        SCOPED_TRACE(inputs[i]);
        const testing::ReferenceLine& theirs = reference[i];
        const std::optional<HostedGitInfo> ours = HostedGitInfo::from_url(inputs[i]);
        if (theirs.text(0) == "none") {
            EXPECT_FALSE(ours);
            continue;
        }
        ASSERT_TRUE(ours);
        EXPECT_EQ(hosted_git_type_name(ours->kind), theirs.text(0));
        EXPECT_EQ(ours->parts.user.value_or(""), theirs.text(1));
        EXPECT_EQ(ours->parts.project, theirs.text(2));
        EXPECT_EQ(ours->parts.committish.value_or(""), theirs.text(3));
        EXPECT_EQ(hosted_git_representation_name(ours->default_representation), theirs.text(4));
        EXPECT_EQ(ours->auth.value_or(""), theirs.text(5));
        if (ours->parts.user || ours->kind == HostedGitKind::gist) {
            EXPECT_EQ(ours->ssh(), theirs.text(6));
            EXPECT_EQ(ours->sshurl(), theirs.text(7));
            // sourcehut serves its https clones under the .git name too; hosted-git-info drops it.
            if (ours->kind != HostedGitKind::sourcehut)
                EXPECT_EQ(ours->https(), theirs.text(8));
            EXPECT_EQ(ours->shortcut(), theirs.text(9));
            EXPECT_EQ(ours->git().value_or(""), theirs.text(10));
        }
    }
}

} // namespace
} // namespace kiv::install
