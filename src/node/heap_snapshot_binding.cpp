/*
 * Captures the calling thread's heap as a graph and turns it into snapshot text, either written to
 * a file or returned as a Buffer. Both host functions first call capture_heap_graph and then pass
 * the graph to a heap service. Failures to write become thrown file-system errors. The creation
 * function at the end puts the two functions on a plain object for script.
 */
#include "node/heap_snapshot_binding.h"

#include <JavaScriptCore/ObjectConstructor.h>

#include "buffer/buffer_class.h"
#include "engine/global_object.h"
#include "node/binding_functions.h"
#include "node/fs_async_task.h"
#include "vm/services/heap_capture.h"

namespace kiv::node_heap_snapshot {

namespace {

JSC_DEFINE_HOST_FUNCTION(heapSnapshotWrite, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    WTF::String path = frame->argument(0).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    WTF::CString bytes = path.utf8();
    // The path is converted before the capture, so a throwing conversion costs no heap walk.
    heap::HeapGraph graph = heap::capture_heap_graph(vm);
    Maybe<void> written = heap::write_heap_snapshot_file(graph, std::string_view(bytes.data(), bytes.length()));
    if (!written) {
        // The error value carries the path and is labelled as an open call, whichever step of the
        // write failed.
        SysError error = written.error();
        error.path.assign(bytes.data(), bytes.length());
        error.syscall = SyscallTag::open;
        return JSC::throwVMError(global, scope, node_fs::fs_error_value(global, error));
    }
    return JSC::JSValue::encode(JSC::jsUndefined());
}

// text(numbered): the snapshot's text; numbered, its node ids are the heap object ids.
JSC_DEFINE_HOST_FUNCTION(heapSnapshotText, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    // Allocated on the heap because the bytes must outlive this call; the deallocator below
    // deletes it.
    auto* text = new std::string;
    {
        // The inner block destroys the graph before the Buffer is made, so graph and text don't
        // coexist longer than needed.
        heap::HeapGraph graph = heap::capture_heap_graph(vm, frame->argument(0).toBoolean(global));
        *text = heap::heap_snapshot_text(graph);
    }
    // The Buffer takes the text over: a snapshot can be hundreds of megabytes.
    JSC::JSUint8Array* buffer = buffer::create_with_deallocator(global, text->data(), text->size(), text,
        [](void*, void* context) { delete static_cast<std::string*>(context); });
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(buffer);
}

}  // namespace

JSC::JSValue create_heap_snapshot_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    node::put_binding_function(vm, global, binding, "write"_s, 1, heapSnapshotWrite);
    node::put_binding_function(vm, global, binding, "text"_s, 0, heapSnapshotText);
    return binding;
}

}  // namespace kiv::node_heap_snapshot
