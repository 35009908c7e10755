// The graph stage's door into the linker: the scanned rows become link inputs, each entry point a
// chunk.

#include "bundler/link_graph.h"
#include "bundler/output_file.h"

namespace kiv::bundler {

// Builds one LinkFile per row at the row's own index, since import records name files by that
// index. The link files and the path callback point into `graph`, so its rows must stay in place
// until link_and_generate returns.
std::expected<std::vector<LinkedChunk>, AnyErrorCode> link_bundle(BundleGraph& graph)
{
    std::vector<LinkFile> files(graph.files.size());
    for (size_t i = 0; i < graph.files.size(); ++i) {
        InputFile& row = graph.files[i];
        files[i].source = &row.source;
        files[i].loader = row.loader;
        files[i].pretty_path = row.pretty_path;
        files[i].side_effects = !row.has(file_no_side_effects);
        files[i].is_runtime = row.has(file_is_runtime);
        if (row.has(file_is_data)) {
            files[i].own_text = row.own_text;
            files[i].data_prefix = row.data_prefix;
        }
        // The runtime row links like any file: the helpers the parser imports from it ("kiv:wrap")
        // bind to its exports, and tree shaking drops the ones no chunk uses.
        if (row.tree && !row.has(file_parse_failed))
            files[i].tree = &*row.tree;
    }
    // Kept in the order of graph.entry_points, so that a chunk's `user_entry` can serve as an
    // index there.
    std::vector<uint32_t> entries;
    entries.reserve(graph.entry_points.size());
    for (const EntryPoint& entry : graph.entry_points)
        entries.push_back(entry.source_index);

    const BuildOptions& build = graph.options;
    LinkOptions options;
    options.format = build.format;
    options.minify_whitespace = build.minify_whitespace;
    options.minify_identifiers = build.minify_identifiers;
    options.minify_syntax = build.minify_syntax;
    options.emit_dce_annotations = build.emits_dce_annotations();
    options.source_map = build.source_map != SourceMapMode::none;
    options.target = uint8_t(build.target);
    options.code_splitting = build.splitting;
    // The linker marks a missing index with UINT32_MAX and the graph with no_index, so both
    // arguments are translated. A shared chunk has neither index; one reached by import() has only
    // its entry file.
    options.chunk_path = [&graph](uint32_t entry_point, uint32_t entry_source, uint64_t hash) {
        return output_path_of(graph, entry_point == UINT32_MAX ? no_index : entry_point, hash,
                              entry_source == UINT32_MAX ? no_index : entry_source);
    };

    LinkResult result = link_and_generate(files, entries, options, graph.log);
    // A failed link returns no chunks but an error named after the status:
    // import_resolution_failed becomes "ImportResolutionFailed". The messages for the user are in
    // graph.log.
    if (result.status != LinkStatus::ok)
        return std::unexpected(AnyError::from_name(link_status_name(result.status)));
    std::vector<LinkedChunk> chunks;
    chunks.reserve(result.chunks.size());
    // Texts and lists are moved out, as `result` is not read again. The chunks keep the linker's
    // order, because chunk_imports refers to other chunks by index.
    for (size_t i = 0; i < result.chunks.size(); ++i) {
        LinkedChunk chunk;
        chunk.code = std::move(result.chunks[i].code);
        chunk.source_map = std::move(result.chunks[i].source_map);
        chunk.entry_point = result.chunks[i].user_entry == UINT32_MAX ? no_index : result.chunks[i].user_entry;
        chunk.relative_path = std::move(result.chunks[i].relative_path);
        chunk.entry_source = result.chunks[i].entry_source_index == UINT32_MAX ? no_index : result.chunks[i].entry_source_index;
        chunk.files_in_output = std::move(result.chunks[i].files_in_output);
        chunk.exports = std::move(result.chunks[i].exports);
        chunk.chunk_imports = std::move(result.chunks[i].chunk_imports);
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

} // namespace kiv::bundler
