/*
 * Works out how much memory each node of a heap graph keeps alive and ranks nodes and types by it.
 * The edges are first indexed by target, then the nodes are numbered in post order, and the
 * dominator pass uses both to find each node's dominator and to sum sizes up the resulting tree.
 * Grouping by type comes last because it reads those sums. The steps share one profile that each
 * fills further, and the graph itself is changed only in its root marks.
 */
#include "vm/services/heap_analysis.h"

#include <algorithm>

namespace kiv::heap {

namespace {

// Nodes in depth-first post order from node 0, without recursion; nodes the walk does not reach
// follow in index order, and node 0 always comes last.
std::vector<uint32_t> post_order(const HeapGraph& graph)
{
    // Node 0 is marked and pushed without a check, so the graph must have at least one node; the
    // entry point returns early for an empty one.
    uint32_t count = graph.node_count();
    std::vector<uint32_t> order;
    order.reserve(count);
    std::vector<uint8_t> visited(count, 0);
    struct Frame {
        uint32_t node;
        uint32_t cursor;
    };
    std::vector<Frame> stack;
    visited[0] = 1;
    stack.push_back({ 0, graph.edges_begin(0) });
    while (!stack.empty()) {
        // This reference dies when the stack grows, so nothing may touch `top` after the push
        // below; `pushed` takes the loop straight to its next round.
        Frame& top = stack.back();
        uint32_t end = graph.edges_end(top.node);
        bool pushed = false;
        while (top.cursor < end) {
            uint32_t target = graph.edges[top.cursor++].to;
            if (target >= count || visited[target])
                continue;
            // Marked when pushed, not when finished, so a cycle or a second edge cannot put a node
            // on the stack twice.
            visited[target] = 1;
            stack.push_back({ target, graph.edges_begin(target) });
            pushed = true;
            break;
        }
        if (pushed)
            continue;
        order.push_back(top.node);
        stack.pop_back();
    }
    if (order.size() < count) {
        // Node 0 was finished last, so it is taken off and put back after the unreached nodes.
        // With edges 0->1, 0->2, 1->3 and an isolated node 4, the order 3, 1, 2, 0 becomes 3, 1,
        // 2, 4, 0.
        order.pop_back();
        for (uint32_t i = 1; i < count; i++) {
            if (!visited[i])
                order.push_back(i);
        }
        order.push_back(0);
    }
    return order;
}

// A counting sort of edges by target. Targets 1, 2, 1 among three nodes are counted one slot
// further on as 0, 0, 2, 1, and the running sum turns that into the starts 0, 0, 2, 3. `in_edges`
// becomes 0, 2, 1: edges 0 and 2 lead into node 1, edge 1 into node 2.
void index_in_edges(const HeapGraph& graph, HeapProfile& profile)
{
    uint32_t count = graph.node_count();
    uint32_t edge_count = static_cast<uint32_t>(graph.edges.size());
    profile.edge_source.resize(edge_count);
    profile.in_first.assign(count + 1, 0);
    for (uint32_t node = 0; node < count; node++) {
        for (uint32_t e = graph.edges_begin(node); e < graph.edges_end(node); e++) {
            profile.edge_source[e] = node;
            profile.in_first[graph.edges[e].to + 1]++;
        }
    }
    for (uint32_t node = 0; node < count; node++)
        profile.in_first[node + 1] += profile.in_first[node];
    // The write positions advance in a copy, because `in_first` must keep the starts.
    std::vector<uint32_t> fill(profile.in_first.begin(), profile.in_first.end() - 1);
    profile.in_edges.resize(edge_count);
    for (uint32_t e = 0; e < edge_count; e++)
        profile.in_edges[fill[graph.edges[e].to]++] = e;
}

// Immediate dominators by the iterative data-flow method over post-order numbers: a node's
// dominator is the common dominator of its retainers, and a change is pushed to the nodes it
// references. The intersection is bounded so that no graph can keep it walking.
void compute_dominators(HeapGraph& graph, HeapProfile& profile, const std::vector<uint32_t>& order)
{
    uint32_t count = graph.node_count();
    std::vector<uint32_t> number(count);
    for (uint32_t p = 0; p < count; p++)
        number[order[p]] = p;
    const uint32_t none = count;
    const uint32_t root = count - 1;
    // Holds post-order numbers, not node indexes, until the end of the function. The root has the
    // highest number, and `none` lies just past it.
    std::vector<uint32_t> dominator(count, none);
    dominator[root] = root;
    std::vector<uint8_t> affected(count, 0);
    for (uint32_t e = graph.edges_begin(0); e < graph.edges_end(0); e++) {
        uint32_t target = graph.edges[e].to;
        affected[number[target]] = 1;
        graph.nodes[target].gc_root = true;
    }
    if (count >= 2) {
        uint64_t move_limit = 2 * uint64_t(count);
        bool changed = true;
        while (changed) {
            changed = false;
            // Goes from high numbers to low, so retainers tend to be settled before the nodes they
            // hold; the root itself is left out.
            for (uint32_t p = count - 1; p-- > 0;) {
                if (!affected[p])
                    continue;
                affected[p] = 0;
                // Nothing lies above the root, so this answer can no longer change.
                if (dominator[p] == root)
                    continue;
                uint32_t node = order[p];
                uint32_t found = none;
                for (uint32_t i = profile.in_first[node]; i < profile.in_first[node + 1]; i++) {
                    uint32_t q = number[profile.edge_source[profile.in_edges[i]]];
                    // A retainer without a dominator has not been reached from the root, at least
                    // not yet, and must not influence the result.
                    if (dominator[q] == none)
                        continue;
                    if (found == none) {
                        found = q;
                    } else if (q != found) {
                        uint64_t moves = 0;
                        // Whichever side has the lower number climbs, as dominators have higher
                        // numbers. If 1 and 2 both hold 3 and the root holds both, the two sides
                        // meet at the root, so neither 1 nor 2 retains 3.
                        while (q != found && moves < move_limit) {
                            while (q < found && moves < move_limit) {
                                q = dominator[q];
                                moves++;
                            }
                            while (found < q && moves < move_limit) {
                                found = dominator[found];
                                moves++;
                            }
                        }
                        found = q;
                    }
                    if (found == root)
                        break;
                }
                if (found == none || found == dominator[p])
                    continue;
                dominator[p] = found;
                changed = true;
                for (uint32_t e = graph.edges_begin(node); e < graph.edges_end(node); e++)
                    affected[number[graph.edges[e].to]] = 1;
            }
        }
    }
    profile.dominator.assign(count, 0);
    // Nodes that never got a dominator, being unreachable, are hung directly under node 0.
    for (uint32_t p = 0; p < count; p++)
        profile.dominator[order[p]] = dominator[p] == none ? 0 : order[dominator[p]];
    profile.retained_size.resize(count);
    for (uint32_t node = 0; node < count; node++)
        profile.retained_size[node] = graph.nodes[node].self_size;
    // In post order a node's own sum is complete before it is added to its dominator. The root is
    // skipped since it dominates itself and would be added twice.
    for (uint32_t p = 0; p + 1 < count; p++)
        profile.retained_size[profile.dominator[order[p]]] += profile.retained_size[order[p]];
}

void group_by_type(const HeapGraph& graph, HeapProfile& profile)
{
    std::vector<uint32_t> slot(graph.class_names.size(), UINT32_MAX);
    for (uint32_t node = 0; node < graph.node_count(); node++) {
        const HeapGraph::Node& record = graph.nodes[node];
        uint32_t& index = slot[record.class_name];
        if (index == UINT32_MAX) {
            index = static_cast<uint32_t>(profile.types.size());
            profile.types.push_back({ .class_name = record.class_name });
        }
        // Taken only after the push above, which may move the elements.
        TypeStats& stats = profile.types[index];
        stats.count++;
        stats.self_size += record.self_size;
        // Nested nodes of one type are counted again: a chain of three 10-byte nodes adds 10 + 20
        // + 30 = 60, so this sum can exceed the whole heap.
        stats.retained_size += profile.retained_size[node];
        if (profile.retained_size[node] > stats.largest_retained_size) {
            stats.largest_retained_size = profile.retained_size[node];
            stats.largest_id = record.id;
        }
    }
    std::sort(profile.types.begin(), profile.types.end(),
        [](const TypeStats& a, const TypeStats& b) { return a.retained_size > b.retained_size; });
    profile.objects.resize(graph.node_count());
    for (uint32_t node = 0; node < graph.node_count(); node++)
        profile.objects[node] = node;
    // Equal sizes come out in no particular order, here and in the sort of types.
    std::sort(profile.objects.begin(), profile.objects.end(),
        [&](uint32_t a, uint32_t b) { return profile.retained_size[a] > profile.retained_size[b]; });
}

}  // namespace

// For an empty graph the profile's vectors stay empty, so `in_degree` must not be called on it.
HeapProfile analyze_heap_graph(HeapGraph& graph)
{
    HeapProfile profile;
    if (graph.nodes.empty())
        return profile;
    for (const HeapGraph::Node& node : graph.nodes)
        profile.total_size += node.self_size;
    index_in_edges(graph, profile);
    compute_dominators(graph, profile, post_order(graph));
    // Counted only now, since the dominator pass sets marks; marks already present in the graph
    // count too.
    for (const HeapGraph::Node& node : graph.nodes)
        profile.root_count += node.gc_root;
    group_by_type(graph, profile);
    return profile;
}

}  // namespace kiv::heap
