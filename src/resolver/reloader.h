#pragma once
// The two reload modes' consumer of the file watcher. Hot mode hands batches of changed-path hashes
// to the script thread (through the sink the virtual machine installs); watch mode restarts the
// process. Both keep the resolver's view of changed directories fresh.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "resolver/watcher.h"

namespace kiv {
class EnvMap;
}

namespace kiv::resolver {

class Resolver;
struct DirEntry;

enum class ReloadMode : uint8_t { none = 0, hot = 1, watch = 2 };

struct ReloadTask {
    uint32_t hashes[8] = {};
    uint8_t count = 0;
};

class Reloader {
public:
    // What the owner of the reload supplies. `queue_reload` (hot mode) runs on the watcher thread and
    // must only hand the task over; `restart` (watch mode) does not return; `record_changed` feeds
    // the test runner's changed-files set when there is one; `has_loader` says whether a file
    // extension is one the transpiler loads.
    struct Hooks {
        std::function<void(const ReloadTask&)> queue_reload;
        std::function<void()> restart;
        std::function<void(std::string_view)> record_changed;
        std::function<bool(std::string_view extension)> has_loader;
        bool verbose = false;
    };

    // Creates the watcher and starts it; the resolver's directory-miss hook then feeds it. Failures
    // stop the process ("Failed to enable File Watcher: ..." / "Failed to start File Watcher").
    static Reloader* enable(Resolver& resolver, std::string_view entry_path, ReloadMode mode, Hooks hooks);

    static void on_file_update_hot(void* context, const WatchEvent* events, size_t count,
                                   std::optional<std::string>* names, size_t name_count, WatchList& list);
    static void on_file_update_watch(void* context, const WatchEvent* events, size_t count,
                                     std::optional<std::string>* names, size_t name_count, WatchList& list);

    // Whether a watch-mode restart clears the terminal: not when KIV_CONFIG_NO_CLEAR_TERMINAL_ON_RELOAD
    // is true; when it is not set, exactly when standard output has colours.
    static bool clear_terminal_flag(const EnvMap& env, bool stdout_has_colors);

    Watcher* watcher() const { return watcher_; }
    ReloadMode mode() const { return mode_; }
    bool entry_missing() const { return entry_missing_; }
    // Hot-mode tasks handed over and not yet taken by the script thread.
    std::atomic<uint32_t> pending_reloads {0};

private:
    Reloader() = default;
    template<typename Queue>
    void walk(const WatchEvent* events, size_t count, WatchList& list, bool hot, Queue&& queue);
    void print(std::string_view what, std::string_view path) const;

    std::unordered_map<std::string, DirEntry*> remembered_listings_;
    Resolver* resolver_ = nullptr;
    Watcher* watcher_ = nullptr;
    ReloadMode mode_ = ReloadMode::none;
    std::string top_level_dir_;
    std::string entry_dir_;
    std::string entry_path_;
    uint32_t entry_dir_hash_ = 0;
    uint32_t entry_hash_ = 0;
    bool entry_missing_ = false;
    Hooks hooks_;
};

// Set up by the test runner's changed-files mode; written by watch mode just before it restarts
// the process. Process-wide; set up before the watcher starts.
namespace test_changed_trigger {
void set_up(std::string trigger_path, std::vector<std::string> paths);
// Every path and a newline into the trigger file (mode 0664); errors are ignored, and nothing is
// written without a trigger file or paths.
void write();
}  // namespace test_changed_trigger

} // namespace kiv::resolver
