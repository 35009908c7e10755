/*
 * Numbers strings for the graph's tables and groups its edges by source node in linear time.
 */
#include "vm/services/heap_graph.h"

namespace kiv::heap {

uint32_t StringTable::intern(std::string_view text)
{
    auto found = m_index.find(text);
    if (found != m_index.end())
        return found->second;
    uint32_t index = size();
    m_strings.emplace_back(text);
    m_index.emplace(m_strings.back(), index);
    return index;
}

uint32_t StringTable::append(std::string text)
{
    m_strings.push_back(std::move(text));
    return size() - 1;
}

void HeapGraph::group_edges(const std::vector<SourcedEdge>& list)
{
    // Counts go one slot high so that the running sum turns them into starts: sources 0, 2, 0
    // among three nodes give 0, 2, 0, 1 and then 0, 2, 2, 3.
    first_edge.assign(node_count() + 1, 0);
    for (const SourcedEdge& entry : list)
        first_edge[entry.from + 1]++;
    for (uint32_t i = 0; i < node_count(); i++)
        first_edge[i + 1] += first_edge[i];
    // A moving cursor per node, so that first_edge keeps the starts.
    std::vector<uint32_t> fill(first_edge.begin(), first_edge.end() - 1);
    edges.resize(list.size());
    for (const SourcedEdge& entry : list)
        edges[fill[entry.from]++] = entry.edge;
}

}  // namespace kiv::heap
