// The build driver: the stages of a build in order, stopping at the first stage that logs errors so
// that every message of that stage is reported together.

#include "bundler/build_driver.h"

namespace kiv::bundler {

BuildResult run_build(BuildOptions options)
{
    BuildResult result;
    static const AnyErrorCode build_failed = AnyError::intern("BuildFailed");
    const bool write = !options.outdir.empty() || !options.outfile.empty();
    result.graph = scan_bundle_graph(std::move(options));
    BundleGraph& graph = result.graph;
    result.module_count = graph.files.empty() ? 0 : graph.files.size() - 1;
    if (graph.log.has_errors() || graph.entry_points.empty()) {
        result.error = build_failed;
        graph.log.append_to_and_clear(result.log);
        return result;
    }
    std::expected<std::vector<LinkedChunk>, AnyErrorCode> chunks = link_bundle(graph);
    if (!chunks || graph.log.has_errors()) {
        result.error = chunks ? build_failed : chunks.error();
        graph.log.append_to_and_clear(result.log);
        return result;
    }
    result.files = output_files_of(graph, std::move(*chunks));
    graph.log.append_to_and_clear(result.log);
    if (write)
        result.error = write_output_files(result.files, result.failed_path);
    return result;
}

} // namespace kiv::bundler
