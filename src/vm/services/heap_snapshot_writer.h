#pragma once
// The Chrome DevTools heap snapshot (`.heapsnapshot` JSON, the format of V8's snapshots that
// DevTools, memlab and node's own tools read) written from a `HeapGraph`. Engine-free: callers
// capture the graph (heap_capture.h) and choose where the text goes. The graph's root becomes the
// snapshot's synthetic root, which holds one synthetic "(GC roots)" node whose elements are the
// collector's roots; engine reference kinds become V8 edge types (internal, property, element,
// and context for closure variables).

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/fmt.h"
#include "sys/sys_error.h"
#include "vm/services/heap_graph.h"

namespace kiv::heap {

// Streams the snapshot's text to `sink` in pieces of at most 64 KiB; false as soon as the sink
// refuses a piece.
bool write_heap_snapshot(const HeapGraph& graph, fmt::Sink& sink);
// The whole text in one string.
std::string heap_snapshot_text(const HeapGraph& graph);
// Writes the text to the file at `path` (created or truncated; `mode` before the umask).
Maybe<void> write_heap_snapshot_file(const HeapGraph& graph, std::string_view path, mode_t mode = 0666);

// The node id a graph node has in the written snapshot (odd numbers, as V8 numbers heap objects):
// its heap object id when the heap is numbered.
inline uint64_t snapshot_node_id(const HeapGraph::Node& node)
{
    if (node.snapshot_id)
        return node.snapshot_id;
    return node.id == 0 ? 1 : node.id * 2 + 3;
}

}  // namespace kiv::heap
