#pragma once
// The per-thread record of one script environment: its engine VM and global object, its event loop,
// the thread's timers and socket loop, the exit state and the per-VM states of the runtime's
// services. Every script thread has exactly one. Engine-free: engine types are forward-declared and
// script values are encoded words.

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/js_value.h"
#include "sys/any_error.h"
#include "vm/debugger/debugger_settings.h"
#include "vm/event_loop.h"
#include "vm/loop_milestones.h"

namespace JSC {
class VM;
}

// BoringSSL's ENGINE.
struct engine_st;

namespace kiv {

namespace logger {
class Log;
}
namespace Host {
class GlobalObject;
}

class SocketLoop;
class Timers;
class IpcChannel;
enum class IpcMode : uint8_t;
class GcController;
class LiveChildProcesses;
class CronJob;
class EnvMap;
class SyncWaitLoop;
struct ConsoleWriters;

// A native cleanup run once when the VM exits; a null callback ends a pass over the list.
struct ExitHandler {
    void (*callback)(void* context) = nullptr;
    void* context = nullptr;
    void* reserved = nullptr;
};

struct FilePollStore;
class DeferredWorkScheduler;

// Frees the digest library's engine handle (vm/services/one_shot_digest.cpp).
struct BoringEngineFree {
    void operator()(engine_st* engine) const;
};

// The VM's rarely used state, made on first use (`VirtualMachine::rare`).
struct RareData {
    std::vector<ExitHandler> exit_handlers;
    // The VM's file polls (vm/io/file_poll.h), made on first use.
    FilePollStore* file_polls = nullptr;
    // The 256 KiB buffer the VM's pipe readers share, made on first use.
    uint8_t* read_buffer = nullptr;

    // Random bytes for identifiers and clients (vm/rare_data.cpp): one 2,048-byte
    // buffer of entropy, refilled whole when a request does not fit in what is left.
    static constexpr size_t random_cache_size = 2048;
    std::unique_ptr<uint8_t[]> random_cache;
    uint64_t random_used = 0;
    // At most 2,048 bytes (a larger request gets an empty span); valid until the next request.
    std::span<const uint8_t> random_bytes(size_t count);
    // 16 random bytes with the version-4 and variant bits of RFC 4122 set.
    std::array<uint8_t, 16> random_uuid();
    // Scratch space kept for the VM's life: 2,048, 8,192 or 32,768 bytes by the size asked for.
    std::span<uint8_t> scratch_buffer(size_t size);
    std::unique_ptr<uint8_t[]> scratch[3];
    // Listening descriptors kept across reloads (watch mode, development server), own lock.
    std::mutex server_fds_lock;
    std::vector<int32_t> server_fds;
    // The in-process cron jobs still scheduled (vm/timers/cron_job.h); each entry holds a reference.
    std::vector<CronJob*> cron_jobs;
    // The digest library's engine handle, made on first use (vm/services/one_shot_digest.h).
    std::unique_ptr<engine_st, BoringEngineFree> boring_engine;

    RareData() = default;
    RareData(const RareData&) = delete;
    RareData& operator=(const RareData&) = delete;
    ~RareData();
};

// The generated entry module of one macro (module and function), kept by its VM.
struct MacroEntryPointRecord {
    std::string source;
    std::string specifier;
    std::string path;
    std::string function_name;
};

// Which file-reloading mode a run uses.
enum class ReloadMode : uint8_t { none = 0, hot = 1, watch = 2 };

// What a caller gives `VirtualMachine::init`.
struct VirtualMachineOptions {
    logger::Log* log = nullptr;
    bool is_main_thread = false;
    bool has_context_id = false;
    uint32_t context_id = 0;
    // Passed on to the global object's creation (the small heap, and the second mode flag).
    bool mini_mode = false;
    bool second_engine_mode = false;
    void* worker = nullptr;
    // The standalone executable's module graph and its companion value.
    void* standalone_module_graph = nullptr;
    void* standalone_graph_value = nullptr;
    uint8_t module_loader_byte = 0;
    // Run options the process object reads when it is made (see the fields of the same names).
    std::vector<std::string> argv;
    std::vector<std::string> exec_argv;
    // A worker's options from the NODE_OPTIONS of the environment it was given (see the field).
    std::optional<std::vector<std::string>> environment_options;
    uint8_t unhandled_rejections = 255;
    // False under --no-addons: process.dlopen throws and "node-addons" is no export condition.
    bool allow_addons = true;
    bool main_keeps_links = false;
    EnvMap* env = nullptr;
    // The command line's inspect option, for the debugger settings.
    std::optional<InspectOption> inspect;
};

// The pair of 4,096-byte buffered writers on standard output and standard error that the console
// writes through.
struct ConsoleWriters {
    static constexpr size_t capacity = 4096;
    struct Writer {
        int fd = -1;
        size_t length = 0;
        char buffer[capacity];
        // Writes through when the buffer is full; false when the descriptor refused the bytes.
        bool write(const char* bytes, size_t count);
        bool flush();
    };
    Writer out;
    Writer err;
};

class alignas(64) VirtualMachine {
public:
    // Prints an unhandled error (vm, global object, error value).
    using UnhandledErrorCallback = void (*)(VirtualMachine* vm, Host::GlobalObject* global, EncodedJSValue error);
    using AfterEventLoopCallback = void (*)(void* context);

