// The libuv loop functions that work on our event loop (the default loop and work queued on the
// worker pool, completed on the script thread), and the node:: entry points of asynchronous
// resources that addons built with nan call around their callbacks.

#include "napi/v8_shim.h"

#include <uv.h>

#include <atomic>

#include "buffer/buffer_class.h"
#include "sys/thread_pool.h"
#include "vm/deferred_work.h"
#include "vm/event_loop.h"
#include "vm/virtual_machine.h"
#include "vm/vm_job_gate.h"

namespace kiv::v8shim {
namespace {

// The loop handed to addons: a record of libuv's size that only these functions read.
uv_loop_t& default_loop()
{
    static uv_loop_t loop {};
    return loop;
}

struct QueuedWork {
    ThreadPoolTask task;
    uv_work_t* request;
    Host::GlobalObject* global;
    VmJobGate* gate;
    uint32_t attachment;
};

// On the script thread.
void finish_work(QueuedWork* work)
{
    uv_work_t* request = work->request;
    Host::GlobalObject* global = work->global;
    delete work;
    if (request->after_work_cb)
        request->after_work_cb(request, 0);
    if (VirtualMachine* machine = global->virtualMachine())
        machine->event_loop->unref_concurrently();
}

void run_work(ThreadPoolTask* task)
{
    auto* work = reinterpret_cast<QueuedWork*>(task);
    // The work of a VM that exited (a terminated worker) neither runs nor answers.
    if (!work->gate->enter(work->attachment)) {
        delete work;
        return;
    }
    work->request->work_cb(work->request);
    if (!work->gate->leave_posting([work] { CppTask::post(work->global, [work](JSC::JSGlobalObject*) { finish_work(work); }); }))
        delete work;
}

std::atomic<double> next_async_id { 1 };

}  // namespace
}  // namespace kiv::v8shim

using namespace kiv::v8shim;

extern "C" __attribute__((visibility("default"))) uv_loop_t* uv_default_loop()
{
    return &default_loop();
}

// The work runs on the worker pool; its after callback on the script thread that queued it.
extern "C" __attribute__((visibility("default"))) int uv_queue_work(uv_loop_t* loop, uv_work_t* request, uv_work_cb work_cb, uv_after_work_cb after_work_cb)
{
    kiv::Host::GlobalObject* global = kiv::VirtualMachine::current_global();
    if (!request || !work_cb || !global || !global->virtualMachine())
        return UV_EINVAL;
    request->type = UV_WORK;
    request->loop = loop;
    request->work_cb = work_cb;
    request->after_work_cb = after_work_cb;
    global->virtualMachine()->event_loop->ref_concurrently();
    kiv::VmJobGate& gate = kiv::VmJobGate::of_thread(global->virtualMachine());
    auto* work = new QueuedWork { {}, request, global, &gate, gate.current() };
    work->task.callback = run_work;
    kiv::ThreadPool::schedule(&work->task);
    return 0;
}

uv_loop_t* node::GetCurrentEventLoop(v8::Isolate*)
{
    return &default_loop();
}

node::async_context node::EmitAsyncInit(v8::Isolate*, v8::Local<v8::Object>, const char*, node::async_id trigger_async_id)
{
    return { next_async_id.fetch_add(1), trigger_async_id < 0 ? 0 : trigger_async_id };
}

node::async_context node::EmitAsyncInit(v8::Isolate*, v8::Local<v8::Object>, v8::Local<v8::String>, node::async_id trigger_async_id)
{
    return { next_async_id.fetch_add(1), trigger_async_id < 0 ? 0 : trigger_async_id };
}

void node::EmitAsyncDestroy(v8::Isolate*, node::async_context) {}
void node::EmitAsyncDestroy(node::Environment*, node::async_context) {}

// Text of bytes in one of node's encodings (BUFFER gives a Buffer).
v8::Local<v8::Value> node::Encode(v8::Isolate* isolate, const char* bytes, size_t length, node::encoding encoding)
{
    GlobalInternals* internals = internals_of(isolate);
    auto* global = internals->global;
    JSC::VM& vm = global->vm();
    JSC::JSUint8Array* buffer = kiv::buffer::create_buffer(global, reinterpret_cast<const uint8_t*>(bytes), length);
    if (route_exception(internals) || !buffer)
        return {};
    if (encoding == node::BUFFER)
        return local<v8::Value>(internals, buffer);
    static constexpr const char* names[] = { "ascii", "utf8", "base64", "utf16le", "latin1", "hex" };
    const char* name = encoding == node::BASE64URL ? "base64url" : encoding >= 0 && encoding <= node::HEX ? names[encoding] : "utf8";
    JSC::JSValue to_string = buffer->get(global, vm.propertyNames->toString);
    if (route_exception(internals))
        return {};
    JSC::MarkedArgumentBuffer arguments;
    arguments.append(JSC::jsString(vm, WTF::String::fromLatin1(name)));
    JSC::JSValue text = JSC::call(global, to_string, JSC::getCallData(to_string), buffer, arguments);
    if (route_exception(internals))
        return {};
    return local<v8::Value>(internals, text);
}

v8::Local<v8::Value> node::Encode(v8::Isolate* isolate, const uint16_t* units, size_t length)
{
    return v8::String::NewFromTwoByte(isolate, units, v8::NewStringType::kNormal, static_cast<int>(length)).FromMaybe(v8::Local<v8::String>());
}
