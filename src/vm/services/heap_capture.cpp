#include "vm/services/heap_capture.h"

#include <algorithm>
#include <bit>
#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include <JavaScriptCore/DeferGC.h>
#include <JavaScriptCore/HeapAnalyzer.h>
#include <JavaScriptCore/HeapProfiler.h>
#include <JavaScriptCore/HeapSnapshot.h>
#include <JavaScriptCore/HeapSnapshotBuilder.h>
#include <JavaScriptCore/InternalFunction.h>
#include <JavaScriptCore/JSArray.h>
#include <JavaScriptCore/JSFunction.h>
#include <JavaScriptCore/JSImmutableButterfly.h>
#include <JavaScriptCore/JSString.h>
#include <JavaScriptCore/RegExpObject.h>
#include <JavaScriptCore/Structure.h>
#include <JavaScriptCore/Symbol.h>
#include <JavaScriptCore/VM.h>
#include <wtf/HashMap.h>
#include <wtf/Lock.h>

#include "sys/any_error.h"
#include "sys/file_helpers.h"
#include "sys/mkdir.h"
#include "sys/output.h"
#include "sys/path.h"
#include "vm/services/heap_analysis.h"
#include "vm/services/heap_profile_report.h"
#include "vm/services/profile_file.h"
#include "vm/virtual_machine.h"
#include "vm/vm_glue.h"

namespace kiv {

namespace heap {

namespace {

// String nodes carry their text as the label, up to this many bytes.
constexpr size_t string_label_limit = 1024;

std::string utf8_of(const WTF::String& text)
{
    if (text.isNull() || text.isEmpty())
        return {};
    WTF::CString bytes = text.utf8(WTF::StrictConversionReplacingUnpairedSurrogatesWithFFFD);
    return std::string(bytes.data(), bytes.length());
}

std::string utf8_of(const WTF::StringImpl* text)
{
    return text ? utf8_of(WTF::String(const_cast<WTF::StringImpl*>(text))) : std::string();
}

// At most `limit` bytes, cut before a UTF-8 continuation byte.
void cut_utf8(std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        end--;
    text.resize(end);
}

// Receives the collector's report of every live cell and reference during the snapshot's
// collection. Marking runs on several threads: each appends to a shard of its own, without a lock,
// and the shards are sorted out once the collection is over.
class GraphRecorder final : public JSC::HeapAnalyzer {
public:
    struct RawEdge {
        JSC::JSCell* from;
        JSC::JSCell* to;
        uintptr_t data;  // the name's string for property and variable edges, the index for index edges
        EdgeKind kind;
    };
    struct Shard {
        WTF::Vector<JSC::JSCell*> cells;
        WTF::Vector<RawEdge> edges;
    };

    GraphRecorder() : m_generation(next_generation.fetch_add(1, std::memory_order_relaxed) + 1) {}

    void analyzeNode(JSC::JSCell* cell) override { shard().cells.append(cell); }
    void analyzeEdge(JSC::JSCell* from, JSC::JSCell* to, JSC::RootMarkReason) override
    {
        if (from == to)
            return;
        shard().edges.append({ from, to, 0, EdgeKind::internal });
    }
    void analyzePropertyNameEdge(JSC::JSCell* from, JSC::JSCell* to, UniquedStringImpl* name) override
    {
        shard().edges.append({ from, to, reinterpret_cast<uintptr_t>(name), EdgeKind::property });
    }
    void analyzeVariableNameEdge(JSC::JSCell* from, JSC::JSCell* to, UniquedStringImpl* name) override
    {
        shard().edges.append({ from, to, reinterpret_cast<uintptr_t>(name), EdgeKind::variable });
    }
    void analyzeIndexEdge(JSC::JSCell* from, JSC::JSCell* to, uint32_t index) override
    {
        shard().edges.append({ from, to, index, EdgeKind::index });
    }
    void setOpaqueRootReachabilityReasonForCell(JSC::JSCell* cell, ASCIILiteral reason) override
    {
        if (reason.isEmpty())
            return;
        Locker locker { m_lock };
        opaque_roots.append(cell);
    }
    void setWrappedObjectForCell(JSC::JSCell*, void*) override {}
    void setLabelForCell(JSC::JSCell* cell, const String& label) override
    {
        Locker locker { m_lock };
        labels.set(cell, label);
    }

