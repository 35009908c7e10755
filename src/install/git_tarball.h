#pragma once
// Git dependencies as tarballs: a specifier ("git+file:///r.git#v1", "git+https://host/r.git#main",
// "github:user/repo#ref") names a repository and a committish; the repository is kept bare in the
// cache (`git_repository.h`), the committish turned into its commit, and that commit's tree packed
// once as a tarball in the cache, which the install then treats as any local tarball. A resolved
// dependency is written "git+<repository>#<full commit>", so the lockfile pins the commit.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::install {

struct GitSource {
    // What git clones: "file:///r.git", "https://github.com/user/repo.git".
    std::string repository;
    // Branch, tag or commit; empty for the default branch.
    std::string committish;
};

// The repository and committish of a git or GitHub specifier; none for any other. A repository or
// committish that begins with "-" is refused (git would read it as an option), and so are the
// transports that run commands ("ext::").
std::optional<GitSource> git_source_of(std::string_view specifier);
// Whether `specifier` is one git_source_of reads (safe or not): the resolver hands it here.
bool looks_like_git_specifier(std::string_view specifier);

struct GitTarball {
    std::string commit;
    // The packed commit in the cache.
    std::string tarball_path;
    // "git+<repository>#<commit>".
    std::string resolved;
};
std::expected<GitTarball, std::string> git_tarball(const std::string& cache_dir, const GitSource& source);

// Whether a ~/.gitconfig text sets core.askpass and core.sshCommand (in a [core] section, or
// written out in full), so git's own defaults for them stay out of the way.
struct GitUserConfig {
    bool askpass = false;
    bool ssh_command = false;
};
GitUserConfig read_git_user_config(std::string_view gitconfig);

// The environment git runs with: PATH, HOME, the SSH agent and proxies passed on, no prompts, only
// transports that move data, and (unless the environment or `config` sets them) an ask-pass that
// answers nothing and ssh that accepts a host it has not met but never a changed host key.
std::vector<std::string> git_environment(const GitUserConfig& config);

} // namespace kiv::install
