// Git specifiers to the repository git clones and the committish, and the ones refused because git
// would read a part of them as an option or a command-running transport; the ~/.gitconfig settings
// that keep git's ask-pass and ssh defaults out, and the environment git gets.
#include <algorithm>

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

TEST(GitTarball, UserConfig)
{
    struct Case {
        const char* text;
        bool askpass;
        bool ssh_command;
    };
    const Case cases[] = {
        {"", false, false},
        {"[core]\n\taskpass = /usr/bin/ksshaskpass\n", true, false},
        {"[core]\n  sshCommand=ssh -i key\n", false, true},
        {"[CORE]\n  askpass = x\n", false, false},
        {"[core]\n  ASKPASS = x\n  SSHCOMMAND x\n", true, true},
        {"core.askpass = x\ncore.sshCommand = y\n", true, true},
        {"[user]\n  askpass = x\n", false, false},
        {"[core \"sub\"]\n  askpass = x\n", false, false},
        {"[core]\n# askpass = x\n  askpassx = y\n", false, false},
        {"[core]\r\n\tsshCommand = ssh\r\n[user]\r\n\taskpass = no\r\n", false, true},
        {"[core\n askpass = x\n", false, false},
    };
    for (const Case& c : cases) {
        const GitUserConfig config = read_git_user_config(c.text);
        EXPECT_EQ(config.askpass, c.askpass) << c.text;
        EXPECT_EQ(config.ssh_command, c.ssh_command) << c.text;
    }
}

TEST(GitTarball, EnvironmentDefaults)
{
    auto has = [](const std::vector<std::string>& env, std::string_view entry) {
        return std::find(env.begin(), env.end(), entry) != env.end();
    };
    ::unsetenv("GIT_ASKPASS");
    ::unsetenv("GIT_SSH_COMMAND");
    std::vector<std::string> env = git_environment({});
    EXPECT_TRUE(has(env, "GIT_ASKPASS=echo"));
    EXPECT_TRUE(has(env, "GIT_SSH_COMMAND=ssh -oStrictHostKeyChecking=accept-new"));
    EXPECT_TRUE(has(env, "GIT_TERMINAL_PROMPT=0"));
    env = git_environment({true, true});
    EXPECT_FALSE(std::any_of(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("GIT_ASKPASS=") || e.starts_with("GIT_SSH_COMMAND="); }));
    ::setenv("GIT_SSH_COMMAND", "ssh -i mine", 1);
    env = git_environment({});
    EXPECT_TRUE(has(env, "GIT_SSH_COMMAND=ssh -i mine"));
    EXPECT_EQ(std::count_if(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("GIT_SSH_COMMAND="); }), 1);
    ::unsetenv("GIT_SSH_COMMAND");
}

} // namespace
} // namespace kiv::install
