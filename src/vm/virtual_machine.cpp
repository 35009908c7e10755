/*
 * Builds, serves and tears down the one VirtualMachine a script thread owns, together with the
 * buffered console writers it prints through. init allocates the record, publishes it in the
 * thread's and process's slots, then brings up the event loop before the global object, because
 * the later steps need both. During tests, new_global_for_isolation swaps in a fresh global on the
 * same engine and repeats init's per-global installs. destroy undoes the set-up: services that use
 * the engine go first, then the global object, then the slots, writers and memory. In between,
 * is_event_loop_alive tells whether work remains that keeps the loop running.
 */
#include "vm/virtual_machine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <unistd.h>

#include "engine/global_object.h"
#include "engine/intrinsic_options.h"
#include "engine/stack_traces.h"
#include "engine/vm_setup.h"
#include "platform/clock.h"
#include "sys/output.h"
#include "base/panic.h"
#include "sys/stack_check.h"
#include "toolchain/logger.h"
#include "engine/vm_services.h"
#include "engine/strong.h"
#include "vm/deferred_work.h"
#include "vm/engine_timers.h"
#include "vm/io/file_poll.h"
#include "vm/process/live_child_processes.h"
#include "vm/process/no_orphans.h"
#include "vm/errors/saved_source_maps.h"
#include "vm/services/heap_sampling.h"
#include "vm/gc_controller.h"
#include "vm/ipc/ipc_channel.h"
#include "vm/loop/sync_wait_loop.h"
#include "vm/process/atomics_wait_trace.h"
#include "vm/process/process_object.h"
#include "io/loop/socket_loop.h"
#include "vm/timers/timers.h"
#include "vm/worker/worker_object.h"

namespace kiv {

std::atomic<bool> run_printed_error { false };

namespace {

// Set by init and cleared by destroy, which leaves the slot alone when it no longer names the VM
// being destroyed.
thread_local VirtualMachine* thread_vm = nullptr;
// Changes together with the Host layer's own per-thread global in init, new_global_for_isolation
// and destroy; setting just one would leave the two disagreeing.
thread_local Host::GlobalObject* thread_global = nullptr;
std::atomic<VirtualMachine*> main_vm { nullptr };
std::atomic<uint32_t> live_vms { 0 };

// Seconds from 1970-01-01 to 2000-01-01, in nanoseconds.
constexpr int64_t epoch_2000_ns = 946'684'800'000'000'000;

}  // namespace

// Each VM copies this pointer once, in init, so it has to be set before the VM is made; a later
// change does not reach existing VMs.
VirtualMachine::UnhandledErrorCallback VirtualMachine::default_unhandled_error = nullptr;

// Overwrites the target each time, so after several errors the last one stands. It leaves
// unhandled_error_count to the callers, as unhandled_rejection raises it just before the callback.
void VirtualMachine::capture_unhandled_error(VirtualMachine* vm, Host::GlobalObject*, EncodedJSValue error)
{
    if (vm->unhandled_error_capture && vm->unhandled_error_target)
        *vm->unhandled_error_target = error;
}
AnyErrorCode (*VirtualMachine::run_preloads)(VirtualMachine& vm, EncodedJSValue& rejected) = nullptr;
void (*VirtualMachine::setup_cluster_worker)(VirtualMachine& vm) = nullptr;

// Loops because write may accept only part of the bytes, and retries when a signal interrupts it.
// On any other error the unsent rest is dropped, so a refusing descriptor does not leave the
// buffer full for good. An empty buffer succeeds without a system call.
bool ConsoleWriters::Writer::flush()
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, buffer + done, length - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            length = 0;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    length = 0;
    return true;
}

// Bytes stay in the buffer until a later write overflows it or flush is called. With 4,000 bytes
// held, a write of 200 would make 4,200, over 4,096, so the 4,000 go out first and the 200 are
// then buffered.
bool ConsoleWriters::Writer::write(const char* bytes, size_t count)
{
    if (length + count > capacity) {
        if (!flush())
            return false;
        // The flush above has already sent the older bytes, so writing directly keeps the output
        // in order. Exactly 4,096 bytes still fit and are copied.
        if (count > capacity) {
            // Larger than the buffer: straight through.
            while (count) {
                ssize_t n = ::write(fd, bytes, count);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    return false;
                }
                bytes += n;
                count -= static_cast<size_t>(n);
            }
            return true;
        }
    }
    std::memcpy(buffer + length, bytes, count);
    length += count;
    return true;
}

