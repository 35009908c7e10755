#pragma once
// Reading a whole file, pipe, terminal or socket into memory on the worker pool. A descriptor with
// no data yet is parked with the I/O watcher instead of holding a worker; when the content (or an
// error) is complete, the task goes to its owner's event loop as one concurrent task of kind
// open_for_reading (55). File-backed blob stores are the first users; until they exist the
// requester passes the store's facts itself.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "sys/any_error.h"
#include "sys/sys_error.h"
#include "sys/system_error.h"
#include "sys/thread_pool.h"
#include "vm/io/io_watcher.h"

namespace kiv {

class EventLoop;
struct ConcurrentTask;

struct ReadFileTask {
    static constexpr uint64_t no_size = (uint64_t(1) << 52) - 1;

    // What the requester's store says of the data.
    struct StoreFacts {
        uint64_t offset = 0;
        uint32_t mode = 0;             // file type bits decide recv (socket) or read
        uint64_t last_modified_ms = 0; // set from fstat, low 52 bits
        bool is_file_store = true;
    };

    // Completion target: the node pushed to `loop` when the read is complete. Without a loop,
    // `on_complete` runs on the worker that finished (requesters off the script thread).
    EventLoop* loop = nullptr;
    ConcurrentTask* completion = nullptr;
    void (*on_complete)(ReadFileTask* task, void* context) = nullptr;
    void* context = nullptr;

    std::string path;       // empty when `given_fd` is used
    int32_t given_fd = -1;
    std::optional<std::string> content_type;
    StoreFacts store;
    uint64_t limit = UINT64_MAX;

    // The outcome.
    std::string result;
    AnyErrorCode error = 0;
    SystemError system_error; // the script's view of the failure, with the call and the path

    // Watcher and pool hooks.
    IOWatcher::Request request;
    WatcherPoll poll;
    std::atomic<bool> in_watcher_list { false };
    ThreadPoolTask node;

    uint64_t file_size = no_size;
    uint64_t to_read = no_size;
    int32_t fd = fd_none;
    bool opened_here = false;
    bool eof = false;
    bool pollable = false;
    bool registered = false;
    std::atomic<bool> done { false };

    // The requester's start step: opens `path` without blocking (or takes `given_fd`) and hands the
    // descriptor to `on_fd`. An open failure is delivered like any other.
    static void start(ReadFileTask* task);
    static void on_fd(ReadFileTask* task, int32_t fd);
    static void run(ThreadPoolTask* node);
    static void read_loop(ReadFileTask* task);
    static IOWatcher::Action watch_request(IOWatcher::Request* request);
    static void on_watch_error(ReadFileTask* task, SysError error);
    static void finish(ReadFileTask* task);

    // Registers the task kind with the I/O watcher (start-up, once; `start` does it on first use).
    static void register_with_watcher();
};

}
