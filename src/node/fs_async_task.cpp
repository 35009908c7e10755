#include "node/fs_async_task.h"

#include <memory>
#include <mutex>

#include <JavaScriptCore/ArgList.h>
#include <JavaScriptCore/ArrayBuffer.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include "engine/bridge_internal.h"
#include "engine/byte_views.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "engine/held_bytes.h"
#include "sys/thread_pool.h"
#include "vm/debugger/async_calls.h"
#include "vm/event_loop.h"
#include "vm/task.h"
#include "vm/virtual_machine.h"

namespace kiv::node_fs {

namespace {

// Between one script thread's VM and its requests on the pool. Unlike the transpiler's gate, the
// VM's exit does not wait for running requests (an open of a FIFO may never return): it only
// stops later hand-backs, under the lock a worker holds while it posts to the loop. A request that
// finds its VM gone is left as it is: its engine handles died with the VM, and the buffers it
// uses are its own references.
struct LoopGate {
    std::mutex lock;
    VirtualMachine* attached_vm = nullptr;
    bool detached = false;
    // Advanced by every exit; requests record it when queued.
    uint32_t attachment = 0;

    void attach(VirtualMachine* vm)
    {
        if (attached_vm == vm)
            return;
        {
            std::lock_guard<std::mutex> guard(lock);
            detached = false;
        }
        attached_vm = vm;
        vm->rare().exit_handlers.push_back(ExitHandler { &LoopGate::detach, this, nullptr });
    }