    // Creates the calling thread's VM (see virtual_machine.cpp for the steps). Returns null and sets
    // `error` when the module-loader set-up fails.
    static VirtualMachine* init(VirtualMachineOptions& options, AnyErrorCode& error);
    // The standalone variant: a call without a module graph is a fatal error.
    static VirtualMachine* init_with_module_graph(VirtualMachineOptions& options, AnyErrorCode& error);

    // The calling thread's VM, global object and timers (null before the thread made its VM).
    static VirtualMachine* get();
    static Host::GlobalObject* current_global();
    static Timers* current_timers();
    // The process's main VM (null before it exists).
    static VirtualMachine* main();
    // VMs made and not yet destroyed, in the whole process.
    static uint32_t live_count();

    // Frees the VM of the calling thread (a worker's at its end): script timers, queued tasks, source
    // maps, the collector controller, the engine VM and global object, the log and writers. The
    // caller holds the engine's API lock once; it is given back here.
    void destroy();

    // Test isolation: the next test file runs in a fresh global object on the same engine VM. Timers
    // and immediates of the earlier file are dropped (their generation is stale); the previous fresh
    // global is released to the collector, the first global (the runner's) stays.
    Host::GlobalObject* new_global_for_isolation();

    EventLoop* loop() { return event_loop; }
    SocketLoop* socket_loop() const { return event_loop_handle; }
    JSC::VM* jsc_vm() const { return engine_vm; }

    // True while work that keeps the process alive is left (queued tasks, active handles, native
    // keep-alive references, cross-thread references, the nested-work marker).
    bool is_event_loop_alive() const;
    // Either immediate list holds work.
    bool has_pending_immediates() const;

    // Native objects that keep the process alive without a socket-layer handle.
    void ref_keep_alive() { ++keep_alive_count; }
    void unref_keep_alive() { if (keep_alive_count) --keep_alive_count; }

    // Hot reload (entry_point.cpp): reloads the entry in place once the entry promise has settled
    // (and its rejection was reported); watch mode restarts the process instead. Asked for while the
    // entry is still evaluating, it waits for `after_entry_turn`.
    void reload();
    // After each turn of the entry loop: reports a rejected entry once per reload generation and
    // runs a reload that waited.
    void after_entry_turn();
    // Makes the module loader forget every module, so that the entry and its imports evaluate
    // again; set once by the module loader (a reload without it is fatal).
    static void (*reset_module_registry)(VirtualMachine& vm);
    // Generates the `kiv:main` module around the entry at `path` (the variant that reloads a running
    // server when `reload`) in place of an earlier one; set once by the module loader. False when it
    // could not be made.
    static bool (*make_entry_wrapper)(VirtualMachine& vm, bool reload, std::string_view path);
    bool reload_pending = false;
    // Reload modes' file watcher, set once by the module loader: `enable_reloader` starts it for
    // the run (the VM's `hot_reloader` is set afterwards); `watch_file` adds one file the run
    // loaded (absolute paths outside node_modules; false when it is not watched).
    static void (*enable_reloader)(VirtualMachine& vm);
    static bool (*watch_file)(VirtualMachine& vm, std::string_view path);
    // Adds the entry module to the file watcher (after each entry turn; a no-op without one).
    void watch_main_file();
    // Listening descriptors of servers, kept only in watch mode or under the development server.
    void track_server_descriptor(int32_t fd);
    void untrack_server_descriptor(int32_t fd);
    bool development_server = false;

    // Entry point (entry_point.cpp). Each returns the entry promise, or empty with `error` set.
    EncodedJSValue reload_entry_point(std::string_view path, AnyErrorCode& error);
    EncodedJSValue load_entry_point(std::string_view path, AnyErrorCode& error);

    RareData& rare();

