#include "node/fs_async_task.h"

#include <memory>
#include <mutex>

#include <JavaScriptCore/ArrayBuffer.h>
#include <JavaScriptCore/JSArrayBuffer.h>
#include <JavaScriptCore/JSArrayBufferView.h>
#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/Strong.h>
#include <JavaScriptCore/StrongInlines.h>

#include "engine/bridge_internal.h"
#include "engine/error_objects.h"
#include "engine/global_object.h"
#include "sys/thread_pool.h"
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
    // The view `request.bytes` points into, and its buffer pinned so it cannot be detached or
    // transferred while a worker uses the bytes.
    JSC::Strong<JSC::Unknown> view;
    RefPtr<JSC::ArrayBuffer> pinned;
    OutcomeConverter convert = nullptr;
    FsRequest request;
    FsOutcome outcome;

    ~FsTask()
    {
        if (pinned)
            pinned->unpin();
    }
};

// Each kind is the event loop's fixed number for the operation (lstat, lchown and lutimes have
// their own).
uint8_t task_kind_of(const FsRequest& request)
{
    switch (request.op) {
    case FsOp::access: return 0;
    case FsOp::write_file: return 2;
    case FsOp::chmod: return 13;
    case FsOp::chown: return request.option ? 14 : 34;
    case FsOp::close: return 15;
    case FsOp::copy_file: return 16;
    case FsOp::exists: return 19;
    case FsOp::fchmod: return 20;
    case FsOp::fchown: return 21;
    case FsOp::fdatasync: return 22;
    case FsOp::fstat: return 24;
    case FsOp::fsync: return 26;
    case FsOp::ftruncate: return 27;
    case FsOp::futimes: return 28;
    case FsOp::link: return 35;
    case FsOp::stat: return request.option ? 83 : 36;
    case FsOp::utimes: return request.option ? 91 : 37;
    case FsOp::mkdir: return 39;
    case FsOp::mkdtemp: return 40;
    case FsOp::open: return 47;
    case FsOp::read: return 51;
    case FsOp::readdir: return 52;
    case FsOp::read_file: return 54;
    case FsOp::readlink: return 56;
    case FsOp::realpath: return 60;
    case FsOp::rename: return 61;
    case FsOp::rm: return 62;
    case FsOp::rmdir: return 63;
    case FsOp::statfs: return 84;
    case FsOp::symlink: return 86;
    case FsOp::truncate: return 89;
    case FsOp::unlink: return 90;
    case FsOp::write: return 92;
    }
    return 0;
}

constexpr uint8_t all_kinds[] = { 0, 2, 13, 14, 15, 16, 19, 20, 21, 22, 24, 26, 27, 28, 34, 35, 36, 37, 39, 40, 47, 51, 52, 54, 56, 60, 61, 62, 63, 83, 84, 86, 89, 90, 91, 92 };

// Left alive with the thread when requests still hold it (a worker may still be finishing one).
thread_local LoopGate* thread_gate = nullptr;

LoopGate& gate_for(VirtualMachine* vm)
{
    if (!thread_gate)
        thread_gate = new LoopGate();
    thread_gate->attach(vm);
    return *thread_gate;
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
    run_fs_request(task->request, task->outcome);
    std::lock_guard<std::mutex> guard(gate.lock);
    if (!gate.detached && gate.attachment == task->attachment)
        task->loop->enqueue_task_concurrent(ConcurrentTask::create(task, task_kind_of(task->request)));
}

// On the script thread.
TaskRunResult complete(void* owner, uint8_t, EventLoop& loop, VirtualMachine&, Host::GlobalObject* target)
{
    std::unique_ptr<FsTask> task(static_cast<FsTask*>(owner));
    task->loop->unref_concurrently();
    JSC::JSGlobalObject* global = task->global;
    JSC::VM& vm = global->vm();
    if (vm.hasPendingTerminationException() || vm.hasTerminationRequest())
        return TaskRunResult::proceed;
    auto scope = DECLARE_CATCH_SCOPE(vm);
    EncodedJSValue arguments[2];
    size_t count = 1;
    if (task->outcome.failed) {
        arguments[0] = bridge::encode(fs_error_value(global, task->outcome.error));
    } else {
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
    // The record goes before the call: the completion may queue new requests.
    task.reset();
    loop.run_callback(bridge::encode(completion), target, bridge::encode(JSC::jsUndefined()), arguments, count);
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

RefPtr<JSC::ArrayBuffer> buffer_of(JSC::JSValue view)
{
    if (auto* typed = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(view))
        return typed->possiblySharedBuffer();
    if (auto* buffer = JSC::jsDynamicCast<JSC::JSArrayBuffer*>(view))
        return buffer->impl();
    return nullptr;
}

}  // namespace

JSC::JSValue fs_error_value(JSC::JSGlobalObject* global, const SysError& error)
{
    SystemError record = error.to_system_error();
    return bridge::decode(SystemError__toErrorInstance(&record, global));
}

void queue_fs_request(JSC::JSGlobalObject* global, FsRequest&& request, JSC::JSValue completion, JSC::JSValue view, OutcomeConverter convert)
{
    register_kinds();
    JSC::VM& engine = global->vm();
    VirtualMachine* vm = VirtualMachine::get();
    auto task = std::make_unique<FsTask>();
    task->gate = &gate_for(vm);
    task->attachment = task->gate->attachment;
    task->loop = vm->loop();
    task->global = global;
    task->completion = JSC::Strong<JSC::Unknown>(engine, completion);
    task->convert = convert;
    task->request = std::move(request);
    if (!view.isUndefined()) {
        // Pinning first: a small typed array moves its bytes into a buffer of their own here, so
        // the span is taken again afterwards.
        size_t offset_in_view = 0;
        if (auto* typed = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(view))
            offset_in_view = task->request.bytes.data() - static_cast<uint8_t*>(typed->vector());
        size_t length = task->request.bytes.size();
        task->pinned = buffer_of(view);
        if (task->pinned)
            task->pinned->pin();
        task->view = JSC::Strong<JSC::Unknown>(engine, view);
        uint8_t* base = nullptr;
        if (auto* typed = JSC::jsDynamicCast<JSC::JSArrayBufferView*>(view))
            base = static_cast<uint8_t*>(typed->vector());
        else if (task->pinned)
            base = static_cast<uint8_t*>(task->pinned->data());
        task->request.bytes = base ? std::span<uint8_t>(base + offset_in_view, length) : std::span<uint8_t>();
    }
    task->node.callback = &run_on_worker;
    // The loop waits for the request; the completion gives the reference back.
    task->loop->ref_concurrently();
    ThreadPool::schedule(&task.release()->node);
}

}  // namespace kiv::node_fs
