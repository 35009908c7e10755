/*
 * Records figures for each garbage collection while script-side profilers run, and hands them over
 * as plain objects. A thread has one Recorder, shared by all its profilers: start returns a
 * position in the running sequence of collections, and stop takes that position back and returns
 * everything recorded since. The heap is observed only while at least one profiler runs, so starts
 * and stops must pair up. A separate function reports current heap figures without needing a
 * profiler.
 */
#include "node/gc_profiler.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include <JavaScriptCore/HeapObserver.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/ObjectConstructor.h>

#include "engine/global_object.h"
#include "node/binding_functions.h"
#include "node/vm_contexts.h"
#include "vm/virtual_machine.h"

namespace kiv::node_gc_profiler {

namespace {

// A copy of the heap's counters, taken when a collection ends because the next one overwrites
// them. Sizes are in bytes.
struct Collection {
    bool full;
    double cost_microseconds;
    size_t size_before;
    size_t size_after;
    size_t extra_memory;
};

// Watches the heap of one VM while profilers run. The collector may call it from its own thread:
// it only reads the heap's counters of the collection that just ended.
class Recorder final : public JSC::HeapObserver {
public:
    explicit Recorder(JSC::Heap& heap) : m_heap(heap) {}

    void willGarbageCollect() override {}
    void didGarbageCollect(JSC::CollectionScope scope) override
    {
        // The heap keeps separate counters for full and eden collections, so the scope picks which
        // set describes this one.
        bool full = scope == JSC::CollectionScope::Full;
        Collection entry {
            full,
            (full ? m_heap.lastFullGCLength() : m_heap.lastEdenGCLength()).microseconds(),
            full ? m_heap.sizeBeforeLastFullCollection() : m_heap.sizeBeforeLastEdenCollection(),
            full ? m_heap.sizeAfterLastFullCollection() : m_heap.sizeAfterLastEdenCollection(),
            m_heap.extraMemorySize(),
        };
        // The script thread reads the list in start and stop, so the append is locked; the
        // counters are read before that to keep the lock short.
        std::lock_guard<std::mutex> guard(m_lock);
        m_collections.push_back(entry);
    }

    uint64_t start()
    {
        // Only the first profiler attaches the observer; later ones share it. `m_running` is used
        // on the script thread alone and so sits outside the lock.
        if (m_running++ == 0)
            m_heap.addObserver(this);
        std::lock_guard<std::mutex> guard(m_lock);
        return m_dropped + m_collections.size();
    }

    // The collections from `position` on; false when no profiler was running.
    bool stop(uint64_t position, std::vector<Collection>& out)
    {
        if (!m_running)
            return false;
        std::lock_guard<std::mutex> guard(m_lock);
        // Positions count from the recorder's first collection, while the vector holds only those
        // after `m_dropped`. If one profiler starts at 0 and another after three collections, and
        // two more follow, stop(0) yields five entries and stop(3) yields two. A position older
        // than the dropped part begins at index 0, and one past the end yields nothing.
        for (uint64_t index = position > m_dropped ? position - m_dropped : 0; index < m_collections.size(); ++index)
            out.push_back(m_collections[index]);
        // Entries are kept until the last profiler stops, as another may still need them. Adding
        // their count to `m_dropped` keeps positions rising: after five cleared entries the next
        // start returns 5, not 0.
        if (--m_running == 0) {
            m_heap.removeObserver(this);
            m_dropped += m_collections.size();
            m_collections.clear();
        }
        return true;
    }

    // The VM's exit: a profiler never stopped leaves the heap unwatched.
    static void detach(void* context)
    {
        auto* recorder = static_cast<Recorder*>(context);
        if (recorder->m_running)
            recorder->m_heap.removeObserver(recorder);
        // Cleared so that a later VM on this thread gets a new recorder instead of a freed one
        // tied to the old heap.
        if (current == recorder)
            current = nullptr;
        delete recorder;
    }

    static Recorder* of(JSC::VM& vm)
    {
        if (current)
            return current;
        VirtualMachine* machine = VirtualMachine::get();
        if (!machine)
            return nullptr;
        current = new Recorder(vm.heap);
        // The exit handler is what frees the recorder, so it is registered together with its
        // creation.
        machine->rare().exit_handlers.push_back(ExitHandler { &Recorder::detach, current, nullptr });
        return current;
    }

private:
    static thread_local Recorder* current;

