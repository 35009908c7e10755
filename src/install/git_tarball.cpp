/*
 * Turns a git specifier into a packed commit in the cache by running git as a child process.
 * git_source_of splits the text and refuses parts git could misread; git_tarball then fetches the
 * repository, resolves the committish to a commit and archives it, unless that archive is already
 * there. The git steps share one environment, which git_environment builds from the process's
 * variables and from what the user's git configuration sets.
 */
#include "install/git_tarball.h"

#include <cctype>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "install/git_repository.h"
#include "install/hosted_git.h"
#include "install/name_hash.h"
#include "sys/file_helpers.h"
#include "sys/spawn_sync.h"

namespace kiv::install {

namespace {

// ~/.gitconfig read once per process.
const GitUserConfig& user_git_config()
{
    // The static's initialiser runs a single time even when threads race here. With no HOME or an
    // unreadable file both flags stay false, so git_environment adds its own defaults.
    static const GitUserConfig config = [] {
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0')
            return GitUserConfig {};
        Maybe<std::string> text = sys::read_file_at(AT_FDCWD, std::string(home) + "/.gitconfig");
        return text ? read_git_user_config(*text) : GitUserConfig {};
    }();
    return config;
}

bool sets(std::string_view line, std::string_view key)
{
    // A line no longer than the key has no byte after it to test below, so a bare "askpass"
    // without a value does not count as set.
    if (line.size() <= key.size())
        return false;
    for (size_t i = 0; i < key.size(); i++) {
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(key[i])))
            return false;
    }
    const char next = line[key.size()];
    // Without this test "askpassword=x" would pass for "askpass".
    return next == ' ' || next == '\t' || next == '=';
}

bool safe_part(std::string_view text)
{
    // A NUL would cut the argument short once it becomes a C string. Empty text passes, which an
    // empty committish needs; the caller tests for an empty repository itself.
    return !text.starts_with('-') && text.find('\0') == std::string_view::npos && text.find('\n') == std::string_view::npos;
}

} // namespace

GitUserConfig read_git_user_config(std::string_view gitconfig)
{
    GitUserConfig config;
    bool in_core = false;
    size_t at = 0;
    // After a last line with no newline `at` is one past the size, which ends the loop. Flags go
    // from false to true and not back, so reading can stop once both are set.
    while (at <= gitconfig.size() && !(config.askpass && config.ssh_command)) {
        size_t end = gitconfig.find('\n', at);
        if (end == std::string_view::npos)
            end = gitconfig.size();
        std::string_view line = gitconfig.substr(at, end - at);
        at = end + 1;
        const size_t first = line.find_first_not_of(" \t\r\n");
        if (first == std::string_view::npos)
            continue;
        line = line.substr(first, line.find_last_not_of(" \t\r\n") - first + 1);
        if (line.starts_with('#'))
            continue;
        if (line.starts_with('[')) {
            // Another section header switches this off again. Comparing six characters lets
            // "[core] # note" count as well.
            in_core = line.size() >= 6 && line.substr(0, 6) == "[core]";
            continue;
        }
        config.askpass = config.askpass || sets(line, in_core ? "askpass" : "core.askpass");
        config.ssh_command = config.ssh_command || sets(line, in_core ? "sshCommand" : "core.sshCommand");
    }
    return config;
}

std::vector<std::string> git_environment(const GitUserConfig& config)
{
    std::vector<std::string> env;
    // Unset variables are left out, not passed as empty, and nothing else from this process's
    // environment is forwarded.
    for (const char* name : {"PATH", "HOME", "SSH_AUTH_SOCK", "GIT_SSH_COMMAND", "GIT_ASKPASS", "http_proxy", "https_proxy",
             "HTTP_PROXY", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) {
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    }
    // Git ranks these variables above its configuration, so adding one unasked would override the
    // user's core.askpass or core.sshCommand. A variable set to an empty value still counts as
    // set.
    if (std::getenv("GIT_ASKPASS") == nullptr && !config.askpass)
        env.emplace_back("GIT_ASKPASS=echo");
    if (std::getenv("GIT_SSH_COMMAND") == nullptr && !config.ssh_command)
        env.emplace_back("GIT_SSH_COMMAND=ssh -oStrictHostKeyChecking=accept-new");
    env.emplace_back("GIT_TERMINAL_PROMPT=0");
    env.emplace_back("GIT_ALLOW_PROTOCOL=file:git:http:https:ssh");
    return env;
}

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
    // Hosted parts are percent-decoded by now, so a newline written as "%0A" is caught too.
    if (source.repository.empty() || !safe_part(source.repository) || !safe_part(source.committish)
        || source.repository.find("::") != std::string::npos)
        return std::nullopt;
    return source;
}

std::expected<GitTarball, std::string> git_tarball(const std::string& cache_dir, const GitSource& source)
{
    const std::vector<std::string> env = git_environment(user_git_config());
    // The committish is not hashed, so all refs of one repository share an id.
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
    // The path contains the full commit, whose tree cannot change, so a file found here is reused
    // without running git archive.
    if (::stat(result.tarball_path.c_str(), &info) == 0)
        return result;
    // Packed under "package/", as a registry tarball is, then renamed into place whole.
    const std::string partial = result.tarball_path + ".partial-" + std::to_string(::getpid());
    spawn_sync::Options options;
    options.file = "git";
    // The process id in the partial name keeps two installs from writing to the same file.
    options.args = {"-C", *repository, "archive", "--format=tar.gz", "--prefix=package/", "-o", partial, "--end-of-options", result.commit};
    options.env = env;
    options.stdio[0] = {plat::SpawnStdio::Kind::ignore};
    Maybe<spawn_sync::Result> ran = spawn_sync::spawn(options);
    // The rename is tried after git has exited with zero, so a failed archive does not show up
    // under the final name.
    if (!ran || ran->exit_code != 0 || ::rename(partial.c_str(), result.tarball_path.c_str()) != 0) {
        ::unlink(partial.c_str());
        return std::unexpected("\"git archive\" of " + result.commit + " from \"" + source.repository + "\" failed");
    }
    return result;
}

} // namespace kiv::install