    // Defined by the process-exit and rejection code (`promise` is the JSC::JSPromise cell).
    bool uncaught_exception(Host::GlobalObject* global, EncodedJSValue error, bool is_rejection);
    void unhandled_rejection(Host::GlobalObject* global, EncodedJSValue reason, EncodedJSValue promise);
    void on_before_exit();
    void on_exit();
    [[noreturn]] void global_exit();
    uint64_t garbage_collect(bool sync);
    void print_error_unguarded(EncodedJSValue error);
    // The default `on_unhandled_error`.
    static void print_unhandled_error(VirtualMachine* vm, Host::GlobalObject* global, EncodedJSValue error);
    // What `init` installs as `on_unhandled_error` (set once at start-up).
    static UnhandledErrorCallback default_unhandled_error;
    // The `on_unhandled_error` that only counts (its callers count) and, while the capture switch
    // is on, keeps the error in the capture target for the native code that runs script.
    static void capture_unhandled_error(VirtualMachine* vm, Host::GlobalObject* global, EncodedJSValue error);

    // Embedded event loop (use `event_loop`, which points at it).
    EventLoop event_loop_storage;
    // The thread's socket loop, present once `EventLoop::ensure_waker` ran.
    SocketLoop* event_loop_handle = nullptr;

    void* after_event_loop_context = nullptr;
    uint32_t has_after_event_loop_context = 0;
    // Start-up and loop milestones of this thread (performance.nodeTiming).
    milestones::ThreadMilestones milestones;
    // CLOCK_UPTIME_RAW at creation.
    int64_t origin_seconds = 0;
    uint32_t origin_nanoseconds = 0;

    // The garbage-collection controller (created and destroyed by its owner's functions).
    GcController* gc_controller = nullptr;
    UnhandledErrorCallback on_unhandled_error = nullptr;
    Host::GlobalObject* global = nullptr;
    ConsoleWriters* console = nullptr;
    logger::Log* log = nullptr;
    Timers* timers = nullptr;
    JSC::VM* engine_vm = nullptr;
    AfterEventLoopCallback after_event_loop_callback = nullptr;
    // Nanoseconds since 2000-01-01 00:00:00 UTC at creation (0 for an earlier clock).
    int64_t wall_clock_origin = 0;
    EventLoop* event_loop = nullptr;
    uint64_t keep_alive_count = 0;
    uint64_t nested_work_marker = 0;
    std::atomic<int32_t> pending_unref_counter { 0 };
    // Worker threads started from this VM that may still post to its loop.
    std::atomic<uint32_t> live_children { 0 };
    // Child processes this VM started that are still running (made on first use; released at
    // teardown, vm/process/live_child_processes.cpp).
    LiveChildProcesses& live_child_processes();
    LiveChildProcesses* live_child_process_set = nullptr;
    // Synchronous spawns that held this thread until their child ended, and spawns whose stdio was
    // an anonymous memory file (no spawn of ours makes one); the testing module's getCounters.
    uint32_t spawn_sync_blocking_count = 0;
    uint32_t spawn_memfd_count = 0;
    uint32_t reported_generation = UINT32_MAX;
    uint32_t reload_generation = 0;
    uint32_t script_execution_context_id = 1;
    uint32_t isolation_generation = 0;
    // The protected global object the last isolation step made (null before the first).
    Host::GlobalObject* isolated_global = nullptr;
    // The global object the machine started with, once an isolation step replaced it.
    Host::GlobalObject* first_global = nullptr;
    bool is_shutting_down = false;
    bool is_main_thread = false;
    bool is_inside_deferred_task_queue = false;
    bool suppress_microtask_drain = false;

    // Exit and error state (process exit, uncaught exceptions, error printing).
    void* worker = nullptr;
    // A worker's terminate flag (set from any thread), cleared when only its exit handlers are left
    // to run. The engine forgets its own request once the termination left the outermost script
    // entry or host code cleared the exception; this flag stays, so no later script of the worker
    // runs unstopped.
    const std::atomic<uint8_t>* stop_request = nullptr;
    // Whether the flag is set; when it is, the engine's request is made again if it was forgotten.
    bool stop_requested()
    {
        if (!stop_request || !stop_request->load(std::memory_order_acquire)) [[likely]]
            return false;
        keep_termination_requested();
        return true;
    }
    void keep_termination_requested();
    RareData* rare_data = nullptr;
    // The engine's deferred work on this VM's loop (vm/deferred_work.h).
    DeferredWorkScheduler* deferred_work = nullptr;
    uint64_t pending_native_refs = 0;
    uint64_t unhandled_error_count = 0;
    // See UnhandledErrorCapture: the last error nothing handled goes to the target while on.
    bool unhandled_error_capture = false;
    EncodedJSValue* unhandled_error_target = nullptr;
    bool has_exited = false;
    bool is_printing_error = false;
    bool is_handling_uncaught_exception = false;
    bool before_exit_dispatched = false;
    // Set while script itself asks for the uncaught-exception handling (process._fatalException):
    // an error nothing takes is reported, and ending the run is left to the caller.
    bool caller_ends_run = false;
    uint8_t exit_code = 0;
    // process.exitCode was given a code (0 included): an unsettled top-level await keeps it.
    bool exit_code_set = false;

