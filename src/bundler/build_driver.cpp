// The build driver: the stages of a build in order, stopping at the first stage that logs errors so
// that every message of that stage is reported together.

#include "bundler/build_driver.h"

#include "bundler/css_chunks.h"
#include "bundler/css_file.h"
#include "bundler/html_manifest.h"
#include "bundler/html_page.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "base/identifier.h"
#include "bundler/json_text.h"

namespace kiv::bundler {

void add_environment_defines(BuildOptions& options, const EnvMap& env)
{
    if (options.env == BuildOptions::Env::disable)
        return;
    for (size_t i = 0; i < env.size(); ++i) {
        const std::string_view name = env.key_at(i);
        // A name no script can write after "process.env." is left to run time.
        if ((options.env == BuildOptions::Env::prefix && !name.starts_with(options.env_prefix)) || !is_identifier(name))
            continue;
        std::string value;
        append_json_string(value, env.value_at(i));
        options.define.emplace_back("process.env." + std::string(name), std::move(value));
    }
}

namespace {

// Builds every page the scanned server graph imports for the browser, adding each page's manifest
// to `server` and its files to `page_files`. False when a page's build failed (its log says why).
bool build_imported_pages(const BundleGraph& graph, BuildOptions& server, std::vector<OutputFile>& page_files, logger::Log& log)
{
    for (const InputFile& file : graph.files) {
        if (!file.has(file_is_html_import))
            continue;
        BuildOptions options = page_build_options(server, file.path);
        const std::string out_dir = options.outdir;
        BuildResult page = run_build(std::move(options));
        page.log.append_to_and_clear(log);
        if (!page.ok())
            return false;
        server.html_manifests.emplace_back(file.path, html_manifest_json(page.graph, page.files, out_dir, compiled_root_of(server)));
        for (OutputFile& built : page.files)
            page_files.push_back(std::move(built));
    }
    return true;
}

} // namespace

BuildResult run_build(BuildOptions options)
{
    BuildResult result;
    static const AnyErrorCode build_failed = AnyError::intern("BuildFailed");
    const bool write = !options.in_memory && (!options.outdir.empty() || !options.outfile.empty());
    // A server build that imports pages is scanned once to find them and, once they are built,
    // again with their manifests as the imports' values.
    std::optional<BuildOptions> server;
    if (is_server_target(options.target))
        server = options;
    result.graph = scan_bundle_graph(std::move(options));
    std::vector<OutputFile> page_files;
    if (server && !result.graph.log.has_errors()
        && std::any_of(result.graph.files.begin(), result.graph.files.end(),
                       [](const InputFile& file) { return file.has(file_is_html_import); })) {
        if (!build_imported_pages(result.graph, *server, page_files, result.log)) {
            result.error = build_failed;
            result.graph.log.append_to_and_clear(result.log);
            return result;
        }
        result.graph = scan_bundle_graph(std::move(*server));
    }
    BundleGraph& graph = result.graph;
    result.module_count = graph.files.empty() ? 0 : graph.files.size() - 1;
    if (graph.log.has_errors() || graph.entry_points.empty()) {
        result.error = build_failed;
        graph.log.append_to_and_clear(result.log);
        return result;
    }
    warn_composes_conflicts(graph);
    std::expected<std::vector<LinkedChunk>, AnyErrorCode> chunks = link_bundle(graph);
    if (!chunks || graph.log.has_errors()) {
        result.error = chunks ? build_failed : chunks.error();
        graph.log.append_to_and_clear(result.log);
        return result;
    }
    add_css_outputs(graph, *chunks);
    add_html_outputs(graph, *chunks);
    if (graph.log.has_errors()) {
        result.error = build_failed;
        graph.log.append_to_and_clear(result.log);
        return result;
    }
    result.files = output_files_of(graph, std::move(*chunks));
    for (OutputFile& file : page_files)
        result.files.push_back(std::move(file));
    // Two entries named alike by the templates ("a/index.ts" and "b/index.ts" under "[name].[ext]")
    // would overwrite each other: the same text once is fine, different texts end the build.
    std::unordered_map<std::string_view, size_t> by_path;
    for (size_t i = 0; i < result.files.size(); ++i) {
        auto [it, inserted] = by_path.try_emplace(result.files[i].path, i);
        if (inserted)
            continue;
        if (result.files[it->second].contents != result.files[i].contents) {
            graph.log.add_message(logger::Kind::error, nullptr, {},
                                  "Two output files share the same path but have different contents: " + result.files[i].path);
            result.error = build_failed;
        }
        result.files[i].path.clear();
    }
    std::erase_if(result.files, [](const OutputFile& file) { return file.path.empty(); });
    graph.log.append_to_and_clear(result.log);
    if (result.error)
        return result;
    if (write)
        result.error = write_output_files(result.files, result.failed_path);
    return result;
}

} // namespace kiv::bundler