    // Read once the collection is over, when no thread appends any more.
    WTF::Vector<std::unique_ptr<Shard>> shards;
    WTF::Vector<JSC::JSCell*> opaque_roots;
    WTF::HashMap<JSC::JSCell*, String> labels;

private:
    // The calling thread's shard, made on its first report to this recorder (a thread keeps the
    // number of the recorder its shard belongs to, so a later recorder at the same address is new).
    Shard& shard()
    {
        thread_local uint64_t owner = 0;
        thread_local Shard* current = nullptr;
        if (owner != m_generation) {
            Locker locker { m_lock };
            shards.append(std::make_unique<Shard>());
            current = shards.last().get();
            owner = m_generation;
        }
        return *current;
    }

    static inline std::atomic<uint64_t> next_generation { 0 };
    const uint64_t m_generation;
    WTF::Lock m_lock;
};

// Fills one node from its cell: the class name the engine's own snapshots use (a plain object is
// named after its constructor), the V8 node type, and a label.
class NodeDescriber {
public:
    NodeDescriber(JSC::VM& vm, HeapGraph& graph, const GraphRecorder& recorder) : m_vm(vm), m_graph(graph), m_recorder(recorder)
    {
        m_object_class = JSC::JSObject::info()->className;
    }

    void describe(JSC::JSCell* cell, HeapGraph::Node& node)
    {
        node.self_size = cell->estimatedSizeInBytes(m_vm);
        WTF::String class_name = String(cell->classInfo()->className);
        std::string label;
        if (cell->isString()) {
            auto* string = JSC::jsCast<JSC::JSString*>(cell);
            if (string->isRope()) {
                node.type = NodeType::concatenated_string;
            } else {
                node.type = NodeType::string;
                label = utf8_of(string->tryGetValueImpl());
                cut_utf8(label, string_label_limit);
            }
        } else if (cell->isHeapBigInt()) {
            node.type = NodeType::bigint;
        } else {
            JSC::Structure* structure = cell->structure();
            node.internal = !structure || !structure->globalObject();
            if (cell->isSymbol()) {
                node.type = NodeType::symbol;
                label = utf8_of(JSC::jsCast<JSC::Symbol*>(cell)->description());
            } else if (cell->isObject()) {
                node.type = object_type(cell, class_name, label);
            } else if (structure && structure->classInfoForCells()->isSubClassOf(JSC::Structure::info())) {
                node.type = NodeType::object_shape;
                label = jsCast<JSC::Structure*>(cell)->classInfoForCells()->className.characters();
            } else {
                node.type = class_name.endsWith("Executable"_s) || class_name.endsWith("CodeBlock"_s) ? NodeType::code : NodeType::hidden;
            }
            auto given = m_recorder.labels.find(cell);
            if (given != m_recorder.labels.end() && !given->value.isEmpty())
                label = utf8_of(given->value) + (label.empty() ? "" : " " + label);
        }
        node.class_name = m_graph.class_names.intern(class_name_text(class_name));
        if (!label.empty())
            node.label = node.type == NodeType::string ? m_graph.labels.append(std::move(label)) : m_graph.labels.intern(label);
    }

private:
    NodeType object_type(JSC::JSCell* cell, WTF::String& class_name, std::string& label)
    {
        JSC::JSObject* object = JSC::asObject(cell);
        if (class_name == StringView(m_object_class)) {
            // `F.prototype` objects keep "Object": they have their own `constructor`.
            if (JSC::JSGlobalObject* global = object->globalObject()) {
                JSC::PropertySlot slot(object, JSC::PropertySlot::InternalMethodType::VMInquiry, &m_vm);
                if (!object->getOwnPropertySlot(object, global, m_vm.propertyNames->constructor, slot))
                    class_name = JSC::JSObject::calculatedClassName(object);
            }
        }
        if (auto* function = JSC::jsDynamicCast<JSC::JSFunction*>(object)) {
            label = utf8_of(function->calculatedDisplayName(m_vm));
            return NodeType::closure;
        }
        if (auto* function = JSC::jsDynamicCast<JSC::InternalFunction*>(object)) {
            label = utf8_of(function->calculatedDisplayName(m_vm));
            return NodeType::closure;
        }
        if (JSC::isJSArray(object))
            return NodeType::array;
        if (JSC::jsDynamicCast<JSC::RegExpObject*>(object))
            return NodeType::regexp;
        return object->structure()->globalObject() ? NodeType::object : NodeType::hidden;
    }

