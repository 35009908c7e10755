#pragma once
// One whole build without a script thread: scan the graph, link it, name the chunks and (unless
// the caller takes the files) write them. The command line and `Kiv.build` both start here.

#include <cstdint>
#include <string>
#include <vector>

#include "bundler/bundle_graph.h"
#include "bundler/output_file.h"
#include "sys/env_map.h"

namespace kiv::bundler {

struct BuildResult {
    logger::Log log;               // every message of the build, warnings included
    std::vector<OutputFile> files; // named, with their source maps
    size_t module_count = 0;       // input files bundled, the runtime module not counted
    AnyErrorCode error = 0;        // set when the log has errors or a write failed
    std::string failed_path;       // the path a failed write names
    // The scanned graph, kept with the result: a command that exits right after the build never
    // pays for freeing every tree.
    BundleGraph graph;
    bool ok() const { return error == 0; }
};

// Adds `process.env.NAME` defines for the variables of `env` that the options inline (all, or
// those whose name starts with the prefix). Called on the thread that owns the environment.
void add_environment_defines(BuildOptions& options, const EnvMap& env);

// Without an outdir or outfile nothing is written: the caller prints the one chunk.
BuildResult run_build(BuildOptions options);

} // namespace kiv::bundler
