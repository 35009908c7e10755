#pragma once
// The file watcher: a list of watched files and directories, each a vnode watch on the kernel event
// queue, and a "File Watcher" thread that turns kernel events into WatchEvents and hands each batch
// to one consumer callback while holding the watcher's lock. Paths are identified by wyhash32.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/any_error.h"
#include "sys/locks.h"
#include "sys/sys_error.h"

namespace kiv {
namespace hash {
// wyhash (final version 4) with seed 0, low 32 bits.
uint32_t wyhash32(std::string_view bytes);
} // namespace hash
} // namespace kiv

namespace kiv::resolver {

struct PackageJSON;

enum WatchOp : uint8_t {
    watch_delete = 1,
    watch_metadata = 2,
    watch_rename = 4,
    watch_write = 8,
    watch_move_to = 16,
    watch_create = 32,
};

struct WatchEvent {
    uint16_t index = 0;
    uint8_t op = 0;
    uint8_t name_offset = 0;
    uint8_t name_count = 0;
};

enum class WatchItemKind : uint8_t { file = 0, directory = 1 };

// The watched entries, one column per field.
struct WatchList {
    std::vector<std::string> path;
    std::vector<const PackageJSON*> package;
    std::vector<uint32_t> hash;
    std::vector<Fd> fd;
    std::vector<uint32_t> count;
    std::vector<uint32_t> parent_hash;
    std::vector<uint8_t> loader;
    std::vector<WatchItemKind> kind;
    std::vector<uint8_t> stale; // a file replaced or removed whose path is reopened when it returns

    size_t size() const { return hash.size(); }
    // Index of the entry with `h`, or -1.
    int64_t index_of(uint32_t h) const;
    void append(std::string p, const PackageJSON* pkg, uint32_t h, Fd f, uint32_t parent, uint8_t loader_value,
                WatchItemKind k);
    void swap_remove(size_t index);
};

class Watcher {
public:
    static constexpr size_t max_events = 128;
    static constexpr size_t max_evictions = 8096;
    static constexpr uint8_t loader_file = 5;
    using OnUpdate = void (*)(void* context, const WatchEvent* events, size_t event_count,
                              std::optional<std::string>* changed_names, size_t name_count, WatchList& list);

    // Allocates a watcher; open_kqueue, WatcherTrace::open and start make it run.
    static Watcher* create(std::string top_level_dir, void* context, OnUpdate on_update);

    AnyErrorCode open_kqueue();
    // Starts the detached "File Watcher" thread (2 MiB of stack); false when it cannot be started.
    bool start();
    bool add_file(std::string_view path, uint8_t loader);
    // The descriptor then belongs to the watcher; with fd_none the file is opened here (read-only;
    // ENAMETOOLONG from 1,024 bytes, or the open's errno, carrying the path).
    Maybe<void> add_file_with_fd(Fd fd, std::string_view path, uint32_t hash, uint8_t loader, const PackageJSON* package);
    // Lock held by the caller.
    Maybe<uint32_t> append_directory(Fd fd, std::string_view path, uint32_t hash);
    void add_missed_directory(std::string_view path, Fd fd);
    void register_fd(Fd fd, uint64_t user_data);
    // The names of entries made, removed or moved in the directory at `index` since the last call,
    // one per kernel record (see plat::kqueue_take_entry_names); called from the consumer's callback.
    bool take_entry_names(size_t index, std::vector<std::string>& out);
    // Lock held by the caller (the consumer calls it from its callback).
    void flush_evictions();
    bool queue_eviction(uint16_t index);
    // After a stop the thread frees the watcher; nobody may use it afterwards.
    void stop();

    Mutex lock;
    WatchList list;

private:
    Watcher() = default;
    void thread_main();
    void revive_stale(uint32_t parent_hash, bool any);
    std::string parent_of(std::string_view path) const;
    bool directory_is_watched_with(std::string_view dir) const;
    void destroy();

    std::optional<std::string> changed_names_[max_events];
    std::vector<uint16_t> evictions_;
    std::string top_level_dir_;
    std::atomic<bool> thread_started_ {false};
    std::atomic<bool> running_ {true};
    std::atomic<bool> close_descriptors_on_exit_ {false};
    void* context_ = nullptr;
    OnUpdate on_update_ = nullptr;
    std::atomic<bool> thread_spawned_ {false}; // the detached thread was asked for
    int kqueue_ = -1;
    int wake_pipe_[2] = {-1, -1};
};

// The optional trace of batches, one JSON object per line, in the file named by KIV_WATCHER_TRACE.
struct WatcherTrace {
    static void open();
    static void write_batch(const WatchList& list, const WatchEvent* events, size_t count,
                            const std::optional<std::string>* names);
};

} // namespace kiv::resolver
