#pragma once
// Heap snapshots of a VM: the whole heap recorded during one full synchronous collection, as the
// engine-free `HeapGraph` that the `.heapsnapshot` writer (heap_snapshot_writer.h) and the
// Markdown heap profile (heap_profile_report.h) read. Call on the VM's JavaScript thread with the
// engine API lock held; the collection stops the world, and nothing is allocated in the script
// heap while the graph is read out.
//
//     kiv::heap::HeapGraph graph = kiv::heap::capture_heap_graph(vm);
//     kiv::heap::write_heap_snapshot(graph, sink);             // chunks to any fmt::Sink
//     kiv::heap::write_heap_snapshot_file(graph, "a.heapsnapshot");

#include <optional>
#include <string>
#include <vector>

#include "vm/services/heap_graph.h"
#include "vm/services/heap_snapshot_writer.h"
#include "vm/services/profile_file.h"

namespace JSC {
class JSCell;
class VM;
}

namespace kiv {

class VirtualMachine;

namespace heap {

// With `numbered`, the nodes carry the heap object ids below (the heap is numbered first), so that
// an id read from the snapshot finds its object.
HeapGraph capture_heap_graph(JSC::VM& vm, bool numbered = false);

// Heap object ids: a number that stays with a cell from one snapshot to the next until the cell is
// collected. The engine's inspector snapshots keep that numbering (a cell keeps its number, the
// collector forgets the dead ones); once a VM uses it, every collection also looks at the dead
// cells, and the snapshots taken without numbering no longer clear it. A collector-debugging
// snapshot of the engine (kiv:jsc, a worker's heap snapshot) starts it anew.
// The id of a live cell; 0 until a numbered snapshot has seen it, as V8 gives it.
uint64_t heap_object_id(JSC::VM& vm, JSC::JSCell* cell);
// The live cell with that id; null when none has it (never numbered, or collected since).
JSC::JSCell* cell_with_heap_object_id(JSC::VM& vm, uint64_t id);

// A live cell's heap object id and the bytes it holds, as its snapshot node gives them.
struct NumberedCell {
    uint64_t id;
    size_t size;
};
// Numbers the heap (a full collection: the cells made since the last numbering get new, higher
// ids) and lists the live cells by id, for following what a program keeps by the time it made it.
std::vector<NumberedCell> numbered_live_cells(JSC::VM& vm);

// The cells alive after a full synchronous collection, for a question about the whole heap (a
// debugger's query of the objects of one prototype). The caller reads them before anything can
// start another collection (under a DeferGC scope).
std::vector<JSC::JSCell*> live_cells(JSC::VM& vm);

}  // namespace heap

// Asks for the command line's heap profile of `vm` at its exit.
void request_heap_profile_at_exit(VirtualMachine& vm, const HeapProfileSettings& options);
// At the VM's exit: writes the profile asked for, once, and says where ("Heap profile written to:
// <path>"), or prints "Failed to write heap profile". Nothing for a VM that was not asked.
void write_heap_profile_at_exit(VirtualMachine& vm);

}  // namespace kiv