    JSC::Heap& m_heap;
    unsigned m_running = 0;
    std::mutex m_lock;
    std::vector<Collection> m_collections;
    // How many collections have been cleared from the front of the sequence; guarded by `m_lock`
    // like the list.
    uint64_t m_dropped = 0;
};

thread_local Recorder* Recorder::current = nullptr;

JSC_DEFINE_HOST_FUNCTION(gcProfilerStart, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    Recorder* recorder = Recorder::of(global->vm());
    return JSC::JSValue::encode(recorder ? JSC::jsNumber(double(recorder->start())) : JSC::jsUndefined());
}

JSC_DEFINE_HOST_FUNCTION(gcProfilerStop, (JSC::JSGlobalObject * global, JSC::CallFrame* frame))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    Recorder* recorder = Recorder::of(vm);
    // Converted before stop is called: if the conversion throws, the profiler still counts as
    // running and can be stopped later.
    double position = frame->argument(0).toNumber(global);
    RETURN_IF_EXCEPTION(scope, {});
    // Entries are copied out first because building the result allocates on the heap, which can
    // trigger a collection, and didGarbageCollect needs the lock that stop holds.
    std::vector<Collection> collections;
    // Written as a negated comparison so that NaN, from a missing argument, is refused along with
    // negative numbers.
    if (!recorder || !(position >= 0) || !recorder->stop(uint64_t(position), collections))
        return JSC::JSValue::encode(JSC::jsUndefined());
    JSC::JSArray* list = JSC::constructEmptyArray(global, nullptr, collections.size());
    RETURN_IF_EXCEPTION(scope, {});
    auto name = [&](ASCIILiteral text) { return JSC::Identifier::fromString(vm, text); };
    for (size_t index = 0; index < collections.size(); ++index) {
        const Collection& entry = collections[index];
        JSC::JSObject* item = JSC::constructEmptyObject(global);
        item->putDirect(vm, name("full"_s), JSC::jsBoolean(entry.full));
        item->putDirect(vm, name("cost"_s), JSC::jsNumber(entry.cost_microseconds));
        item->putDirect(vm, name("sizeBefore"_s), JSC::jsNumber(double(entry.size_before)));
        item->putDirect(vm, name("sizeAfter"_s), JSC::jsNumber(double(entry.size_after)));
        item->putDirect(vm, name("extraMemory"_s), JSC::jsNumber(double(entry.extra_memory)));
        list->putDirectIndex(global, index, item);
        RETURN_IF_EXCEPTION(scope, {});
    }
    return JSC::JSValue::encode(list);
}

// node:v8's heap figures [size, capacity, extra memory, contexts], read without walking the heap:
// a walk costs a pass over every cell and stops the allocators, which let a bounded worker's heap
// grow past its limit between collections.
JSC_DEFINE_HOST_FUNCTION(gcProfilerHeapFigures, (JSC::JSGlobalObject * global, JSC::CallFrame*))
{
    JSC::VM& vm = global->vm();
    auto scope = DECLARE_THROW_SCOPE(vm);
    JSC::MarkedArgumentBuffer figures;
    figures.append(JSC::jsNumber(double(vm.heap.size())));
    figures.append(JSC::jsNumber(double(vm.heap.capacity())));
    figures.append(JSC::jsNumber(double(vm.heap.extraMemorySize())));
    // One is added to the count, so with no contexts live there the figure is 1.
    figures.append(JSC::jsNumber(double(1 + node_vm::live_context_count())));
    JSC::JSArray* list = JSC::constructArray(global, static_cast<JSC::ArrayAllocationProfile*>(nullptr), figures);
    RETURN_IF_EXCEPTION(scope, {});
    return JSC::JSValue::encode(list);
}

}  // namespace

// Script must keep the number returned by `start` and pass it to `stop`; the binding itself
// remembers no individual profiler.
JSC::JSValue create_gc_profiler_binding(Host::GlobalObject* global)
{
    JSC::VM& vm = global->vm();
    JSC::JSObject* binding = JSC::constructEmptyObject(global);
    node::put_binding_function(vm, global, binding, "start"_s, 0, gcProfilerStart);
    node::put_binding_function(vm, global, binding, "stop"_s, 1, gcProfilerStop);
    node::put_binding_function(vm, global, binding, "heapFigures"_s, 0, gcProfilerHeapFigures);
    return binding;
}

}  // namespace kiv::node_gc_profiler
