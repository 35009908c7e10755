#pragma once
// Transpiling a module on the worker pool: once the main module is loaded, JavaScript, TypeScript and
// JSX modules are read, parsed and printed off the script thread, and the fetch promise is settled
// back on the script thread when the job is done, so a module graph's files are transpiled in
// parallel while the engine waits for them.
//
// The job runs `transpile_file` on a worker thread with its own parser stores, log and source-map
// store; it shares no mutable state with the script thread. A reset of the
// store (reload) advances its generation, and a job queued before it fails with
// "TranspilerJobGenerationMismatch" instead of finishing into a forgotten module registry. A job
// keeps its source map to itself until it is settled (a look-ahead job: until its record is taken),
// so one that was running at the reset cannot replace the map of the file's newer text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "module/module_source.h"
#include "sys/any_error.h"

namespace JSC {
class JSInternalPromise;
}

namespace kiv {
class VirtualMachine;
namespace Host {
class GlobalObject;
}

namespace module_loader {

// The fetch hook's own conversion of a finished load: the record becomes the engine's source (or, with
// `error`, the rejection built from `log`), settling `promise`. Runs on the script thread.
using FulfillModuleFetch = void (*)(Host::GlobalObject* global, JSC::JSInternalPromise* promise, ResolvedSource& source,
                                    AnyErrorCode error, logger::Log& log, std::string_view specifier,
                                    std::string_view referrer);

struct AsyncTranspileRequest {
    // What the synchronous load would hand `transpile_file`; the job copies the texts it names. Its
    // virtual source and global object are dropped (the job runs off the script thread).
    TranspileInput input;
};

// What the loader knows when it decides whether a load may go to the worker pool.
struct AsyncTranspileConditions {
    ast::Loader loader = ast::Loader::none; // none counts as `file`
    bool allow_promise = false;
    // Blob contents, evaluated text or a virtual source: the text is at hand already.
    bool has_contents = false;
    // The VM has transpiled its main module, or is loading its preload modules.
    bool main_module_transpiled = false;
    bool preloads_loading = false;
    bool is_main_module = false;
    // A runtime plugin registered a load or resolve callback.
    bool plugins_registered = false;
    // The VM that runs macros keeps every load synchronous.
    bool is_macro_vm = false;
    // The enclosing package's name, when known.
    std::string_view package_name;
    // A file node reads as CommonJS by its name or its package's "type": node loads those
    // synchronously, so an import() of one settles before a queued process.nextTick runs.
    bool is_commonjs_file = false;
};

struct AsyncTranspileJob {
    // Whether the load goes to the worker pool: a JavaScript-like loader, promises allowed, no text
    // at hand, the main module transpiled (or preloads loading) and this not the main module, no
    // runtime plugins, the switch KIV_FEATURE_FLAG_DISABLE_ASYNC_TRANSPILER not set, and not the
    // package "reflect-metadata" (its side effects must run in import order).
    static bool should_run(const AsyncTranspileConditions& conditions);

    // Queues the job and returns the module's fetch promise, settled later through `fulfill`. The VM's
    // loop stays alive until the job is finished.
    static JSC::JSInternalPromise* enqueue(Host::GlobalObject* global, const AsyncTranspileRequest& request,
                                           FulfillModuleFetch fulfill);

    // Forgets the jobs in flight of the calling thread's VM: they fail with
    // "TranspilerJobGenerationMismatch" when they run. Called when the module registry is reset.
    static void reset_store();

    // For a synchronous load whose graph waits for the sources of `keys` (module keys): waits on the
    // script thread until the jobs of those keys have finished, then settles their fetch promises (in
    // the order they finished, without running microtasks between them). Other finished jobs stay for
    // the event loop, so an unrelated import() does not move on inside the synchronous load. True when
    // any settled; false at once when no job of those keys is in flight.
    static bool finish_for_sync_load(std::span<const std::string> keys);

    // Jobs queued and not yet finished on the calling thread (for tests).
    static uint32_t pending_count();

    // require() look-ahead: when a CommonJS module is transpiled, the modules its literal require
    // calls name are transpiled on the worker pool with the input require() would use, in a table of
    // the script thread's VM keyed by path. `start_look_ahead` queues one (nothing when the input is
    // no JavaScript-like file on disk, the table has one for the path or is full, or `conditions`
    // keep loads synchronous). `take_look_ahead` is asked by the synchronous load: true with the
    // job's record in `result` when a finished job of this path had the same input and the file is
    // unchanged since the job read it; a job not started yet is withdrawn and a failed one dropped
    // (false: the caller transpiles itself, so errors come only from its own transpile).
    static void start_look_ahead(const TranspileInput& input, const AsyncTranspileConditions& conditions);
    static bool take_look_ahead(const TranspileInput& input, ResolvedSource& result);
    // Whether the table holds a job for `path` (script thread).
    static bool has_look_ahead(std::string_view path);
    // The look-ahead goes on from the records of finished jobs: the literal requires their workers
    // found in CommonJS output, by the job's path, each finished job once (script thread).
    struct LookAheadChildren {
        std::string parent;
        std::vector<std::string> specifiers;
    };
    static std::vector<LookAheadChildren> take_look_ahead_children();
    // Puts children back whose jobs found the table full, first in line for the next take.
    static void defer_look_ahead_children(LookAheadChildren children);
    // Whether the table has room for another job.
    static bool look_ahead_has_room();
    // Marks the children of `path` as looked ahead; false when they were already.
    static bool mark_children_looked_ahead(std::string_view path);
    // Look-ahead jobs in the table, started or not (for tests).
    static uint32_t look_ahead_count();
    // Waits until every look-ahead job in the table has finished or was withdrawn (for tests).
    static void wait_for_look_ahead();
};

} // namespace module_loader
} // namespace kiv
