#include "install/git_tarball.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "install/git_repository.h"
#include "install/hosted_git.h"
#include "install/name_hash.h"
#include "sys/spawn_sync.h"

namespace kiv::install {

namespace {

// git's environment: the caller's PATH and HOME, no prompt for credentials, and only transports
// that move data.
std::vector<std::string> git_environment()
{
    std::vector<std::string> env;
    for (const char* name : {"PATH", "HOME", "SSH_AUTH_SOCK", "GIT_SSH_COMMAND", "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) {
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    }
    env.emplace_back("GIT_TERMINAL_PROMPT=0");
    env.emplace_back("GIT_ALLOW_PROTOCOL=file:git:http:https:ssh");
    return env;
}

bool safe_part(std::string_view text)
{
    return !text.starts_with('-') && text.find('\0') == std::string_view::npos && text.find('\n') == std::string_view::npos;
}

} // namespace

bool looks_like_git_specifier(std::string_view specifier)
{
    return specifier.starts_with("git+") || specifier.starts_with("git://") || specifier.starts_with("github:")
        || specifier.starts_with("gitlab:") || specifier.starts_with("bitbucket:");
}

std::optional<GitSource> git_source_of(std::string_view specifier)
{
    GitSource source;
    if (specifier.starts_with("git+") || specifier.starts_with("git://")) {
        std::string_view rest = specifier.starts_with("git+") ? specifier.substr(4) : specifier;
        const size_t hash = rest.rfind('#');
        source.repository = std::string(rest.substr(0, hash));
        if (hash != std::string_view::npos)
            source.committish = std::string(rest.substr(hash + 1));
    } else if (std::optional<HostedGitInfo> hosted = HostedGitInfo::from_url(specifier)) {
        source.committish = hosted->parts.committish.value_or("");
        hosted->parts.committish.reset();
        HostedGitInfo plain = *hosted;
        source.repository = plain.https();
        if (source.repository.starts_with("git+"))
            source.repository.erase(0, 4);
    } else {
        return std::nullopt;
    }
    if (source.repository.empty() || !safe_part(source.repository) || !safe_part(source.committish)
        || source.repository.find("::") != std::string::npos)
        return std::nullopt;
    return source;
}

std::expected<GitTarball, std::string> git_tarball(const std::string& cache_dir, const GitSource& source)
{
    const std::vector<std::string> env = git_environment();
    const uint64_t id = package_name_hash("git:" + source.repository);
    auto repository = GitRepository::download(env, cache_dir, id, source.repository, source.repository, 2);
    if (!repository)
        return std::unexpected(repository.error().message.empty() ? "\"git clone\" for \"" + source.repository + "\" failed"
                                                                  : repository.error().message);
    auto commit = GitRepository::find_commit(env, cache_dir, id, source.repository, source.committish);
    if (!commit || commit->size() != 40)
        return std::unexpected("no commit matching \"" + source.committish + "\" found for \"" + source.repository + "\"");
    GitTarball result;
    result.commit = *commit;
    result.resolved = "git+" + source.repository + "#" + result.commit;
    result.tarball_path = *repository + "-" + result.commit + ".tgz";
    struct stat info {};
    if (::stat(result.tarball_path.c_str(), &info) == 0)
        return result;
    // Packed under "package/", as a registry tarball is, then renamed into place whole.
    const std::string partial = result.tarball_path + ".partial-" + std::to_string(::getpid());
    spawn_sync::Options options;
    options.file = "git";
    options.args = {"-C", *repository, "archive", "--format=tar.gz", "--prefix=package/", "-o", partial, "--end-of-options", result.commit};
    options.env = env;
    options.stdio[0] = {plat::SpawnStdio::Kind::ignore};
    Maybe<spawn_sync::Result> ran = spawn_sync::spawn(options);
    if (!ran || ran->exit_code != 0 || ::rename(partial.c_str(), result.tarball_path.c_str()) != 0) {
        ::unlink(partial.c_str());
        return std::unexpected("\"git archive\" of " + result.commit + " from \"" + source.repository + "\" failed");
    }
    return result;
}

} // namespace kiv::install