    // Class names repeat for most cells: converted once per distinct engine string.
    const std::string& class_name_text(const WTF::String& class_name)
    {
        auto found = m_class_text.find(class_name);
        if (found != m_class_text.end())
            return found->value;
        return m_class_text.add(class_name, utf8_of(class_name)).iterator->value;
    }

    JSC::VM& m_vm;
    HeapGraph& m_graph;
    const GraphRecorder& m_recorder;
    ASCIILiteral m_object_class;
    WTF::HashMap<WTF::String, std::string> m_class_text;
};

// Numbers the recorded cells (node 0 is the root), drops repeated reports and the references to
// cells that were not reported, and groups the references by source node.
// The engine's number of a cell as a snapshot node id: odd, past the root's 1.
uint64_t id_of_engine_number(unsigned number) { return uint64_t(number) * 2 + 1; }

std::optional<unsigned> engine_number(JSC::VM& vm, JSC::JSCell* cell)
{
    JSC::HeapProfiler* profiler = vm.heapProfiler();
    JSC::HeapSnapshot* snapshot = profiler ? profiler->mostRecentSnapshot() : nullptr;
    if (!snapshot)
        return std::nullopt;
    std::optional<JSC::HeapSnapshotNode> node = snapshot->nodeForCell(cell);
    if (!node)
        return std::nullopt;
    return node->identifier;
}

// Whether this thread's VM has numbered its heap (a VM runs on one thread).
thread_local bool heap_numbered = false;

// Numbers the cells that have no number yet (a full collection); those numbered before keep theirs.
// The engine keeps each numbering as one more snapshot in a chain, and every collection then walks
// the whole chain once per dead cell (as does each look-up of a cell's number): a heap numbered
// every 50 ms while tracking made each collection slower by the second. The chain is folded into
// one snapshot after each numbering; the numbers stay. Its members are the engine's own, reached
// through explicit instantiations (the way C++ lets a private member be named).
using SnapshotNodes = WTF::Vector<JSC::HeapSnapshotNode> JSC::HeapSnapshot::*;
using ProfilerSnapshots = WTF::Vector<std::unique_ptr<JSC::HeapSnapshot>> JSC::HeapProfiler::*;
SnapshotNodes snapshot_nodes();
ProfilerSnapshots profiler_snapshots();
template<SnapshotNodes nodes, ProfilerSnapshots snapshots>
struct SnapshotMembers {
    friend SnapshotNodes snapshot_nodes() { return nodes; }
    friend ProfilerSnapshots profiler_snapshots() { return snapshots; }
};
template struct SnapshotMembers<&JSC::HeapSnapshot::m_nodes, &JSC::HeapProfiler::m_snapshots>;

void fold_snapshots(JSC::HeapProfiler& profiler)
{
    auto& snapshots = profiler.*profiler_snapshots();
    if (snapshots.size() < 2)
        return;
    WTF::Vector<JSC::HeapSnapshotNode> nodes;
    for (auto& snapshot : snapshots) {
        for (const JSC::HeapSnapshotNode& node : (*snapshot).*snapshot_nodes()) {
            // A cell the collector marked for removal (low bit set) is dead.
            if (!(std::bit_cast<uintptr_t>(node.cell) & 1))
                nodes.append(node);
        }
    }
    // A snapshot takes its nodes in number order and learns its range of numbers from them.
    std::sort(nodes.begin(), nodes.end(), [](const JSC::HeapSnapshotNode& a, const JSC::HeapSnapshotNode& b) {
        return a.identifier < b.identifier;
    });
    auto folded = std::make_unique<JSC::HeapSnapshot>(nullptr);
    for (const JSC::HeapSnapshotNode& node : nodes)
        folded->appendNode(node);
    folded->finalize();
    snapshots.clear();
    snapshots.append(WTFMove(folded));
}

void number_heap(JSC::VM& vm)
{
    heap_numbered = true;
    JSC::HeapProfiler& profiler = vm.ensureHeapProfiler();
    JSC::HeapSnapshotBuilder builder(profiler, JSC::HeapSnapshotBuilder::SnapshotType::InspectorSnapshot);
    builder.buildSnapshot();
    fold_snapshots(profiler);
}

void build_graph(JSC::VM& vm, GraphRecorder& recorder, HeapGraph& graph, bool numbered)
{
    WTF::HashMap<JSC::JSCell*, uint32_t> index_of;
    size_t reported_cells = 0, reported_edges = 0;
    for (auto& shard : recorder.shards) {
        reported_cells += shard->cells.size();
        reported_edges += shard->edges.size();
    }
    index_of.reserveInitialCapacity(reported_cells);
    graph.nodes.reserve(reported_cells + 1);
    graph.nodes.push_back({});
    graph.class_names.intern("<root>");
    graph.labels.intern("");
    graph.nodes[0].type = NodeType::synthetic;
    std::vector<JSC::JSCell*> cell_of { nullptr };
    cell_of.reserve(reported_cells + 1);
    for (auto& shard : recorder.shards) {
        for (JSC::JSCell* cell : shard->cells) {
            if (!index_of.add(cell, graph.node_count()).isNewEntry)
                continue;
            HeapGraph::Node node;
            node.id = graph.node_count();
            graph.nodes.push_back(node);
            cell_of.push_back(cell);
        }
        shard->cells.clear();
    }
    NodeDescriber describer(vm, graph, recorder);
    for (uint32_t i = 1; i < graph.node_count(); i++)
        describer.describe(cell_of[i], graph.nodes[i]);
    if (numbered) {
        // A cell made between the numbering and the recording has no number: an even id, which no
        // numbered cell has.
        for (uint32_t i = 1; i < graph.node_count(); i++) {
            std::optional<unsigned> number = engine_number(vm, cell_of[i]);
            graph.nodes[i].snapshot_id = number ? id_of_engine_number(*number) : uint64_t(i) * 2 + 2;
        }
    }
    for (JSC::JSCell* cell : recorder.opaque_roots) {
        auto found = index_of.find(cell);
        if (found != index_of.end())
            graph.nodes[found->value].gc_root = true;
    }

    std::vector<HeapGraph::SourcedEdge> resolved;
    resolved.reserve(reported_edges);
    std::vector<uint8_t> held_by_root(graph.node_count(), 0);
    WTF::HashMap<uintptr_t, uint32_t> name_index;
    // A cell's references come one after another from the thread that visited it.
    JSC::JSCell* last_from = nullptr;
    uint32_t last_from_index = 0;
    for (auto& shard : recorder.shards) {
        for (const GraphRecorder::RawEdge& raw : shard->edges) {
            uint32_t from = 0;
            if (raw.from == last_from && raw.from) {
                from = last_from_index;
            } else if (raw.from) {
                auto found = index_of.find(raw.from);
                if (found == index_of.end())
                    continue;
                from = found->value;
                last_from = raw.from;
                last_from_index = from;
            }
            auto target = index_of.find(raw.to);
            if (target == index_of.end())
                continue;
            uint32_t to = target->value;
            if (!from) {
                if (held_by_root[to])
                    continue;
                held_by_root[to] = 1;
            }
            uint32_t data = static_cast<uint32_t>(raw.data);
            if (raw.kind == EdgeKind::property || raw.kind == EdgeKind::variable) {
                auto name = name_index.find(raw.data);
                if (name == name_index.end()) {
                    uint32_t index = graph.edge_names.intern(utf8_of(reinterpret_cast<const WTF::StringImpl*>(raw.data)));
                    name = name_index.add(raw.data, index).iterator;
                }
                data = name->value;
            }
            resolved.push_back({ from, { to, data, raw.kind } });
        }
        shard->edges.clear();
        shard->edges.shrinkToFit();
    }
    // An immutable butterfly (the storage of Map, Set and copy-on-write arrays) marks its elements
    // without reporting them: they are read back here, so that what a Map holds is retained by it.
    const JSC::ClassInfo* butterfly = JSC::JSImmutableButterfly::info();
    for (uint32_t i = 1; i < graph.node_count(); i++) {
        if (cell_of[i]->classInfo() != butterfly)
            continue;
        auto* storage = JSC::jsCast<JSC::JSImmutableButterfly*>(cell_of[i]);
        for (unsigned index = 0; index < storage->length(); index++) {
            JSC::JSValue value = storage->get(index);
            if (!value || !value.isCell())
                continue;
            auto target = index_of.find(value.asCell());
            if (target != index_of.end() && target->value != i)
                resolved.push_back({ i, { target->value, index, EdgeKind::index } });
        }
    }

    graph.group_edges(resolved);
}

// Takes the collector's report of the live cells alone; marking threads report at once.
class CellRecorder final : public JSC::HeapAnalyzer {
public:
    void analyzeNode(JSC::JSCell* cell) override
    {
        Locker locker { m_lock };
        cells.push_back(cell);
    }
    void analyzeEdge(JSC::JSCell*, JSC::JSCell*, JSC::RootMarkReason) override {}
    void analyzePropertyNameEdge(JSC::JSCell*, JSC::JSCell*, UniquedStringImpl*) override {}
    void analyzeVariableNameEdge(JSC::JSCell*, JSC::JSCell*, UniquedStringImpl*) override {}
    void analyzeIndexEdge(JSC::JSCell*, JSC::JSCell*, uint32_t) override {}
    void setOpaqueRootReachabilityReasonForCell(JSC::JSCell*, ASCIILiteral) override {}
    void setWrappedObjectForCell(JSC::JSCell*, void*) override {}
    void setLabelForCell(JSC::JSCell*, const String&) override {}