    // The private loop of synchronous waits, made on first use by its owner (deleted with the VM).
    SyncWaitLoop* sync_wait_loop = nullptr;

    // Preload modules (`--preload` and the configuration's list), run in order before the entry
    // module by the module loader's step (set once at start-up; empty: preloads are not run).
    std::vector<std::string> preload_list;
    // Modules of Node.js customization hooks (`--loader`), registered by the same step first.
    std::vector<std::string> hook_loader_list;
    // --experimental-network-imports: the hooks' thread loads https: and loopback http: modules.
    bool network_imports = false;
    // How many of preload_list run before hook_loader_list is registered (they run on the hooks' thread too).
    size_t preloads_before_hooks = 0;
    // --frozen-intrinsics: the built-in objects are frozen by the same step, after the preloads.
    bool freeze_intrinsics = false;
    bool is_in_preload = false;
    static AnyErrorCode (*run_preloads)(VirtualMachine& vm, EncodedJSValue& rejected);
    // A cluster worker (started with NODE_UNIQUE_ID and a channel) joins its primary before its
    // program runs; set by the module registry, which owns node:cluster.
    static void (*setup_cluster_worker)(VirtualMachine& vm);
    // A module evaluation that start-up waits for, protected from collection while set.
    EncodedJSValue pending_internal_promise = js_value::empty;
    // Read at creation; absent when no debugger was asked for (and always for a worker).
    std::optional<DebuggerSettings> debugger_settings;

    // Run options. `unhandled_rejections` is the command line's mode value (255: not given);
    // `argv` is the script-visible list (executable, entry path, the script's arguments);
    // `exec_argv` the runtime options given before the entry; `env` the environment map (the
    // process's with the .env files), read and written live by `process.env`.
    uint8_t unhandled_rejections = 255;
    bool allow_addons = true;
    std::vector<std::string> argv;
    std::vector<std::string> exec_argv;
    // A worker made with options of its own (execArgv, or NODE_OPTIONS in the environment it was
    // given) holds them all here, the NODE_OPTIONS ones first, as node applies them; process-wide
    // switches then come from this list instead of the command line. Absent otherwise.
    std::optional<std::vector<std::string>> own_options;
    EnvMap* env = nullptr;
    ReloadMode reload_mode = ReloadMode::none;
    void* standalone_module_graph = nullptr;
    void* standalone_graph_value = nullptr;
    uint8_t module_loader_byte = 0;

    // Entry point.
    std::string main_path;
    // --preserve-symlinks-main (or NODE_PRESERVE_SYMLINKS_MAIN=1): main_path is the link the entry
    // was named by, and stays so for the resolver, `Kiv.main` and `require.main`.
    bool main_keeps_links = false;
    uint32_t main_hash = 0;
    bool entry_loaded = false;
    // The entry module's evaluation promise, protected from collection while held.
    EncodedJSValue entry_promise = js_value::empty;
    void* hot_reloader = nullptr;

    // Runtime switches and the channel to the parent (vm/ipc/vm_ipc.cpp).
    enum class IpcStartState : uint8_t { none = 0, configured = 1, opened = 2, failed = 3 };
    // Reads the runtime's environment switches and the channel the parent handed down; once, after
    // the VM was made for a run.
    void load_extra_env_and_ipc();
    // The channel to the parent, opened on first use; null without one (or when it failed).
    IpcChannel* get_ipc_instance();
    // 0 none, 1 headers, 2 curl (KIV_CONFIG_VERBOSE_FETCH, looked up once).
    uint8_t verbose_fetch_mode();
    // The process's 'message' and 'disconnect' listeners hold the channel while there are any.
    void update_ipc_channel_ref();
    // Emits 'disconnect' on the process object (the channel's close task).
    void emit_process_disconnect();
    IpcStartState ipc_state = IpcStartState::none;
    int32_t ipc_fd = -1;
    IpcMode ipc_mode {};
    IpcChannel* ipc_channel = nullptr;
    bool ipc_ignore_one_disconnect_listener = false;
    bool ipc_ref_set_by_script = false;
    bool ipc_unreferenced = true;
    // Read by the error printer (KIV_SHOW_KIV_STACKFRAMES).
    bool hide_internal_frames = true;
    // KIV_GARBAGE_COLLECTOR_LEVEL: 1 an asynchronous, 2 a synchronous collection after each
    // reported rejection.
    uint8_t gc_level = 0;
    uint8_t verbose_fetch = 255;

