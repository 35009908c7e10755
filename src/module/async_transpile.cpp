#include "module/async_transpile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>

#include <JavaScriptCore/JSInternalPromise.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include "engine/global_object.h"
#include "module/bytecode_cache.h"
#include "module/commonjs/require_look_ahead.h"
#include "module/macro/macro_runner.h"
#include "platform/host_facts.h"
#include "vm/vm_job_gate.h"
#include "sys/env_switches.h"
#include "sys/thread_pool.h"
#include "toolchain/logger.h"
#include "vm/errors/saved_source_maps.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"

namespace kiv::module_loader {

namespace {

struct TranspileStore;

// A transpile input whose texts the record owns, for a worker that runs after the caller's texts
// are gone. Not copied: the input points into the strings beside it.
struct OwnedTranspileInput {
    OwnedTranspileInput() = default;
    OwnedTranspileInput(const OwnedTranspileInput&) = delete;
    OwnedTranspileInput& operator=(const OwnedTranspileInput&) = delete;

    // Takes copies of `from`'s texts; a virtual source is not kept.
    void take(const TranspileInput& from)
    {
        specifier.assign(from.specifier);
        path.assign(from.path);
        referrer.assign(from.referrer);
        top_level_dir.assign(from.top_level_dir);
        input = from;
        input.specifier = specifier;
        input.path = path;
        input.referrer = referrer;
        input.top_level_dir = top_level_dir;
        input.virtual_source.reset();
    }

    std::string specifier;
    std::string path;
    std::string referrer;
    std::string top_level_dir;
    TranspileInput input;
};

// One require() look-ahead: a transpile whose record waits in the store's table until the require
// of its path takes it. Shared by the table and the worker that runs it.
struct LookAheadJob {
    enum State : uint8_t { queued, running, done, withdrawn };

    // First: the pool's intrusive task node.
    ThreadPoolTask task;
    TranspileStore* store = nullptr;
    // The worker's reference, taken over when the job runs.
    std::shared_ptr<LookAheadJob> self;
    // The VM's maps, and the job's own until the record is taken: a record never taken (dropped,
    // or forgotten by a reset while it ran) leaves no map that could replace a newer one.
    errors::SavedSourceMap* maps = nullptr;
    errors::SavedSourceMap staged;
    OwnedTranspileInput owned;
    uint32_t generation = 0;
    uint32_t attachment = 0;
    // Changed under the gate's lock once queued.
    std::atomic<uint8_t> state {queued};
    // Set when the script thread waits for the record (TranspileInput::awaited).
    std::atomic<bool> awaited {false};
    AnyErrorCode error = 0;
    ResolvedSource resolved;
    // The file as it was just before the job read it.
    struct stat file {};
    bool file_known = false;
    // The literal requires of CommonJS output, found by the worker.
    std::vector<std::string> required;
};

struct Job {
    // First: the pool's intrusive task node.
    ThreadPoolTask task;
    TranspileStore* store = nullptr;
    VirtualMachine* vm = nullptr;
    Host::GlobalObject* global = nullptr;
    JSC::Strong<JSC::JSInternalPromise> promise;
    FulfillModuleFetch fulfill = nullptr;
    // The VM's maps, and the job's own until it is settled: a job that a reset made stale while it
    // ran leaves no map that could replace the one of the file's newer text.
    errors::SavedSourceMap* maps = nullptr;
    errors::SavedSourceMap staged;
    OwnedTranspileInput owned;
    uint32_t generation = 0;
    uint32_t attachment = 0;
    logger::Log log;
    ResolvedSource resolved;
    AnyErrorCode error = 0;
    Job* next = nullptr;
    // Set by the worker, under the store's lock, when the job is on the finished list.
    bool finished = false;
    // The pool slot, or -1 for a separate allocation.
    int slot = -1;
};

// The script thread's jobs: a generation, 64 fixed job slots (one bit each) and the list of finished
// jobs that workers push and the script thread drains.
struct TranspileStore {
    static constexpr int slot_count = 64;

