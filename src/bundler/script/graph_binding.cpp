// The script face of the development server's module graph: graphs are numbered handles of the
// calling thread, released by `release`; ids and id lists cross as numbers and arrays.
#include "bundler/script/graph_binding.h"

#include <memory>
#include <vector>

#include <JavaScriptCore/JSCInlines.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "bundler/incremental_graph.h"
#include "engine/global_object.h"
#include "module/builtins/lazy_bindings.h"

namespace kiv::bundler_script {

namespace {

using JSC::JSValue;
using bundler::IncrementalGraph;

// Each thread's VM has its own graphs.
thread_local std::vector<std::unique_ptr<IncrementalGraph>> graphs;

// Handles are indexes into the calling thread's `graphs`. A null return means a TypeError is
// already pending on `scope`, so the caller has to return at once without touching the graph.
IncrementalGraph* graph_of(JSC::JSGlobalObject* global, JSC::ThrowScope& scope, JSValue handle)
{
    // A value that is no number becomes -1 and falls to the range test. That test compares as
    // doubles before the cast to size_t, so a handle past the end is refused before it is used as
    // an index. An emptied slot is refused like a number that was never given out.
    const double number = handle.isNumber() ? handle.asNumber() : -1;
    if (number < 0 || number >= double(graphs.size()) || !graphs[size_t(number)]) {
        JSC::throwTypeError(global, scope, "unknown module graph"_s);
        return nullptr;
    }
    // The slot keeps ownership. Growth of the vector moves the unique_ptrs and not the graphs, so
    // the pointer holds until the handle is released.
    return graphs[size_t(number)].get();
}

// Values such as -1, 1.5 or a string become `none` instead of raising an exception.
uint32_t id_of(JSValue value) { return value.isUInt32() ? value.asUInt32() : IncrementalGraph::none; }

// Anything but an array gives an empty list. An element that is no id keeps its place as `none`,
// so the result is as long as the array.
std::vector<uint32_t> ids_of(JSC::JSGlobalObject* global, JSValue value)
{
    std::vector<uint32_t> ids;
    JSC::JSArray* array = JSC::jsDynamicCast<JSC::JSArray*>(value);
    if (!array)
        return ids;
    const unsigned length = array->length();
    ids.reserve(length);
    for (unsigned i = 0; i < length; ++i)
        ids.push_back(id_of(array->getIndexQuickly(i)));
    (void)global;
    return ids;
}

// constructArray can throw when it allocates, which is why the callers hand their scope over with
// RELEASE_AND_RETURN.
JSValue array_of(JSC::JSGlobalObject* global, const std::vector<uint32_t>& ids)
{
    JSC::MarkedArgumentBuffer values;
    for (uint32_t id : ids)
        values.append(JSC::jsNumber(id));
    return JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), values);
}

// The lowest empty slot is taken first, so a number comes back after a release: create gives 0,
// then 1, and after release(0) the next create gives 0 again. Script must drop a handle once it
// has released it.
JSC_DEFINE_HOST_FUNCTION(graphCreate, (JSC::JSGlobalObject*, JSC::CallFrame*))
{
    for (size_t i = 0; i < graphs.size(); ++i)
        if (!graphs[i]) {
            graphs[i] = std::make_unique<IncrementalGraph>();
            return JSValue::encode(JSC::jsNumber(i));
        }
    graphs.push_back(std::make_unique<IncrementalGraph>());
    return JSValue::encode(JSC::jsNumber(graphs.size() - 1));
}

// The slot is emptied and not erased, since erasing would shift the handles above it. Releasing
// the same number twice throws, unless a create has filled the slot in between.
JSC_DEFINE_HOST_FUNCTION(graphRelease, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    if (!graph_of(global, scope, frame->argument(0)))
        return {};
    graphs[size_t(frame->argument(0).asNumber())].reset();
    return JSValue::encode(JSC::jsUndefined());
}

// file(graph, path): the path's id, added when new.
JSC_DEFINE_HOST_FUNCTION(graphFile, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    IncrementalGraph* graph = graph_of(global, scope, frame->argument(0));
    if (!graph)
        return {};
    // The conversion may call the value's own toString and throw, so the exception is tested
    // before the text is used.
    const WTF::String path = frame->argument(1).toWTFString(global);
    RETURN_IF_EXCEPTION(scope, {});
    // The string_view passed on points into this buffer; the named local keeps the bytes alive
    // through the call.
    const CString utf8 = path.utf8();
    return JSValue::encode(JSC::jsNumber(graph->file(std::string_view(utf8.data(), utf8.length()))));
}

// setImports(graph, id, ids): whether an edge was created or freed.
JSC_DEFINE_HOST_FUNCTION(graphSetImports, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    IncrementalGraph* graph = graph_of(global, scope, frame->argument(0));
    if (!graph)
        return {};
    // An id beyond the graph's files answers false and does not throw, so false means either an
    // unknown file or no change of edges. The ids of the list are not tested here and go on as
    // ids_of made them.
    const uint32_t id = id_of(frame->argument(1));
    if (id >= graph->file_count())
        return JSValue::encode(JSC::jsBoolean(false));
    const std::vector<uint32_t> ids = ids_of(global, frame->argument(2));
    return JSValue::encode(JSC::jsBoolean(graph->set_imports(id, ids.data(), ids.size())));
}

// importersReached(graph, ids): the files whose code the change of `ids` reaches.
JSC_DEFINE_HOST_FUNCTION(graphImportersReached, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    IncrementalGraph* graph = graph_of(global, scope, frame->argument(0));
    if (!graph)
        return {};
    // A second argument that is no array asks about an empty list.
    const std::vector<uint32_t> ids = ids_of(global, frame->argument(1));
    RELEASE_AND_RETURN(scope, JSValue::encode(array_of(global, graph->importers_reached(ids.data(), ids.size()))));
}

// importsReached(graph, id): what the file needs, dependencies first.
JSC_DEFINE_HOST_FUNCTION(graphImportsReached, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    auto scope = DECLARE_THROW_SCOPE(global->vm());
    IncrementalGraph* graph = graph_of(global, scope, frame->argument(0));
    if (!graph)
        return {};
    RELEASE_AND_RETURN(scope, JSValue::encode(array_of(global, graph->imports_reached(id_of(frame->argument(1))))));
}

JSValue create_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    // The 6 reserves room for the six entries below; keep the two in step.
    JSC::JSObject* object = JSC::constructEmptyObject(global, global->objectPrototype(), 6);
    struct Entry {
        ASCIILiteral name;
        unsigned length;
        JSC::NativeFunction::Ptr native;
    };
    // `length` is just what script sees as the function's length. A missing argument reads as
    // undefined, and each native deals with that itself.
    for (const Entry& entry : { Entry { "create"_s, 0, graphCreate }, Entry { "release"_s, 1, graphRelease },
             Entry { "file"_s, 2, graphFile }, Entry { "setImports"_s, 3, graphSetImports },
             Entry { "importersReached"_s, 2, graphImportersReached }, Entry { "importsReached"_s, 2, graphImportsReached } })
        object->putDirect(vm, JSC::Identifier::fromString(vm, entry.name),
                          JSC::JSFunction::create(vm, global, entry.length, entry.name, entry.native, JSC::ImplementationVisibility::Public));
    return object;
}

} // namespace

void register_dev_module_graph() { builtins::register_lazy_binding(builtins::lazy_binding::dev_module_graph, create_binding); }

} // namespace kiv::bundler_script