    static void detach(void* context)
    {
        auto& gate = *static_cast<LoopGate*>(context);
        std::lock_guard<std::mutex> guard(gate.lock);
        gate.detached = true;
        ++gate.attachment;
        // The next VM of this thread attaches again, even one made at the same address.
        gate.attached_vm = nullptr;
    }
};

struct FsTask {
    // First: the pool's intrusive node.
    ThreadPoolTask node;
    LoopGate* gate = nullptr;
    uint32_t attachment = 0;
    EventLoop* loop = nullptr;
    JSC::JSGlobalObject* global = nullptr;
    JSC::Strong<JSC::Unknown> completion;
    // The view `request.bytes` points into, and those bytes held (pinned, or a copy of a
    // WebAssembly memory's that a read delivers on completion) while a worker uses them.
    JSC::Strong<JSC::Unknown> view;
    HeldBytes held;
    // readv and writev: one per view (`view` then holds an array of them all).
    std::unique_ptr<HeldBytes[]> held_views;
    size_t held_view_count = 0;
    OutcomeConverter convert = nullptr;
    FsRequest request;
    FsOutcome outcome;
    // cp_tree: the copy fans out over the pool and its last unit posts the completion.
    std::unique_ptr<sys::CopyTreeTask> copy;
    // The inspector's identifier of the completion (0: untracked).
    uint64_t async_call_id = 0;
    // A read that this thread began without waiting and a worker finishes: the bytes it had.
    int64_t read_first = 0;
};

// Each operation has its own kind (lstat, lchown and lutimes apart from stat, chown and utimes).
uint8_t task_kind_of(const FsRequest& request)
{
    switch (request.op) {
    case FsOp::access: return task_kind::fs_access;
    case FsOp::write_file: return task_kind::fs_write_whole_file;
    case FsOp::chmod: return task_kind::fs_chmod;
    case FsOp::chown: return request.option ? task_kind::fs_chown : task_kind::fs_lchown;
    case FsOp::close: return task_kind::fs_close;
    case FsOp::copy_file: return task_kind::fs_copy_file;
    case FsOp::exists: return task_kind::fs_exists;
    case FsOp::fchmod: return task_kind::fs_fchmod;
    case FsOp::fchown: return task_kind::fs_fchown;
    case FsOp::fdatasync: return task_kind::fs_fdatasync;
    case FsOp::fstat: return task_kind::fs_fstat;
    case FsOp::fsync: return task_kind::fs_fsync;
    case FsOp::ftruncate: return task_kind::fs_ftruncate;
    case FsOp::futimes: return task_kind::fs_futimes;
    case FsOp::link: return task_kind::fs_link;
    case FsOp::stat: return request.option ? task_kind::fs_stat : task_kind::fs_lstat;
    case FsOp::utimes: return request.option ? task_kind::fs_utimes : task_kind::fs_lutimes;
    case FsOp::mkdir: return task_kind::fs_mkdir;
    case FsOp::mkdtemp: return task_kind::fs_mkdtemp;
    case FsOp::open: return task_kind::fs_open;
    case FsOp::read: return task_kind::fs_read;
    case FsOp::readdir: return task_kind::fs_readdir;
    case FsOp::read_file: return task_kind::fs_read_file;
    case FsOp::readlink: return task_kind::fs_readlink;
    case FsOp::realpath: return task_kind::fs_realpath;
    case FsOp::rename: return task_kind::fs_rename;
    case FsOp::rm: return task_kind::fs_rm;
    case FsOp::rmdir: return task_kind::fs_rmdir;
    case FsOp::statfs: return task_kind::fs_statfs;
    case FsOp::symlink: return task_kind::fs_symlink;
    case FsOp::truncate: return task_kind::fs_truncate;
    case FsOp::unlink: return task_kind::fs_unlink;
    case FsOp::write: return task_kind::fs_write;
    case FsOp::readv: return task_kind::fs_readv;
    case FsOp::writev: return task_kind::fs_writev;
    case FsOp::cp_tree: return task_kind::fs_cp;
    }
    return task_kind::fs_access;
}

constexpr uint8_t all_kinds[] = {
    task_kind::fs_access, task_kind::fs_write_whole_file, task_kind::fs_chmod, task_kind::fs_chown,
    task_kind::fs_close, task_kind::fs_copy_file, task_kind::fs_exists, task_kind::fs_fchmod,
    task_kind::fs_fchown, task_kind::fs_fdatasync, task_kind::fs_fstat, task_kind::fs_fsync,
    task_kind::fs_ftruncate, task_kind::fs_futimes, task_kind::fs_lchown, task_kind::fs_link,
    task_kind::fs_lstat, task_kind::fs_lutimes, task_kind::fs_mkdir, task_kind::fs_mkdtemp,
    task_kind::fs_open, task_kind::fs_read, task_kind::fs_readdir, task_kind::fs_read_file,
    task_kind::fs_readlink, task_kind::fs_realpath, task_kind::fs_rename, task_kind::fs_rm,
    task_kind::fs_rmdir, task_kind::fs_stat, task_kind::fs_statfs, task_kind::fs_symlink,
    task_kind::fs_truncate, task_kind::fs_unlink, task_kind::fs_utimes, task_kind::fs_write,
    task_kind::fs_readv, task_kind::fs_writev, task_kind::fs_cp,
};

// Left alive with the thread when requests still hold it (a worker may still be finishing one).
thread_local LoopGate* thread_gate = nullptr;

LoopGate& gate_for(VirtualMachine* vm)
{
    if (!thread_gate)
        thread_gate = new LoopGate();
    thread_gate->attach(vm);
    return *thread_gate;
}

void post_to_loop(FsTask* task)
{
    LoopGate& gate = *task->gate;
    std::lock_guard<std::mutex> guard(gate.lock);
    if (!gate.detached && gate.attachment == task->attachment)
        task->loop->enqueue_task_concurrent(ConcurrentTask::create(task, task_kind_of(task->request)));
}

void run_on_worker(ThreadPoolTask* node)
{
    auto* task = reinterpret_cast<FsTask*>(node);
    LoopGate& gate = *task->gate;
    {
        std::lock_guard<std::mutex> guard(gate.lock);
        if (gate.detached || gate.attachment != task->attachment)
            return;
    }
    if (task->request.op == FsOp::cp_tree) {
        // A worker never waits for other workers: the copy's own last unit hands the task back.
        task->copy = std::make_unique<sys::CopyTreeTask>();
        prepare_cp_tree(task->request, *task->copy);
        task->copy->context = task;
        task->copy->on_done = [](sys::CopyTreeTask* copy) {
            auto* owner = static_cast<FsTask*>(copy->context);
            if (copy->result)
                owner->outcome.fail(std::move(*copy->result));
            post_to_loop(owner);
        };
        task->copy->start();
        return;
    }
    run_fs_request(task->request, task->outcome);
    post_to_loop(task);
}

// On the script thread.
TaskRunResult complete(void* owner, uint8_t, EventLoop& loop, VirtualMachine&, Host::GlobalObject* target)
{
    std::unique_ptr<FsTask> task(static_cast<FsTask*>(owner));
    task->loop->unref_concurrently();
    JSC::JSGlobalObject* global = task->global;
    JSC::VM& vm = global->vm();
    if (vm.hasPendingTerminationException() || vm.hasTerminationRequest()) {
        KivDebugger::didCancelAsyncCall(target, KivDebugger::AsyncCallType::event_loop, task->async_call_id);
        return TaskRunResult::proceed;
    }
    auto scope = DECLARE_CATCH_SCOPE(vm);
    EncodedJSValue arguments[2];
    size_t count = 1;
    if (task->read_first) {
        // The worker read the rest; what it could not read leaves the bytes read before, as one
        // blocking read that stops early.
        FsOutcome& outcome = task->outcome;
        double rest = outcome.failed ? 0 : outcome.number;
        outcome.failed = false;
        outcome.kind = FsOutcome::Kind::number;
        outcome.number = static_cast<double>(task->read_first) + rest;
    }
    if (task->outcome.failed) {
        arguments[0] = bridge::encode(fs_error_value(global, task->outcome.error));
    } else {
        if (task->request.op == FsOp::read)
            task->held.write_back(static_cast<size_t>(task->outcome.number));
        if (task->request.op == FsOp::readv) {
            // The bytes read fill the views in order.
            size_t left = static_cast<size_t>(task->outcome.number);
            for (size_t i = 0; i < task->held_view_count && left; i++) {
                size_t count = std::min(left, task->request.vectors[i].iov_len);
                task->held_views[i].write_back(count);
                left -= count;
            }
        }
        JSC::JSValue value = task->convert(global, task->request, task->outcome);
        if (JSC::Exception* exception = scope.exception()) {
            if (vm.isTerminationException(exception))
                return TaskRunResult::failed;
            scope.clearException();
            arguments[0] = bridge::encode(exception->value());
        } else {
            arguments[0] = bridge::encode(JSC::jsNull());
            if (!value.isUndefined()) {
                arguments[1] = bridge::encode(value);
                count = 2;
            }
        }
    }
    if (JSC::Exception* exception = scope.exception()) {
        if (vm.isTerminationException(exception))
            return TaskRunResult::failed;
        scope.clearException();
        arguments[0] = bridge::encode(exception->value());
        count = 1;
    }
    JSC::JSValue completion = task->completion.get();
    const uint64_t async_id = task->async_call_id;
    // The record goes before the call: the completion may queue new requests.
    task.reset();
    KivDebugger::willDispatchAsyncCall(target, KivDebugger::AsyncCallType::event_loop, async_id);
    loop.run_callback(bridge::encode(completion), target, bridge::encode(JSC::jsUndefined()), arguments, count);
    KivDebugger::didDispatchAsyncCall(target, KivDebugger::AsyncCallType::event_loop, async_id);
    return TaskRunResult::proceed;
}

// Process exit: queued completions are dropped without running script.
bool release_at_exit(void* owner, uint8_t)
{
    delete static_cast<FsTask*>(owner);
    return true;
}

void register_kinds()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        for (uint8_t kind : all_kinds) {
            register_task_handler(kind, &complete);
            register_task_exit_release(kind, &release_at_exit);
        }
    });
}

}  // namespace

