/*
 * Keeps bare git repositories in a cache folder by running the system git, and splits stored
 * repository texts into their fields. The task id alone decides a repository's folder, so download
 * and find_commit meet in the same place when given the same cache folder and id, and download has
 * to succeed before find_commit can find anything. Both go through run_git, which sorts failures
 * into two error names, and then add the message their caller logs. The text parsers start no
 * process; they write their strings into a buffer the caller passes.
 */
#include "install/git_repository.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/sha.h>
#include <unistd.h>

#include "sys/spawn_sync.h"

namespace kiv::install {

namespace {

// Shared by the whole process and atomic, so simultaneous downloads don't lose counts.
std::atomic<uint64_t> downloads {0};

// Adds a slash only when one is missing, so "/cache" and "/cache/" lead to the same repository.
std::string repository_path(std::string_view cache_dir, uint64_t task_id)
{
    std::string path(cache_dir);
    if (path.empty() || path.back() != '/')
        path += '/';
    path += GitRepository::folder_name(task_id);
    return path;
}

// git's standard output, or the failure with git's "does not exist" recognised.
std::expected<std::string, GitFailure> run_git(const std::optional<std::vector<std::string>>& env, std::vector<std::string> args)
{
    spawn_sync::Options options;
    options.file = "git";
    options.args = std::move(args);
    options.env = env;
    // The child reads nothing from our standard input.
    options.stdio[0] = {plat::SpawnStdio::Kind::ignore};
    auto result = spawn_sync::spawn(options);
    // A git that could not be started is reported under the same name as one that ran and failed.
    if (!result)
        return std::unexpected(GitFailure {"GitCommandFailed", {}});
    if (result->exit_code == 0)
        return std::move(result->stdout_bytes);
    const std::string& errors = result->stderr_bytes;
    // git's exit code doesn't tell a missing repository apart, so its error text is searched. The
    // result matters to download, which words a first failure only for this case.
    const bool missing = errors.find("does not exist") != std::string::npos || errors.find("not found") != std::string::npos
        || errors.find("does not appear to be a git repository") != std::string::npos;
    return std::unexpected(GitFailure {missing ? "RepositoryNotFound" : "GitCommandFailed", {}});
}

void append_repository_part(semver::String& field, std::string_view text, ByteList& strings)
{
    field = semver::String::init_append(strings, text);
}

} // namespace

std::string GitRepository::folder_name(uint64_t task_id)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string name(16, '0');
    // Fills from the right, four bits a step: for 0xa5, index 15 gets "5", index 14 gets "a" and
    // the rest stay "0". Sixteen digits hold all 64 bits, so different ids never share a folder.
    for (int i = 15; i >= 0; i--, task_id >>= 4)
        name[i] = digits[task_id & 15];
    return name + ".git";
}

uint64_t GitRepository::download_count() { return downloads.load(); }

std::expected<std::string, GitFailure> GitRepository::download(const std::optional<std::vector<std::string>>& env,
    std::string_view cache_dir, uint64_t task_id, std::string_view name, std::string_view url, uint8_t attempt)
{
    // Counted before anything can fail, so fetches and failed tries are included.
    downloads.fetch_add(1);
    const std::string path = repository_path(cache_dir, task_id);
    // Opened only to learn whether the folder exists. O_DIRECTORY makes a plain file at this path
    // an error instead of a cached repository.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        auto fetched = run_git(env, {"-C", path, "fetch", "--quiet"});
        if (!fetched) {
            // Set on every try, unlike the clone's message below, which depends on `attempt`.
            fetched.error().message = "\"git fetch\" for \"" + std::string(name) + "\" failed";
            return std::unexpected(fetched.error());
        }
        return path;
    }
    // Only a missing folder leads to a clone. Other errors, such as a permission problem, return
    // the system's text as the error name with an empty message. errno must be read before another
    // call changes it.
    if (errno != ENOENT)
        return std::unexpected(GitFailure {std::string(std::strerror(errno)), {}});
    // The "--" ends the options, so a url beginning with "-" is still taken as the repository.
    auto cloned = run_git(env, {"clone", "-c", "core.longpaths=true", "--quiet", "--bare", "--", std::string(url), path});
    if (!cloned) {
        // With attempt 1 a GitCommandFailed keeps its empty message; with attempt 2 it gets one.
        if (attempt > 1 || cloned.error().error == "RepositoryNotFound")
            cloned.error().message = "\"git clone\" for \"" + std::string(name) + "\" failed";
        return std::unexpected(cloned.error());
    }
    // A bare clone has no fetch refspec: without one a later fetch would move none of its branches
    // and tags.
    for (const char* refspec : {"+refs/heads/*:refs/heads/*", "+refs/tags/*:refs/tags/*"}) {
        // --add keeps both refspecs, where a plain set would replace the first with the second.
        // The leading "+" lets a fetch move a branch that was rewritten upstream.
        if (auto configured = run_git(env, {"-C", path, "config", "--add", "remote.origin.fetch", refspec}); !configured) {
            configured.error().message = "\"git clone\" for \"" + std::string(name) + "\" failed";
            return std::unexpected(configured.error());
        }
    }
    return path;
}

