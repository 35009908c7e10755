#pragma once
// The process-wide file-system object's top-level directory (what relative user paths resolve against)
// and the path arithmetic that depends on it: relative paths, longest common directories, directory
// containment and unique temporary names.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sys/any_error.h"
#include "sys/locks.h"
#include "sys/sys_error.h"

namespace kiv {

class FileSystem {
public:
    // The published object; reading it before `publish_instance` is a fatal error.
    static FileSystem& instance();
    static bool has_instance();
    // Publishes the object with its top-level directory; a second call keeps the first value.
    static void publish_instance(std::string top_level_dir);

    // Runs `reader` with the top-level directory while holding the shared side of its lock.
    template<typename Reader>
    auto with_top_level_dir(Reader&& reader)
    {
        struct SharedHold {
            RwLock& lock;
            explicit SharedHold(RwLock& l) : lock(l) { lock.lock_shared(); }
            ~SharedHold() { lock.unlock_shared(); }
        } hold(top_level_lock_);
        return reader(std::string_view(top_level_dir_));
    }
    // The working-directory change: under the exclusive side, the view becomes `cwd` followed by '/'.
    void replace_top_level_dir(std::string_view cwd);

    // Writes ".<16 hex digits>-<8 HEX digits>.<extension>" and a NUL into `out`; the view excludes the NUL.
    // Fails with NoSpaceLeft when it does not fit.
    static std::expected<std::string_view, AnyErrorCode> temporary_name(std::string_view extension,
        std::span<char> out, uint64_t hash);

private:
    explicit FileSystem(std::string top_level_dir) : top_level_dir_(std::move(top_level_dir)) {}

    RwLock top_level_lock_;
    std::string top_level_dir_;  // owned here; replaced only under the exclusive lock
    static std::atomic<uint32_t> temporary_name_counter_;
};

enum class PathRelation : uint8_t { inside = 0, same = 1, unrelated = 2 };

namespace path {

// The relative path from `from` to `to` (relative inputs resolve against the top-level directory),
// as a view into `out` (at least plat::path_max bytes are used) or empty.
Maybe<std::string_view> relative_to_buf(std::span<char> out, std::string_view from, std::string_view to);
// The same into this thread's result buffer, valid until the next relative-path call on the thread.
Maybe<std::string_view> relative(std::string_view from, std::string_view to);
// The same as a new string of exactly the result's length.
Maybe<std::string> relative_owned(std::string_view from, std::string_view to);
// The same copied into `out` and followed by a NUL that the result does not count.
Maybe<std::string_view> relative_into_z(std::span<char> out, std::string_view from, std::string_view to);
// The relative-path step alone, for absolute normalised inputs; returns the length written.
Maybe<size_t> relative_of_normalized(std::span<char> out, std::string_view from, std::string_view to);

// Longest common directory of two paths (ends with '/'), '/' the only separator.
std::string_view common_directory(std::string_view a, std::string_view b);
// The same, '/' and '\' both separators.
std::string_view common_directory_any_separator(std::string_view a, std::string_view b);
// List forms, '/' and '\' both separators.
std::string_view common_directory_of(std::span<const std::string_view> paths);
std::optional<std::string_view> common_directory_of_if_any(std::span<const std::string_view> paths);

// Whether `path` is `directory` itself, lies inside it, or neither (ASCII case-insensitive).
PathRelation relation_to_directory(std::string_view directory, std::string_view path);
// True when the directory part of the path contains "/node_modules/".
bool is_inside_node_modules(std::string_view path);

} // namespace path

} // namespace kiv
