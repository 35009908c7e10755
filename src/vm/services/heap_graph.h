#pragma once
// The object graph of one heap snapshot as plain tables, engine-free: every live cell is a node,
// every reference the collector reported is an edge, grouped by source node. Node 0 is the graph's
// synthetic root; its edges are the references the collector started marking from. The capture
// (heap_capture.h) fills it; the `.heapsnapshot` writer and the heap profile read it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv::heap {

// The node types of the `.heapsnapshot` format, in the order of its "node_types" list.
enum class NodeType : uint8_t {
    hidden,
    array,
    string,
    object,
    code,
    closure,
    regexp,
    number,
    native,
    synthetic,
    concatenated_string,
    sliced_string,
    symbol,
    bigint,
    object_shape,
};

// The engine's kinds of reference, in the order of its snapshots' "edgeTypes" list.
enum class EdgeKind : uint8_t { internal, property, index, variable };

// A list of distinct strings, each numbered by its first appearance.
class StringTable {
public:
    uint32_t intern(std::string_view text);
    // A string that is not looked up again (a string cell's own text): numbered without an entry
    // in the index, so a later equal text gets a number of its own.
    uint32_t append(std::string text);
    const std::string& operator[](uint32_t index) const { return m_strings[index]; }
    uint32_t size() const { return static_cast<uint32_t>(m_strings.size()); }
    const std::vector<std::string>& strings() const { return m_strings; }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::vector<std::string> m_strings;
    std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> m_index;
};

struct HeapGraph {
    struct Node {
        uint64_t id = 0;
        // The heap object id the snapshot gives the node, when the heap is numbered (0: one made
        // from `id`).
        uint64_t snapshot_id = 0;
        uint64_t self_size = 0;
        // Index into `class_names`: the engine's class name, or the constructor's name for plain objects.
        uint32_t class_name = 0;
        // Index into `labels` (0 is the empty label): a function's name, a string's text, a structure's class.
        uint32_t label = 0;
        NodeType type = NodeType::hidden;
        // Not reachable from any global object (the engine's own cells).
        bool internal = false;
        bool gc_root = false;
    };
    struct Edge {
        uint32_t to = 0;
        // An index into `edge_names` for property and variable edges, the element index for index edges.
        uint32_t data = 0;
        EdgeKind kind = EdgeKind::internal;
    };

    StringTable class_names;
    StringTable labels;
    StringTable edge_names;
    std::vector<Node> nodes;
    // The edges of node i are edges[first_edge[i]] up to edges[first_edge[i + 1]].
    std::vector<Edge> edges;
    std::vector<uint32_t> first_edge;

    struct SourcedEdge {
        uint32_t from;
        Edge edge;
    };
    // Sets the edges from a list in any order of sources, keeping the order among each node's edges.
    void group_edges(const std::vector<SourcedEdge>& list);

    uint32_t node_count() const { return static_cast<uint32_t>(nodes.size()); }
    uint32_t edges_begin(uint32_t node) const { return first_edge[node]; }
    uint32_t edges_end(uint32_t node) const { return first_edge[node + 1]; }
    // The class name of a node as the reports show it.
    const std::string& type_name(const Node& node) const { return class_names[node.class_name]; }
    const std::string& label(const Node& node) const { return labels[node.label]; }
};

}  // namespace kiv::heap