std::expected<std::string, GitFailure> GitRepository::find_commit(const std::optional<std::vector<std::string>>& env,
    std::string_view cache_dir, uint64_t task_id, std::string_view name, std::string_view committish)
{
    // Prints just the full hash of one commit. With no revision appended, git starts from HEAD.
    std::vector<std::string> args = {"-C", repository_path(cache_dir, task_id), "log", "--format=%H", "-1"};
    if (!committish.empty()) {
        // A committish that starts with "-" is still a revision.
        args.emplace_back("--end-of-options");
        args.emplace_back(committish);
    }
    auto output = run_git(env, std::move(args));
    if (!output) {
        // Replaces the message for any failure, while the error name from run_git is kept.
        output.error().message = "no commit matching \"" + std::string(committish) + "\" found for \"" + std::string(name)
            + "\" (but repository exists)";
        return std::unexpected(output.error());
    }
    std::string_view text = *output;
    const std::string_view blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    // Blank output counts as success with an empty string, so a caller has to check for that as
    // well as for an error.
    if (first == std::string_view::npos)
        return std::string();
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    return std::string(text);
}

Repository parse_git_repository_text(std::string_view text, ByteList& strings)
{
    if (text.size() > 3 && text.starts_with("git+"))
        text.remove_prefix(4);
    Repository repository;
    // Without a "#" the position is npos, so the substr below keeps the whole text and the
    // committish is empty.
    const size_t hash = text.rfind('#');
    append_repository_part(repository.repo, text.substr(0, hash), strings);
    append_repository_part(repository.committish, hash == std::string_view::npos ? std::string_view() : text.substr(hash + 1), strings);
    return repository;
}

Repository parse_github_repository_text(std::string_view text, ByteList& strings)
{
    if (text.size() >= 7 && text.starts_with("github:"))
        text.remove_prefix(7);
    const size_t hash = text.rfind('#');
    const std::string_view before = text.substr(0, hash);
    // Searched only ahead of the "#", so a slash in a branch name does no harm: "o/r#feat/x" gives
    // owner "o", repo "r" and committish "feat/x". Without a slash the owner is empty.
    const size_t slash = before.rfind('/');
    Repository repository;
    append_repository_part(repository.owner, slash == std::string_view::npos ? std::string_view() : before.substr(0, slash), strings);
    append_repository_part(repository.repo, slash == std::string_view::npos ? before : before.substr(slash + 1), strings);
    append_repository_part(repository.committish, hash == std::string_view::npos ? std::string_view() : text.substr(hash + 1), strings);
    return repository;
}

std::string name_from_repository(std::string_view repo, std::string_view specifier)
{
    // Cuts at the first "#", where the parsers above use the last. "owner/tool.git#v1" gives
    // "tool.git"; the suffix stays.
    repo = repo.substr(0, repo.find('#'));
    const size_t slash = repo.rfind('/');
    const std::string_view candidate = slash == std::string_view::npos ? repo : repo.substr(slash + 1);
    if (!candidate.empty())
        return std::string(candidate);
    // Reached when nothing follows the last slash, as in "owner/". The name is the raw digest, not
    // hexadecimal, and may contain zero bytes, so it is built with an explicit length. The same
    // specifier gives the same name each time.
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(specifier.data()), specifier.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof(digest));
}

} // namespace kiv::install
