/*
 * Turns file-system events seen on a watcher thread into listener calls on the script thread that
 * asked for them. fsWatch builds a WatchHandle, registers it with the directory watch loop and
 * files it under a number in a per-thread registry. From then on on_event queues events in the
 * handle, on_flush posts a task for them, and deliver drains the queue and calls the listener. The
 * handle's mutex guards the queue and the state flags, and those flags decide whether
 * close_handle, deliver or the VM's exit frees the record.
 */
#include "node/fs_watch.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include "engine/bridge_internal.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "resolver/directory_watch.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"

namespace kiv::node_fs {

namespace {

using JSC::JSValue;

// One fs.watch. The directory watch loop's thread adds events under `lock` and posts one task at a
// time to the owning loop; the script thread takes them all when the task runs. Closing unregisters
// first, so no event arrives after it; a record whose task is still queued is freed by that task.
struct WatchHandle {
    // Set once watch() has succeeded; deleted by hand after unregister(), in close_handle or the
    // registry's detach.
    resolver::FSEventsWatcher* registration = nullptr;
    EventLoop* loop = nullptr;
    JSC::JSGlobalObject* global = nullptr;
    JSC::Strong<JSC::Unknown> listener;
    double id = 0;
    // True while this watch holds its one reference on the loop. Only the script thread touches
    // it, so it needs no lock.
    bool referenced = false;

    // Held for each access to the members below, but not while the listener runs or the watch is
    // unregistered.
    std::mutex lock;
    std::vector<resolver::FSWatchEvent> pending;
    bool scheduled = false;   // a task is queued on the loop
    bool closed = false;
    bool delivering = false;  // the script thread is calling the listener
    bool detached = false;    // the VM exited: nothing is posted any more
};

// The open watches of this thread's VM, by id.
struct WatchRegistry {
    VirtualMachine* attached_vm = nullptr;
    // The pointers own their records until an entry is erased; after that the flags in the record
    // say who deletes it.
    std::unordered_map<double, WatchHandle*> handles;
    double next_id = 1;

    void attach(VirtualMachine* vm)
    {
        // One exit handler per VM is enough for all its watches. detach resets `attached_vm`, so a
        // later VM on this thread adds its own handler.
        if (attached_vm == vm)
            return;
        attached_vm = vm;
        vm->rare().exit_handlers.push_back(ExitHandler { &WatchRegistry::detach, this, nullptr });
    }

