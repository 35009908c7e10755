#pragma once
// The linker's view of a build: the parsed files of the bundle graph (source index 0 is the
// runtime slot and may stay empty), the entry points, and what one link-and-generate call hands
// back. The graph owns the parse results; the linker binds imports by linking symbols in its own
// copy of the symbol table, so the parse results stay as the parser left them.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bundler/bundle_graph.h"
#include "toolchain/logger.h"
#include "toolchain/parser/parser.h"
#include "toolchain/renamer.h"

namespace kiv::bundler {

// One file of the graph. `tree` is null for files the linker does not print (the empty runtime
// slot, assets); its import records carry the graph's resolved source indexes
// (`ImportRecord::no_source` for an external or unresolved path).
struct LinkFile {
    const logger::Source* source = nullptr;
    parser::ParseResult* tree = nullptr;
    ast::Loader loader = ast::Loader::js;
    // The path shown in generated names and comments (relative to the build's root).
    std::string_view pretty_path;
    // A data file's own text when the parser read a generated module in its place: source maps
    // show this, and positions on the first line shift by `data_prefix` bytes.
    std::string_view own_text;
    uint32_t data_prefix = 0;
    // False when its package says importing it has no side effects ("sideEffects": false): it is
    // then left out unless something it exports is used.
    bool side_effects = true;
    // The build's runtime module: its helpers print without a file comment and map to no source.
    bool is_runtime = false;
};

struct LinkOptions {
    OutputFormat format = OutputFormat::esm;
    bool minify_whitespace = false;
    bool minify_identifiers = false;
    bool minify_syntax = false;
    bool emit_dce_annotations = false;
    bool source_map = false;
    // 3: Node (matches `PrintOptions::target`).
    uint8_t target = 0;
    // ES-module output only: entry points share chunks instead of each holding every file.
    bool code_splitting = false;
    // A chunk's output path, relative to the output directory: from the index of its given entry
    // point (UINT32_MAX for a shared chunk or one reached by import()), its entry file (UINT32_MAX
    // for a shared chunk) and a hash of its files.
    std::function<std::string(uint32_t, uint32_t, uint64_t)> chunk_path;
    // Parts nothing uses are left out (ES modules only; wrapped files stay whole).
    bool tree_shaking = true;
};

struct ChunkText {
    std::string code;
    std::string source_map; // empty without source maps
    uint32_t entry_source_index = 0;
    uint32_t user_entry = 0xffffffffu; // index among the given entry points; none for a shared chunk
    std::string relative_path;         // set with code splitting
    // For the metafile: each file's source index with the bytes its code takes in the chunk (run
    // order), the names the chunk exports, and the other chunks it imports (chunk index, kind).
    std::vector<std::pair<uint32_t, uint32_t>> files_in_output;
    std::vector<std::string> exports;
    std::vector<std::pair<uint32_t, ImportKind>> chunk_imports;
};

enum class LinkStatus : uint8_t { ok = 0, import_resolution_failed, build_failed };
std::string_view link_status_name(LinkStatus status);

struct LinkResult {
    LinkStatus status = LinkStatus::ok;
    std::vector<ChunkText> chunks; // one per entry point, plus shared chunks with code splitting
};

// Links the files reachable from `entry_points` and prints one chunk per entry point. User errors
// (a missing export, say) go to `log` and end in `import_resolution_failed`. Runs on the caller's
// thread; the syntax-tree stores the parse results live in must outlive the call.
LinkResult link_and_generate(std::span<LinkFile> files, std::span<const uint32_t> entry_points,
                             const LinkOptions& options, logger::Log& log);

} // namespace kiv::bundler