// The two raw pointers are released in different ways: the poll store must come from new, the read
// buffer from the malloc family. The unique_ptr members free themselves.
RareData::~RareData()
{
    delete file_polls;
    std::free(read_buffer);
}

// The record points into itself and its loop points back at it, so a VM must stay at the address
// where it was built.
VirtualMachine::VirtualMachine()
{
    event_loop = &event_loop_storage;
    event_loop_storage.virtual_machine = this;
}

VirtualMachine* VirtualMachine::get() { return thread_vm; }

void VirtualMachine::keep_termination_requested()
{
    JSC::VM& engine = *engine_vm;
    // Asked on this thread with the lock held: letting go of the lock would first run the queued
    // promise jobs.
    if (!engine.hasTerminationRequest() && !engine.hasPendingTerminationException())
        engine.notifyNeedTermination();
}
Host::GlobalObject* VirtualMachine::current_global() { return thread_global; }
Timers* VirtualMachine::current_timers() { return Timers::current(); }
VirtualMachine* VirtualMachine::main() { return main_vm.load(std::memory_order_acquire); }
uint32_t VirtualMachine::live_count() { return live_vms.load(std::memory_order_acquire); }

RareData& VirtualMachine::rare()
{
    if (!rare_data) {
        rare_data = new (std::nothrow) RareData();
        if (!rare_data)
            panic_with_message("Out of memory");
    }
    return *rare_data;
}

