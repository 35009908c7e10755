#pragma once
// What a server build's import of an HTML file becomes: the page is built for the browser beside the
// server's code, and the import's value is a manifest of the files that build wrote, which the
// server's routes serve ({"index": the page, "files": [{input, path, loader, isEntry, headers}]}).

#include <string>
#include <string_view>
#include <vector>

#include "bundler/bundle_graph.h"
#include "bundler/output_file.h"

namespace kiv::bundler {

// The content type a built file is served with: by its kind for code, sheets and pages, else by its
// extension.
std::string_view served_content_type(std::string_view path);

// The manifest of one page's browser build. `files` are that build's outputs (absolute paths under
// `out_dir`); `graph` is its scanned graph, for the entry points' input paths. Source maps and
// metafiles are not served and are left out; paths are relative to `out_dir`.
// `prefix` goes before every path: a compiled program's virtual root, where its files are read.
std::string html_manifest_json(const BundleGraph& graph, const std::vector<OutputFile>& files, std::string_view out_dir,
                               std::string_view prefix = {});

// The virtual root a compile build puts before its public path ("" for other builds).
std::string_view compiled_root_of(const BuildOptions& options);

// The options of the browser build of `page`, a server build's imported HTML file: the server
// build's settings for the browser target, with code splitting, its outputs kept in memory and
// named by the chunk template.
BuildOptions page_build_options(const BuildOptions& server, std::string_view page);

} // namespace kiv::bundler
