/*
 * Answers the loader's questions about a path from the payload's module graph, and gives empty
 * answers when no graph is installed or the path is not in it. The text, bytecode and module
 * summary go out as views, not copies. A source map takes a lazier path: the map store gets just a
 * tagged pointer to the embedded file, and the reader registered beside it turns that pointer into
 * a searchable map later.
 */
#include "module/standalone_files.h"

#include <mutex>

#include "standalone/payload_reader.h"
#include "toolchain/sourcemap/internal_source_map.h"
#include "vm/errors/saved_source_maps.h"

namespace kiv::module_loader {

namespace {

// A stored map read in place: the mappings blob is searched where it lies in the payload.
class EmbeddedMap final : public errors::ParsedSourceMap {
public:
    explicit EmbeddedMap(standalone::EmbeddedSourceMap map) : m_map(std::move(map)) {}

    std::optional<errors::SourceMapping> find(int32_t line, int32_t column) const override
    {
        sourcemap::MappingLookup found = sourcemap::InternalSourceMap(m_map.mappings).find(line, column);
        if (!found.found)
            return std::nullopt;
        return errors::SourceMapping {found.original_line, found.original_column, found.source_index};
    }
    std::string source_name(int32_t index) const override
    {
        // An index outside the list gives an empty name: with three sources, 3 and -1 both do.
        return index >= 0 && size_t(index) < m_map.sources.size() ? std::string(m_map.sources[size_t(index)]) : std::string();
    }
    std::optional<std::string> source_contents(int32_t index) const override
    {
        // A negative index is stopped before the cast, which would turn -1 into the largest
        // size_t.
        return index < 0 ? std::nullopt : m_map.source_contents(size_t(index));
    }

private:
    standalone::EmbeddedSourceMap m_map;
};

// `raw` is the file pointer that `note_embedded_source_map` tagged, which is what makes the cast
// valid. The map returned is newly allocated and passes to the caller; null means the stored bytes
// did not read as a map.
errors::ParsedSourceMap* read_embedded_map(void* raw, std::string_view)
{
    auto* file = static_cast<const standalone::EmbeddedFile*>(raw);
    std::optional<standalone::EmbeddedSourceMap> map = standalone::EmbeddedSourceMap::read(file->sourcemap);
    return map ? new EmbeddedMap(std::move(*map)) : nullptr;
}

} // namespace

std::optional<std::string_view> embedded_contents(std::string_view path)
{
    const standalone::ModuleGraph* graph = standalone::ModuleGraph::installed();
    if (!graph)
        return std::nullopt;
    const standalone::EmbeddedFile* file = graph->find_virtual(path);
    if (!file)
        return std::nullopt;
    // An embedded file with no text still gives a value, an empty view, so callers can tell it
    // from a path that is not embedded.
    return file->contents;
}

std::string_view embedded_bytecode(std::string_view path)
{
    const standalone::ModuleGraph* graph = standalone::ModuleGraph::installed();
    const standalone::EmbeddedFile* file = graph ? graph->find_virtual(path) : nullptr;
    return file ? file->bytecode : std::string_view();
}

std::string_view embedded_module_info(std::string_view path)
{
    const standalone::ModuleGraph* graph = standalone::ModuleGraph::installed();
    const standalone::EmbeddedFile* file = graph ? graph->find_virtual(path) : nullptr;
    return file ? file->module_info : std::string_view();
}

void note_embedded_source_map(JSC::VM& vm, std::string_view path)
{
    const standalone::ModuleGraph* graph = standalone::ModuleGraph::installed();
    const standalone::EmbeddedFile* file = graph ? graph->find_virtual(path) : nullptr;
    if (!file || file->sourcemap.empty())
        return;
    // The payload lives as long as the process, so its records need no release.
    static std::once_flag reader_once;
    // Registered before the put below, so the store has no entry of this kind without a reader for
    // it.
    std::call_once(reader_once, [] { errors::set_source_map_reader(errors::SourceMapKind::StoredFormC, {read_embedded_map, nullptr}); });
    // Put after the module's fetch, so it replaces whatever the transpiler noted for the same path.
    errors::SavedSourceMap::of(vm).put(path, errors::SavedSourceMap::tag(errors::SourceMapKind::StoredFormC, file));
}

} // namespace kiv::module_loader