JSC::JSValue fs_error_value(JSC::JSGlobalObject* global, const SysError& error)
{
    SystemError record = error.to_system_error();
    return bridge::decode(SystemError__toErrorInstance(&record, global));
}

namespace {

std::unique_ptr<FsTask> new_task(JSC::JSGlobalObject* global, FsRequest&& request, JSC::JSValue completion, OutcomeConverter convert)
{
    register_kinds();
    VirtualMachine* vm = VirtualMachine::get();
    auto task = std::make_unique<FsTask>();
    task->gate = &gate_for(vm);
    task->attachment = task->gate->attachment;
    task->loop = vm->loop();
    task->global = global;
    task->completion = JSC::Strong<JSC::Unknown>(global->vm(), completion);
    task->convert = convert;
    task->request = std::move(request);
    if (KivDebugger::reporting()) {
        task->async_call_id = KivDebugger::next_async_call_id(*vm);
        KivDebugger::didScheduleAsyncCall(vm->global, KivDebugger::AsyncCallType::event_loop, task->async_call_id, true);
    }
    return task;
}

// A read answered at once (the page cache has the bytes, a pipe has some) needs no worker: its
// completion comes after the loop's next poll, as a worker's would, without the hand-off to a
// worker and back. A regular file that gave part of the bytes leaves the rest to a worker, so the
// request reads as much as one blocking read. True when the read is done.
bool read_at_once(std::unique_ptr<FsTask>& task)
{
    FsRequest& request = task->request;
    bool whole;
    int64_t got = read_without_waiting(request, whole);
    if (got < 0)
        return false;
    if (!whole) {
        task->read_first = got;
        request.bytes = request.bytes.subspan(static_cast<size_t>(got));
        if (request.position >= 0)
            request.position += got;
        return false;
    }
    task->outcome.kind = FsOutcome::Kind::number;
    task->outcome.number = static_cast<double>(got);
    // The loop waits for the completion, which gives the reference back.
    task->loop->ref_concurrently();
    task->loop->enqueue_task_after_poll(Task { task.release(), task_kind::fs_read });
    return true;
}

void schedule(std::unique_ptr<FsTask> task)
{
    task->node.callback = &run_on_worker;
    // The loop waits for the request; the completion gives the reference back.
    task->loop->ref_concurrently();
    ThreadPool::schedule(&task.release()->node);
}

}  // namespace