VirtualMachine* VirtualMachine::init(VirtualMachineOptions& options, AnyErrorCode& error)
{
    // The VM takes ownership of the log, including one passed in by the caller: destroy deletes
    // it.
    logger::Log* log = options.log;
    if (!log) {
        log = new (std::nothrow) logger::Log();
        if (!log)
            panic_with_message("Out of memory");
    }
    // aligned_alloc wants a size that is a multiple of the alignment, and the class needs 64-byte
    // alignment. Memory obtained this way is why destroy runs the destructor by hand and calls
    // free instead of delete.
    void* memory = std::aligned_alloc(64, (sizeof(VirtualMachine) + 63) / 64 * 64);
    if (!memory)
        panic_with_message("Out of memory");
    auto* vm = new (memory) VirtualMachine();
    live_vms.fetch_add(1, std::memory_order_acq_rel);
    // From here VirtualMachine::get finds this VM, although most of its fields are not filled in
    // yet.
    thread_vm = vm;
    if (options.is_main_thread)
        main_vm.store(vm, std::memory_order_release);

    auto* writers = new (std::nothrow) ConsoleWriters();
    if (!writers)
        panic_with_message("Out of memory");
    writers->out.fd = Output::stdout_fd() >= 0 ? Output::stdout_fd() : 1;
    writers->err.fd = Output::stderr_fd() >= 0 ? Output::stderr_fd() : 2;
    vm->console = writers;
    vm->log = log;

    vm->script_execution_context_id = options.has_context_id ? options.context_id : (options.is_main_thread ? 1 : 2147483647u);
    vm->on_unhandled_error = default_unhandled_error;
    // Splits the uptime into whole seconds and the remainder: 5,250,000,000 ns becomes 5 and
    // 250,000,000.
    uint64_t uptime = plat::clock_uptime_raw_ns();
    vm->origin_seconds = static_cast<int64_t>(uptime / 1'000'000'000);
    vm->origin_nanoseconds = static_cast<uint32_t>(uptime % 1'000'000'000);
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // One day after the 2000 epoch gives 86,400,000,000,000; a clock set before 2000 gives a
    // negative number, stored as 0.
    int64_t wall_ns = int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec - epoch_2000_ns;
    vm->wall_clock_origin = wall_ns < 0 ? 0 : wall_ns;
    vm->is_main_thread = options.is_main_thread;
    vm->worker = options.worker;
    vm->standalone_module_graph = options.standalone_module_graph;
    vm->standalone_graph_value = options.standalone_graph_value;
    vm->module_loader_byte = options.module_loader_byte;
    // Both lists are moved, as are the environment options below, so the caller's options no
    // longer hold them after init.
    vm->argv = std::move(options.argv);
    vm->exec_argv = std::move(options.exec_argv);
    if (options.environment_options)
        vm->own_options = std::move(*options.environment_options);
    vm->unhandled_rejections = options.unhandled_rejections;
    vm->allow_addons = options.allow_addons;
    vm->main_keeps_links = options.main_keeps_links;
    vm->env = options.env;

    // The thread's timer registry outlives a VM that a reload replaces.
    Timers* timers = Timers::current();
    if (!timers) {
        timers = new (std::nothrow) Timers();
        if (!timers)
            panic_with_message("Out of memory");
        Timers::set_current(timers);
    }
    vm->timers = timers;
    error = AnyError::none;
    // Only the main thread is debugged: workers and the debugger thread itself get no settings.
    init_debugger_settings(*vm, options.inspect, options.worker != nullptr || !options.is_main_thread);

    // Creates the socket loop behind event_loop_handle, which is dereferenced further down to
    // receive the engine VM.
    vm->event_loop->ensure_waker();
    no_orphans::watch_parent(vm, FilePoll::LoopKind::script);

    Host::GlobalObject* global = GlobalObject__create(writers, vm->script_execution_context_id, options.mini_mode, options.second_engine_mode, options.worker);
    {
        // The engine read this thread's bounds when it met the thread.
        const WTF::StackBounds& bounds = WTF::Thread::currentSingleton().stack();
        // The origin is the high end of the stack and the end its low limit, so their difference
        // is the stack's size.
        uintptr_t top = reinterpret_cast<uintptr_t>(bounds.origin());
        StackCheck::configure_thread(top, top - reinterpret_cast<uintptr_t>(bounds.end()));
    }
    vm->global = global;
    vm->event_loop->global = global;
    vm->engine_vm = GlobalObject__vm(global);
    GlobalObject__setVirtualMachine(global, vm);
    thread_global = global;
    Host::set_thread_global_object(global);
    vm->event_loop_handle->engine_vm = vm->engine_vm;
    engine_timers::attach(*vm);
    DeferredWorkScheduler::install(*vm);
    {
        JSC::JSLockHolder lock(global->vm());
        installErrorStackInterface(global);
        // The process object exists from the start, as Node's does: the microtask drain runs the
        // next-tick queue only once the global holds it.
        Process::get(global);
        worker_scope::install(global, options.worker != nullptr);
        intrinsic_options::apply_to_thread_global(global);
        atomics_wait_trace::install(global);
    }
    return vm;
}

// Copies a chosen set of fields into fresh options; the others, such as argv, env and worker, keep
// their defaults.
VirtualMachine* VirtualMachine::init_with_module_graph(VirtualMachineOptions& options, AnyErrorCode& error)
{
    if (!options.standalone_module_graph)
        panic_with_message("init_with_module_graph requires graph");
    VirtualMachineOptions full;
    full.log = options.log;
    full.is_main_thread = options.is_main_thread;
    full.mini_mode = options.mini_mode;
    full.second_engine_mode = options.mini_mode;
    full.standalone_module_graph = options.standalone_module_graph;
    full.standalone_graph_value = options.standalone_graph_value;
    full.module_loader_byte = options.module_loader_byte;
    VirtualMachine* vm = init(full, error);
    if (!vm)
        return nullptr;
    vm->module_loader_byte = 0;
    return vm;
}

Host::GlobalObject* VirtualMachine::new_global_for_isolation()
{
    JSC::VM& vm = global->vm();
    JSC::JSLockHolder lock(vm);
    // Promise jobs left by the earlier file run while its global is still current. Inside the
    // deferred task queue the drain is skipped, so it does not start again within itself.
    if (!is_inside_deferred_task_queue)
        JSGlobalObject__drainMicrotasks(global);
    // Marks the earlier file's timers and immediates as stale, since they carry the old number.
    ++isolation_generation;
    unhandled_error_count = 0;
    // The new global is made from the current one, so the previous isolated global loses its
    // protection only afterwards. On the first call there is none to release, and the starting
    // global is remembered in first_global.
    Host::GlobalObject* fresh = GlobalObject__createForTestIsolation(global, script_execution_context_id);
    if (isolated_global)
        vm.heap.unprotect(isolated_global);
    isolated_global = fresh;
    if (!first_global)
        first_global = global;
    global = fresh;
    event_loop->global = fresh;
    thread_global = fresh;
    Host::set_thread_global_object(fresh);
    // These installs belong to a global object, not to the engine VM, so they mirror the locked
    // block in init; a step added there is needed here too.
    installErrorStackInterface(fresh);
    Process::get(fresh);
    worker_scope::install(fresh, worker != nullptr);
    intrinsic_options::apply_to_thread_global(fresh);
    atomics_wait_trace::install(fresh);
    // Messages from the parent go to the new global's process; the channel holds the loop only
    // while that process listens.
    if (ipc_channel && ipc_state == IpcStartState::opened) {
        ipc_channel->owner().global = fresh;
        update_ipc_channel_ref();
    }
    vm.heap.reportAbandonedObjectGraph();
    return fresh;
}

void VirtualMachine::destroy()
{
    // Set before anything is torn down: unhandled_rejection returns at once when it sees it, so
    // teardown reports no rejections.
    is_shutting_down = true;
    if (timers)
        timers->cancel_script_timers(this);
    event_loop->cancel_pending_tasks();
    if (entry_promise) {
        JSValue__unprotect(entry_promise);
        entry_promise = js_value::empty;
    }
    // This and the following services work with the engine VM or the loop, so they stop while both
    // still exist.
    errors::SavedSourceMap::forget(*engine_vm);
    // Its samples hold weak handles of this heap.
    heap_sampling::stop(*engine_vm);
    GcController::destroy(*this);
    SyncWaitLoop::destroy(*this);
    DeferredWorkScheduler::uninstall(*this);
    if (live_child_process_set) {
        live_child_process_set->release_all();
        delete live_child_process_set;
        live_child_process_set = nullptr;
    }
    VM__releaseAPILock(engine_vm);
    if (global) {
        GlobalObject__destroy(global);
        global = nullptr;
    }
    engine_timers::detach();
    if (thread_vm == this) {
        thread_vm = nullptr;
        thread_global = nullptr;
        Host::set_thread_global_object(nullptr);
    }
    if (main_vm.load(std::memory_order_acquire) == this)
        main_vm.store(nullptr, std::memory_order_release);
    // The thread's timer registry goes with its last VM.
    if (timers && Timers::current() == timers) {
        Timers::set_current(nullptr);
        delete timers;
    }
    timers = nullptr;
    // The global object was created with these writers, so they are flushed and freed only after
    // it is gone.
    if (console) {
        console->out.flush();
        console->err.flush();
        delete console;
    }
    delete log;
    delete rare_data;
    this->~VirtualMachine();
    std::free(this);
    // Lowered last, and touching no member because the record is already freed; a thread that
    // reads the lower count knows this teardown is finished.
    live_vms.fetch_sub(1, std::memory_order_acq_rel);
}

bool VirtualMachine::is_event_loop_alive() const
{
    // In macro mode only the macro's own work counts; the program's waiting tasks must not keep
    // the macro's wait going.
    if (macro_mode_depth != 0)
        return macro_loop_alive();
    if (nested_work_marker != 0)
        return true;
    // Active handles count as one however many there are: seven handles with no tasks or
    // keep-alives give a sum of 1, which is enough.
    uint64_t active = event_loop_handle && event_loop_handle->active != 0 ? 1 : 0;
    if (keep_alive_count + active + event_loop->pending_task_count() > 0)
        return true;
    return event_loop->concurrent_ref.load(std::memory_order_seq_cst) > 0;
}

bool VirtualMachine::has_pending_immediates() const { return event_loop->has_immediates(); }

}  // namespace kiv