    std::vector<JSC::JSCell*> cells;

private:
    Lock m_lock;
};

}  // namespace

std::vector<JSC::JSCell*> live_cells(JSC::VM& vm)
{
    CellRecorder recorder;
    JSC::HeapProfiler& profiler = vm.ensureHeapProfiler();
    profiler.setActiveHeapAnalyzer(&recorder);
    vm.heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    profiler.setActiveHeapAnalyzer(nullptr);
    return std::move(recorder.cells);
}

std::vector<NumberedCell> numbered_live_cells(JSC::VM& vm)
{
    number_heap(vm);
    // The numbering's collection left only live cells in the one snapshot.
    JSC::DeferGCForAWhile defer(vm);
    std::vector<NumberedCell> numbered;
    if (JSC::HeapSnapshot* snapshot = vm.heapProfiler()->mostRecentSnapshot()) {
        const auto& nodes = (*snapshot).*snapshot_nodes();
        numbered.reserve(nodes.size());
        for (const JSC::HeapSnapshotNode& node : nodes)
            numbered.push_back({ id_of_engine_number(node.identifier), node.cell->estimatedSizeInBytes(vm) });
    }
    std::sort(numbered.begin(), numbered.end(), [](const NumberedCell& a, const NumberedCell& b) { return a.id < b.id; });
    return numbered;
}

HeapGraph capture_heap_graph(JSC::VM& vm, bool numbered)
{
    GraphRecorder recorder;
    JSC::HeapProfiler& profiler = vm.ensureHeapProfiler();
    if (numbered)
        number_heap(vm);
    else if (!heap_numbered)
        profiler.clearSnapshots();
    profiler.setActiveHeapAnalyzer(&recorder);
    vm.heap.collectNow(JSC::Sync, JSC::CollectionScope::Full);
    profiler.setActiveHeapAnalyzer(nullptr);

    // Reading the names must not start a collection: the recorded cells stay as they are.
    JSC::DeferGCForAWhile defer(vm);
    HeapGraph graph;
    build_graph(vm, recorder, graph, numbered);
    return graph;
}

uint64_t heap_object_id(JSC::VM& vm, JSC::JSCell* cell)
{
    std::optional<unsigned> number = engine_number(vm, cell);
    return number ? id_of_engine_number(*number) : 0;
}

JSC::JSCell* cell_with_heap_object_id(JSC::VM& vm, uint64_t id)
{
    if (id % 2 != 1 || id < 3 || id / 2 > UINT32_MAX)
        return nullptr;
    JSC::HeapProfiler* profiler = vm.heapProfiler();
    JSC::HeapSnapshot* snapshot = profiler ? profiler->mostRecentSnapshot() : nullptr;
    if (!snapshot)
        return nullptr;
    std::optional<JSC::HeapSnapshotNode> node = snapshot->nodeForObjectIdentifier(static_cast<unsigned>(id / 2));
    return node ? node->cell : nullptr;
}

}  // namespace heap

namespace {

std::atomic<VirtualMachine*> heap_profile_owner { nullptr };
HeapProfileSettings heap_profile_options;

std::optional<std::string> heap_profile_path(const HeapProfileSettings& options)
{
    std::string name = options.file_name;
    if (name.empty()) {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t micros = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
        name = "Heap." + std::to_string(micros) + "." + std::to_string(::getpid()) + (options.markdown ? ".md" : ".heapsnapshot");
    }
    return CpuProfile::path_in_directory(name, options.directory, top_level_directory());
}

Maybe<void> write_profile(const heap::HeapGraph& graph, const std::string* markdown, const std::string& path)
{
    if (markdown)
        return sys::write_file_at(fd_none, path, *markdown);
    return heap::write_heap_snapshot_file(graph, path, 0664);
}

}  // namespace

void request_heap_profile_at_exit(VirtualMachine& vm, const HeapProfileSettings& options)
{
    heap_profile_options = options;
    heap_profile_owner.store(&vm, std::memory_order_release);
}

void write_heap_profile_at_exit(VirtualMachine& vm)
{
    VirtualMachine* owner = &vm;
    if (!heap_profile_owner.compare_exchange_strong(owner, nullptr, std::memory_order_acq_rel) || !vm.engine_vm)
        return;
    const HeapProfileSettings options = std::move(heap_profile_options);
    std::optional<std::string> path = heap_profile_path(options);
    if (!path) {
        static std::atomic<AnyErrorCode> no_space {};
        print_error_line(AnyError::set_from_name(no_space, "NoSpaceLeft"), "Failed to write heap profile");
        return;
    }
    heap::HeapGraph graph = heap::capture_heap_graph(*vm.engine_vm);
    std::string markdown;
    if (options.markdown) {
        heap::HeapProfile profile = heap::analyze_heap_graph(graph);
        markdown = heap::heap_profile_markdown(graph, profile);
    }
    Maybe<void> written = write_profile(graph, options.markdown ? &markdown : nullptr, *path);
    if (!written && CpuProfile::needs_directory(written.error().errnum)) {
        std::string_view parent = std::string_view(*path).substr(0, std::string_view(*path).rfind('/'));
        if (!parent.empty())
            (void)sys::make_path_at(AT_FDCWD, parent, 0755);
        written = write_profile(graph, options.markdown ? &markdown : nullptr, *path);
    }
    if (!written) {
        print_error_line(AnyError::WriteFailed, "Failed to write heap profile");
        return;
    }
    Output::write_str(false, "Heap profile written to: " + *path + "\n");
    Output::flush();
}

}  // namespace kiv
