#pragma once
// mv without the interpreter: option parsing, the target check, the decision it leads to, and the
// batches of at most five renames that run on workers. Nothing is copied: a move across file
// systems fails with the system's error.

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sys/sys_error.h"

namespace kiv::shell {

struct MvOptions {
    // Recorded; none of them changes what is moved or printed.
    bool force = false;
    bool no_dereference = false;
    bool interactive = false;
    bool no_clobber = false;
    bool verbose = false;
};

struct MvArgs {
    MvOptions options;
    size_t first = 0;   // index of the first source
    size_t target = 0;  // index of the target (the last argument)
    std::string error;  // the whole message when parsing failed
};

MvArgs parse_mv_args(std::span<const std::string_view> args);

inline constexpr size_t mv_batch_size = 5;

// The target check (worker): a directory (its descriptor stays open for the batches), not a
// directory, or the failure to open it.
struct MvTargetCheck {
    bool is_directory = false;
    Fd directory_fd = fd_none;
    std::optional<SysError> error;
};

MvTargetCheck check_mv_target(Fd cwd, const char* target);

// What the check means for `source_count` sources: nothing when the move goes ahead (with
// `target_is_dir` set), else the whole failure text.
std::optional<std::string> decide_mv_target(const MvTargetCheck& check, size_t source_count,
    std::string_view target, bool& target_is_dir);

struct MvBatch {
    std::vector<std::string> sources;
    std::string target;
    Fd cwd = fd_none;
    bool target_is_dir = false;
    Fd target_fd = fd_none;                     // when the target is a directory
    const std::atomic<bool>* stop = nullptr;    // set once any batch of the command failed
    std::optional<SysError> error;
};

// Runs one batch (worker).
void run_mv_batch(MvBatch& batch);

// Moves `source` into the open directory `target_fd` under the source's last path component.
std::optional<SysError> move_into_directory(Fd cwd, Fd target_fd, std::string_view target_path, const char* source);

} // namespace kiv::shell