void queue_fs_request(JSC::JSGlobalObject* global, FsRequest&& request, JSC::JSValue completion, JSC::JSValue view, OutcomeConverter convert)
{
    JSC::VM& engine = global->vm();
    auto task = new_task(global, std::move(request), completion, convert);
    if (!view.isUndefined()) {
        task->view = JSC::Strong<JSC::Unknown>(engine, view);
        // Held before the span is taken again: a small typed array moves its bytes into a buffer
        // of their own when pinned, and a memory's bytes are a copy.
        ArrayBufferViewRecord record;
        size_t length = task->request.bytes.size();
        if (JSValue__asArrayBuffer(bridge::encode(view), global, &record)) {
            size_t offset_in_view = length ? task->request.bytes.data() - record.ptr : 0;
            if (!task->held.hold(bridge::encode(view), offset_in_view, length, task->request.op == FsOp::read, false)) {
                JSGlobalObject__throwOutOfMemoryError(global);
                return;
            }
        }
        task->request.bytes = task->held.held() && length ? std::span<uint8_t>(task->held.data(), length) : std::span<uint8_t>();
    }
    if (task->request.op == FsOp::read && read_at_once(task))
        return;
    schedule(std::move(task));
}

void queue_fs_vector_request(JSC::JSGlobalObject* global, FsRequest&& request, JSC::JSValue completion, const JSC::ArgList& views, OutcomeConverter convert)
{
    JSC::VM& engine = global->vm();
    auto scope = DECLARE_THROW_SCOPE(engine);
    // One array of the views keeps them all alive, whatever the script does to its own.
    JSC::JSArray* kept = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), views);
    RETURN_IF_EXCEPTION(scope, );
    auto task = new_task(global, std::move(request), completion, convert);
    task->view = JSC::Strong<JSC::Unknown>(engine, kept);
    size_t count = views.size();
    bool reading = task->request.op == FsOp::readv;
    task->held_views.reset(new HeldBytes[count]);
    task->held_view_count = count;
    task->request.vectors.assign(count, iovec { nullptr, 0 });
    for (size_t i = 0; i < count; i++) {
        ArrayBufferViewRecord record;
        EncodedJSValue view = bridge::encode(views.at(i));
        // A detached or empty view gives an empty entry.
        if (!JSValue__asArrayBuffer(view, global, &record) || !record.byte_len)
            continue;
        HeldBytes& held = task->held_views[i];
        if (!held.hold(view, 0, record.byte_len, reading, false)) {
            JSGlobalObject__throwOutOfMemoryError(global);
            return;
        }
        task->request.vectors[i] = { held.data(), held.size() };
    }
    schedule(std::move(task));
}

}  // namespace kiv::node_fs