    std::atomic<uint32_t> generation {1};
    std::atomic<Job*> finished {nullptr};
    // Module jobs queued and not yet finished, read by the workers.
    std::atomic<uint32_t> jobs_in_flight {0};
    uint64_t occupied = 0;
    uint32_t pending = 0;
    // The jobs queued and not yet settled (script thread only).
    std::vector<Job*> in_flight;
    // require() look-ahead jobs by path (script thread only), and those a worker may still touch
    // the store for (the store outlives them).
    std::unordered_map<std::string, std::shared_ptr<LookAheadJob>> look_ahead;
    // Finished jobs with requires to look ahead from (pushed under the gate's lock), and the paths
    // whose requires were looked ahead (script thread).
    std::vector<std::shared_ptr<LookAheadJob>> look_ahead_finished;
    std::unordered_set<std::string> children_looked_ahead;
    std::vector<AsyncTranspileJob::LookAheadChildren> deferred_children;
    std::atomic<uint32_t> look_ahead_outstanding {0};
    // The VM whose exit detaches the store: from then on no job of it touches the VM (its loop and
    // saved source maps go with it), and the exit waits for the jobs that are running.
    VmJobGate gate;
    alignas(Job) unsigned char slots[slot_count][sizeof(Job)];

    Job* allocate()
    {
        if (occupied != ~uint64_t(0)) {
            int slot = __builtin_ctzll(~occupied);
            occupied |= uint64_t(1) << slot;
            Job* job = new (slots[slot]) Job();
            job->slot = slot;
            return job;
        }
        return new Job();
    }