    // Macro mode (vm/macro_mode.cpp). While a macro loads or runs at transpile time, the macro event
    // loop (made on first use) is the VM's current loop: what is queued meanwhile, timers included,
    // is the macro's and runs while the runner waits; the program's tasks, immediates and timers
    // wait on the regular loop until the transpile is over. Enable and disable nest; the outermost
    // pair switches, and the last disable hands what the macro left queued to the regular loop.
    void enable_macro_mode();
    void disable_macro_mode();
    bool in_macro_mode() const { return macro_mode_depth != 0; }
    // VMs in macro mode in the whole process, and the entry modules they generated.
    static uint32_t macro_mode_vm_count();
    static uint64_t macro_entry_points_generated();
    // Generates the entry module of (path, function name) under `specifier` once per macro id, then
    // loads and evaluates it and waits for its promise on the current loop. `promise` is the module's
    // evaluation promise (maybe still pending when nothing can settle it); an exception while
    // loading is printed and gives "JSError".
    AnyErrorCode load_macro_entry_point(std::string_view path, std::string_view function_name, std::string_view specifier,
                                        uint32_t macro_id, EncodedJSValue& promise);
    const MacroEntryPointRecord* macro_entry_point(uint32_t macro_id) const;
    // The key of a macro id in `macro_entry_points`: a mixed hash of the id, then the id.
    static std::pair<uint32_t, uint32_t> macro_entry_key(uint32_t macro_id);
    std::optional<EventLoop> macro_event_loop;
    std::map<std::pair<uint32_t, uint32_t>, MacroEntryPointRecord> macro_entry_points;
    uint32_t macro_mode_depth = 0;
    // Macro calls running on this VM (read by `MacroContext::destroy`).
    uint32_t macro_runs_in_progress = 0;
    // The socket loop's active handles and the native keep-alive count when macro mode began: more
    // than that is the macro's own pending work.
    uint32_t macro_active_baseline = 0;
    uint64_t macro_keep_alive_baseline = 0;

private:
    // In macro mode: whether the macro's own work can still settle something.
    bool macro_loop_alive() const;
    VirtualMachine();
    ~VirtualMachine() = default;
};

// Process-wide flag of the run command's error printer: an error was printed during the run.
extern std::atomic<bool> run_printed_error;

// For native code that runs script and must learn afterwards whether an error went unhandled
// meanwhile, and which (the last one), instead of the run reporting it: while one lives, such
// errors are counted and kept in `error`, neither printed nor failing the run. The callback,
// switch and target it replaced come back when it ends, so captures nest.
class UnhandledErrorCapture {
public:
    explicit UnhandledErrorCapture(VirtualMachine* vm)
        : m_vm(vm)
        , m_callback(vm->on_unhandled_error)
        , m_capture(vm->unhandled_error_capture)
        , m_target(vm->unhandled_error_target)
        , m_count(vm->unhandled_error_count)
    {
        vm->on_unhandled_error = &VirtualMachine::capture_unhandled_error;
        vm->unhandled_error_capture = true;
        vm->unhandled_error_target = &m_error;
    }
    ~UnhandledErrorCapture()
    {
        m_vm->on_unhandled_error = m_callback;
        m_vm->unhandled_error_capture = m_capture;
        m_vm->unhandled_error_target = m_target;
    }
    UnhandledErrorCapture(const UnhandledErrorCapture&) = delete;
    UnhandledErrorCapture& operator=(const UnhandledErrorCapture&) = delete;

    uint64_t count() const { return m_vm->unhandled_error_count - m_count; }
    // The last captured error; 0 (the empty value) when none came. It lives on this stack frame,
    // where the collector's stack scan sees it.
    EncodedJSValue error() const { return m_error; }
    // Takes the captured errors back out of the run's count, once the caller has reported them.
    void forget_count() { m_vm->unhandled_error_count = m_count; }

private:
    VirtualMachine* m_vm;
    VirtualMachine::UnhandledErrorCallback m_callback;
    bool m_capture;
    EncodedJSValue* m_target;
    uint64_t m_count;
    EncodedJSValue m_error = 0;
};

}  // namespace kiv
