#pragma once
// Path watching for the script-facing fs.watch, on the file watcher's kernel queue (inotify here).
// One process-wide DirectoryWatchLoop owns a Watcher and its "File Watcher" thread; each watched
// path is a registration in its slots. A vnode watch on a directory only says that its entries
// changed, so the loop keeps a listing of every watched directory and compares it after each event
// to name the entries created, removed or renamed; files of a watched directory get vnode watches
// of their own so that writes to them are reported too. Events are handed to each FSWatcher handle
// in batches of at most 8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sys/locks.h"
#include "sys/sys_error.h"

namespace kiv::resolver {

class Watcher;
struct WatchEvent;
struct WatchList;

// kind 0: an entry created, removed or renamed; 1: its contents or attributes changed; 2: an error.
struct FSWatchEvent {
    enum Kind : uint64_t { rename = 0, change = 1, error = 2 };
    Kind kind = rename;
    std::string path; // relative to the watched path; the watched file's own name for a file
    SysError err;     // kind 2 only
};

class DirectoryWatchLoop;

struct FSEventsWatcher {
    // Called on the watcher thread, with the loop's locks held: they must not watch or unregister.
    using OnEvent = void (*)(void* context, FSWatchEvent&& event, bool is_file);
    using OnFlush = void (*)(void* context);

    OnEvent on_event = nullptr;
    OnFlush on_flush = nullptr;
    std::string path;
    DirectoryWatchLoop* loop = nullptr;
    void* context = nullptr;
    // When false, entries below a direct child of the path are not reported.
    bool recursive = false;

    // Empties the registration's slot and stops watching what only it watched; the owner frees it.
    void unregister();
};

class DirectoryWatchLoop {
public:
    // Created with its watcher and thread the first time a path is watched; never freed.
    static DirectoryWatchLoop& get();

    // Registers `path` (a directory or a file). The path is read at once: a path that cannot be
    // opened is the error.
    Maybe<FSEventsWatcher*> watch(std::string_view path, bool recursive, void* context, FSEventsWatcher::OnEvent on_event,
                                  FSEventsWatcher::OnFlush on_flush);

    size_t slot_count();
    uint32_t watcher_count();

private:
    friend struct FSEventsWatcher;
    struct Stamp {
        uint64_t inode = 0;
        bool is_dir = false;
        // A symbolic link is an entry of its directory only: what it points to is not watched
        // through it (a link to an ancestor would make the tree endless), as node's watchers do.
        bool is_link = false;
        // Devices and sockets are entries only: opening a device can act on it (a watchdog arms, a
        // tape rewinds), and their writes are not file changes.
        bool is_special = false;
        // Whether the entry is opened and watched for its own changes.
        bool watched(bool recursive) const { return !is_link && !is_special && (!is_dir || recursive); }
    };
    // One watched file or directory of one registration.
    struct Node {
        FSEventsWatcher* owner = nullptr;
        std::string relative; // "" for the registered path itself
        bool is_dir = false;
        std::unordered_map<std::string, Stamp> listing; // directories only
    };

    struct PendingAdd {
        FSEventsWatcher* owner;
        std::string absolute;
        std::string relative;
        bool is_dir;
    };
    struct PendingReport {
        FSEventsWatcher* owner;
        FSWatchEvent event;
        bool is_file;
    };
    // What one batch adds and reports, applied after its evictions.
    struct Pending {
        std::vector<PendingAdd> adds;
        std::vector<PendingReport> reports;
    };

    DirectoryWatchLoop() = default;
    static void on_update(void* context, const WatchEvent* events, size_t count, std::optional<std::string>* names,
                          size_t name_count, WatchList& list);
    // Watcher lock and loop lock held.
    bool add_node(FSEventsWatcher* owner, const std::string& absolute, std::string relative, bool is_dir);
    void read_listing(const std::string& absolute, Node& node);
    // `names`: the entries the kernel named since the last change, so one made and removed
    // between two reads of the folder is reported too.
    void directory_changed(const std::string& absolute, Node& node, const std::vector<std::string>& names,
                           Pending& pending);
    void drop_owner(FSEventsWatcher* owner);
    // 0 once the watcher runs, else the errno of the failed start (tried again at the next watch).
    int start_watcher();

    Watcher* watcher_ = nullptr;
    Mutex start_lock_;
    Mutex lock_;
    std::vector<FSEventsWatcher*> slots_;
    uint32_t watcher_count_ = 0;
    // Keyed by the watch-list hash of the watched path (directories end with "/").
    std::unordered_map<uint32_t, std::vector<Node>> nodes_;
};

// The script's watch handle as far as event delivery goes: its verbose switch and its pending batch.
struct FSWatcher {
    static constexpr uint8_t batch_size = 8;
    // Hands a batch to the script thread (or drops it when the handle is closed).
    using FlushBatch = void (*)(FSWatcher& watcher, FSWatchEvent* events, uint8_t count);

    bool verbose = false;
    bool stderr_colors = false;
    FlushBatch flush_batch = nullptr;
    void* owner = nullptr;
    FSWatchEvent slots[batch_size];
    bool present[batch_size] = {};
    uint8_t count = 0;

    // Prints the verbose line, hands over a full batch first, and stores the event. The slot used.
    uint8_t enqueue_event(FSWatchEvent&& event, bool is_file);
    // Hands over what the batch holds (the end of a delivery).
    void flush();
    static std::string verbose_line(std::string_view path, bool is_file, bool colors);
};

} // namespace kiv::resolver