    void release(Job* job)
    {
        int slot = job->slot;
        if (slot < 0) {
            delete job;
            return;
        }
        job->~Job();
        occupied &= ~(uint64_t(1) << slot);
    }
};

// One store per script thread. A store with jobs still running when its thread ends is left alive
// (the workers still push to it); otherwise it goes with the thread.
struct StoreHolder {
    TranspileStore* store = nullptr;
    ~StoreHolder()
    {
        if (store && store->pending == 0 && store->look_ahead_outstanding.load(std::memory_order_acquire) == 0)
            delete store;
    }
};
thread_local StoreHolder store_holder;

TranspileStore& thread_store()
{
    if (!store_holder.store)
        store_holder.store = new TranspileStore();
    return *store_holder.store;
}

bool is_script_loader(ast::Loader loader)
{
    return loader == ast::Loader::js || loader == ast::Loader::jsx || loader == ast::Loader::ts || loader == ast::Loader::tsx;
}

// True when the list was empty: the one push that makes it non-empty queues the task that drains it.
bool push_finished(TranspileStore& store, Job* job)
{
    Job* head = store.finished.load(std::memory_order_relaxed);
    do {
        job->next = head;
    } while (!store.finished.compare_exchange_weak(head, job, std::memory_order_acq_rel, std::memory_order_relaxed));
    return head == nullptr;
}

// The finished jobs in the order they finished.
Job* take_finished(TranspileStore& store)
{
    Job* stack = store.finished.exchange(nullptr, std::memory_order_acquire);
    Job* ordered = nullptr;
    while (stack) {
        Job* next = stack->next;
        stack->next = ordered;
        ordered = stack;
        stack = next;
    }
    return ordered;
}

// A job that waits for a busy compiler spares the script thread a parse, in parallel, at more CPU in
// all: a gain while the machine has cores to spare, a loss on one already busy (its load average
// above half its cores), where jobs take a free compiler or none, as before. Read once per process.
bool cores_to_spare()
{
    static const bool spare = [] {
        double load[3] = {0, 0, 0};
        plat::load_averages(load);
        return load[0] < cpu_count_for_pool() / 2.0;
    }();
    return spare;
}

// Worker-pool callback.
void run(ThreadPoolTask* task)
{
    Job* job = reinterpret_cast<Job*>(task);
    TranspileStore& store = *job->store;
    // The job's VM has exited: its engine handles are gone, so the job is left as it is.
    if (!store.gate.enter(job->attachment))
        return;
    static const AnyErrorCode mismatch = AnyError::from_name("TranspilerJobGenerationMismatch");
    if (job->generation != store.generation.load(std::memory_order_acquire)) {
        job->error = mismatch;
    } else {
        logger::Log log;
        // A job alone in flight (a chain of imports, one at a time) is all the script thread waits
        // for: the code would only delay it, where among many it is made while the others run.
        job->owned.input.compile_code = store.jobs_in_flight.load(std::memory_order_relaxed) > 1;
        job->owned.input.jobs_in_flight = &store.jobs_in_flight;
        job->owned.input.wait_for_compiler = cores_to_spare();
        job->error = transpile_file(job->owned.input, log, &job->staged, job->resolved);
        job->log = std::move(log);
    }
    store.jobs_in_flight.fetch_sub(1, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> guard(store.gate.lock);
        --store.gate.running;
        if (!store.gate.detached) {
            // The loop stays referenced until the job is finished, and the VM cannot exit while the
            // store is attached and this job runs. Jobs are the program's (loads for a macro stay
            // synchronous): they finish on the regular loop, also when they come back while a macro runs.
            EventLoop* loop = &job->vm->event_loop_storage;
            job->finished = true;
            if (push_finished(store, job))
                loop->enqueue_task_concurrent(ConcurrentTask::create(&store, task_kind::runtime_transpile));
        }
        store.gate.idle.notify_all();
    }
    // After the record is delivered: compiles the busy compilers left queued.
    drain_queued_compiles();
}

// On the script thread: settles the job's promise and releases the job. False when settling left an
// exception pending.
bool finish(Job* job)
{
    TranspileStore& store = *job->store;
    Host::GlobalObject* global = job->global;
    JSC::VM& engine = global->vm();
    JSC::JSInternalPromise* promise = job->promise.get();
    if (job->resolved.source_url.empty())
        job->resolved.source_url = job->owned.path;
    if (job->generation == store.generation.load(std::memory_order_relaxed))
        job->staged.move_to(job->owned.path, *job->maps);
    // A VM that is being terminated runs no more module code: the job is only released.
    bool terminating = engine.hasPendingTerminationException() || engine.hasTerminationRequest();
    // A file that calls macros is transpiled again here: macros run only on the script thread.
    if (job->error && job->error == macro::needs_script_thread_code() && !terminating) {
        TranspileInput input = job->owned.input;
        input.global = global;
        input.compile_code = false;
        logger::Log log;
        job->error = transpile_file(input, log, job->maps, job->resolved);
        job->log = std::move(log);
    }
    // A CommonJS module that an ES module imports looks ahead of its requires as a required one does.
    if (!job->error && !terminating && job->resolved.is_commonjs_module && job->resolved.freshly_transpiled)
        commonjs::look_ahead_requires(global, job->owned.path, job->resolved.source_code,
                                      job->resolved.literal_requires ? &*job->resolved.literal_requires : nullptr);
    if (job->fulfill && promise && !terminating)
        job->fulfill(global, promise, job->resolved, job->error, job->log, job->owned.specifier, job->owned.referrer);
    job->promise.clear();
    VirtualMachine* vm = job->vm;
    for (size_t i = 0; i < store.in_flight.size(); ++i) {
        if (store.in_flight[i] == job) {
            store.in_flight[i] = store.in_flight.back();
            store.in_flight.pop_back();
            break;
        }
    }
    store.release(job);
    --store.pending;
    // On the loop's own thread: its next turn applies the count, no wake-up is needed.
    vm->event_loop_storage.concurrent_ref.fetch_sub(1, std::memory_order_relaxed);
    return terminating || !engine.exceptionForInspection();
}

// Puts `job` and the jobs after it back for the next task of the store.
void requeue(TranspileStore& store, EventLoop& loop, Job* job)
{
    if (!job)
        return;
    Job* last = job;
    while (last->next)
        last = last->next;
    // The list is a stack: push from the end so the order is kept.
    bool was_empty = false;
    for (Job* pushing = last; pushing;) {
        Job* before = nullptr;
        for (Job* scan = job; scan != pushing; scan = scan->next)
            before = scan;
        was_empty |= push_finished(store, pushing);
        pushing = before;
    }
    if (was_empty)
        loop.enqueue_task_concurrent(ConcurrentTask::create(&store, task_kind::runtime_transpile));
}

TaskRunResult drain_finished(void* owner, uint8_t, EventLoop& loop, VirtualMachine&, Host::GlobalObject*)
{
    auto& store = *static_cast<TranspileStore*>(owner);
    Job* job = take_finished(store);
    bool first = true;
    while (job) {
        // Microtasks run between jobs, so a module whose source came first can move on.
        if (!first && loop.drain_microtasks()) {
            requeue(store, loop, job);
            return TaskRunResult::failed;
        }
        first = false;
        Job* next = job->next;
        if (!finish(job)) {
            requeue(store, loop, next);
            return TaskRunResult::failed;
        }
        job = next;
    }
    return TaskRunResult::proceed;
}

std::once_flag handler_registered;

// Records kept ahead of the requires that take them (each holds a module's output and code). The
// workers finish records faster than the script thread takes them, so a smaller table filled up
// early in a large graph and its later modules were transpiled on the script thread.
constexpr size_t look_ahead_limit = 2048;

// Worker-pool callback of a look-ahead job.
void run_look_ahead(ThreadPoolTask* task)
{
    auto* job = reinterpret_cast<LookAheadJob*>(task);
    std::shared_ptr<LookAheadJob> keep = std::move(job->self);
    TranspileStore& store = *job->store;
    // A job of an exited VM is not started; nobody waits for it.
    if (store.gate.enter(job->attachment)) {
        uint8_t expected = LookAheadJob::queued;
        bool started = job->state.compare_exchange_strong(expected, LookAheadJob::running, std::memory_order_acq_rel);
        if (started) {
            static const AnyErrorCode mismatch = AnyError::from_name("TranspilerJobGenerationMismatch");
            if (job->generation != store.generation.load(std::memory_order_acquire)) {
                job->error = mismatch;
            } else {
                job->file_known = ::stat(job->owned.path.c_str(), &job->file) == 0;
                logger::Log log;
                job->error = transpile_file(job->owned.input, log, &job->staged, job->resolved);
                if (!job->error && job->resolved.is_commonjs_module) {
                    // A fresh transpile's parse has them; an output from the cache is scanned.
                    if (job->resolved.literal_requires) {
                        job->required = std::move(*job->resolved.literal_requires);
                        job->resolved.literal_requires.reset();
                    } else {
                        for (std::string_view specifier : commonjs::scan_literal_requires(job->resolved.source_code))
                            job->required.emplace_back(specifier);
                    }
                }
            }
        }
        std::lock_guard<std::mutex> guard(store.gate.lock);
        --store.gate.running;
        if (started) {
            job->state.store(LookAheadJob::done, std::memory_order_release);
            // A reset while the job ran forgot it; its requires are not looked ahead from.
            if (!job->required.empty() && job->generation == store.generation.load(std::memory_order_acquire))
                store.look_ahead_finished.push_back(keep);
        }
        store.gate.idle.notify_all();
    }
    // The last touch of the store.
    store.look_ahead_outstanding.fetch_sub(1, std::memory_order_acq_rel);
    drain_queued_compiles();
}

// Every field transpile_file reads, except the global object (a look-ahead has none: its records
// that would need one are dropped) and the referrer, which only tells the entry point apart.
bool same_input(const TranspileInput& a, const TranspileInput& b)
{
    return a.specifier == b.specifier && a.path == b.path && a.loader == b.loader && a.module_type == b.module_type
        && a.no_transpile == b.no_transpile && (a.referrer == "undefined") == (b.referrer == "undefined")
        && !a.virtual_source && !b.virtual_source && a.tsconfig == b.tsconfig && a.is_main_module == b.is_main_module
        && a.want_module_info == b.want_module_info && a.inline_source_map == b.inline_source_map
        && a.top_level_dir == b.top_level_dir && a.hot_reload == b.hot_reload
        && a.remove_commonjs_wrapper == b.remove_commonjs_wrapper;
}

bool same_file(const LookAheadJob& job)
{
    struct stat now {};
    if (!job.file_known || ::stat(job.owned.path.c_str(), &now) != 0)
        return false;
    const struct stat& then = job.file;
    return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size
        && now.st_mtim.tv_sec == then.st_mtim.tv_sec && now.st_mtim.tv_nsec == then.st_mtim.tv_nsec
        && now.st_ctim.tv_sec == then.st_ctim.tv_sec && now.st_ctim.tv_nsec == then.st_ctim.tv_nsec;
}

// Withdraws the jobs not started yet and forgets the table.
void forget_look_ahead(TranspileStore& store)
{
    for (auto& [path, job] : store.look_ahead) {
        uint8_t expected = LookAheadJob::queued;
        job->state.compare_exchange_strong(expected, LookAheadJob::withdrawn, std::memory_order_acq_rel);
    }
    store.look_ahead.clear();
    store.children_looked_ahead.clear();
    store.deferred_children.clear();
    std::lock_guard<std::mutex> guard(store.gate.lock);
    store.look_ahead_finished.clear();
}

} // namespace

bool AsyncTranspileJob::should_run(const AsyncTranspileConditions& c)
{
    ast::Loader loader = c.loader == ast::Loader::none ? ast::Loader::file : c.loader;
    if (!is_script_loader(loader) || !c.allow_promise || c.has_contents || c.is_commonjs_file)
        return false;
    if (!(c.main_module_transpiled || c.preloads_loading) || c.is_main_module)
        return false;
    if (c.plugins_registered || c.is_macro_vm || env_var::KIV_FEATURE_FLAG_DISABLE_ASYNC_TRANSPILER())
        return false;
    return c.package_name != "reflect-metadata";
}

JSC::JSInternalPromise* AsyncTranspileJob::enqueue(Host::GlobalObject* global, const AsyncTranspileRequest& request,
                                                   FulfillModuleFetch fulfill)
{
    std::call_once(handler_registered, [] { register_task_handler(task_kind::runtime_transpile, &drain_finished); });
    JSC::VM& engine = global->vm();
    VirtualMachine* vm = VirtualMachine::get();
    TranspileStore& store = thread_store();
    auto* promise = JSC::JSInternalPromise::create(engine, global->internalPromiseStructure());

    if (store.gate.attach(vm)) {
        // A new VM on this thread (the store outlives the one before). Jobs of the VM before never
        // come back; a synchronous load of this one must not wait for them.
        store.in_flight.clear();
        forget_look_ahead(store);
    }

    Job* job = store.allocate();
    job->store = &store;
    job->vm = vm;
    job->global = global;
    job->promise = JSC::Strong<JSC::JSInternalPromise>(engine, promise);
    job->fulfill = fulfill;
    job->maps = &errors::SavedSourceMap::of(engine);
    job->owned.take(request.input);
    job->generation = store.generation.load(std::memory_order_relaxed);
    job->attachment = store.gate.current();
    job->task.callback = &run;
    ++store.pending;
    store.jobs_in_flight.fetch_add(1, std::memory_order_relaxed);
    store.in_flight.push_back(job);
    // Keeps the loop waiting for the job; applied at the loop's next turn on this same thread.
    vm->event_loop_storage.concurrent_ref.fetch_add(1, std::memory_order_relaxed);
    ThreadPool::schedule(&job->task);
    return promise;
}

void AsyncTranspileJob::reset_store()
{
    TranspileStore& store = thread_store();
    store.generation.fetch_add(1, std::memory_order_acq_rel);
    forget_look_ahead(store);
}

bool AsyncTranspileJob::finish_for_sync_load(std::span<const std::string> keys)
{
    TranspileStore& store = thread_store();
    std::vector<Job*> wanted;
    for (Job* job : store.in_flight) {
        for (const std::string& key : keys) {
            if (job->owned.specifier == key) {
                wanted.push_back(job);
                break;
            }
        }
    }
    if (wanted.empty())
        return false;
    std::vector<Job*> ordered;
    {
        // Workers push under the lock and then notify; a detached store's jobs never come back.
        std::unique_lock<std::mutex> guard(store.gate.lock);
        store.gate.idle.wait(guard, [&] {
            if (store.gate.detached)
                return true;
            for (Job* job : wanted) {
                if (!job->finished)
                    return false;
            }
            return true;
        });
        if (store.gate.detached)
            return false;
        // Take the wanted jobs out of the finished list and leave the others in it, in their order:
        // the task that drains the list is already queued for them. Only this thread takes from the
        // list, and workers push under the lock held here.
        auto is_wanted = [&](Job* job) { return std::find(wanted.begin(), wanted.end(), job) != wanted.end(); };
        Job* kept_head = nullptr;
        Job* kept_tail = nullptr;
        for (Job* job = store.finished.load(std::memory_order_acquire); job;) {
            Job* next = job->next;
            if (is_wanted(job)) {
                ordered.push_back(job);
            } else {
                job->next = nullptr;
                if (kept_tail)
                    kept_tail->next = job;
                else
                    kept_head = job;
                kept_tail = job;
            }
            job = next;
        }
        store.finished.store(kept_head, std::memory_order_release);
    }
    // The list is newest first.
    std::reverse(ordered.begin(), ordered.end());
    for (size_t i = 0; i < ordered.size(); ++i) {
        Job* job = ordered[i];
        EventLoop* loop = &job->vm->event_loop_storage;
        if (!finish(job)) {
            // The rest settle from the event loop.
            bool was_empty = false;
            for (size_t rest = i + 1; rest < ordered.size(); ++rest)
                was_empty |= push_finished(store, ordered[rest]);
            if (was_empty)
                loop->enqueue_task_concurrent(ConcurrentTask::create(&store, task_kind::runtime_transpile));
            break;
        }
    }
    return true;
}

uint32_t AsyncTranspileJob::pending_count()
{
    return thread_store().pending;
}

void AsyncTranspileJob::start_look_ahead(const TranspileInput& input, const AsyncTranspileConditions& c)
{
    if (!is_script_loader(input.loader) || input.virtual_source || input.no_transpile || input.is_main_module || !input.path.starts_with('/'))
        return;
    if (c.has_contents || c.is_main_module || c.plugins_registered || c.is_macro_vm || env_var::KIV_FEATURE_FLAG_DISABLE_ASYNC_TRANSPILER())
        return;
    VirtualMachine* vm = VirtualMachine::get();
    // Reload modes watch every file a transpile reads, and a file only looked at must not be watched.
    if (!vm || !input.global || vm->hot_reloader)
        return;
    TranspileStore& store = thread_store();
    if (store.gate.attach(vm)) {
        store.in_flight.clear();
        forget_look_ahead(store);
    }
    if (store.look_ahead.size() >= look_ahead_limit)
        return;
    auto [slot, added] = store.look_ahead.try_emplace(std::string(input.path));
    if (!added)
        return;
    auto job = std::make_shared<LookAheadJob>();
    job->store = &store;
    job->maps = &errors::SavedSourceMap::of(input.global->vm());
    job->owned.take(input);
    job->owned.input.global = nullptr;
    job->owned.input.compile_code = true;
    job->owned.input.awaited = &job->awaited;
    job->owned.input.wait_for_compiler = cores_to_spare();
    job->generation = store.generation.load(std::memory_order_relaxed);
    job->attachment = store.gate.current();
    job->task.callback = &run_look_ahead;
    job->self = job;
    slot->second = job;
    store.look_ahead_outstanding.fetch_add(1, std::memory_order_acq_rel);
    ThreadPool::schedule(&job->task);
}

bool AsyncTranspileJob::take_look_ahead(const TranspileInput& input, ResolvedSource& result)
{
    TranspileStore& store = thread_store();
    if (store.look_ahead.empty())
        return false;
    auto found = store.look_ahead.find(std::string(input.path));
    if (found == store.look_ahead.end())
        return false;
    std::shared_ptr<LookAheadJob> job = std::move(found->second);
    store.look_ahead.erase(found);
    // Not started: the caller's own transpile is sooner than waiting for a free worker.
    uint8_t expected = LookAheadJob::queued;
    if (job->state.compare_exchange_strong(expected, LookAheadJob::withdrawn, std::memory_order_acq_rel))
        return false;
    job->awaited.store(true, std::memory_order_release);
    {
        std::unique_lock<std::mutex> guard(store.gate.lock);
        store.gate.idle.wait(guard, [&] {
            return store.gate.detached || job->state.load(std::memory_order_acquire) == LookAheadJob::done;
        });
        if (job->state.load(std::memory_order_acquire) != LookAheadJob::done)
            return false;
    }
    if (job->error || !same_input(job->owned.input, input) || !same_file(*job))
        return false;
    ResolvedSourceTag tag = job->resolved.tag;
    bool script_record = tag == ResolvedSourceTag::PlainSource || tag == ResolvedSourceTag::CommonJsByType || tag == ResolvedSourceTag::EsmByType;
    if (!script_record || job->resolved.export_value)
        return false;
    // The table holds no job from before a reset (it is cleared with it).
    job->staged.move_to(job->owned.path, *job->maps);
    // The requires the worker found (none, for most modules) go first in line for the look-ahead
    // after this load, which then does not scan the text again on the script thread.
    bool scanned = job->resolved.is_commonjs_module;
    if (scanned && store.children_looked_ahead.insert(job->owned.path).second && !job->required.empty())
        store.deferred_children.insert(store.deferred_children.begin(), AsyncTranspileJob::LookAheadChildren {job->owned.path, std::move(job->required)});
    result = std::move(job->resolved);
    return true;
}

bool AsyncTranspileJob::has_look_ahead(std::string_view path)
{
    TranspileStore& store = thread_store();
    return !store.look_ahead.empty() && store.look_ahead.contains(std::string(path));
}

std::vector<AsyncTranspileJob::LookAheadChildren> AsyncTranspileJob::take_look_ahead_children()
{
    TranspileStore& store = thread_store();
    std::vector<std::shared_ptr<LookAheadJob>> finished;
    {
        std::lock_guard<std::mutex> guard(store.gate.lock);
        finished.swap(store.look_ahead_finished);
    }
    std::vector<LookAheadChildren> children = std::move(store.deferred_children);
    store.deferred_children.clear();
    for (auto& job : finished) {
        if (store.children_looked_ahead.insert(job->owned.path).second)
            children.push_back(LookAheadChildren {job->owned.path, std::move(job->required)});
    }
    return children;
}

void AsyncTranspileJob::defer_look_ahead_children(LookAheadChildren children)
{
    thread_store().deferred_children.push_back(std::move(children));
}

bool AsyncTranspileJob::look_ahead_has_room()
{
    return thread_store().look_ahead.size() < look_ahead_limit;
}

bool AsyncTranspileJob::mark_children_looked_ahead(std::string_view path)
{
    return thread_store().children_looked_ahead.emplace(path).second;
}

uint32_t AsyncTranspileJob::look_ahead_count()
{
    return uint32_t(thread_store().look_ahead.size());
}

void AsyncTranspileJob::wait_for_look_ahead()
{
    TranspileStore& store = thread_store();
    std::unique_lock<std::mutex> guard(store.gate.lock);
    store.gate.idle.wait(guard, [&] {
        if (store.gate.detached)
            return true;
        for (const auto& [path, job] : store.look_ahead) {
            uint8_t state = job->state.load(std::memory_order_acquire);
            if (state == LookAheadJob::queued || state == LookAheadJob::running)
                return false;
        }
        return true;
    });
}

} // namespace kiv::module_loader
