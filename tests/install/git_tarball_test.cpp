// Git specifiers to the repository git clones and the committish, and the ones refused because git
// would read a part of them as an option or a command-running transport.
#include <gtest/gtest.h>

#include "install/git_tarball.h"

namespace kiv::install {
namespace {

TEST(GitTarball, SourceOfSpecifier)
{
    const struct {
        const char* specifier;
        const char* expected;
    } cases[] = {
        {"git+file:///srv/repo.git#v1", "file:///srv/repo.git | v1"},
        {"git+file:///srv/repo.git", "file:///srv/repo.git | "},
        {"git+https://example.com/a/b.git#main", "https://example.com/a/b.git | main"},
        {"git://example.com/a/b.git#1f2e3d", "git://example.com/a/b.git | 1f2e3d"},
        {"github:user/repo#feature", "https://github.com/user/repo.git | feature"},
        {"github:user/repo", "https://github.com/user/repo.git | "},
        {"git+file:///srv/repo.git#--upload-pack=touch", "refused"},
        {"git+--upload-pack=touch /tmp/x", "refused"},
        {"git+ext::sh -c touch% /tmp/x", "refused"},
        {"^1.2.0", "refused"},
    };
    for (const auto& c : cases) {
        const std::optional<GitSource> source = git_source_of(c.specifier);
        const std::string shown = source ? source->repository + " | " + source->committish : "refused";
        EXPECT_EQ(shown, c.expected) << c.specifier;
    }
}

} // namespace
} // namespace kiv::install
