// Git dependencies' cache against a local bare repository (this machine reaches no git host):
// cloned once, fetched into afterwards, committishes resolved to commits; and the repository
// texts of lockfiles split into their parts.

#include <gtest/gtest.h>

#include <cstdlib>

#include "install/git_repository.h"

#include "temporary_directory.h"

using namespace kiv;
using namespace kiv::install;

namespace {


int shell(const std::string& command) { return std::system(("(" + command + ") > /dev/null 2>&1").c_str()); }

std::string output_of(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe))
            out.append(buffer, n);
        ::pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace

TEST(GitRepository, ClonesFetchesAndFindsCommits)
{
    if (shell("git --version") != 0)
        GTEST_SKIP() << "git is not installed";
    test_support::TemporaryDirectory work;
    const std::string source = work.path + "/source";
    const std::string git = "git -c user.name=t -c user.email=t@t -c init.defaultBranch=main -C " + source;
    ASSERT_EQ(shell("git init -q " + source + " && " + git + " commit -q --allow-empty -m one && " + git + " tag v1"), 0);
    const std::string first = output_of(git + " rev-parse HEAD");
    const std::string cache = work.path + "/cache";
    ASSERT_EQ(shell("mkdir " + cache), 0);

    auto cloned = GitRepository::download(std::nullopt, cache, 0x1f, "pkg", "file://" + source, 1);
    ASSERT_TRUE(cloned) << cloned.error().error;
    EXPECT_EQ(*cloned, cache + "/000000000000001f.git");
    EXPECT_EQ(GitRepository::find_commit(std::nullopt, cache, 0x1f, "pkg", "").value_or("?"), first);

    ASSERT_EQ(shell(git + " commit -q --allow-empty -m two && " + git + " branch -q feature"), 0);
    const std::string second = output_of(git + " rev-parse HEAD");
    ASSERT_TRUE(GitRepository::download(std::nullopt, cache, 0x1f, "pkg", "file://" + source, 1));
    EXPECT_EQ(GitRepository::find_commit(std::nullopt, cache, 0x1f, "pkg", "feature").value_or("?"), second);
    EXPECT_EQ(GitRepository::find_commit(std::nullopt, cache, 0x1f, "pkg", "v1").value_or("?"), first);
    EXPECT_EQ(GitRepository::find_commit(std::nullopt, cache, 0x1f, "pkg", first.substr(0, 10)).value_or("?"), first);

    // A committish that looks like an option is still a revision, and finds nothing.
    auto missing = GitRepository::find_commit(std::nullopt, cache, 0x1f, "pkg", "--output=/tmp/x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "no commit matching \"--output=/tmp/x\" found for \"pkg\" (but repository exists)");

    auto absent = GitRepository::download(std::nullopt, cache, 2, "nothing", "file://" + work.path + "/no-such", 1);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().error, "RepositoryNotFound");
    EXPECT_EQ(absent.error().message, "\"git clone\" for \"nothing\" failed");
    EXPECT_GE(GitRepository::download_count(), 3u);
}

TEST(GitRepository, FolderNamesAndTexts)
{
    EXPECT_EQ(GitRepository::folder_name(0), "0000000000000000.git");
    EXPECT_EQ(GitRepository::folder_name(UINT64_MAX), "ffffffffffffffff.git");

    ByteList strings;
    auto parts = [&](const Repository& r) {
        const std::string_view buffer = strings.view();
        return std::string(r.owner.slice(buffer)) + "|" + std::string(r.repo.slice(buffer)) + "|" + std::string(r.committish.slice(buffer));
    };
    const std::pair<std::string_view, std::string_view> git_cases[] = {
        {"git+repo.git#main", "|repo.git|main"}, {"git+", "||"}, {"https://h/x.git", "|https://h/x.git|"}, {"a#b#c", "|a#b|c"}};
    for (const auto& [text, expected] : git_cases)
        EXPECT_EQ(parts(parse_git_repository_text(text, strings)), expected) << text;
    const std::pair<std::string_view, std::string_view> github_cases[] = {
        {"github:owner/repo#feature/x", "owner|repo|feature/x"}, {"owner/repo", "owner|repo|"}, {"a/b/c", "a/b|c|"}};
    for (const auto& [text, expected] : github_cases)
        EXPECT_EQ(parts(parse_github_repository_text(text, strings)), expected) << text;

    EXPECT_EQ(name_from_repository("team/pkg.git#main", "x"), "pkg.git");
    EXPECT_EQ(name_from_repository("team/", "github:team/").size(), 20u);
    EXPECT_EQ(name_from_repository("", "a"), name_from_repository("#x", "a"));
}
