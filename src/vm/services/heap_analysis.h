#pragma once
// What a heap graph retains: the graph numbered in depth-first post order from its root, the
// dominator tree over it, each node's retained size (itself and everything only it keeps alive),
// the nodes grouped by type, and types and nodes sorted by retained size. Engine-free; the heap
// profile's Markdown report prints it.

#include <cstdint>
#include <vector>

#include "vm/services/heap_graph.h"

namespace kiv::heap {

struct TypeStats {
    uint32_t class_name = 0;
    uint64_t count = 0;
    uint64_t self_size = 0;
    uint64_t retained_size = 0;
    uint64_t largest_retained_size = 0;
    uint64_t largest_id = 0;
};

struct HeapProfile {
    std::vector<uint64_t> retained_size;  // by node
    std::vector<uint32_t> dominator;      // by node; the root dominates itself
    // The edges into node i: in_edges[in_first[i]] up to in_edges[in_first[i + 1]], as edge indexes,
    // with the source node of every edge in edge_source.
    std::vector<uint32_t> in_first;
    std::vector<uint32_t> in_edges;
    std::vector<uint32_t> edge_source;
    std::vector<TypeStats> types;   // largest retained size first
    std::vector<uint32_t> objects;  // node indexes, largest retained size first
    uint64_t total_size = 0;
    uint32_t root_count = 0;

    uint32_t in_degree(uint32_t node) const { return in_first[node + 1] - in_first[node]; }
};

// Marks the root's direct children as collector roots (they are what marking started from) and
// computes the profile. The graph's nodes must be numbered from its root, node 0.
HeapProfile analyze_heap_graph(HeapGraph& graph);

}  // namespace kiv::heap
