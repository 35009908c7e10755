#pragma once
// The development server's lasting module graph of one side: every file a build produced, keyed
// by path, with its imports and importers. A changed file's edges are made equal to its new
// imports, and a change is traced up the importer lists to the pages it reaches. Files keep their
// dense ids for the graph's life; edges live in one table whose freed slots are reused.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv::bundler {

class IncrementalGraph {
public:
    using FileId = uint32_t;
    static constexpr uint32_t none = 0xffffffffu;

    // The id of a path, added without edges when new.
    FileId file(std::string_view path);
    // The id of a known path, or `none`.
    FileId find(std::string_view path) const;
    std::string_view path_of(FileId id) const { return paths_[id]; }
    size_t file_count() const { return paths_.size(); }

    // Makes the file's import list equal to `imported` (duplicates count once). Returns whether an
    // edge was created or freed.
    bool set_imports(FileId importer, const FileId* imported, size_t count);

    // Every file reached from `changed` by walking importer lists upwards, each once, the changed
    // files first; the walk keeps its own stack, so a deep chain costs no recursion.
    std::vector<FileId> importers_reached(const FileId* changed, size_t count) const;
    // Every file `root` reaches through its imports, each once, dependencies before importers
    // (a cycle is cut where it closes).
    std::vector<FileId> imports_reached(FileId root) const;

    std::vector<FileId> imports_of(FileId id) const;
    std::vector<FileId> importers_of(FileId id) const;
    size_t edge_count() const { return edges_.size() - free_edges_.size(); }

private:
    struct Edge {
        uint32_t next_import = none;   // next edge of the importer's import list
        uint32_t next_importer = none; // next edge of the imported file's importer list
        uint32_t prev_importer = none; // previous edge of that list (doubly linked)
        FileId importer = none;
        FileId imported = none;
    };

    uint32_t new_edge(FileId importer, FileId imported, uint32_t next_import);
    void detach_from_importers(uint32_t edge);
    void free_edge(uint32_t edge);

    std::deque<std::string> paths_; // a deque: the map's keys point into its strings, which never move
    std::unordered_map<std::string_view, FileId> ids_;
    std::vector<uint32_t> import_head_;
    std::vector<uint32_t> importer_head_;
    std::vector<Edge> edges_;
    std::vector<uint32_t> free_edges_;
};

} // namespace kiv::bundler
