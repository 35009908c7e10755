/*
 * Keeps a two-way import graph in one edge table that can be updated a file at a time. An edge
 * sits on two linked lists at once: its importer's import list, singly linked, and its target's
 * importer list, doubly linked so that it can be taken out without a search. set_imports rebuilds
 * the first list and touches the second only for edges it creates or drops, through new_edge,
 * detach_from_importers and free_edge. The walks only read: importers_reached follows importer
 * lists upwards, imports_reached follows import lists downwards.
 */
#include "bundler/incremental_graph.h"

namespace kiv::bundler {

IncrementalGraph::FileId IncrementalGraph::file(std::string_view path)
{
    if (auto it = ids_.find(path); it != ids_.end())
        return it->second;
    const FileId id = FileId(paths_.size());
    paths_.emplace_back(path);
    // The key views the stored copy and not the argument, whose buffer may be gone after the call.
    ids_.emplace(paths_.back(), id);
    import_head_.push_back(none);
    importer_head_.push_back(none);
    return id;
}

IncrementalGraph::FileId IncrementalGraph::find(std::string_view path) const
{
    auto it = ids_.find(path);
    return it == ids_.end() ? none : it->second;
}

uint32_t IncrementalGraph::new_edge(FileId importer, FileId imported, uint32_t next_import)
{
    Edge edge;
    edge.next_import = next_import;
    edge.next_importer = importer_head_[imported];
    edge.importer = importer;
    edge.imported = imported;
    uint32_t id;
    // A freed slot is taken before the table grows. The whole record is overwritten, so no link of
    // the old edge survives.
    if (!free_edges_.empty()) {
        id = free_edges_.back();
        free_edges_.pop_back();
        edges_[id] = edge;
    } else {
        id = uint32_t(edges_.size());
        edges_.push_back(edge);
    }
    if (edge.next_importer != none)
        edges_[edge.next_importer].prev_importer = id;
    importer_head_[imported] = id;
    return id;
}

// Mends the importer list only. The edge still hangs on its importer's import list, which the
// caller must rebuild without it.
void IncrementalGraph::detach_from_importers(uint32_t id)
{
    const Edge& edge = edges_[id];
    if (edge.prev_importer != none)
        edges_[edge.prev_importer].next_importer = edge.next_importer;
    else
        importer_head_[edge.imported] = edge.next_importer;
    if (edge.next_importer != none)
        edges_[edge.next_importer].prev_importer = edge.prev_importer;
}

void IncrementalGraph::free_edge(uint32_t id)
{
    // The last slot is dropped instead of listed. The id passed in is a live edge, so the listed
    // ids stay below the table's size.
    if (id + 1 == edges_.size())
        edges_.pop_back();
    else
        free_edges_.push_back(id);
}

// `importer` must be an id that file() returned. With old imports A, B and new ones B, C, the edge
// to B is kept, C gets a new one, A's is freed and the result is true; the same set in another
// order gives false.
bool IncrementalGraph::set_imports(FileId importer, const FileId* imported, size_t count)
{
    // The old edges by target; each one found again is kept, the rest are freed.
    std::unordered_map<FileId, std::pair<uint32_t, bool>> old;
    for (uint32_t e = import_head_[importer]; e != none; e = edges_[e].next_import)
        old.emplace(edges_[e].imported, std::pair<uint32_t, bool> { e, false });
    bool changed = false;
    uint32_t head = none;
    for (size_t i = 0; i < count; ++i) {
        const FileId target = imported[i];
        if (target >= paths_.size())
            continue;
        auto it = old.find(target);
        if (it != old.end()) {
            if (it->second.second)
                continue;
            it->second.second = true;
            edges_[it->second.first].next_import = head;
            head = it->second.first;
            continue;
        }
        // Putting each edge in front leaves the list in the reverse order of `imported`.
        head = new_edge(importer, target, head);
        old.emplace(target, std::pair<uint32_t, bool> { head, true });
        changed = true;
    }
    import_head_[importer] = head;
    // Freeing waits for the loop above to end, so a new edge cannot take a slot that `old` still
    // refers to.
    for (const auto& [target, entry] : old) {
        if (entry.second)
            continue;
        detach_from_importers(entry.first);
        free_edge(entry.first);
        changed = true;
    }
    return changed;
}

std::vector<IncrementalGraph::FileId> IncrementalGraph::importers_reached(const FileId* changed, size_t count) const
{
    std::vector<bool> marked(paths_.size());
    std::vector<FileId> reached;
    for (size_t i = 0; i < count; ++i)
        if (changed[i] < paths_.size() && !marked[changed[i]]) {
            marked[changed[i]] = true;
            reached.push_back(changed[i]);
        }
    // `reached` doubles as the work list: each file is expanded once, in the order it was found.
    for (size_t next = 0; next < reached.size(); ++next)
        for (uint32_t e = importer_head_[reached[next]]; e != none; e = edges_[e].next_importer) {
            const FileId importer = edges_[e].importer;
            if (!marked[importer]) {
                marked[importer] = true;
                reached.push_back(importer);
            }
        }
    return reached;
}

std::vector<IncrementalGraph::FileId> IncrementalGraph::imports_reached(FileId root) const
{
    std::vector<FileId> order;
    if (root >= paths_.size())
        return order;
    // Depth first with an explicit stack of (file, next edge to look at): a file is written when
    // its last import is done.
    std::vector<uint8_t> state(paths_.size()); // 0 unseen, 1 on the stack, 2 written
    std::vector<std::pair<FileId, uint32_t>> stack;
    stack.emplace_back(root, import_head_[root]);
    state[root] = 1;
    while (!stack.empty()) {
        auto& [file, edge] = stack.back();
        if (edge == none) {
            state[file] = 2;
            order.push_back(file);
            stack.pop_back();
            continue;
        }
        const FileId target = edges_[edge].imported;
        // Advanced before the push below, which may move the stack's storage and leave `file` and
        // `edge` dangling.
        edge = edges_[edge].next_import;
        // A target still on the stack closes a cycle and is passed over: if A and B import each
        // other, the walk from A writes B, then A.
        if (state[target] == 0) {
            state[target] = 1;
            stack.emplace_back(target, import_head_[target]);
        }
    }
    return order;
}

std::vector<IncrementalGraph::FileId> IncrementalGraph::imports_of(FileId id) const
{
    std::vector<FileId> list;
    for (uint32_t e = import_head_[id]; e != none; e = edges_[e].next_import)
        list.push_back(edges_[e].imported);
    return list;
}

std::vector<IncrementalGraph::FileId> IncrementalGraph::importers_of(FileId id) const
{
    std::vector<FileId> list;
    for (uint32_t e = importer_head_[id]; e != none; e = edges_[e].next_importer)
        list.push_back(edges_[e].importer);
    return list;
}

} // namespace kiv::bundler
