#pragma once
// Git dependencies in the package cache: one bare repository per repository, cloned the first
// time and fetched into afterwards with the system `git`, and a committish (branch, tag, commit
// prefix or nothing) turned into its full commit there. Also the splitting of the repository
// texts kiv.lock and pnpm-lock.yaml store.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_list.h"
#include "install/resolution.h"

namespace kiv::install {

struct GitFailure {
    // "RepositoryNotFound" when git said so, else "GitCommandFailed" (or the start failure's name).
    std::string error;
    // The message for the log; empty where the first try's failure stays quiet.
    std::string message;
};

class GitRepository {
public:
    // "000000000000001f.git": the task id in 16 hexadecimal digits.
    static std::string folder_name(uint64_t task_id);

    // Clones `url` into `cache_dir`/folder_name(task_id), bare, or fetches into the copy already
    // there; the repository's path. `env` is the child's environment ("NAME=value"; ours when
    // absent). `attempt` counts the caller's tries (a first try's failure is not logged unless the
    // repository does not exist).
    static std::expected<std::string, GitFailure> download(const std::optional<std::vector<std::string>>& env,
        std::string_view cache_dir, uint64_t task_id, std::string_view name, std::string_view url, uint8_t attempt);

    // The full commit `committish` names in the cached repository (the newest of HEAD for none).
    static std::expected<std::string, GitFailure> find_commit(const std::optional<std::vector<std::string>>& env,
        std::string_view cache_dir, uint64_t task_id, std::string_view name, std::string_view committish);

    // Downloads made by this process.
    static uint64_t download_count();
};

// "git+repo.git#main" -> repo "repo.git", committish "main" (split at the last '#').
Repository parse_git_repository_text(std::string_view text, ByteList& strings);
// "github:owner/repo#ref" -> owner, repo, committish.
Repository parse_github_repository_text(std::string_view text, ByteList& strings);

// The name of a git package whose package.json gives none: the repo's last path part, or else the
// 20 bytes of the SHA-1 of the specifier as written.
std::string name_from_repository(std::string_view repo, std::string_view specifier);

} // namespace kiv::install
