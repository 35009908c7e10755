#pragma once
// The runtime's record of one worker thread (`WebWorker`): made by the parent's `new Worker(...)`,
// it runs `thread_main` on a thread of its own with its own VirtualMachine, global object, event
// loop and socket loop, and ends with `exit_and_deinit`, which frees everything the thread made.
// The parent reaches the worker only through `requested_terminate` and, under `vm_lock`, `vm`.
// Engine-free.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/js_value.h"
#include "vm/worker/message_clone.h"

namespace JSC {
class HeapObserver;
}

namespace kiv {

class VirtualMachine;
class EventLoop;
class EnvMap;
class WorkerObject;
namespace Host {
class GlobalObject;
}

struct WebWorker {
    enum class Status : uint8_t { created = 0, starting = 1, running = 2, terminated = 3 };

    // What the script constructor hands over.
    struct CreateOptions {
        std::string specifier;
        std::string name;
        std::vector<std::string> argv;
        bool has_exec_argv = false;
        std::vector<std::string> exec_argv;
        // The words of NODE_OPTIONS in the environment the constructor was given, if it held one.
        bool has_node_options = false;
        std::vector<std::string> node_options;
        bool mini_mode = false;
        bool unref = false;
        uint32_t execution_context_id = 0;
        // Modules the worker evaluates before its entry, as given (resolved by `create`).
        std::vector<std::string> preloads;
        // `specifier` is the source text of the entry, not a path (node:worker_threads' `eval`).
        bool eval_mode = false;
        // node:worker_threads: [workerData, environment data] for the worker's binding.
        bool has_start_data = false;
        message_clone::Message start_data;
        // The worker's environment when the constructor was given one; else the parent's is copied.
        std::optional<std::vector<std::pair<std::string, std::string>>> env;
        // `resourceLimits`: the old generation's size, which the worker's reserved heap may not
        // pass; 0 for no limit.
        uint64_t heap_limit_bytes = 0;
    };

    VirtualMachine* parent = nullptr;
    EventLoop* parent_loop = nullptr;
    // The native side of the parent's script `Worker` (one reference held by this record).
    WorkerObject* cpp_worker = nullptr;
    std::string specifier;
    // The preload modules, resolved on the parent's thread.
    std::vector<std::string> preloads;
    std::vector<std::string> argv;
    bool has_exec_argv = false;
    std::vector<std::string> exec_argv;
    // The worker's own options (NODE_OPTIONS words, then execArgv) when it was given either.
    std::optional<std::vector<std::string>> own_options;
    std::string name;
    bool eval_mode = false;
    // Taken once by the worker's node:worker_threads binding.
    bool has_start_data = false;
    message_clone::Message start_data;
    // Started by node:worker_threads (it had start data), whether or not that was taken yet.
    bool node_worker = false;
    uint32_t execution_context_id = 0;
    bool mini_mode = false;
    bool addons_allowed = true;
    // Whether the record holds one active-handle reference on the parent's socket loop.
    bool keep_alive_active = false;
    bool parent_is_worker = false;
    std::atomic<uint8_t> requested_terminate { 0 };
    uint64_t heap_limit_bytes = 0;
    // Set when a collection left the heap about to reserve more than `heap_limit_bytes`: the worker is stopped and
    // reports ERR_WORKER_OUT_OF_MEMORY.
    std::atomic<bool> out_of_memory { false };
    // Owned; made with the worker's VM when there is a limit, freed after the VM.
    JSC::HeapObserver* heap_watch = nullptr;
    std::atomic<uint8_t> status { 0 };
    VirtualMachine* vm = nullptr;
    std::mutex vm_lock;
    // The worker's environment: the parent's, copied when the worker was made.
    EnvMap* env_map = nullptr;
    WebWorker* live_next = nullptr;
    WebWorker* live_prev = nullptr;
    // The thread and the script object's native side each hold one.
    std::atomic<uint32_t> refs { 2 };

    static void release(WebWorker* worker)
    {
        if (worker->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete worker;
    }

    // Links a new record into the live list and starts its thread (4 MiB stack). Null with
    // `error_message` set when the thread cannot start ("Failed to spawn worker thread").
    static WebWorker* create(VirtualMachine* parent, WorkerObject* cpp_worker, CreateOptions&& options, std::string& error_message);

    // The specifier the worker thread loads: `file:` URLs as their paths, relative paths from the
    // current directory; nothing, with the message set, when no such file exists.
    static std::optional<std::string> resolve_entry_point_specifier(std::string_view specifier, std::string& error_message);
    // The unhandled-error hook of a worker's VM: reports to the parent and stops the worker.
    static void on_unhandled_rejection(VirtualMachine* vm, Host::GlobalObject* global, EncodedJSValue error);
    // Asks every live worker to stop and waits until none is left or `limit_ms` passed.
    static void terminate_all_and_wait(uint64_t limit_ms);
    // Whether `--no-addons` appears among the leading options of `exec_argv`.
    static bool addons_allowed_for(const std::vector<std::string>& exec_argv);
    // Live worker threads of the process.
    static uint32_t live_count();

    // Set by the module loader: makes `source` the text of the entry at `path` ("[worker eval]" in
    // the current directory) and gives the worker's global object the CommonJS names for it.
    static void (*prepare_evaluated_entry)(VirtualMachine& vm, const std::string& source, const std::string& path);
    // Runs in a worker started by node:worker_threads before its preloads and entry: that module
    // sets up the worker's side (its standard streams go to the parent).
    static void (*prepare_node_worker)(VirtualMachine& vm);
    // Set by the inspector once a worker's own sessions use it: runs on the worker's thread after
    // its exit handlers, before its VM goes.
    static void (*release_inspector)(Host::GlobalObject* global);
    // Set by kiv:jsc once a global object may be a remote inspector target. The first runs on the
    // worker's thread next to release_inspector and ends the remote sessions with the worker; the
    // second runs on the terminating thread under `vm_lock` and wakes a pause in the remote
    // debugger, which waits on the engine's run loop and not on the worker's event loop.
    static std::atomic<void (*)(Host::GlobalObject* global)> close_remote_sessions;
    static std::atomic<void (*)(Host::GlobalObject* global)> wake_remote_pause;

    // Any thread: sets the flag once, stops the worker's script and wakes its loop. False when it
    // was already set.
    bool request_terminate();
    // The worker VM's event loop under `vm_lock`, for posting tasks; null when the VM is gone.
    template<typename F> bool with_vm(F&& f)
    {
        std::lock_guard<std::mutex> guard(vm_lock);
        if (!vm)
            return false;
        f(vm);
        return true;
    }

    // Thread body (see web_worker.cpp).
    void thread_main();
    void flush_logs(VirtualMachine& worker_vm);
    void exit_and_deinit();
    // Set when the thread could not make what a worker runs on: the worker exits with 1.
    int32_t start_failure_code = 0;
};

}  // namespace kiv