    // The VM's exit: every watch stops; records with a queued task are left to the dead loop.
    static void detach(void* context)
    {
        auto& registry = *static_cast<WatchRegistry*>(context);
        for (auto& [id, handle] : registry.handles) {
            // Unregistering comes before taking `lock`: the watcher thread takes `lock` with the
            // watch loop's locks already held, so doing it the other way round could deadlock.
            handle->registration->unregister();
            delete handle->registration;
            handle->registration = nullptr;
            bool free_now;
            {
                std::lock_guard<std::mutex> guard(handle->lock);
                handle->detached = true;
                handle->closed = true;
                free_now = !handle->scheduled;
            }
            if (free_now)
                delete handle;
        }
        registry.handles.clear();
        registry.attached_vm = nullptr;
    }
};

thread_local WatchRegistry* thread_registry = nullptr;

WatchRegistry& registry_for(VirtualMachine* vm)
{
    if (!thread_registry)
        thread_registry = new WatchRegistry();
    thread_registry->attach(vm);
    return *thread_registry;
}

// Changes the loop's count only when the wish differs from the current state, so two refWatch(id,
// true) calls in a row still add one reference and a single unref balances them.
void set_referenced(WatchHandle& handle, bool keep)
{
    if (handle.referenced == keep)
        return;
    handle.referenced = keep;
    if (keep)
        handle.loop->ref_concurrently();
    else
        handle.loop->unref_concurrently();
}

// Watcher thread, with the watch loop's locks held.
void on_event(void* context, resolver::FSWatchEvent&& event, bool)
{
    auto* handle = static_cast<WatchHandle*>(context);
    std::lock_guard<std::mutex> guard(handle->lock);
    if (!handle->closed)
        handle->pending.push_back(std::move(event));
}

void on_flush(void* context)
{
    auto* handle = static_cast<WatchHandle*>(context);
    std::lock_guard<std::mutex> guard(handle->lock);
    // One queued task serves every event that arrives before it runs. If three events are flushed
    // and two more follow before the task starts, the second flush returns here and the task takes
    // all five.
    if (handle->closed || handle->scheduled || handle->pending.empty())
        return;
    handle->scheduled = true;
    handle->loop->enqueue_task_concurrent(ConcurrentTask::create(handle, task_kind::file_watcher_event));
}

JSValue event_error(JSC::JSGlobalObject* global, const SysError& error)
{
    // Works on a copy, so the queued event keeps its own error; only the syscall name is replaced.
    SysError failure = error;
    failure.syscall = SyscallTag::watch;
    SystemError record = failure.to_system_error();
    return bridge::decode(SystemError__toErrorInstance(&record, global));
}

// Script thread: hands the pending events to the listener.
TaskRunResult deliver(void* owner, uint8_t, EventLoop& loop, VirtualMachine&, Host::GlobalObject* target)
{
    auto* handle = static_cast<WatchHandle*>(owner);
    std::vector<resolver::FSWatchEvent> events;
    {
        std::lock_guard<std::mutex> guard(handle->lock);
        // Cleared under the same lock that empties the queue: an event added after the swap finds
        // `scheduled` false at its flush and gets a new task, so none is stranded.
        handle->scheduled = false;
        if (handle->detached)
            return TaskRunResult::proceed;
        if (handle->closed) {
            // Closed while the task was queued: the record is this task's to free.
            delete handle;
            return TaskRunResult::proceed;
        }
        // The events move to a local vector so that the listener runs with the lock released. It
        // may call unwatch, which takes this non-recursive mutex, and the watcher thread can keep
        // queueing meanwhile.
        events.swap(handle->pending);
        handle->delivering = true;
    }
    JSC::JSGlobalObject* global = handle->global;
    JSC::VM& vm = global->vm();
    for (resolver::FSWatchEvent& event : events) {
        // Once the VM is being terminated no more script may run; the events left in this batch
        // are dropped.
        if (vm.hasPendingTerminationException() || vm.hasTerminationRequest())
            break;
        {
            // Checked again before each event because the listener itself may have closed the
            // watch. With three events taken and an unwatch during the first, the other two are
            // not delivered.
            std::lock_guard<std::mutex> guard(handle->lock);
            if (handle->closed)
                break;
        }
        EncodedJSValue arguments[2];
        if (event.kind == resolver::FSWatchEvent::error) {
            arguments[0] = bridge::encode(JSC::jsString(vm, String("error"_s)));
            arguments[1] = bridge::encode(event_error(global, event.err));
        } else {
            arguments[0] = bridge::encode(JSC::jsString(vm, String(event.kind == resolver::FSWatchEvent::rename ? "rename"_s : "change"_s)));
            arguments[1] = bridge::encode(JSC::jsString(vm, bridge::string_from_utf8(event.path)));
        }
        JSValue listener = handle->listener.get();
        loop.run_callback(bridge::encode(listener), target, bridge::encode(JSC::jsUndefined()), arguments, 2);
    }
    bool free_now;
    {
        std::lock_guard<std::mutex> guard(handle->lock);
        handle->delivering = false;
        // close_handle leaves the record alone while `delivering` is set, so it is freed here. If
        // a flush queued another task during the listener calls, that task still points at the
        // record and frees it instead.
        free_now = handle->closed && !handle->scheduled;
    }
    if (free_now)
        delete handle;
    return TaskRunResult::proceed;
}

void close_handle(WatchRegistry& registry, WatchHandle* handle)
{
    // Erased first, so script can no longer reach the record by its id, even when its deletion has
    // to wait for a task.
    registry.handles.erase(handle->id);
    handle->registration->unregister();
    delete handle->registration;
    handle->registration = nullptr;
    set_referenced(*handle, false);
    bool free_now;
    {
        std::lock_guard<std::mutex> guard(handle->lock);
        handle->closed = true;
        handle->pending.clear();
        // The record outlives this call in two cases: a queued task holds a pointer to it, or
        // deliver is further up this very stack and will still read it.
        free_now = !handle->scheduled && !handle->delivering;
    }
    if (free_now)
        delete handle;
}

WatchHandle* handle_at(JSC::CallFrame* frame)
{
    if (!thread_registry)
        return nullptr;
    // An absent argument converts to NaN, which equals no key, so it finds nothing, just like an
    // id already closed. The callers then do nothing.
    auto found = thread_registry->handles.find(frame->argument(0).toNumber(nullptr));
    return found == thread_registry->handles.end() ? nullptr : found->second;
}

// watch(path, recursive, persistent, listener): the watch's id; a path that cannot be watched
// throws node's error (syscall "watch").
JSC_DEFINE_HOST_FUNCTION(fsWatch, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    static std::once_flag registered;
    // The handler table needs this entry before any watch can post a task; the once flag covers
    // script threads that make their first watch at the same time.
    std::call_once(registered, [] { register_task_handler(task_kind::file_watcher_event, &deliver); });
    std::string path = frame->argument(0).isString() ? bridge::utf8_from_string(frame->argument(0).toWTFString(global)) : std::string();
    bool recursive = frame->argument(1).toBoolean(global);
    bool persistent = frame->argument(2).toBoolean(global);
    JSValue listener = frame->argument(3);
    if (!listener.isCallable())
        return JSC::throwVMTypeError(global, scope, "The listener must be a function"_s);
    VirtualMachine* machine = VirtualMachine::get();
    WatchRegistry& registry = registry_for(machine);
    auto handle = std::make_unique<WatchHandle>();
    handle->loop = machine->loop();
    handle->global = global;
    handle->listener = JSC::Strong<JSC::Unknown>(vm, listener);
    handle->id = registry.next_id++;
    // The loop, listener and id are filled in before this call, since the watcher thread may use
    // the record as soon as it is registered, and on_flush reads `loop`.
    auto registration = resolver::DirectoryWatchLoop::get().watch(path, recursive, handle.get(), &on_event, &on_flush);
    // On failure the unique_ptr still owns the record and frees it on return; it was not filed in
    // the registry and holds no loop reference.
    if (!registration) {
        SysError failure = registration.error();
        failure.syscall = SyscallTag::watch;
        failure.path = path;
        SystemError record = failure.to_system_error();
        JSValue error = bridge::decode(SystemError__toErrorInstance(&record, global));
        RETURN_IF_EXCEPTION(scope, {});
        JSC::throwException(global, scope, error);
        return {};
    }
    handle->registration = *registration;
    set_referenced(*handle, persistent);
    double id = handle->id;
    // Ownership passes from the unique_ptr to the registry here. The id was copied beforehand
    // because `handle` is null after release().
    registry.handles.emplace(id, handle.release());
    return JSValue::encode(JSC::jsNumber(id));
}

JSC_DEFINE_HOST_FUNCTION(fsUnwatch, (JSC::JSGlobalObject*, JSC::CallFrame* frame))
{
    if (WatchHandle* handle = handle_at(frame))
        close_handle(*thread_registry, handle);
    return JSValue::encode(JSC::jsUndefined());
}

// refWatch(id, keep): whether the watch keeps the process alive.
JSC_DEFINE_HOST_FUNCTION(fsRefWatch, (JSC::JSGlobalObject* global, JSC::CallFrame* frame))
{
    if (WatchHandle* handle = handle_at(frame))
        set_referenced(*handle, frame->argument(1).toBoolean(global));
    return JSValue::encode(JSC::jsUndefined());
}

}  // namespace

void install_watch_functions(JSC::JSGlobalObject* global, JSC::JSObject* binding)
{
    JSC::VM& vm = global->vm();
    binding->putDirect(vm, JSC::Identifier::fromString(vm, "watch"_s), JSC::JSFunction::create(vm, global, 4, "watch"_s, fsWatch, JSC::ImplementationVisibility::Public));
    binding->putDirect(vm, JSC::Identifier::fromString(vm, "unwatch"_s), JSC::JSFunction::create(vm, global, 1, "unwatch"_s, fsUnwatch, JSC::ImplementationVisibility::Public));
    binding->putDirect(vm, JSC::Identifier::fromString(vm, "refWatch"_s), JSC::JSFunction::create(vm, global, 2, "refWatch"_s, fsRefWatch, JSC::ImplementationVisibility::Public));
}

}  // namespace kiv::node_fs
